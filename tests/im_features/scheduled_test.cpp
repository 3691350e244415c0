/*
 * Checks how scheduled messages are read from JSON, sorted, displayed and drafted, and which send
 * times are accepted. Records come from JSON literals through one helper, so malformed fields take
 * the same path as good ones. Drafts are built directly, and their ex string is parsed back before
 * a key is compared, so key order doesn't matter. The tests share no state and may run in any
 * order.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QTimeZone>

#include "src/im/msg/ex_json.h"
#include "src/im/scheduled/scheduled.h"

using kesh::api::ScheduledMsg;
using namespace kesh::im;

namespace {

// QJsonDocument::object() returns an empty object for text that doesn't parse, so a typo in a
// literal shows up as a record of defaults, not as a parse error.
ScheduledMsg record(const char* json)
{
    return ScheduledMsg::fromJson(QJsonDocument::fromJson(json).object());
}

TEST(Scheduled, RecordsOfAnyShape)
{
    // An empty status and one of the wrong type both fall back to "pending".
    EXPECT_EQ(record(R"({"status":""})").status, QStringLiteral("pending"));
    EXPECT_EQ(record(R"({"status":3})").status, QStringLiteral("pending"));
    EXPECT_TRUE(scheduledSending(record(R"({"status":"sending"})")));
    // A number and an unparsable word both leave the time unset; neither is an error.
    EXPECT_FALSE(record(R"({"at":12345})").at);
    EXPECT_FALSE(record(R"({"at":"soon"})").at);

    // The 3 is not an object and is dropped without losing the valid record after it.
    const auto list = ScheduledMsg::listFrom(QJsonDocument::fromJson(
        R"({"scheduled":[3,{"id":"a","at":"2030-01-02T00:00:00Z"}]})").object());
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list[0].id, QStringLiteral("a"));
    EXPECT_TRUE(ScheduledMsg::listFrom(QJsonDocument::fromJson(R"({"scheduled":{}})").object()).isEmpty());

    // "word" gives a record without a time, which must sort after the dated ones. The input runs
    // none, late, early, so a sort that changed nothing would fail.
    const auto sorted = sortScheduled({record(R"({"id":"none","at":"word"})"), record(R"({"id":"late","at":"2031-01-01T00:00:00Z"})"),
                                       record(R"({"id":"early","at":"2030-01-01T00:00:00Z"})")});
    QStringList ids;
    for (const auto& m : sorted)
        ids << m.id;
    EXPECT_EQ(ids, (QStringList{QStringLiteral("early"), QStringLiteral("late"), QStringLiteral("none")}));
}

TEST(Scheduled, Views)
{
    struct Case {
        const char* json;
        const char* text;
        const char* thumb;
        const char* fileName;
    };
    // Types 101 and 114 keep their text under different keys. The 102 row has an empty snapshot
    // URL, so the thumbnail falls back to the source picture; the unreadable ex of the 104 row
    // gives an empty text.
    const Case cases[] = {
        {R"({"contentType":101,"content":{"content":"hi"}})", "hi", "", ""},
        {R"({"contentType":114,"content":{"text":"re"}})", "re", "", ""},
        {R"({"contentType":102,"ex":"{\"caption\":\"cap\"}","content":{"snapshotPicture":{"url":""},"sourcePicture":{"url":"http://s"}}})",
         "cap", "http://s", ""},
        {R"({"contentType":104,"ex":"not json","content":{"snapshotUrl":"http://v"}})", "", "http://v", ""},
        {R"({"contentType":105,"content":{"fileName":"a.pdf"}})", "", "", "a.pdf"},
        {R"({"contentType":105,"content":{"fileName":7}})", "", "", ""},
    };
    for (const auto& c : cases) {
        const auto m = record(c.json);
        // All three views run on each row, so a row also proves that the views that don't apply to
        // its type return an empty string.
        EXPECT_EQ(scheduledText(m), QString::fromUtf8(c.text)) << c.json;
        EXPECT_EQ(scheduledThumb(m), QString::fromUtf8(c.thumb)) << c.json;
        EXPECT_EQ(scheduledFileName(m), QString::fromUtf8(c.fileName)) << c.json;
    }
}

TEST(Scheduled, Drafts)
{
    const auto plain = textDraft(QStringLiteral("hi"), std::nullopt);
    EXPECT_EQ(plain.contentType, 101);
    EXPECT_EQ(plain.ex, QString());
    openim::Message quoted;
    quoted.clientMsgID = QStringLiteral("q");
    const auto quote = textDraft(QStringLiteral("re"), quoted);
    // Quoting changes the content type from 101 to 114 and embeds the quoted message.
    EXPECT_EQ(quote.contentType, 114);
    EXPECT_EQ(quote.content.value(QLatin1String("quoteMessage")).toObject().value(QLatin1String("clientMsgID")), QStringLiteral("q"));

    const QList<std::pair<qint64, QJsonObject>> items{{102, {}}, {104, {}}, {105, {}}};
    // The caption is trimmed and goes to the first item only, so an album doesn't repeat it.
    const auto drafts = mediaDrafts(items, QStringLiteral("  word  "));
    ASSERT_EQ(drafts.size(), 3);
    EXPECT_EQ(kesh::im::msg::readEx(drafts[0].ex).value(QLatin1String("caption")), QStringLiteral("word"));
    EXPECT_EQ(drafts[1].ex, QString());
    EXPECT_EQ(drafts[2].ex, QString());
    // A caption of spaces trims to nothing, so even the first item gets no ex.
    for (const auto& d : mediaDrafts(items, QStringLiteral("   ")))
        EXPECT_EQ(d.ex, QString());
}

TEST(Scheduled, DraftsIntoABurnChatCarryTheBurnTime)
{
    const auto text = textDraft(QStringLiteral("hi"), std::nullopt, 30);
    EXPECT_EQ(kesh::im::msg::readEx(text.ex).value(QLatin1String("burn")).toInt(), 30);
    const auto media = mediaDrafts({{102, {}}, {104, {}}}, QStringLiteral("cap"), 10);
    for (const auto& d : media)
        EXPECT_EQ(kesh::im::msg::readEx(d.ex).value(QLatin1String("burn")).toInt(), 10);
    // The first draft carries caption and burn time in the same ex, so writing one must keep the
    // other.
    EXPECT_EQ(kesh::im::msg::readEx(media[0].ex).value(QLatin1String("caption")), QStringLiteral("cap"));
}

TEST(Scheduled, TimeWindow)
{
    const QDateTime now(QDate(2030, 5, 1), QTime(12, 0), QTimeZone::utc());
    struct Case {
        qint64 ahead;
        bool ok;
    };
    // Both bounds are inclusive: 60 seconds and 31'536'000 seconds (365 days of 86'400) pass, and
    // one second outside either fails.
    for (const Case c : {Case{59, false}, Case{60, true}, Case{31'536'000, true}, Case{31'536'001, false}, Case{-5, false}})
        EXPECT_EQ(scheduleTimeOk(now.addSecs(c.ahead), now), c.ok) << c.ahead;
}

} // namespace
