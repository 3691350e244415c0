/*
 * Checks the text helpers for chats: message summaries, finding and inserting mentions, the letter
 * a name is filed under, and the position of emoji in a text. Expected labels are looked up
 * through t() wherever the wording depends on the language.
 */
#include <gtest/gtest.h>

#include "src/i18n/i18n.h"
#include "src/util/text_util.h"

using namespace kesh;

TEST(TextUtil, Summarize)
{
    EXPECT_EQ(summarize(101, {}, "hi"), "hi");
    EXPECT_EQ(summarize(101), "");
    EXPECT_EQ(summarize(114, {}, "quote"), "quote");
    EXPECT_EQ(summarize(102), t("im.summary.image"));
    // With no file name the filled template may end in a space, which the summary does not keep.
    EXPECT_EQ(summarize(105), t("im.summary.file", {{"name", ""}}).trimmed());
    EXPECT_EQ(summarize(105, "a.pdf"), t("im.summary.file", {{"name", "a.pdf"}}));
    EXPECT_EQ(summarize(107), t("im.summary.message"));
    EXPECT_EQ(summarize(113), t("im.summary.message"));
    EXPECT_EQ(summarize(1501), t("im.summary.system"));
    EXPECT_EQ(summarize(2101), t("im.summary.revoked"));
}

TEST(TextUtil, ParseAtPrefersLongestNamesAndCountsEachOnce)
{
    // Ann is a prefix of Ann Lee, so the longer name must be tried first or u2 could never be
    // matched. The empty name of u3 must not match a bare @.
    const QHash<QString, QString> members{{"u1", "Ann"}, {"u2", "Ann Lee"}, {"u3", ""}, {"u4", "所有人"}};
    EXPECT_EQ(parseAt("@Ann Lee hi @Ann", members, false), QStringList({"u2", "u1"}));
    EXPECT_EQ(parseAt("@Ann Lee, @Ann Lee", members, false), QStringList({"u2"}));
    EXPECT_EQ(parseAt("@Ann x @Ann Lee", members, false), QStringList({"u1", "u2"}));
    EXPECT_EQ(parseAt("@ @", members, false), QStringList());
    EXPECT_EQ(parseAt("@所有人 @Ann", members, true), QStringList({"AtAllTag", "u1"}));
    // The translated word and 所有人 both stand for everyone, yet the tag is listed once.
    EXPECT_EQ(parseAt("@" + t("app.chat.chatPage.everyone") + " @所有人", members, true), QStringList({"AtAllTag"}));
    // Not allowed: an ordinary mention attempt, matching the member of that name.
    EXPECT_EQ(parseAt("@所有人", members, false), QStringList({"u4"}));
    EXPECT_EQ(parseAt("@所有人", {{"u1", "Ann"}}, false), QStringList());
}

TEST(TextUtil, InsertMention)
{
    using R = std::pair<QString, int>;
    // The second value is the cursor after the inserted space. For "hi" at 2, a space is added in
    // front as well: 2 + 1 + 5 = 8.
    EXPECT_EQ(insertMention("", 0, "Ann"), R("@Ann ", 5));
    EXPECT_EQ(insertMention("hi", 2, "Ann"), R("hi @Ann ", 8));
    EXPECT_EQ(insertMention("hi ", 3, "Ann"), R("hi @Ann ", 8));
    EXPECT_EQ(insertMention("hi\n", 3, "Ann"), R("hi\n@Ann ", 8));
    // A cursor outside the text, here -1 and later 9, means the end of the text.
    EXPECT_EQ(insertMention("ab", -1, "A"), R("ab @A ", 6));
    EXPECT_EQ(insertMention("ab", 1, "A"), R("a @A b", 5));
    EXPECT_EQ(insertMention("ab", 9, "A"), R("ab @A ", 6));
}

TEST(TextUtil, InitialLetter)
{
    // Chinese names go by their pinyin: 单 is filed under S, its reading as a surname. Digits,
    // accented letters, emoji and the rare 龘 all fall under #.
    const struct {
        const char* name;
        const char* letter;
    } cases[] = {{"  bob", "B"}, {"王", "W"}, {"单", "S"}, {"杰", "J"}, {"1abc", "#"}, {"", "#"},
                 {"   ", "#"},   {"Émile", "#"}, {"鑫鑫", "X"}, {"😀", "#"}, {"龘", "#"}};
    for (const auto& c : cases)
        EXPECT_EQ(initialLetter(QString::fromUtf8(c.name)), QString(c.letter)) << c.name;
}

TEST(TextUtil, EmojiRunsAreWholePictures)
{
    using Runs = std::vector<std::pair<int, int>>;
    // Runs are pairs of start and length in UTF-16 units. A thumbs-up takes 2, and the family
    // takes 8: three pictures of 2 and two joiners of 1.
    const struct {
        const char* text;
        Runs runs;
    } cases[] = {
        {"ok 👍", {{3, 2}}},
        {"好啊，周六见 👍🏽!", {{7, 4}}},       // with a skin tone: one picture
        {"🇨🇳 flag", {{0, 4}}},                 // a flag: two regional letters
        {"1️⃣ and #", {{0, 3}}},                // a keycap; a plain # is no emoji
        {"❤️❤", {{0, 3}}},                      // adjacent pictures join one run
        {"👨‍👩‍👧 x", {{0, 8}}},                   // a family joined by ZWJ
        {"plain text 好", {}},
        {"", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(emojiRuns(QString::fromUtf8(c.text)), c.runs) << c.text;
}
