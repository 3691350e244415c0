/*
 * Checks how reads and mentions show up on other cores: the mark and unread count of a
 * conversation, and the read state on the sender's messages. Live cases wait for an event or for a
 * later message. Catch-up cases log a core out, let another one act, clear the recorded events,
 * log in again and wait for what the sync reports. Clearing has to come before the new login, or
 * an event from the first session could satisfy the wait.
 */
#include "tests/imcore/imcore_fixture.h"

#include "openim/core/listener_events.h"

#include <QSqlQuery>

namespace ev = openim::events;

namespace kesh::test {
namespace {

// Adds helpers for a group of alice, bob and carol. They go through the same core calls as the
// tests, so alice must be signed in before the group is made.
class ReadMarksTest : public ImCoreTest {
protected:
    // Returns the bare group id; calls that take a conversation id need it prefixed with sg_.
    // EXPECT_TRUE is used because the fatal ASSERT form needs a function that returns void, so
    // after a failure the test carries on with whatever id comes back.
    QString createTrio()
    {
        const CoreResult r = alice.core->call(
            "create_group", R"({"groupInfo":{"groupName":"Trio","groupType":2},"memberUserIDs":["bob","carol"]})");
        EXPECT_TRUE(r.ok()) << r.message.toStdString();
        return r.json().toObject().value("groupID").toString();
    }

    QJsonObject groupConversation(CoreClient& c, const QString& groupId)
    {
        const QByteArray gid = groupId.toUtf8();
        return c.call("get_one_conversation", 3, gid.constData()).json().toObject();
    }

