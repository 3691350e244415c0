// The pure rules of the IM service: message formats, notice envelopes, the
// authentication rule, conversation order, read states and media to warm.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <vector>

#include "src/im/conversation_rules.h"
#include "src/im/msg/business_notice.h"
#include "src/im/msg/conversation_id.h"
#include "src/im/msg/ex_json.h"
#include "src/im/typing_sender.h"

using namespace kesh::im;
using namespace kesh::im::msg;

namespace {

// Builds a message from just the fields a case needs; whatever the JSON leaves out stays unset.
openim::Message message(const char* json)
{
    return openim::Message::fromJsonText(json);
}

openim::ConversationInfo conv(const char* json)
{
    return openim::ConversationInfo::fromJsonText(json);
}

// A conversation without an ID gives an empty string instead of being skipped, so positions in the
// result match those in the list.
QStringList ids(const QList<openim::ConversationInfo>& list)
{
    QStringList out;
    for (const auto& c : list)
        out << c.conversationID.value_or(QString());
    return out;
}

} // namespace

// One-to-one chats (sessionType 1) join the two user IDs in sorted order, groups (3) use the group
// ID alone. A missing recvID counts as empty and sorts first, so "" and "a" give "si__a" with two
// underscores.
TEST(MessageFormats, ConversationIdIsTheSameForBothSides)
{
    EXPECT_EQ(conversationIdOf(message(R"({"sessionType":1,"sendID":"b","recvID":"a"})")), "si_a_b");
    EXPECT_EQ(conversationIdOf(message(R"({"sessionType":1,"sendID":"a","recvID":"b"})")), "si_a_b");
    EXPECT_EQ(conversationIdOf(message(R"({"sessionType":3,"groupID":"g1","sendID":"a"})")), "sg_g1");
    EXPECT_EQ(conversationIdOf(message(R"({"sessionType":1,"sendID":"a"})")), "si__a");
}

TEST(MessageFormats, MergedJoinNeedsAnIntegerTotalAndAGroup)
{
    struct Case {
        const char* json;
        // The group ID expected back, or nullopt where the message must not count as a merged
        // join.
        std::optional<QString> group;
    };
    // "detail" is JSON held in a string, so it needs a parse of its own. The two accepted rows
    // differ in content type, 1510 and 1509. The refused ones have no total, a fractional total of
    // 2.5, an empty group ID, another content type (1504), an array as detail, and no notification
    // at all.
    const Case cases[] = {
        {R"({"contentType":1510,"notificationElem":{"detail":"{\"renkaTotal\":3,\"group\":{\"groupID\":\"g1\"}}"}})", "g1"},
        {R"({"contentType":1509,"notificationElem":{"detail":"{\"renkaTotal\":2,\"group\":{\"groupID\":\"g2\"}}"}})", "g2"},
        {R"({"contentType":1510,"notificationElem":{"detail":"{\"renkaEntrants\":[],\"group\":{\"groupID\":\"g1\"}}"}})", {}},
        {R"({"contentType":1510,"notificationElem":{"detail":"{\"renkaTotal\":2.5,\"group\":{\"groupID\":\"g1\"}}"}})", {}},
        {R"({"contentType":1510,"notificationElem":{"detail":"{\"renkaTotal\":2,\"group\":{\"groupID\":\"\"}}"}})", {}},
        {R"({"contentType":1504,"notificationElem":{"detail":"{\"renkaTotal\":2,\"group\":{\"groupID\":\"g1\"}}"}})", {}},
        {R"({"contentType":1510,"notificationElem":{"detail":"[1]"}})", {}},
        {R"({"contentType":1510})", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(mergedJoinGroup(message(c.json)), c.group) << c.json;
}

TEST(MessageFormats, ExReadsTolerantlyAndKeepsOtherFields)
{
    // Empty, blank, non-object and broken text all read as an empty object, so callers need no
    // error path.
    for (const char* bad : {"", "  ", "null", "[1,2]", "{broken", "\"text\""})
        EXPECT_TRUE(readEx(QString::fromUtf8(bad)).isEmpty()) << bad;
    // "[1]" is not an object, so there are no fields to keep and the result holds the new one
    // alone.
    EXPECT_EQ(withExField(QStringLiteral("[1]"), QStringLiteral("caption"), QStringLiteral("hi")),
              QStringLiteral(R"({"caption":"hi"})"));
    // Compared as parsed objects, so the order of keys in the text does not matter. The existing
    // "burn" must survive adding "once".
    EXPECT_EQ(readEx(withExField(QStringLiteral(R"({"burn":5})"), QStringLiteral("once"), true)),
              (QJsonObject{{"burn", 5}, {"once", true}}));
}

