/*
 * Checks how a conversation and its inputs are turned into the facts a chat row displays: summary,
 * time, unread count, pin, mute, mention and delivery mark. Most tests take a sample chat by id,
 * pass it through tileFacts with a fixed user and clock, and compare single fields. The inputs
 * carry what the conversation itself lacks, such as typing text, an edited text, group read counts
 * or a queued message. Several cases are about precedence, where one of these sources hides
 * another.
 */
#include <gtest/gtest.h>

#include <QTimeZone>

#include "src/i18n/i18n.h"
#include "src/im/home/list_time.h"
#include "src/ui/home/tile_facts.h"
#include "tests/ui_home/sample_chats.h"

using namespace kesh;
using namespace kesh::ui::home;

namespace {

// One fixed clock feeds both the sample chats and the inputs, so time texts do not change with the
// day of the run; c1 shows 09:55, five minutes before it.
const QDateTime kNow(QDate(2026, 3, 31), QTime(10, 0), QTimeZone("Europe/Berlin"));

// An unknown id yields an empty conversation instead of a failure, so a mistyped id shows up as
// odd facts in the caller.
openim::ConversationInfo chat(const QString& id)
{
    for (const auto& c : test::sampleChats(kNow, "me"))
        if (c.conversationID == id)
            return c;
    return {};
}

// Sets the user and the clock over whatever the caller passed; the other inputs go through
// unchanged.
TileFacts factsOf(const QString& id, TileInputs in = {})
{
    in.me = "me";
    in.now = kNow;
    return tileFacts(chat(id), in);
}

TEST(TileFacts, MarksPerState)
{
    const TileFacts pinnedUnread = factsOf("c1");
    EXPECT_EQ(pinnedUnread.unread, "3");
    EXPECT_FALSE(pinnedUnread.showPin);  // the count replaces the pin
    EXPECT_TRUE(pinnedUnread.timeStrong);
    EXPECT_EQ(pinnedUnread.time, "09:55");

    const TileFacts pinnedRead = factsOf("c2");
    EXPECT_TRUE(pinnedRead.showPin);
    // A group message of one's own is prefixed with the translated word for "you", while c4 below
    // has the sender's name there.
    EXPECT_EQ(pinnedRead.summary, t("im.serviceText.you") + ": I pushed the new icons to the shared folder");

    const TileFacts big = factsOf("c4");
    // A large count is capped in the text, so the field is a string and not a number.
    EXPECT_EQ(big.unread, "999+");
    EXPECT_TRUE(big.mention);
    EXPECT_TRUE(big.summary.startsWith("小林: "));

    const TileFacts muted = factsOf("c6");
    EXPECT_TRUE(muted.muted);
    EXPECT_FALSE(muted.timeStrong);  // muted: the time stays quiet
    EXPECT_EQ(muted.unread, "27");

    const TileFacts draft = factsOf("c5");
    EXPECT_EQ(draft.summaryKind, SummaryKind::draft);
    EXPECT_EQ(draft.summary, "Let me check and get back to");
}

TEST(TileFacts, TypingWinsOverDraftAndEditsReplaceText)
{
    // c5 is the chat whose draft the previous test reads, so a typing summary here proves the
    // precedence.
    TileInputs in;
    in.typing = QStringLiteral("Cai is typing…");
    const TileFacts typing = factsOf("c5", in);
    EXPECT_EQ(typing.summaryKind, SummaryKind::typing);
    EXPECT_EQ(typing.summary, "Cai is typing…");

    TileInputs edited;
    edited.editedText = QStringLiteral("fixed text");
    EXPECT_EQ(factsOf("c8", edited).summary, "fixed text");
    EXPECT_EQ(factsOf("c9", edited).summary, "Mom: fixed text");  // group prefix stays
}

TEST(TileFacts, DeliveryMarks)
{
    EXPECT_FALSE(factsOf("c1").delivery.has_value());  // not mine
    EXPECT_EQ(factsOf("c3").delivery, Delivery::read);
    EXPECT_EQ(factsOf("c7").delivery, Delivery::failed);

    // Group: only an answer about the latest message counts.
    TileInputs none;
    EXPECT_EQ(factsOf("c2", none).delivery, Delivery::sent);
    TileInputs allRead;
    // The last two numbers decide the mark: 5 against 5 gives allRead, while 2 against 5 below
    // gives read. With no answer at all the mark stays at sent.
    allRead.groupRead = api::GroupRead{10, 5, 5};
    EXPECT_EQ(factsOf("c2", allRead).delivery, Delivery::allRead);
    TileInputs someRead;
    someRead.groupRead = api::GroupRead{10, 2, 5};
    EXPECT_EQ(factsOf("c2", someRead).delivery, Delivery::read);
}

// Offline, the core still holds the first of two queued messages (marked
// failed when its send was refused for want of a connection) while the outbox
// holds both: the row shows the newest with the clock.
TEST(TileFacts, TheNewestQueuedMessageShowsAsSending)
{
    // A private copy of c3 that the test reshapes step by step: q1 becomes the chat's latest
    // message, and q2, created five seconds later, exists only as a queued message.
    openim::ConversationInfo c = chat("c3");
    openim::Message first = *c.latestMsg;
    first.clientMsgID = "q1";
    // With this status and nothing queued the row counts as failed, as the first check below
    // shows.
    first.status = 3;
    first.textElem.emplace().content = "first while offline";
    first.createTime = c.latestMsgSendTime.value_or(0) + 1000;
    c.latestMsg = first;
    c.latestMsgSendTime = first.createTime;
    openim::Message second = first;
    second.clientMsgID = "q2";
    second.status = 1;
    second.textElem->content = "second while offline";
    second.createTime = *first.createTime + 5000;
    // Captures c by reference, so changes made to the conversation further down are seen by later
    // calls.
    const auto facts = [&](std::optional<openim::Message> queued) {
        TileInputs in;
        in.me = "me";
        in.now = kNow;
        in.queued = std::move(queued);
        return tileFacts(c, in);
    };

    const TileFacts before = facts(std::nullopt);
    EXPECT_TRUE(before.failed);
    const TileFacts newest = facts(second);
    EXPECT_EQ(newest.summary, "second while offline");
    EXPECT_EQ(newest.delivery, Delivery::sending);
    EXPECT_FALSE(newest.failed);
    // The time must come from the queued message, which is 5000 ms later than the chat's own
    // latest.
    EXPECT_EQ(newest.time, kesh::home::listTime(*second.createTime, kNow, [](const QString& k) { return t(k); }));
    // The core's latest is itself the queued one: it waits, it has not failed.
    const TileFacts same = facts(first);
    // The queued message has the same id as the chat's latest, q1, and being queued overrides its
    // failed status.
    EXPECT_EQ(same.summary, "first while offline");
    EXPECT_EQ(same.delivery, Delivery::sending);
    EXPECT_FALSE(same.failed);
    // A newer message in the chat than anything queued stays shown.
    second.createTime = *first.createTime - 60000;
    // The latest message no longer shares an id with anything queued, and q2 is now a minute older
    // than it, so the chat's own text wins.
    c.latestMsg->clientMsgID = "newer";
    EXPECT_EQ(facts(second).summary, "first while offline");
}

// The optional fields are left unset here, so this also covers reading a conversation without a
// message or a send time.
TEST(TileFacts, NoLatestMessage)
{
    openim::ConversationInfo c;
    c.conversationID = "x";
    c.showName = "X";
    TileInputs in;
    in.me = "me";
    in.now = kNow;
    const TileFacts f = tileFacts(c, in);
    EXPECT_TRUE(f.summary.isEmpty());
    EXPECT_TRUE(f.time.isEmpty());
    EXPECT_FALSE(f.delivery.has_value());
}

} // namespace
