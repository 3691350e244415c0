// The square's pure helpers: cover ratios, the waterfall split, topic runs,
// draft topics, search texts, recent searches and collection order.
#include "src/feed/feed_helpers.h"
#include "src/feed/story_row.h"
#include "src/square/square_me.h"

#include <gtest/gtest.h>

using namespace kesh::feed;

namespace {

// Writes the runs as one string so that a case can state its expectation in a line: plain text
// stays as it is, a topic becomes "[text|topic]", and "/" separates the runs.
QString feedRunsText(const QList<TopicRun>& runs)
{
    QStringList parts;
    for (const TopicRun& r : runs)
        parts << (r.topic ? "[" + r.text + "|" + *r.topic + "]" : r.text);
    return parts.join('/');
}

} // namespace

TEST(FeedHelpers, CoverRatio)
{
    struct Case {
        qint64 w, h;
        double want;
    };
    // The ratio is height over width, held between 0.75 and 1.33. 1000x2000 gives 2.0 and is cut
    // to 1.33, 1000x500 gives 0.5 and is raised to 0.75, and 1000x1200 stays 1.2. A zero side
    // gives 4/3, which is not rounded to 1.33.
    for (const Case& c : {Case{0, 500, 4.0 / 3.0}, Case{500, 0, 4.0 / 3.0}, Case{1000, 2000, 1.33}, Case{1000, 500, 0.75},
                          Case{1000, 1000, 1.0}, Case{1000, 1200, 1.2}})
        EXPECT_DOUBLE_EQ(coverRatio(c.w, c.h), c.want) << c.w << "x" << c.h;
}