// ---- business notices ----

TEST(BusinessNotices, EditEnvelopes)
{
    const QString plain = QStringLiteral(
        R"({"key":"renka.edit","data":{"conversationID":"c","clientMsgID":"m","text":"new"}})");
    // Three layers of JSON: the outer object's "detail" is a string holding the notice, whose
    // "data" is again a string holding the fields.
    const QString wrapped = QStringLiteral(
        R"({"detail":"{\"key\":\"renka.edit\",\"data\":\"{\\\"conversationID\\\":\\\"c\\\",\\\"clientMsgID\\\":\\\"m\\\",\\\"text\\\":\\\"new\\\"}\"}"})");
    // Encodes the plain notice once more as a JSON string. The text is put in an array, which
    // serialises as ["..."], and cutting the first and last character removes the brackets but
    // keeps the quotes.
    const QString twice = QString::fromUtf8(QJsonDocument(QJsonArray{plain}).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
    const EditNotice expected{"c", "m", "new"};
    EXPECT_EQ(parseEditNotice(QJsonValue(plain)), expected);
    EXPECT_EQ(parseEditNotice(QJsonValue(wrapped)), expected);
    EXPECT_EQ(parseEditNotice(QJsonValue(twice)), expected) << qPrintable(twice);
    // An object "detail" is no wrapping: the outer object is read.
    EXPECT_EQ(parseEditNotice(QJsonValue(QStringLiteral(
                  R"({"detail":{"x":1},"key":"renka.edit","data":{"conversationID":"c","clientMsgID":"m","text":"new"}})"))),
              expected);
    // All of these give no notice: text that is a number or missing, a key differing only in case,
    // a "detail" string that is not JSON, an array, plain words and empty input.
    for (const char* bad : {R"({"key":"renka.edit","data":{"conversationID":"c","clientMsgID":"m","text":5}})",
                            R"({"key":"renka.edit","data":{"conversationID":"c","clientMsgID":"m"}})",
                            R"({"key":"renka.Edit","data":{"conversationID":"c","clientMsgID":"m","text":"t"}})",
                            R"({"detail":"not json","key":"renka.edit"})", R"([1])", "nonsense", ""})
        EXPECT_FALSE(parseEditNotice(QJsonValue(QString::fromUtf8(bad)))) << bad;
}

TEST(BusinessNotices, DeleteNeedsIntegersOnly)
{
    struct Case {
        const char* seqs;
        std::optional<QSet<qint64>> result;
    };
    // Repeated numbers collapse in the set, so [3,4,4] gives {3, 4}. An empty list is still a
    // valid notice with nothing in it, unlike nullopt. A single string, fraction or null among the
    // items rejects the whole notice instead of being skipped.
    const Case cases[] = {
        {"[3,4,4]", QSet<qint64>{3, 4}},
        {"[]", QSet<qint64>{}},
        {R"([3,"4"])", {}},
        {"[5,6.5]", {}},
        {"[3,null]", {}},
        {R"("3")", {}},
    };
    for (const Case& c : cases) {
        const QString text =
            QStringLiteral(R"({"key":"renka.delete","data":{"conversationID":"c1","seqs":%1}})").arg(c.seqs);
        const auto parsed = parseDeleteNotice(QJsonValue(text));
        if (c.result) {
            // ASSERT and not EXPECT, because the next lines dereference the optional.
            ASSERT_TRUE(parsed) << c.seqs;
            EXPECT_EQ(parsed->conversationID, "c1");
            EXPECT_EQ(parsed->seqs, *c.result) << c.seqs;
        } else {
            EXPECT_FALSE(parsed) << c.seqs;
        }
    }
}

// ---- authentication rule ----

TEST(AuthRule, WholeWordCodesOnly)
{
    struct Case {
        const char* text;
        bool auth;
    };
    // The codes that count are 1501 to 1507 and 10006; 1500 and 1508 check both ends of the range.
    // A code must not touch other digits: "15020" and "21502" both contain 1502, and "100066"
    // contains 10006, yet none of them match. Brackets, commas, "=" and ";" may stand next to a
    // code.
    const Case cases[] = {
        {"OpenIMError(1501, token expired)", true}, {"OpenIMError(1502, x)", true},
        {"1503", true},                             {"code 1504: kicked", true},
        {"1505", true},                             {"1506", true},
        {"err=1507;", true},                        {"OpenIMError(10006, login)", true},
        {"1500", false},                            {"1508", false},
        {"15020", false},                           {"115020 and 21502", false},
        {"OpenIMError(10001, network)", false},     {"100066", false},
        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isAuthErrorText(QString::fromUtf8(c.text)), c.auth) << c.text;
}

// ---- conversation order and merge ----

TEST(ConversationOrder, PinnedThenLatestThenDraft)
{
    QList<openim::ConversationInfo> list{
        conv(R"({"conversationID":"new","latestMsgSendTime":300})"),
        conv(R"({"conversationID":"untimed"})"),
        conv(R"({"conversationID":"pinnedOld","isPinned":true,"latestMsgSendTime":10})"),
        conv(R"({"conversationID":"draft","draftTextTime":200})"),
        conv(R"({"conversationID":"pinnedNew","isPinned":true,"latestMsgSendTime":50})"),
        conv(R"({"conversationID":"pinnedUntimed","isPinned":true})"),
        conv(R"({"conversationID":"mid","latestMsgSendTime":100,"draftTextTime":900})"),
    };
    // Pinned chats come first, by time: 50, 10, then the one without a time. The others follow as
    // 300, 200, 100 and untimed. A draft's time counts only where there is no last message:
    // "draft" ranks by its 200, while "mid" ranks by its message time of 100 despite a draft time
    // of 900.
    EXPECT_EQ(ids(sorted(list)),
              (QStringList{"pinnedNew", "pinnedOld", "pinnedUntimed", "new", "draft", "mid", "untimed"}));
}

TEST(ConversationOrder, MergeReplacesAddsAndResorts)
{
    const QList<openim::ConversationInfo> current{conv(R"({"conversationID":"a","latestMsgSendTime":30,"unreadCount":1})"),
                                                  conv(R"({"conversationID":"b","latestMsgSendTime":20})")};
    const auto merged = mergeConversations(current, {conv(R"({"conversationID":"b","latestMsgSendTime":40})"),
                                                     conv(R"({"conversationID":"c","latestMsgSendTime":35})")});
    // "b" is replaced and moves from 20 to 40, "c" is added at 35, and "a" stays at 30, which
    // gives b, c, a.
    EXPECT_EQ(ids(merged), (QStringList{"b", "c", "a"}));
    // "a" was not in the update, so it keeps its unread count. The size check below shows that "b"
    // was replaced and not listed twice.
    EXPECT_EQ(merged[2].unreadCount, 1);
    EXPECT_EQ(merged.size(), 3);
}

// ---- read states ----

TEST(ReadStates, ParseAcceptsOnlyTheSuccessShape)
{
    const auto parse = [](const char* json) { return parseHasReadSeqs(QJsonDocument::fromJson(json).object()); };
    // Bad entries are dropped one by one without spoiling the rest. Only "c1" holds two usable
    // integers; "c2" has a string, "c3" is an array, "c4" has a fraction, and the 1e300 in "c5" is
    // far beyond a 64-bit integer.
    const auto ok = parse(
        R"({"errCode":0,"data":{"seqs":{"c1":{"hasReadSeq":10,"maxSeq":10},"c2":{"hasReadSeq":"9","maxSeq":10},"c3":[1],"c4":{"hasReadSeq":1.5,"maxSeq":2},
              "c5":{"hasReadSeq":1e300,"maxSeq":1e300}}}})");
    EXPECT_EQ(ok.size(), 1);
    EXPECT_EQ(ok.value("c1"), (ReadState{10, 10}));
    // A fault in the envelope discards everything, even a well-formed "c1": errCode must be
    // present and zero, and both "data" and "seqs" must be objects.
    for (const char* bad : {R"({"errCode":1,"data":{"seqs":{"c1":{"hasReadSeq":1,"maxSeq":1}}}})",
                            R"({"data":{"seqs":{"c1":{"hasReadSeq":1,"maxSeq":1}}}})",
                            R"({"errCode":0,"data":[]})", R"({"errCode":0,"data":{"seqs":[]}})"})
        EXPECT_TRUE(parse(bad).isEmpty()) << bad;
    EXPECT_TRUE(parseHasReadSeqs(QJsonValue(QStringLiteral("text"))).isEmpty());
}

