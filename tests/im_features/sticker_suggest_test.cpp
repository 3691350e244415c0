/*
 * Checks which stickers a typed text calls up, from raw input to the ordered suggestions. The
 * first test looks up whole texts, the second checks the folding and counting helpers on their
 * own, and the third covers mascot order and the chats that take stickers. The compared lists are
 * ordered, so a change in ranking fails as well as a change in content.
 */
#include <gtest/gtest.h>

#include "src/im/stickers/sticker_suggest.h"

using namespace kesh::im;

namespace {

TEST(StickerSuggest, TypedTextsAndTheirStickers)
{
    struct Case {
        QString text;
        QStringList ids;
    };
    const QString fullWidthMorning = QStringLiteral("Ｇｏｏｄ\u3000Ｍｏｒｎｉｎｇ");
    // The whole text must match, so "谢谢你呀" finds nothing. Runs of one character match at several
    // lengths, as "555" and "5555" do, but long input is cut off: nine 哈, nine single-letter words
    // and 49 letters h give nothing.
    const Case cases[] = {
        {QStringLiteral("Good Morning!!"), {QStringLiteral("morning")}},
        {fullWidthMorning, {QStringLiteral("morning")}},
        {QStringLiteral("早上好～"), {QStringLiteral("morning")}},
        {QStringLiteral("ok"), {QStringLiteral("ok"), QStringLiteral("okay")}},
        {QStringLiteral("哈哈哈哈"), {QStringLiteral("haha")}},
        {QStringLiteral("5555"), {QStringLiteral("haha"), QStringLiteral("cry")}},
        {QStringLiteral("555"), {QStringLiteral("haha"), QStringLiteral("cry")}},
        {QStringLiteral("？？？"), {QStringLiteral("what")}},
        {QStringLiteral("..."), {QStringLiteral("speechless")}},
        {QStringLiteral("谢谢你呀"), {}},
        {QStringLiteral("thank you"), {QStringLiteral("thanks")}},
        {QStringLiteral("thankyou"), {QStringLiteral("thanks")}},
        {QStringLiteral("  "), {}},
        {QStringLiteral("哈").repeated(9), {}},
        {QStringLiteral("a b c d e f g h i"), {}},
        {QStringLiteral("h").repeated(49), {}},
        {QStringLiteral("hhh"), {QStringLiteral("haha")}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(stickerSuggestIds(c.text), c.ids) << c.text.toStdString();
}

TEST(StickerSuggest, FoldingAndUnits)
{
    // Full-width letters become plain lower-case ones, the curly apostrophe a straight one, and
    // the mixed run of spaces a single space.
    EXPECT_EQ(stickerFold(QStringLiteral("  Ａ\u2019Ｂ\u3000 c  ")), QStringLiteral("a'b c"));
    // Text made only of punctuation keeps it; otherwise inputs such as "..." would have nothing
    // left to look up.
    EXPECT_EQ(stickerTypedKey(QStringLiteral("!!!")), QStringLiteral("!!!"));
    EXPECT_EQ(stickerTypedKey(QStringLiteral("👍\uFE0F hi ❤\u200D")), QStringLiteral("hi"));
    // Each Chinese character counts as one unit and each English word as one, so 3 + 2 = 5. Thai
    // is written without spaces between words, and the phrase counts once.
    EXPECT_EQ(stickerTypedUnits(QStringLiteral("早上好 good morning")), 5);
    EXPECT_EQ(stickerTypedUnits(QStringLiteral("สวัสดีครับ")), 1);
}

TEST(StickerSuggest, MascotOrderAndChats)
{
    // The chosen mascot comes first and the others follow; an unknown mascot falls back to rariza
    // in front.
    const auto bar = stickerSuggestions(QStringLiteral("hug"), QStringLiteral("ruv"));
    QStringList keys;
    for (const auto& s : bar)
        keys << s.key();
    EXPECT_EQ(keys, (QStringList{QStringLiteral("ruv/hug"), QStringLiteral("rariza/hug"), QStringLiteral("vaz/hug")}));
    EXPECT_EQ(stickerSuggestions(QStringLiteral("hi"), QStringLiteral("nobody")).first().mascot, QStringLiteral("rariza"));
    EXPECT_TRUE(stickerSuggestions(QStringLiteral("a long sentence that calls up nothing"), QString()).isEmpty());

    // The second flag alone is enough. Without it the first flag must be false and the id must be
    // neither empty nor one of the two excluded ids.
    EXPECT_TRUE(stickerChat(false, true, QString()));
    EXPECT_TRUE(stickerChat(true, true, QStringLiteral("bot")));
    EXPECT_TRUE(stickerChat(false, false, QStringLiteral("bob")));
    EXPECT_FALSE(stickerChat(true, false, QStringLiteral("bot")));
    EXPECT_FALSE(stickerChat(false, false, QStringLiteral("vorozivuruz")));
    EXPECT_FALSE(stickerChat(false, false, QStringLiteral("zirezuzavu")));
    EXPECT_FALSE(stickerChat(false, false, QString()));
}

} // namespace
