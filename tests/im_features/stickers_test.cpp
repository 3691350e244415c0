/*
 * Checks the sticker catalogue, how a sticker is read from and written to the ex field of a
 * message, the list of recent stickers, and search. Two generations of data meet here: the current
 * "sticker" key with a mascot and an id, and the older "quickReply" words that are mapped to
 * stickers. Expected words are fetched through stickerWord instead of being spelled out, so the
 * tests hold in whichever language is active.
 */
#include <gtest/gtest.h>

#include "src/im/msg/ex_json.h"
#include "src/im/stickers/stickers.h"

using namespace kesh::im;

namespace {

// Only the content type and ex are set, so the outcome of a lookup can be traced to these two.
openim::Message withEx(const QString& ex, int contentType = 101)
{
    openim::Message m;
    m.contentType = contentType;
    m.ex = ex;
    return m;
}

TEST(Stickers, Catalogue)
{
    // Pins the size and both ends of the catalogue; adding a sticker means updating the count
    // here.
    EXPECT_EQ(stickerIds().size(), 34);
    EXPECT_EQ(stickerIds().first(), QStringLiteral("hello"));
    EXPECT_EQ(stickerIds().last(), QStringLiteral("home"));
    const Sticker hug{QStringLiteral("ruv"), QStringLiteral("hug")};
    EXPECT_EQ(hug.key(), QStringLiteral("ruv/hug"));
    EXPECT_EQ(hug.asset(), QStringLiteral("assets/stickers/ruv/hug.png"));
    // Parsing needs exactly two parts, a known mascot and a known id. "ruv/hugs" fails on the id,
    // "bob/hug" on the mascot and "ruv/hug/x" on the extra part.
    for (const char* bad : {"", "/hug", "ruv", "ruv/", "bob/hug", "ruv/hugs", "ruv/hug/x"})
        EXPECT_FALSE(Sticker::parse(QString::fromUtf8(bad))) << bad;
}

TEST(Stickers, EveryIdAndMascotHasItsOwnText)
{
    // The words and names come from a table; an id missing there would show its raw key.
    QSet<QString> words;
    for (const QString& id : stickerIds()) {
        const QString word = stickerWord(id);
        EXPECT_FALSE(word.isEmpty()) << id.toStdString();
        EXPECT_FALSE(word.startsWith(QStringLiteral("sticker.word."))) << id.toStdString();
        words.insert(word);
    }
    // The set drops duplicates, so equal sizes prove that no two stickers share a word.
    EXPECT_EQ(words.size(), stickerIds().size());
    for (const QString& mascot : stickerMascots())
        EXPECT_FALSE(mascotName(mascot).startsWith(QStringLiteral("sticker.mascot."))) << mascot.toStdString();
    // An unknown id returns its raw key, which is what the prefix checks above rely on.
    EXPECT_EQ(stickerWord(QStringLiteral("nope")), QStringLiteral("sticker.word.nope"));
    EXPECT_EQ(stickerText(QStringLiteral("hug")), QLatin1Char('[') + stickerWord(QStringLiteral("hug")) + QLatin1Char(']'));
}

TEST(Stickers, StickerOfAMessage)
{
    struct Case {
        const char* ex;
        int contentType;
        const char* key;
    };
    // A sticker value that is present but unknown ends the lookup: the valid quickReply beside it
    // is not used instead. Older words map to rariza and may change id, as "awkward" gives
    // speechless and "what" gives doing. Content type 102 never gives a sticker here, even with a
    // valid key.
    const Case cases[] = {
        {R"({"sticker":"ruv/hug"})", 101, "ruv/hug"},
        {R"({"sticker":"bob/hug","quickReply":"ok"})", 101, nullptr},
        {R"({"sticker":"ruv/nope","quickReply":"ok"})", 101, nullptr},
        {R"({"quickReply":"awkward"})", 101, "rariza/speechless"},
        {R"({"quickReply":"ok"})", 101, "rariza/ok"},
        {R"({"quickReply":"what"})", 101, "rariza/doing"},
        {R"({"quickReply":"nonsense"})", 101, nullptr},
        {R"({"sticker":"ruv/hug"})", 102, nullptr},
        {R"(sticker)", 101, nullptr},
        {R"({"caption":"x"})", 101, nullptr},
    };
    for (const auto& c : cases) {
        const auto s = stickerOf(withEx(QString::fromUtf8(c.ex), c.contentType));
        // A null key means that no sticker is expected. The empty-string fallback lets a missing
        // sticker fail the comparison instead of dereferencing an empty optional.
        if (c.key)
            EXPECT_EQ(s ? s->key() : QString(), QString::fromUtf8(c.key)) << c.ex;
        else
            EXPECT_FALSE(s) << c.ex;
    }
    EXPECT_EQ(stickerReadText(withEx(QStringLiteral(R"({"sticker":"ruv/hug"})"))),
              QStringLiteral("[") + stickerWord(QStringLiteral("hug")) + QStringLiteral("]"));
}

TEST(Stickers, ExtensionRecentsAndMascots)
{
    // Writing a sticker removes the older quickReply, so a message can't carry both, and leaves
    // unrelated keys such as the caption alone.
    const QString ex = exWithSticker(QStringLiteral(R"({"quickReply":"ok","caption":"c"})"),
                                     {QStringLiteral("vaz"), QStringLiteral("ok")});
    const QJsonObject o = kesh::im::msg::readEx(ex);
    EXPECT_FALSE(o.contains(QLatin1String("quickReply")));
    EXPECT_EQ(o.value(QLatin1String("caption")), QStringLiteral("c"));
    EXPECT_EQ(o.value(QLatin1String("sticker")), QStringLiteral("vaz/ok"));

    QString recent;
    // The list is capped at 16 with the newest first. Pushing ids 0 to 16 makes 17, so id 16 leads
    // and id 1 is last.
    for (const QString& id : stickerIds().mid(0, 17))
        recent = pushRecent(recent, {QStringLiteral("ruv"), id});
    auto list = parseRecent(recent);
    ASSERT_EQ(list.size(), 16);
    EXPECT_EQ(list.first().id, stickerIds()[16]);
    EXPECT_EQ(list.last().id, stickerIds()[1]);  // the first one fell off
    // Pushing an entry that is already listed moves it to the front; the size stays 16 and no
    // second copy appears.
    recent = pushRecent(recent, {QStringLiteral("ruv"), stickerIds()[5]});
    list = parseRecent(recent);
    EXPECT_EQ(list.size(), 16);
    EXPECT_EQ(list.first().id, stickerIds()[5]);
    EXPECT_EQ(list.count(Sticker{QStringLiteral("ruv"), stickerIds()[5]}), 1);
    // Entries that don't parse are skipped: of the four parts, "junk" and the empty one go.
    EXPECT_EQ(parseRecent(QStringLiteral("ruv/hug,junk,,vaz/ok")).size(), 2);
    EXPECT_TRUE(parseRecent(QString()).isEmpty());

    EXPECT_EQ(validMascot(QString()), QStringLiteral("rariza"));
    EXPECT_EQ(validMascot(QStringLiteral("bob")), QStringLiteral("rariza"));
    EXPECT_EQ(validMascot(QStringLiteral("vaz")), QStringLiteral("vaz"));
}

TEST(Stickers, MatchingFindsBothGenerations)
{
    // A blank query matches nothing; it must not return the whole catalogue.
    EXPECT_EQ(stickersMatching(QStringLiteral("   ")), (std::pair<QStringList, QStringList>{}));
    // The word of "hmph" matches it; the legacy word "angry" meant it.
    const auto [ids, words] = stickersMatching(QStringLiteral(" ") + stickerWord(QStringLiteral("hmph")).toUpper());
    EXPECT_TRUE(ids.contains(QStringLiteral("hmph")));
    EXPECT_TRUE(words.contains(QStringLiteral("hmph")));
    EXPECT_TRUE(words.contains(QStringLiteral("angry")));
    // The current id "what" is not the legacy word "what".
    const auto [whatIds, whatWords] = stickersMatching(stickerWord(QStringLiteral("what")));
    EXPECT_TRUE(whatIds.contains(QStringLiteral("what")));
    EXPECT_FALSE(whatIds.contains(QStringLiteral("doing")));
    EXPECT_FALSE(whatWords.contains(QStringLiteral("what")));
}

} // namespace
