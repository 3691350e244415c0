// The trigger table as the build folds it: every word of the source table
// calls up its sticker when typed, in any case and between blanks.
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "src/im/stickers/sticker_suggest.h"

namespace {

TEST(StickerTable, EveryTriggerWordOfTheSourceCallsUpItsSticker)
{
    QFile f(QStringLiteral(KESH_STICKER_TRIGGERS));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QJsonObject triggers = QJsonDocument::fromJson(f.readAll()).object().value("triggers").toObject();
    ASSERT_EQ(triggers.size(), kesh::im::stickerIds().size());
    int words = 0;
    for (auto it = triggers.begin(); it != triggers.end(); ++it) {
        for (const QJsonValue& w : it.value().toArray()) {
            const QString word = w.toString();
            // Longer texts are never looked up.
            if (kesh::im::stickerTypedUnits(word) > 8)
                continue;
            ++words;
            for (const QString& typed : {word, word.toUpper(), QStringLiteral("  ") + word + QStringLiteral(" ")})
                EXPECT_TRUE(kesh::im::stickerSuggestIds(typed).contains(it.key()))
                    << it.key().toStdString() << ": " << typed.toStdString();
        }
    }
    EXPECT_GT(words, 600);
}

} // namespace