// A chat is stale when it shows unread messages although its read position has reached the newest
// one. "read" (10 of 10) and "ahead" (12 of 10) qualify. "behind" (9 of 10) really has unread
// messages, "empty" has a newest position of 0, "unknown" has no state, and "zeroUnread" has
// nothing to clear. The result follows the unread list, so "ahead" comes first.
TEST(ReadStates, StaleUnreadKeepsTheUnreadOrder)
{
    const QHash<QString, ReadState> states{{"read", {10, 10}},   {"behind", {9, 10}}, {"empty", {0, 0}},
                                           {"ahead", {12, 10}},  {"zeroUnread", {5, 5}}};
    const QList<std::pair<QString, qint64>> unread{{"ahead", 2},  {"read", 3},  {"behind", 1},
                                                   {"empty", 4},  {"unknown", 2}, {"zeroUnread", 0}};
    EXPECT_EQ(staleUnread(unread, states), (QStringList{"ahead", "read"}));
}

// ---- media to warm ----

class MediaToWarm : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved_ = qgetenv("KESH_SERVER");
        qputenv("KESH_SERVER", "127.0.0.1:8787");
    }
    void TearDown() override { qputenv("KESH_SERVER", saved_); }
    QByteArray saved_;
};

TEST_F(MediaToWarm, VoiceUpToThreeMebibytesAndTheBestPicture)
{
    // The size limit is inclusive: 3 × 1024 × 1024 = 3145728 bytes is accepted and one byte more
    // is not. For pictures the snapshot goes before the big picture, and the big one before the
    // source. The last voice message, on another host and without a size, is left out.
    const QList<openim::Message> messages{
        message(R"({"soundElem":{"sourceUrl":"https://127.0.0.1:8787/v/a.m4a","dataSize":3145728}})"),
        message(R"({"soundElem":{"sourceUrl":"https://127.0.0.1:8787/v/b.m4a","dataSize":3145729}})"),
        message(R"({"pictureElem":{"bigPicture":{"url":"https://127.0.0.1:8787/p/big.jpg"},"sourcePicture":{"url":"https://127.0.0.1:8787/p/src.jpg"}}})"),
        message(R"({"pictureElem":{"snapshotPicture":{"url":"https://127.0.0.1:8787/p/snap.jpg"},"bigPicture":{"url":"https://127.0.0.1:8787/p/big2.jpg"}}})"),
        message(R"({"soundElem":{"sourceUrl":"https://elsewhere.example/x.m4a"}})"),
    };
    const auto items = mediaToWarm(messages);
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items[0], (MediaItem{MediaKind::voice, "https://127.0.0.1:8787/v/a.m4a"}));
    EXPECT_EQ(items[1], (MediaItem{MediaKind::image, "https://127.0.0.1:8787/p/big.jpg"}));
    EXPECT_EQ(items[2], (MediaItem{MediaKind::image, "https://127.0.0.1:8787/p/snap.jpg"}));
}

// What the composer's edits send: a notice when typing starts, at most one per
// four seconds while it goes on, a cancel when the field empties, nothing for
// the field a send empties.
TEST(TypingNotices, ThrottledClearedWhenEmptiedQuietAfterSending)
{
    struct Step {
        qint64 at;
        const char* edit;  // nullptr: the message was sent
        const char* expect;  // what went out: "" nothing, "T" typing, "C" cancel
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    // The first case shows the limit exactly: after the notice at 0, 3999 is too early and 4000
    // sends again, which starts a new wait that covers 4500. A cancel or a send ends that wait, so
    // the "b" at 700 and the "n" at 300 each give a notice at once.
    const Case cases[] = {
        {"typing on goes out every four seconds",
         {{0, "h", "T"}, {1000, "he", ""}, {3999, "hel", ""}, {4000, "hell", "T"}, {4500, "hello", ""}}},
        {"emptying the field cancels once",
         {{0, "a", "T"}, {500, "", "C"}, {600, "", ""}, {700, "b", "T"}}},
        {"only spaces count as empty", {{0, "a", "T"}, {100, "a  ", ""}, {200, "  ", "C"}}},
        {"an empty field that never had a notice sends nothing", {{0, "", ""}}},
        {"a send ends typing without a cancel; the next key notifies at once",
         {{0, "hi", "T"}, {100, nullptr, ""}, {200, "", ""}, {300, "n", "T"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qint64 now = 1'000'000;
        QString out;
        // Both lambdas capture by reference: notices are collected in "out", and the sender sees
        // the clock the loop sets before each step.
        kesh::im::TypingSender sender([&](bool typing) { out += typing ? QLatin1Char('T') : QLatin1Char('C'); },
                                      [&] { return now; });
        for (const Step& step : c.steps) {
            // Cleared for each step, so the comparison covers only what this step sent, and a
            // doubled notice would show as "TT".
            out.clear();
            now = 1'000'000 + step.at;
            // Only a null pointer means a send. An empty string is an edit that leaves the field
            // empty.
            if (step.edit)
                sender.edited(QString::fromUtf8(step.edit));
            else
                sender.sent();
            EXPECT_EQ(out, QString::fromLatin1(step.expect)) << "at " << step.at;
        }
    }
}
