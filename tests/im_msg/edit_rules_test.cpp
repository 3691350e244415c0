/*
 * Checks which messages may be edited or revoked, how an edited copy is built, and how messages
 * get the seq the server gave them. The rules are plain functions that take the own id, the time
 * and the window as arguments, so tables of cases can probe each limit to the millisecond. The seq
 * lookup is a coroutine given its reload and wait steps from outside; scripted ones share one
 * static script, which each test using it sets up first. A last test leaves out the wait step to
 * run the real one on the event loop.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "src/im/msg/edit_rules.h"
#include "src/im/msg/ex_json.h"
#include "src/im/stickers/stickers.h"
#include "tests/im_msg/msg_test_util.h"
#include "tests/support/await.h"

using namespace kesh::im::msg;

namespace {

// A fixed send time, so that "now" in each case is simply sentAt plus an offset and no real clock
// is involved.
constexpr qint64 sentAt = 1'700'000'000'000;
// 300,000 ms, the same span as the window of 5 that is passed to canEdit in minutes. canRevoke
// takes its window in milliseconds, so day is passed as it stands.
constexpr qint64 fiveMinutes = 5 * 60'000;
constexpr qint64 day = 24 * 3'600'000;
const std::optional<QString> me = QStringLiteral("me");

// Sets the send time over whatever the JSON says. Tests that need a message without one call msgOf
// directly.
openim::Message withJson(const char* json)
{
    openim::Message m = msgOf(json);
    m.sendTime = sentAt;
    return m;
}

// With a window of 5 minutes, a text sent at 1,700,000,000,000 can still be edited at
// 1,700,000,300,000 and no longer at 1,700,000,300,001. The other cases stay inside the window, so
// the window cannot be what refuses them.
TEST(EditRule, WindowExactToTheMillisecond)
{
    struct Case {
        const char* name;
        const char* json;
        std::optional<QString> myID;
        bool enabled;
        qint64 after;
        bool editable;
    };
    const Case cases[] = {
        {"text at the window's end", R"({"sendID":"me","status":2,"contentType":101})", me, true, fiveMinutes, true},
        {"text one ms later", R"({"sendID":"me","status":2,"contentType":101})", me, true, fiveMinutes + 1, false},
        {"switched off", R"({"sendID":"me","status":2,"contentType":101})", me, false, 0, false},
        {"another's text", R"({"sendID":"bo","status":2,"contentType":101})", me, true, 0, false},
        {"no own id", R"({"sendID":"me","status":2,"contentType":101})", std::nullopt, true, 0, false},
        {"failed", R"({"sendID":"me","status":3,"contentType":101})", me, true, 0, false},
        {"sending", R"({"sendID":"me","status":1,"contentType":101})", me, true, 0, false},
        {"no status", R"({"sendID":"me","contentType":101})", me, true, 0, false},
        {"mentions", R"({"sendID":"me","status":2,"contentType":106})", me, true, 0, true},
        {"quote", R"({"sendID":"me","status":2,"contentType":114})", me, true, 0, true},
        {"picture caption", R"({"sendID":"me","status":2,"contentType":102})", me, true, 0, true},
        {"file caption", R"({"sendID":"me","status":2,"contentType":105})", me, true, 0, true},
        {"voice", R"({"sendID":"me","status":2,"contentType":103})", me, true, 0, false},
        {"advanced text", R"({"sendID":"me","status":2,"contentType":117})", me, true, 0, false},
        {"view-once video", R"({"sendID":"me","status":2,"contentType":104,"ex":"{\"once\":true}"})", me, true, 0, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(canEdit(withJson(c.json), c.myID, c.enabled, 5, sentAt + c.after), c.editable) << c.name;

    // A sticker travels as an ordinary text message and differs only in its "ex", so the content
    // type alone cannot rule it out. The key has to be a known one to count, as the next check
    // shows.
    openim::Message sticker = withJson(R"({"sendID":"me","status":2,"contentType":101})");
    sticker.ex = kesh::im::exWithSticker(QString(), {kesh::im::kDefaultMascot, kesh::im::stickerIds().first()});
    EXPECT_FALSE(canEdit(sticker, me, true, 5, sentAt)) << "a sticker has no text to edit";
    sticker.ex = QStringLiteral(R"({"sticker":"nobody/none"})");
    EXPECT_TRUE(canEdit(sticker, me, true, 5, sentAt)) << "an unknown sticker key leaves a plain text";

    // Built without a send time, so the window runs from 0 and ends at 300,000 ms.
    openim::Message noTime = msgOf(R"({"sendID":"me","status":2,"contentType":101})");
    EXPECT_TRUE(canEdit(noTime, me, true, 5, fiveMinutes)) << "a missing send time counts as 0";
    EXPECT_FALSE(canEdit(noTime, me, true, 5, fiveMinutes + 1));
}

// Two separate rules: one's own message goes by the window, another's by the role in the group.
TEST(RevokeRule, OwnWithinWindowOthersByAdminsInGroups)
{
    struct Case {
        const char* name;
        const char* json;
        qint64 role;
        qint64 after;
        bool revocable;
    };
    // A role does not stretch the window for one's own messages: 100 is still refused one
    // millisecond late. For another's message in a group the window plays no part, as ten days
    // show, and the role must be at least 60: 59 is refused.
    const Case cases[] = {
        {"own at the window's end", R"({"sendID":"me","status":2,"contentType":101,"sessionType":1})", 0, day, true},
        {"own one ms later", R"({"sendID":"me","status":2,"contentType":101,"sessionType":1})", 0, day + 1, false},
        {"admin's own past the window", R"({"sendID":"me","status":2,"contentType":101,"sessionType":3})", 100, day + 1, false},
        {"failed own", R"({"sendID":"me","status":3,"contentType":101})", 0, 0, false},
        {"own notification", R"({"sendID":"me","status":2,"contentType":1501})", 100, 0, false},
        {"another's in a group, admin", R"({"sendID":"bo","status":2,"contentType":102,"sessionType":3})", 60, 10 * day, true},
        {"another's in a group, member", R"({"sendID":"bo","status":2,"contentType":102,"sessionType":3})", 59, 0, false},
        {"another's one-to-one", R"({"sendID":"bo","status":2,"contentType":101,"sessionType":1})", 100, 0, false},
        {"another's failed in a group", R"({"sendID":"bo","status":3,"contentType":101,"sessionType":3})", 100, 0, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(canRevoke(withJson(c.json), me, c.role, day, sentAt + c.after), c.revocable) << c.name;
    // Falls through to the rule for others' messages, where role 0 is not enough.
    EXPECT_FALSE(canRevoke(withJson(R"({"sendID":"me","status":2,"contentType":101,"sessionType":3})"), std::nullopt, 0, day,
                           sentAt))
        << "without an own id nothing is one's own";
}

// Looks at the kind alone, so these messages carry no sender, status or time. A kind that passes
// here may still be refused by canEdit, as the view-once video above is.
TEST(EditRule, EditableKinds)
{
    struct Case {
        const char* json;
        bool editable;
    };
    // Type 110 is decided by the "type" inside its data, which is again JSON in a string: a bot's
    // text can be edited, a call record cannot.
    const Case cases[] = {
        {R"({"contentType":101})", true},
        {R"({"contentType":106})", true},
        {R"({"contentType":114})", true},
        {R"({"contentType":102})", true},
        {R"({"contentType":104})", true},
        {R"({"contentType":105})", true},
        {R"({"contentType":103})", false},
        {R"({"contentType":110,"customElem":{"data":"{\"type\":\"kesh.bot\",\"text\":\"x\"}"}})", true},
        {R"({"contentType":110,"customElem":{"data":"{\"type\":\"kesh.call\",\"result\":\"done\"}"}})", false},
        {R"({"contentType":1501})", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(editableKind(msgOf(c.json)), c.editable) << c.json;
}

TEST(EditedCopy, EachKindKeepsItsOtherFields)
{
    // A picture's caption lives in "ex" beside other settings. The new one is trimmed, and the
    // burn time has to survive the edit.
    const openim::Message picture =
        withEditedText(msgOf(R"({"contentType":102,"ex":"{\"burn\":5,\"caption\":\"old\"}"})"), QStringLiteral(" new "));
    // Compares the parsed contents, so the order of the keys does not matter.
    EXPECT_EQ(readEx(*picture.ex), readEx(QStringLiteral(R"({"burn":5,"caption":"new"})")));
    // An empty caption removes the key altogether instead of storing an empty string.
    const openim::Message uncaptioned =
        withEditedText(msgOf(R"({"contentType":104,"ex":"{\"burn\":5,\"caption\":\"old\"}"})"), QString());
    EXPECT_EQ(uncaptioned.ex, QStringLiteral(R"({"burn":5})"));

    // The "extra" field stands for anything the message type does not know. It has to come out of
    // toJson again, or an edit would lose data.
    const openim::Message text =
        withEditedText(msgOf(R"({"clientMsgID":"c","contentType":101,"textElem":{"content":"a","extra":1}})"), QStringLiteral("b"));
    EXPECT_EQ(text.textElem->content, QStringLiteral("b"));
    EXPECT_EQ(text.toJson().value(QLatin1String("textElem")).toObject().value(QLatin1String("extra")), QJsonValue(1));
    EXPECT_EQ(text.clientMsgID, QStringLiteral("c"));

    // A message without a textElem gets one, so the edit does not depend on the element being
    // there.
    const openim::Message created = withEditedText(msgOf(R"({"contentType":101})"), QStringLiteral("b"));
    EXPECT_EQ(created.textElem->content, QStringLiteral("b"));

    // Only the reply's own text changes; the quoted message stays attached.
    const openim::Message quote = withEditedText(
        msgOf(R"({"contentType":114,"quoteElem":{"text":"a","quoteMessage":{"clientMsgID":"orig"}}})"), QStringLiteral("b"));
    EXPECT_EQ(quote.quoteElem->text, QStringLiteral("b"));
    EXPECT_EQ(quote.quoteElem->quoteMessage->clientMsgID, QStringLiteral("orig"));

    // The list of mentioned users is kept as it was.
    const openim::Message mention =
        withEditedText(msgOf(R"({"contentType":106,"atTextElem":{"text":"@a x","atUserList":["a"]}})"), QStringLiteral("@a y"));
    EXPECT_EQ(mention.atTextElem->text, QStringLiteral("@a y"));
    EXPECT_EQ(mention.atTextElem->atUserList, QList<QString>{QStringLiteral("a")});

    // Plain text in place of a bot's payload turns the message into type 101. The customElem has
    // to go, or the copy would carry two contents.
    const openim::Message fromBot = withEditedText(
        msgOf(R"({"contentType":110,"customElem":{"data":"{\"type\":\"kesh.bot\",\"text\":\"x\"}"}})"), QStringLiteral("plain"));
    EXPECT_EQ(fromBot.contentType, 101);
    EXPECT_FALSE(fromBot.customElem.has_value());
    EXPECT_EQ(fromBot.textElem->content, QStringLiteral("plain"));

    // The other direction: new text that is itself a bot payload makes a custom message of type
    // 110, with the text as its data.
    const QString botData = QStringLiteral(R"({"type":"kesh.bot","text":"menu"})");
    const openim::Message toBot = withEditedText(msgOf(R"({"contentType":101,"textElem":{"content":"a"}})"), botData);
    EXPECT_EQ(toBot.contentType, 110);
    EXPECT_EQ(toBot.customElem->data, botData);
}

// A seq of 0 counts as not assigned, just like a missing one, both when seqs are applied and when
// messages without one are looked for.
TEST(Seqs, ApplyAndFindTheUnsequenced)
{
    // One entry for each outcome: "a" gets 11, "b" stays without because its update says 0, "c"
    // goes from 3 to 12, and the entry without an id matches nothing. The update for "x" has no
    // message here to go to.
    QList<openim::Message> list = {msgOf(R"({"clientMsgID":"a","seq":0})"), msgOf(R"({"clientMsgID":"b"})"),
                                   msgOf(R"({"clientMsgID":"c","seq":3})"), msgOf(R"({"seq":0})")};
    applySeqs(list, {msgOf(R"({"clientMsgID":"a","seq":11})"), msgOf(R"({"clientMsgID":"b","seq":0})"),
                     msgOf(R"({"clientMsgID":"c","seq":12})"), msgOf(R"({"clientMsgID":"x","seq":13})")});
    EXPECT_EQ(list[0].seq, 11);
    EXPECT_FALSE(list[1].seq.has_value());
    EXPECT_EQ(list[2].seq, 12);
    EXPECT_EQ(list[3].seq, 0);

    // Left out are "3" with its seq, the failed "4", bo's "5" and the notification "6". A missing
    // content type, as in "7", does not exclude a message.
    const QList<openim::Message> messages = {
        msgOf(R"({"clientMsgID":"1","sendID":"me","status":2,"contentType":101})"),
        msgOf(R"({"clientMsgID":"2","sendID":"me","status":2,"contentType":101,"seq":0})"),
        msgOf(R"({"clientMsgID":"3","sendID":"me","status":2,"contentType":101,"seq":4})"),
        msgOf(R"({"clientMsgID":"4","sendID":"me","status":3,"contentType":101})"),
        msgOf(R"({"clientMsgID":"5","sendID":"bo","status":2,"contentType":101})"),
        msgOf(R"({"clientMsgID":"6","sendID":"me","status":2,"contentType":1501})"),
        msgOf(R"({"clientMsgID":"7","sendID":"me","status":2})"),
    };
    QStringList ids;
    for (const openim::Message& m : unsequenced(messages, me))
        ids << *m.clientMsgID;
    EXPECT_EQ(ids, QStringList({"1", "2", "7"}));
    // Without an own id no message counts as one's own.
    EXPECT_TRUE(unsequenced(messages, std::nullopt).isEmpty());
}

struct SeqScript {
    QList<std::optional<qint64>> answers; // seq per reload; none: the message is gone
    int reloads = 0;
    QList<int> waits;
};
// Static, because scriptedReload and recordedWait are passed as plain functions and have nowhere
// to keep state. Whatever an earlier case left here stays until a test assigns a new script.
SeqScript& script()
{
    static SeqScript s;
    return s;
}

QCoro::Task<std::optional<openim::Message>> scriptedReload()
{
    SeqScript& s = script();
    const int i = s.reloads++;
    // Running past the script throws, so one reload too many fails the test instead of passing
    // unnoticed.
    if (i >= s.answers.size())
        throw std::runtime_error("reloaded too often");
    if (!s.answers[i])
        co_return std::nullopt;
    openim::Message m;
    m.seq = *s.answers[i];
    co_return m;
}

// Notes the length and returns at once, so the case with six reloads takes no real time.
QCoro::Task<> recordedWait(int ms)
{
    script().waits << ms;
    co_return;
}

QCoro::Task<std::optional<openim::Message>> failingReload()
{
    throw std::runtime_error("store closed");
    // Never reached, but the co_return makes this a coroutine. Without it the exception would
    // leave the call itself instead of coming out when the task is awaited.
    co_return std::nullopt;
}

// The reloading stops at the first seq above 0 and gives up with 0 after six tries. A seq the
// message already has is returned without any reload.
TEST(Seqs, ServerSeqReloadsSixTimesHalfASecondApart)
{
    struct Case {
        const char* name;
        std::optional<qint64> own;
        QList<std::optional<qint64>> answers;
        qint64 seq;
        int reloads;
    };
    // In the second case the answers 0 and "gone" both lead to another try, 9 ends it, and the 10
    // is never read.
    const Case cases[] = {
        {"already known", 7, {}, 7, 0},
        {"third reload", std::nullopt, {0, std::nullopt, 9, 10}, 9, 3},
        {"never assigned", 0, {0, 0, 0, 0, 0, 0}, 0, 6},
    };
    for (const Case& c : cases) {
        script() = SeqScript{c.answers, 0, {}};
        openim::Message m;
        m.seq = c.own;
        const qint64 seq = kesh::test::await(serverSeq(m, scriptedReload, recordedWait));
        EXPECT_EQ(seq, c.seq) << c.name;
        EXPECT_EQ(script().reloads, c.reloads) << c.name;
        // Waits lie between reloads, with none before the first or after the last: three reloads
        // make two waits of 500 ms and six make five. The max covers the case without reloads,
        // which would otherwise give -1.
        EXPECT_EQ(script().waits, QList<int>(std::max(c.reloads - 1, 0), 500)) << c.name;
    }
    // A reload that fails is not taken for "no seq yet": its exception reaches the caller.
    EXPECT_THROW(kesh::test::await(serverSeq(openim::Message(), failingReload, recordedWait)), std::runtime_error);
}

// Leaves out the wait argument, so the default one runs. The script needs two reloads, which puts
// exactly one real wait between them.
TEST(Seqs, RealWaitFinishesOnTheEventLoop)
{
    script() = SeqScript{{0, 5}, 0, {}};
    EXPECT_EQ(kesh::test::await(serverSeq(openim::Message(), scriptedReload)), 5);
    EXPECT_EQ(script().reloads, 2);
}

} // namespace