TEST(FeedHelpers, WaterfallSplitsByRunningHeights)
{
    struct Case {
        const char* name;
        QList<std::optional<double>> ratios;
        Columns want;
    };
    // Each card goes to the column that is shorter so far. In the last case card 0 (1.33) goes
    // left and cards 1 and 2 go right, making 1.5 there, so card 3 goes left again. In the second
    // case a card without media must still add height, or card 1 would tie and go left.
    const QList<Case> cases{
        {"empty", {}, {}},
        {"no media, media, no media", {std::nullopt, 1.0, std::nullopt}, {{0, 2}, {1}}},
        {"ties go left", {1.0, 1.0, 1.0, 1.0}, {{0, 2}, {1, 3}}},
        {"one tall card balances two short", {1.33, 0.75, 0.75, 0.75}, {{0, 3}, {1, 2}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(waterfall(c.ratios), c.want) << c.name;
}

TEST(FeedHelpers, TopicRuns)
{
    struct Case {
        QString text, want;
    };
    // A topic needs the half-width # with a topic character straight after it. The full-width mark
    // stays plain text here, although draftTopics below accepts it in front of a picked topic.
    // Punctuation such as 。 ends a topic, and so does the next #.
    for (const Case& c : QList<Case>{
             {"hi #cats, and #dogs", "hi /[#cats|cats]/, and /[#dogs|dogs]"},
             {"", ""},
             {"plain", "plain"},
             {"full width ＃cats", "full width ＃cats"},
             {"# space and #! and #。", "# space and #! and #。"},
             {"#a#b", "[#a|a]/[#b|b]"},
             {"#猫咪。", "[#猫咪|猫咪]/。"},
         })
        EXPECT_EQ(feedRunsText(topicRuns(c.text)), c.want) << c.text.toStdString();
}

TEST(FeedHelpers, DraftTopics)
{
    // Picked topics come first, then those found in the text. Marks and spaces around a picked
    // topic are removed before comparing, so "#a" and "a" are one topic, and the #a in the text
    // adds nothing.
    EXPECT_EQ(draftTopics({"#a", "a", " ＃b "}, "text #c and #a"), (QStringList{"a", "b", "c"}));
    EXPECT_EQ(draftTopics({"#＃#mixed"}, ""), QStringList{"mixed"});
    const QString twenty(20, QChar('x')), longer(21, QChar('y'));
    // A topic of 21 characters is dropped whole, not cut to 20.
    EXPECT_EQ(draftTopics({twenty, longer}, ""), QStringList{twenty});
    // Code points, not code units: twenty emoji fit.
    QString emoji;
    for (int i = 0; i < 20; ++i)
        emoji += QString::fromUtf8("😀");
    EXPECT_EQ(draftTopics({emoji}, "").size(), 1);
    QStringList eleven;
    for (int i = 0; i < 11; ++i)
        eleven << QString::number(i);
    // The first ten are kept, so "10", the eleventh, is the one missing.
    const QStringList ten = draftTopics(eleven, "");
    EXPECT_EQ(ten.size(), 10);
    EXPECT_FALSE(ten.contains("10"));
    EXPECT_TRUE(draftTopics({"#", "  "}, "").isEmpty());
}

TEST(FeedHelpers, SearchTextAndRecent)
{
    EXPECT_EQ(searchText("   one \n  two  "), "one two");
    // The text is 40 characters long. Cutting it at 30 leaves the 29 a's and the space, and the
    // space is then trimmed, so 29 remain.
    const QString forty = QString(29, QChar('a')) + " " + QString(10, QChar('b'));
    EXPECT_EQ(searchText(forty), QString(29, QChar('a')));
    EXPECT_EQ(searchText(QString(40, QChar('c'))), QString(30, QChar('c')));

    // A text already in the list moves to the front instead of appearing twice, and an empty one
    // changes nothing.
    EXPECT_EQ(addRecent({"a", "b"}, "b"), (QStringList{"b", "a"}));
    EXPECT_EQ(addRecent({"a", "b"}, ""), (QStringList{"a", "b"}));
    QStringList ten;
    for (int i = 0; i < 10; ++i)
        ten << QString::number(i);
    const QStringList after = addRecent(ten, "new");
    EXPECT_EQ(after.size(), 10);
    EXPECT_EQ(after.first(), "new");
    // The list was full with "0" to "9", so the new entry pushes out "9".
    EXPECT_EQ(after.last(), "8");
}

TEST(FeedHelpers, CollectionOrder)
{
    const QStringList three{"a", "b", "c"};
    // The third argument is an offset from the index. Index 2 plus 1 lies past the end, and -1 is
    // no index, so both calls return the list unchanged.
    EXPECT_EQ(moveItem(three, 2, 1), three);
    EXPECT_EQ(moveItem(three, -1, 1), three);
    EXPECT_EQ(moveItem(three, 1, -1), (QStringList{"b", "a", "c"}));
    // The two items change places: a shift would have given b, c, a.
    EXPECT_EQ(moveItem(three, 0, 2), (QStringList{"c", "b", "a"}));
    EXPECT_EQ(nextInColl(three, "a"), std::optional<QString>("b"));
    EXPECT_EQ(nextInColl(three, "c"), std::nullopt);
    EXPECT_EQ(nextInColl(three, "x"), std::nullopt);
}

TEST(FeedHelpers, MinutesAndSeconds)
{
    // Seconds are padded to two digits and minutes are not: 200 is 3 times 60 plus 20, so "3:20".
    // A negative length reads as zero.
    const std::pair<qint64, const char*> cases[] = {{0, "0:00"}, {5, "0:05"}, {59, "0:59"}, {60, "1:00"},
                                                    {200, "3:20"}, {720, "12:00"}, {-3, "0:00"}};
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(kesh::feed::mmss(seconds), QString::fromLatin1(text)) << seconds;
}

TEST(FeedHelpers, StoryCommentReportTarget)
{
    const kesh::api::StoryComment others{"c1", "bob", "hi there", 5};
    const auto target = kesh::square::commentReportTarget("s9", others, "alice");
    ASSERT_TRUE(target.has_value());
    // The target joins the story's id and the comment's id with a slash, and the sender is the
    // comment's author, not the one reporting.
    EXPECT_EQ(*target, (QJsonObject{{"type", "story_comment"}, {"targetID", "s9/c1"}, {"senderID", "bob"}, {"summary", "hi there"}}));
    EXPECT_FALSE(kesh::square::commentReportTarget("s9", others, "bob")) << "one's own comment is not reported";
}

namespace {

// A row written as "kind:user*" per entry (the star marks unseen), kinds m, f, o (following), p.
QString feedRowText(const QList<RowEntry<QString>>& row)
{
    QStringList parts;
    for (const RowEntry<QString>& e : row) {
        const char kind = e.kind == RowKind::Mine ? 'm' : e.kind == RowKind::Friend ? 'f' : e.kind == RowKind::Following ? 'o' : 'p';
        // The story ids follow in brackets, so a case also shows which list's stories were taken
        // for a person who is in several.
        parts << QString(QLatin1Char(kind)) + ":" + e.user + (e.unseen ? "*" : "") + "(" + e.item.join(',') + ")";
    }
    return parts.join(' ');
}

} // namespace

TEST(FeedHelpers, StoryRowPlacesEachPersonOnceUnseenFirst)
{
    using E = RowEntry<QString>;
    struct Case {
        const char* name;
        QList<QString> mine;
        QList<E> friends, publics, following;
        QString want;
    };
    // The section comes from the list a person is in, not from the entry's own kind: the second
    // case passes friends marked Public and expects f. In the third, ann keeps her seen friend
    // entry a1 although a2 and a3 are unseen. In the last, bob's friend entry has no stories, so
    // it does not block his public one.
    const QList<Case> cases{
        {"nobody: the own entry alone, even without stories", {}, {}, {}, {}, "m:me()"},
        {"unseen first within a section, input order kept",
         {"s0"},
         {{"ann", RowKind::Public, {"a1"}, false}, {"bob", RowKind::Public, {"b1"}, true}, {"cy", RowKind::Public, {"c1"}, false},
          {"dee", RowKind::Public, {"d1"}, true}},
         {},
         {},
         "m:me(s0) f:bob*(b1) f:dee*(d1) f:ann(a1) f:cy(c1)"},
        {"a public friend shows once, as a friend; public after following",
         {},
         {{"ann", RowKind::Friend, {"a1"}, false}},
         {{"ann", RowKind::Public, {"a2"}, true}, {"zed", RowKind::Public, {"z1"}, false}},
         {{"ann", RowKind::Following, {"a3"}, true}, {"oli", RowKind::Following, {"o1"}, false}},
         "m:me() f:ann(a1) o:oli(o1) p:zed(z1)"},
        {"people without stories and the user themself are left out",
         {},
         {{"me", RowKind::Friend, {"x"}, true}, {"bob", RowKind::Friend, {}, true}},
         {{"bob", RowKind::Public, {"b1"}, false}},
         {},
         "m:me() p:bob(b1)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(feedRowText(storyRow(QStringLiteral("me"), c.mine, c.friends, c.publics, c.following)), c.want) << c.name;
}