    // users is the text of a JSON array, such as ["bob"]; the entry AtAllTag stands for the whole
    // group.
    QJsonObject mention(CoreClient& c, const char* text, const char* users)
    {
        return c.create("create_text_at_message", text, users, "[]", "");
    }
};

TEST_F(ReadMarksTest, MentionsMarkTheMessageAndTheConversationUntilRead)
{
    signIn(alice);
    signIn(bob);
    signIn(carol);
    const QString group = createTrio();
    ASSERT_FALSE(group.isEmpty());

    // Marks build up from row to row, since nobody reads in between, so the order of the rows
    // matters. A mention of the user adds 1 and a mention of everybody adds 2: alice goes 0, 1, 3
    // and stays at 3, while carol goes 0, 0, 2, 3.
    struct Step {
        const char* name;
        const char* users; // mentioned by bob; nullptr: a plain text
        bool aliceAtSelf;
        int aliceMark;
        int carolMark;
    };
    const Step steps[] = {
        {"plain text", nullptr, false, 0, 0},
        {"alice", R"(["alice"])", true, 1, 0},
        {"everybody", R"(["AtAllTag"])", false, 3, 2},
        {"carol", R"(["carol"])", false, 3, 3},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        const QJsonObject m = s.users ? mention(*bob.core, "@ hi", s.users) : bob.core->create("create_text_message", "hi");
        ASSERT_TRUE(bob.core->send(m, {}, group).ok());
        const auto got = alice.core->waitEvent(ev::RecvNewMessage, withClientMsgId(m.value("clientMsgID").toString()));
        ASSERT_TRUE(got);
        ASSERT_TRUE(carol.core->waitEvent(ev::RecvNewMessage, withClientMsgId(m.value("clientMsgID").toString())));
        if (s.users) {
            // Stays false for AtAllTag: a mention of everybody shows in the conversation's mark,
            // not in this flag.
            EXPECT_EQ(got->json().toObject().value("atTextElem").toObject().value("isAtSelf").toBool(), s.aliceAtSelf);
        }
        EXPECT_EQ(groupConversation(*alice.core, group).value("groupAtType").toInt(), s.aliceMark);
        EXPECT_EQ(groupConversation(*carol.core, group).value("groupAtType").toInt(), s.carolMark);
    }
    // The sender's own copy never mentions the sender, nor marks its conversation.
    EXPECT_EQ(groupConversation(*bob.core, group).value("groupAtType").toInt(), 0);

    // Reading clears the mark; so does clearing it explicitly.
    const QByteArray cid = ("sg_" + group).toUtf8();
    ASSERT_TRUE(alice.core->call("mark_conversation_message_as_read", cid.constData()).ok());
    EXPECT_EQ(groupConversation(*alice.core, group).value("groupAtType").toInt(), 0);
    // Clears the mark without reading anything, which is why carol's unread count must still be
    // above zero afterwards.
    ASSERT_TRUE(carol.core->call("set_conversation", cid.constData(), R"({"groupAtType":0})").ok());
    EXPECT_EQ(groupConversation(*carol.core, group).value("groupAtType").toInt(), 0);
    EXPECT_GT(groupConversation(*carol.core, group).value("unreadCount").toInt(), 0);

    // A mention caught up after being offline marks the conversation too.
    ASSERT_TRUE(carol.core->call("im_logout").ok());
    // Sent while carol is logged out, so the mention can reach her through the sync alone.
    ASSERT_TRUE(bob.core->send(mention(*bob.core, "@carol later", R"(["carol"])"), {}, group).ok());
    carol.core->clearEvents();
    ASSERT_TRUE(carol.core->login(carol.id, carol.token).ok());
    ASSERT_TRUE(carol.core->waitEvent(ev::SyncFinish));
    // The value is 1 and not 3, because the earlier marks were cleared and the caught-up message
    // names carol rather than everybody.
    EXPECT_EQ(groupConversation(*carol.core, group).value("groupAtType").toInt(), 1);
}

// Carol is not signed in here: she is a member of the group, but her core is kept free to play
// bob's second device.
TEST_F(ReadMarksTest, ReadingOnAnotherDeviceClearsUnreadAfterCatchUp)
{
    signIn(alice);
    signIn(bob);
    const QString group = createTrio();
    ASSERT_TRUE(alice.core->send(mention(*alice.core, "@bob look", R"(["bob"])"), {}, group).ok());
    const QJsonObject last = alice.core->create("create_text_message", "two");
    ASSERT_TRUE(alice.core->send(last, {}, group).ok());
    ASSERT_TRUE(bob.core->waitEvent(ev::RecvNewMessage, withClientMsgId(last.value("clientMsgID").toString())));
    ASSERT_EQ(groupConversation(*bob.core, group).value("unreadCount").toInt(), 2); // the creation notice does not count
    ASSERT_EQ(groupConversation(*bob.core, group).value("groupAtType").toInt(), 1);
    ASSERT_TRUE(bob.core->call("im_logout").ok());

    // Bob reads the group on another device (carol's copy of the library, bob's account).
    QTemporaryDir other;
    // A fresh directory gives the second device an empty store, so what it knows of the group
    // comes from its sync. That sync must finish before the mark call, which has to cover both
    // messages.
    ASSERT_TRUE(carol.core->init(server_.httpsBase() + "/im-api", server_.wssBase() + "/im-ws", other.path()));
    ASSERT_TRUE(carol.core->login(bob.id, bob.token).ok());
    ASSERT_TRUE(carol.core->waitEvent(ev::SyncFinish));
    ASSERT_TRUE(carol.core->call("mark_conversation_message_as_read", ("sg_" + group).toUtf8().constData()).ok());
    ASSERT_TRUE(carol.core->call("im_logout").ok());

    bob.core->clearEvents();
    ASSERT_TRUE(bob.core->login(bob.id, bob.token).ok());
    ASSERT_TRUE(bob.core->waitEvent(ev::SyncFinish));
    const QJsonObject conv = groupConversation(*bob.core, group);
    EXPECT_EQ(conv.value("unreadCount").toInt(), 0);
    EXPECT_EQ(conv.value("groupAtType").toInt(), 0);
    EXPECT_EQ(bob.core->call("get_total_unread_msg_count").data, "0");
    // The sync may report other conversations too, so the filter picks a change whose first entry
    // is this group.
    const auto changed = bob.core->waitEvent(ev::ConversationChanged, [group](const QJsonValue& v) {
        return v.toArray().at(0).toObject().value("groupID").toString() == group;
    });
    ASSERT_TRUE(changed);
    EXPECT_EQ(changed->json().toArray().at(0).toObject().value("unreadCount").toInt(), 0);
}

TEST_F(ReadMarksTest, GroupReadsCountOnTheSendersMessages)
{
    signIn(alice);
    signIn(bob);
    signIn(carol);
    const QString group = createTrio();
    ASSERT_EQ(alice.core->call("get_joined_group_list").json().toArray().size(), 1); // member count known
    const QJsonObject m1 = alice.core->create("create_text_message", "one");
    const QJsonObject m2 = alice.core->create("create_text_message", "two");
    ASSERT_TRUE(alice.core->send(m1, {}, group).ok());
    ASSERT_TRUE(alice.core->send(m2, {}, group).ok());
    const QByteArray cid = ("sg_" + group).toUtf8();
    // Both readers need the last message before they mark, so that one mark covers m1 and m2.
    ASSERT_TRUE(carol.core->waitEvent(ev::RecvNewMessage, withClientMsgId(m2.value("clientMsgID").toString())));
    ASSERT_TRUE(bob.core->waitEvent(ev::RecvNewMessage, withClientMsgId(m2.value("clientMsgID").toString())));

    // Pushes reach alice in order: a message sent after a read mark arrives after it.
    const auto barrier = [&](User& from) {
        const QJsonObject m = from.core->create("create_text_message", "barrier");
        ASSERT_TRUE(from.core->send(m, {}, group).ok());
        ASSERT_TRUE(alice.core->waitEvent(ev::RecvNewMessage, withClientMsgId(m.value("clientMsgID").toString())));
    };
    // Finds the message in alice's stored history by its id. If it is absent, the empty object
    // makes the counts read as 0, which an expected hasReadCount of 1 or more reveals.
    const auto readInfo = [&](const QJsonObject& sent) {
        for (const QJsonValue& v : alice.core->history("sg_" + group)) {
            if (v.toObject().value("clientMsgID") == sent.value("clientMsgID"))
                return v.toObject().value("attachedInfoElem").toObject().value("groupHasReadInfo").toObject();
        }
        return QJsonObject();
    };
    struct Step {
        const char* name;
        User* reader;
        int readCount;
        int unreadCount;
    };
    // The group has two members besides the sender, so the two counts add up to 2. Bob's second
    // mark must leave them at 1 and 1, since a member counts once per message.
    const Step steps[] = {{"bob reads", &bob, 1, 1}, {"bob reads again", &bob, 1, 1}, {"carol reads", &carol, 2, 0}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        ASSERT_TRUE(s.reader->core->call("mark_conversation_message_as_read", cid.constData()).ok());
        barrier(*s.reader);
        for (const QJsonObject& sent : {m1, m2}) {
            const QJsonObject info = readInfo(sent);
            EXPECT_EQ(info.value("hasReadCount").toInt(), s.readCount);
            EXPECT_EQ(info.value("unreadCount").toInt(), s.unreadCount);
        }
    }

    // Reads while the sender is away are counted with the next sync, once each.
    const QJsonObject m3 = alice.core->create("create_text_message", "three");
    ASSERT_TRUE(alice.core->send(m3, {}, group).ok());
    ASSERT_TRUE(bob.core->waitEvent(ev::RecvNewMessage, withClientMsgId(m3.value("clientMsgID").toString())));
    ASSERT_TRUE(alice.core->call("im_logout").ok());
    ASSERT_TRUE(bob.core->call("mark_conversation_message_as_read", cid.constData()).ok());
    alice.core->clearEvents();
    ASSERT_TRUE(alice.core->login(alice.id, alice.token).ok());
    ASSERT_TRUE(alice.core->waitEvent(ev::SyncFinish));
    EXPECT_EQ(readInfo(m3).value("hasReadCount").toInt(), 1);
    // Bob marked the conversation again for m3, but m1 stays at 2 and does not rise to 3, as his
    // read of it was counted before.
    EXPECT_EQ(readInfo(m1).value("hasReadCount").toInt(), 2);
}

// Runs the same scenario twice, each time in a new group: once with alice online when carol reads,
// once with her logged out. Both ways of counting have to agree.
TEST_F(ReadMarksTest, AMemberWhoJoinedLaterCountsOnlyOnWhatItCanSee)
{
    signIn(alice);
    signIn(bob);
    signIn(carol);
    for (const bool away : {false, true}) {
        SCOPED_TRACE(away ? "counted with the sender's next sync" : "counted live");
        const CoreResult created =
            alice.core->call("create_group", R"({"groupInfo":{"groupName":"Pair","groupType":2},"memberUserIDs":["bob"]})");
        ASSERT_TRUE(created.ok());
        const QString group = created.json().toObject().value("groupID").toString();
        const QByteArray gid = group.toUtf8();
        const QByteArray cid = ("sg_" + group).toUtf8();
        // The group hides its history from newcomers: carol sees only what comes after her join.
        QSqlQuery hide(server_.server().db());
        hide.prepare(QStringLiteral("INSERT INTO biz_group_settings (group_id, history_hidden) VALUES (?, 1)"));
        hide.addBindValue(group);
        ASSERT_TRUE(hide.exec());
        const QJsonObject before = alice.core->create("create_text_message", "before carol");
        ASSERT_TRUE(alice.core->send(before, {}, group).ok());
        ASSERT_TRUE(alice.core->call("invite_user_to_group", gid.constData(), "", R"(["carol"])").ok());
        const QJsonObject after = alice.core->create("create_text_message", "after carol");
        ASSERT_TRUE(alice.core->send(after, {}, group).ok());
        ASSERT_TRUE(carol.core->waitEvent(ev::RecvNewMessage, withClientMsgId(after.value("clientMsgID").toString())));

        if (away) {
            ASSERT_TRUE(alice.core->call("im_logout").ok());
        }
        ASSERT_TRUE(carol.core->call("mark_conversation_message_as_read", cid.constData()).ok());
        // In the live run the barrier is sent after this, so clearing loses nothing that is waited
        // for. In the other run it removes an earlier SyncFinish.
        alice.core->clearEvents();
        if (away) {
            ASSERT_TRUE(alice.core->login(alice.id, alice.token).ok());
            ASSERT_TRUE(alice.core->waitEvent(ev::SyncFinish));
        } else {
            // Pushes reach alice in order: carol's later message arrives after her read mark.
            const QJsonObject barrier = carol.core->create("create_text_message", "barrier");
            ASSERT_TRUE(carol.core->send(barrier, {}, group).ok());
            ASSERT_TRUE(alice.core->waitEvent(ev::RecvNewMessage, withClientMsgId(barrier.value("clientMsgID").toString())));
        }
        QHash<QString, int> counts;
        for (const QJsonValue& v : alice.core->history("sg_" + group)) {
            const QJsonObject m = v.toObject();
            counts[m.value("clientMsgID").toString()] =
                m.value("attachedInfoElem").toObject().value("groupHasReadInfo").toObject().value("hasReadCount").toInt();
        }
        // Carol's mark comes after this older message, yet she cannot see it, and bob has marked
        // nothing, so the count is 0. The later message has carol as its one reader and gets 1.
        EXPECT_EQ(counts.value(before.value("clientMsgID").toString()), 0);
        EXPECT_EQ(counts.value(after.value("clientMsgID").toString()), 1);
    }
}

TEST_F(ReadMarksTest, OneToOneReadsReachTheSenderLiveOrAfterCatchUp)
{
    signIn(alice);
    signIn(bob);
    const QString cid = single(alice.id, bob.id);
    const QJsonObject live = alice.core->create("create_text_message", "live");
    ASSERT_TRUE(alice.core->send(live, bob.id, {}).ok());
    ASSERT_TRUE(bob.core->waitEvent(ev::RecvNewMessage, withClientMsgId(live.value("clientMsgID").toString())));
    ASSERT_TRUE(bob.core->call("mark_conversation_message_as_read", cid.toUtf8().constData()).ok());
    ASSERT_TRUE(alice.core->waitEvent(ev::RecvC2CReadReceipt));
    const QJsonObject first = alice.core->history(cid).at(0).toObject();
    EXPECT_TRUE(first.value("isRead").toBool());
    EXPECT_GT(first.value("hasReadTime").toInteger(), 0);

    // Read while alice is away: her next sync reports it.
    const QJsonObject away = alice.core->create("create_text_message", "away");
    ASSERT_TRUE(alice.core->send(away, bob.id, {}).ok());
    ASSERT_TRUE(bob.core->waitEvent(ev::RecvNewMessage, withClientMsgId(away.value("clientMsgID").toString())));
    ASSERT_TRUE(alice.core->call("im_logout").ok());
    ASSERT_TRUE(bob.core->call("mark_conversation_message_as_read", cid.toUtf8().constData()).ok());
    // The receipt for the first message is still recorded; left there, it would satisfy the wait
    // and the check would see the wrong id.
    alice.core->clearEvents();
    ASSERT_TRUE(alice.core->login(alice.id, alice.token).ok());
    const auto receipt = alice.core->waitEvent(ev::RecvC2CReadReceipt);
    ASSERT_TRUE(receipt);
    // The list has exactly one id: a catch-up that reported the first message again would fail
    // here.
    EXPECT_EQ(receipt->json().toArray().at(0).toObject().value("msgIDList").toArray(),
              QJsonArray{away.value("clientMsgID").toString()});
    EXPECT_TRUE(alice.core->history(cid).at(1).toObject().value("isRead").toBool());

    // Bob reading on his other device marks alice's messages read there, never his own.
    const QJsonObject reply = bob.core->create("create_text_message", "reply");
    ASSERT_TRUE(bob.core->send(reply, alice.id, {}).ok());
    QTemporaryDir other;
    // Bob's two devices stay logged in side by side here, whereas in the group test the first one
    // logs out beforehand. This init also passes a 3, which the one there leaves out.
    ASSERT_TRUE(carol.core->init(server_.httpsBase() + "/im-api", server_.wssBase() + "/im-ws", other.path(), 3));
    ASSERT_TRUE(carol.core->login(bob.id, bob.token).ok()); // carol's copy stands for bob's second device
    ASSERT_TRUE(carol.core->waitEvent(ev::SyncFinish));
    const QJsonObject late = alice.core->create("create_text_message", "late");
    ASSERT_TRUE(alice.core->send(late, bob.id, {}).ok());
    // The second device must have the message before it marks the conversation, and the first one
    // before its unread count can be seen to drop.
    ASSERT_TRUE(bob.core->waitEvent(ev::RecvNewMessage, withClientMsgId(late.value("clientMsgID").toString())));
    ASSERT_TRUE(carol.core->waitEvent(ev::RecvNewMessage, withClientMsgId(late.value("clientMsgID").toString())));
    bob.core->clearEvents(); // bob's own earlier read left a change with no unread messages
    ASSERT_TRUE(carol.core->call("mark_conversation_message_as_read", cid.toUtf8().constData()).ok());
    ASSERT_TRUE(bob.core->waitEvent(ev::ConversationChanged, [](const QJsonValue& v) { return v.toArray().at(0).toObject().value("unreadCount").toInt() == 0; }));
    for (const QJsonValue& v : bob.core->history(cid)) {
        const QJsonObject m = v.toObject();
        SCOPED_TRACE(m.value("textElem").toObject().value("content").toString().toStdString());
        // On bob's side "live", "away" and "late" come from alice and must be read; "reply" is his
        // own and must stay false.
        EXPECT_EQ(m.value("isRead").toBool(), m.value("sendID").toString() == alice.id);
    }
}

} // namespace
} // namespace kesh::test
