/*
 * Feeds raw JSON, from a custom message's data or a message's ex field, to the parsers and writers
 * and compares the results row by row. Input that is malformed or lacks a required field is
 * expected to give an empty result (none, nullopt or an empty object). Display texts are compared
 * with what kesh::t returns for the same key, so the tests do not depend on the wording in a
 * language pack. Group-call parsing fills a memo that outlives a single call, so its test asserts
 * bounds on the size and not an exact number.
 */
#include <gtest/gtest.h>

#include <QJsonDocument>

#include "src/i18n/i18n.h"
#include "src/im/msg/call_records.h"
#include "src/im/msg/captions.h"
#include "src/im/msg/custom_data.h"
#include "src/im/msg/ex_json.h"
#include "src/im/msg/story_reply.h"
#include "tests/im_msg/msg_test_util.h"

using namespace kesh::im::msg;

namespace {

// Content type 110 makes the parsers look at the data at all; two tests switch it to 101 to show
// that the same data is then ignored. The sender matters to callRecordSummary, which compares it
// with the own user id.
openim::Message custom(const QString& data, const QString& from = QStringLiteral("bob"))
{
    openim::Message m;
    m.contentType = 110;
    m.sendID = from;
    m.customElem.emplace().data = data;
    return m;
}

// A known type is not enough for a kind: where a type has required fields, a missing, empty or
// wrongly typed one turns the result into none.
TEST(CustomKinds, RequiredFieldsDecideTheKind)
{
    struct Case {
        const char* data;
        CustomKind kind;
    };
    // Burn rows keep their kind with seconds at -3 or absent, because that value does not decide
    // the kind. An id must be a non-empty string, so both 7 and "" give none. Live and note also
    // check the op: pause and edit are not among the accepted ones. A note card needs its note,
    // while an empty share is fine. A group call is recognised by its gcall object and not by a
    // type, and its callID may be the number 42 but not null or empty.
    const Case cases[] = {
        {R"({"type":"kesh.burn","seconds":-3})", CustomKind::burn},
        {R"({"type":"kesh.burn"})", CustomKind::burn},
        {R"({"type":"kesh.burn.keep","id":"m1","keep":true})", CustomKind::burnKeep},
        {R"({"type":"kesh.burn.keep","id":""})", CustomKind::none},
        {R"({"type":"kesh.burn.shot"})", CustomKind::burnShot},
        {R"({"type":"kesh.pin","id":"m1","seq":4})", CustomKind::pin},
        {R"({"type":"kesh.pin","id":""})", CustomKind::none},
        {R"({"type":"kesh.pin","id":7})", CustomKind::none},
        {R"({"type":"kesh.couple","op":"p:invite"})", CustomKind::couple},
        {R"({"type":"kesh.couple","op":"p:"})", CustomKind::none},
        {R"({"type":"kesh.couple"})", CustomKind::none},
        {R"({"type":"kesh.live","op":"lowbat","share":"s1","battery":9})", CustomKind::live},
        {R"({"type":"kesh.live","op":"pause","share":"s1"})", CustomKind::none},
        {R"({"type":"kesh.live","op":"invite","share":""})", CustomKind::none},
        {R"({"type":"kesh.note","op":"mention","note":"n1"})", CustomKind::note},
        {R"({"type":"kesh.note","op":"edit","note":"n1"})", CustomKind::none},
        {R"({"type":"notecard","share":"","note":"n1"})", CustomKind::noteCard},
        {R"({"type":"notecard","title":"t"})", CustomKind::none},
        {R"({"type":"storyreply","story":"s","emoji":"👍"})", CustomKind::storyReply},
        {R"({"type":"storyreply","story":"s","text":"","emoji":""})", CustomKind::none},
        {R"({"type":"storyshare","story":"s"})", CustomKind::storyShare},
        {R"({"type":"storyshare","story":5})", CustomKind::none},
        {R"({"type":"kesh.bot"})", CustomKind::bot},
        {R"({"type":"kesh.typing"})", CustomKind::typing},
        {R"({"type":"kesh.call","result":"busy"})", CustomKind::call},
        {R"({"type":"kesh.call","result":"ringing"})", CustomKind::none},
        {R"({"gcall":{"callID":"g1"}})", CustomKind::gcall},
        {R"({"gcall":{"callID":42}})", CustomKind::gcall},
        {R"({"gcall":{"callID":""}})", CustomKind::none},
        {R"({"gcall":{"callID":null}})", CustomKind::none},
        {R"({"gcall":"g1"})", CustomKind::none},
        {R"({"type":"kesh.article","id":"a1"})", CustomKind::article},
        {R"({"type":"kesh.article","id":""})", CustomKind::none},
        {R"({"type":"kesh.other","id":"a1"})", CustomKind::none},
        {R"({"type":7})", CustomKind::none},
        {R"(["kesh.burn"])", CustomKind::none},
        {R"({"type":"kesh.burn")", CustomKind::none},
        {"", CustomKind::none},
    };
    // The rows hold UTF-8, including an emoji, so they are converted with fromUtf8. The raw text
    // is streamed to show which row failed.
    for (const Case& c : cases)
        EXPECT_EQ(customKindOf(QString::fromUtf8(c.data)), c.kind) << c.data;

    openim::Message text = custom(QStringLiteral(R"({"type":"kesh.burn"})"));
    // Same data, other content type: the call that takes a message looks at the type as well,
    // while the one that takes a string sees only the data.
    text.contentType = 101;
    EXPECT_EQ(customKindOf(text), CustomKind::none) << "only custom messages carry kinds";
    EXPECT_EQ(customKindOf(custom(QStringLiteral(R"({"type":"kesh.burn"})"))), CustomKind::burn);
}

TEST(ExJson, ReadsTolerantlyAndMergesOwnFieldOnly)
{
    // Valid JSON of another shape (null, an array, a string, a number) counts as unreadable just
    // like broken text, so callers get an object in every case here.
    for (const char* unreadable : {"", "   ", "null", "[1,2]", "\"text\"", "{broken", "42"})
        EXPECT_TRUE(readEx(QString::fromUtf8(unreadable)).isEmpty()) << unreadable;

    struct Case {
        const char* ex;
        const char* key;
        QJsonValue value;
        const char* result;
    };
    // The expected texts are compact with sorted keys, since QJsonObject orders its keys: burn
    // lands before fromUser and sticker although it was added last. Text that is not an object is
    // replaced by one holding just the new field. An Undefined value removes the key, which is how
    // quickReply disappears while sticker stays.
    const Case cases[] = {
        {"", "burn", 5, R"({"burn":5})"},
        {"null", "burn", 5, R"({"burn":5})"},
        {"[1]", "caption", QStringLiteral("hi"), R"({"caption":"hi"})"},
        {"{broken", "once", true, R"({"once":true})"},
        {R"({"sticker":"r/1","fromUser":{"id":"u"}})", "burn", 9, R"({"burn":9,"fromUser":{"id":"u"},"sticker":"r/1"})"},
        {R"({"sticker":"r/1","quickReply":"hi"})", "quickReply", QJsonValue(QJsonValue::Undefined), R"({"sticker":"r/1"})"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(withExField(QString::fromUtf8(c.ex), QString::fromUtf8(c.key), c.value), QString::fromUtf8(c.result))
            << c.ex << " + " << c.key;
}

TEST(ExJson, CaptionWriteKeepsOtherFieldsAndLeavesUntouchedTextAlone)
{
    // exWithCaption takes and returns an optional, so a message without ex can stay without one;
    // the typed constant lets both sides of the comparison be that optional.
    const std::optional<QString> none;
    // The caption is trimmed before it is stored, so "  hi " becomes "hi", and the unreadable
    // array gives way to a fresh object.
    EXPECT_EQ(exWithCaption(QStringLiteral("[1,2]"), QStringLiteral("  hi ")), QStringLiteral(R"({"caption":"hi"})"));
    EXPECT_EQ(exWithCaption(QStringLiteral(R"({"burn":5})"), QStringLiteral("hi")),
              QStringLiteral(R"({"burn":5,"caption":"hi"})"));
    // A caption that is blank after trimming means removal: the old one goes and burn stays.
    EXPECT_EQ(exWithCaption(QStringLiteral(R"({"burn":5,"caption":"old"})"), QStringLiteral("  ")),
              QStringLiteral(R"({"burn":5})"));
    // Nothing to set and nothing to remove: the text stays as it was, even unreadable.
    EXPECT_EQ(exWithCaption(QStringLiteral("{broken"), QString()), QStringLiteral("{broken"));
    EXPECT_EQ(exWithCaption(none, QString()), none);
    // Never longer than the limit, even when the caller did not cut it.
    const QString longCaption(1100, QLatin1Char('x'));
    // The result is dereferenced directly, which relies on a non-blank caption producing a value
    // even when there was no ex before. Of the 1100 characters, 1024 remain.
    const QJsonObject written = readEx(*exWithCaption(none, longCaption));
    EXPECT_EQ(written.value(QLatin1String("caption")).toString().size(), 1024);
}

TEST(CallRecords, OneToOneRecordsAndTheirTexts)
{
    struct Case {
        const char* data;
        std::optional<CallRecord> record;
    };
    // Seconds are cut down to whole numbers (59.9 gives 59), negative ones become 0, and the
    // string "30" is not a number and reads as 0. The kind is video on an exact match only, so
    // VIDEO and a missing kind both fall back to voice. The record needs kesh.call as its type;
    // finding that text in another field, as in the quote row, does not count.
    const Case cases[] = {
        {R"({"type":"kesh.call","result":"done","secs":3725,"kind":"video"})",
         CallRecord{QStringLiteral("video"), QStringLiteral("done"), 3725}},
        {R"({"type":"kesh.call","result":"done","secs":59.9})", CallRecord{QStringLiteral("voice"), QStringLiteral("done"), 59}},
        {R"({"type":"kesh.call","result":"missed","secs":-4,"kind":"VIDEO"})",
         CallRecord{QStringLiteral("voice"), QStringLiteral("missed"), 0}},
        {R"({"type":"kesh.call","result":"done","secs":"30"})", CallRecord{QStringLiteral("voice"), QStringLiteral("done"), 0}},
        {R"({"type":"kesh.call","result":"ringing"})", std::nullopt},
        {R"({"type":"text","quote":"kesh.call","result":"done"})", std::nullopt},
        {R"(kesh.call)", std::nullopt},
        {R"({"type":"kesh.bot","result":"done"})", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parseCallRecordData(QString::fromUtf8(c.data)), c.record) << c.data;

    struct Clock {
        qint64 secs;
        const char* text;
    };
    // 3725 seconds are 1 hour, 2 minutes and 5 seconds, hence 1:02:05. Below an hour the hour part
    // is left out and the minutes are not padded, so 7 gives 0:07 and 750 gives 12:30. Negative
    // input is shown as 0:00.
    for (const Clock& c : {Clock{3725, "1:02:05"}, Clock{7, "0:07"}, Clock{750, "12:30"}, Clock{-5, "0:00"},
                           Clock{3600, "1:00:00"}})
        EXPECT_EQ(callDuration(c.secs), QString::fromLatin1(c.text)) << c.secs;

    // One message is read from three sides. Its sender is "me", so the own id "me" gives the
    // canceledMe text, while another id or none at all gives canceledOther.
    const openim::Message mine = custom(QStringLiteral(R"({"type":"kesh.call","result":"canceled"})"), QStringLiteral("me"));
    const QString voice = kesh::t(QStringLiteral("call.summary.voice"));
    EXPECT_EQ(callRecordSummary(mine, QStringLiteral("me")), voice + ' ' + kesh::t(QStringLiteral("call.record.canceledMe")));
    EXPECT_EQ(callRecordSummary(mine, QStringLiteral("you")),
              voice + ' ' + kesh::t(QStringLiteral("call.record.canceledOther")));
    EXPECT_EQ(callRecordSummary(mine, std::nullopt), voice + ' ' + kesh::t(QStringLiteral("call.record.canceledOther")));
    // The 65 seconds reach the text as the formatted time 1:05, and the video kind selects the
    // other leading label.
    const openim::Message done = custom(QStringLiteral(R"({"type":"kesh.call","result":"done","secs":65,"kind":"video"})"));
    EXPECT_EQ(callRecordSummary(done, QStringLiteral("me")),
              kesh::t(QStringLiteral("call.summary.video")) + ' '
                  + kesh::t(QStringLiteral("call.record.done"), {{QStringLiteral("time"), QStringLiteral("1:05")}}));
    // Group records are left to gcallRecordSummary, so this one answers nullopt for them.
    EXPECT_EQ(callRecordSummary(custom(QStringLiteral(R"({"gcall":{"callID":"g"}})")), QStringLiteral("me")), std::nullopt);

    // Missed for me: calls the other side placed and I never took.
    struct Missed {
        const char* result;
        bool mine, missed;
    };
    // Declined counts as an answer on my side, and done and failed are not missed either.
    // Ownership overrides the result: missed and canceled turn to false once the call is mine.
    for (const Missed& m : {Missed{"missed", false, true}, Missed{"canceled", false, true}, Missed{"busy", false, true},
                            Missed{"offline", false, true}, Missed{"declined", false, false}, Missed{"done", false, false},
                            Missed{"failed", false, false}, Missed{"missed", true, false}, Missed{"canceled", true, false}})
        EXPECT_EQ(callMissedForMe(CallRecord{QStringLiteral("voice"), QString::fromLatin1(m.result), 0}, m.mine), m.missed)
            << m.result << (m.mine ? " mine" : "");
}

TEST(CallRecords, GroupRecordsCountParticipantsAndRoundMinutes)
{
    using kesh::t;
    // Builds the minutes text that is nested as the time argument of the record text, so the table
    // can state plain minute counts.
    const auto minutes = [](qint64 n) { return t(QStringLiteral("gcall.dur.min"), {{QStringLiteral("n"), n}}); };
    struct Case {
        const char* data;
        std::optional<QString> summary;
    };
    // A count of 1 means nobody joined, so the 900 seconds are ignored. Otherwise seconds are
    // rounded to minutes with a minimum of one: 29 would round to 0 but shows 1, and 90 is 1.5 and
    // shows 2. The split into hours comes after rounding: 3600 is 60 minutes, shown as 1 hour
    // without minutes, while 3630 is 60.5, rounds to 61 and shows 1 hour 1 minute. Without a
    // usable callID there is no record and so no summary.
    const Case cases[] = {
        {R"({"gcall":{"callID":"g1","count":1,"secs":900}})", t(QStringLiteral("gcall.record.noAnswer"))},
        {R"({"gcall":{"callID":"g2","count":3,"secs":29}})",
         t(QStringLiteral("gcall.record.done"), {{QStringLiteral("time"), minutes(1)}, {QStringLiteral("n"), 3}})},
        {R"({"gcall":{"callID":"g3","count":2,"secs":90}})",
         t(QStringLiteral("gcall.record.done"), {{QStringLiteral("time"), minutes(2)}, {QStringLiteral("n"), 2}})},
        {R"({"gcall":{"callID":"g4","count":4,"secs":3600}})",
         t(QStringLiteral("gcall.record.done"),
           {{QStringLiteral("time"), t(QStringLiteral("gcall.dur.hour"), {{QStringLiteral("h"), 1}})}, {QStringLiteral("n"), 4}})},
        {R"({"gcall":{"callID":"g5","count":4,"secs":3630}})",
         t(QStringLiteral("gcall.record.done"),
           {{QStringLiteral("time"), t(QStringLiteral("gcall.dur.hourMin"), {{QStringLiteral("h"), 1}, {QStringLiteral("m"), 1}})},
            {QStringLiteral("n"), 4}})},
        {R"({"gcall":{"media":"video"}})", std::nullopt},
        {R"({"type":"x","gcall":{"callID":""}})", std::nullopt},
        {R"({"gcall" broken)", std::nullopt},
        {R"({"note":"gcall"})", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(gcallRecordSummary(custom(QString::fromUtf8(c.data))), c.summary) << c.data;
        // A second read of the same text answers alike from the memo.
        EXPECT_EQ(gcallRecordSummary(custom(QString::fromUtf8(c.data))), c.summary) << c.data;
    }
}

TEST(CallRecords, GroupMemoIsEmptiedPastItsBound)
{
    // Each pass uses a new callID and therefore a new text, so a memo that kept everything would
    // hold at least 600 entries. The lower bound shows that entries are stored again after the
    // emptying.
    for (int i = 0; i < 600; ++i)
        parseGcallRecordData(QStringLiteral(R"({"gcall":{"callID":"m%1"}})").arg(i));
    EXPECT_LE(gcallMemoSize(), 501);
    EXPECT_GT(gcallMemoSize(), 0);
}

TEST(StoryReplies, ReadsRepliesAndSharesAndTheirSummaries)
{
    const QString tag = kesh::t(QStringLiteral("story.tag"));
    struct Case {
        const char* data;
        std::optional<StoryReply> reply;
        QString summary;
    };
    // The initialisers are positional: story, thumb, kind, text, emoji, owner, then the share
    // flag. Most are strings, so swapping two would still compile and only show up as a failed
    // comparison.
    StoryReply emoji{QStringLiteral("s1"), QStringLiteral("th"), QStringLiteral("video"), {}, QStringLiteral("👍"), {}, false};
    StoryReply spaces{QStringLiteral("s1"), {}, QStringLiteral("img"), QStringLiteral("   "), {}, {}, false};
    StoryReply share{QStringLiteral("s2"), {}, QStringLiteral("img"), {}, {}, QStringLiteral("u9"), true};
    // An emoji wins over a text in the same reply, so "dropped" does not appear in the result. A
    // missing kind and the unknown gif both become img. A text of three spaces is enough for a
    // valid reply and is kept as it is, but the summary then shows the tag alone. Sharing needs no
    // text or emoji.
    const Case cases[] = {
        {R"({"type":"storyreply","story":"s1","thumb":"th","kind":"video","emoji":"👍","text":"dropped"})", emoji,
         tag + QStringLiteral(" 👍")},
        {R"({"type":"storyreply","story":"s1","text":"   "})", spaces, tag},
        {R"({"type":"storyshare","story":"s2","owner":"u9","kind":"gif"})", share, tag},
        {R"({"type":"storyreply","story":"s1"})", std::nullopt, {}},
        {R"({"type":"storyreply","story":5,"text":"x"})", std::nullopt, {}},
        {R"(["storyreply"])", std::nullopt, {}},
        {R"({"type":"storyother","story":"s1","text":"storyshare"})", std::nullopt, {}},
    };
    for (const Case& c : cases) {
        const std::optional<StoryReply> read = parseStoryReply(custom(QString::fromUtf8(c.data)));
        EXPECT_EQ(read, c.reply) << c.data;
        // Rows that expect nullopt have no summary to check, and dereferencing the empty optional
        // would be undefined.
        if (read) {
            EXPECT_EQ(read->summary(), c.summary) << c.data;
        }
    }
    openim::Message text = custom(QStringLiteral(R"({"type":"storyshare","story":"s2"})"));
    text.contentType = 101;
    EXPECT_EQ(parseStoryReply(text), std::nullopt);

    // The exact text is compared, so the field order is part of the format: type comes first,
    // where a QJsonObject would sort emoji to the front. The reply leaves out its empty text and
    // owner, whereas the share writes its thumb even when empty.
    EXPECT_EQ(emoji.toData(), QStringLiteral(R"({"type":"storyreply","story":"s1","thumb":"th","kind":"video","emoji":"👍"})"));
    EXPECT_EQ(share.toData(), QStringLiteral(R"({"type":"storyshare","story":"s2","owner":"u9","thumb":"","kind":"img"})"));
    // Reading back what was written must give an equal value, which ties the writer to the parser.
    EXPECT_EQ(storyReplyFromData(emoji.toData()), emoji);
}

} // namespace
