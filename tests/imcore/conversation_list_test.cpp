/*
 * Exercises the conversation list of a signed-in user while others write to them: paging, pinning,
 * hiding, clearing, deleting and inserting messages locally. Calls go through each user's core,
 * and the answers come back as JSON text with a result code. Most tests first let bob and carol
 * write to alice, then change her side and read back her list, history and unread count. A step
 * that depends on a delivery or a sync waits for its event first, since neither is finished when
 * the sending or login call returns. Several tests also check that the other users' histories are
 * unaffected.
 */
#include "tests/imcore/imcore_fixture.h"

#include "openim/core/listener_events.h"

namespace ev = openim::events;

namespace kesh::test {
namespace {

class ConversationListTest : public ImCoreTest {
protected:
    // bob and carol each write to alice; returns alice's list ids, in list order.
    QStringList chatWithTwo()
    {
        // Each message must reach alice before the next one is sent. That makes carol's the newer
        // of the two, and the tests depend on this order.
        for (User* u : {&bob, &carol}) {
            const QJsonObject m = u->core->create("create_text_message", "hi alice");
            EXPECT_TRUE(u->core->send(m, alice.id, {}).ok());
            EXPECT_TRUE(alice.core->waitEvent(ev::RecvNewMessage, withClientMsgId(m.value("clientMsgID").toString())));
        }
        return conversationIds(alice.core->call("get_all_conversation_list").json().toArray());
    }

    static QStringList conversationIds(const QJsonArray& list)
    {
        QStringList out;
        for (const QJsonValue& v : list)
            out << v.toObject().value("conversationID").toString();
        return out;
    }

    // Signs alice in again on an empty data folder.
    void aliceOnNewDevice(QTemporaryDir& dir)
    {
        // The core is shut down before it is opened on the other folder, so nothing stored locally
        // carries over and whatever appears afterwards came from the server. The caller owns dir
        // and must keep it alive while the core uses it.
        alice.core->uninit();
        // A failed ASSERT leaves only this helper; the calling test carries on and fails in its
        // own checks.
        ASSERT_TRUE(alice.core->init(server_.httpsBase() + "/im-api", server_.wssBase() + "/im-ws", dir.path()));
        // Without this, the SyncFinish of an earlier sign-in could satisfy the wait below before
        // the new sync is done.
        alice.core->clearEvents();
        ASSERT_TRUE(alice.core->login(alice.id, alice.token).ok());
        ASSERT_TRUE(alice.core->waitEvent(ev::SyncFinish));
    }
};

TEST_F(ConversationListTest, SplitPagesAndMultipleFollowTheListOrder)
{
    signIn(alice);
    signIn(bob);
    signIn(carol);
    const QStringList all = chatWithTwo();
    ASSERT_EQ(all, (QStringList{single(alice.id, carol.id), single(alice.id, bob.id)})); // newest first

    struct Case {
        int offset;
        int count;
        QStringList expected;
    };
    // Offset and count against a list of two: {1, 1} gives the second entry, {0, 5} asks for more
    // than there is and gives both, and {2, 5} starts past the end and gives an empty list, not an
    // error.
    const Case pages[] = {{0, 1, all.mid(0, 1)}, {1, 1, all.mid(1, 1)}, {0, 5, all}, {2, 5, {}}};
    for (const Case& c : pages) {
        SCOPED_TRACE(testing::Message() << c.offset << "+" << c.count);
        EXPECT_EQ(conversationIds(alice.core->call("get_conversation_list_split", c.offset, c.count).json().toArray()),
                  c.expected);
    }
    // A pinned conversation leads every listing.
    const QByteArray bobChat = all[1].toUtf8();
    // bob's chat is the older one, at index 1. After pinning, the first page of one entry must
    // hold it instead of carol's.
    ASSERT_TRUE(alice.core->call("set_conversation", bobChat.constData(), R"({"isPinned":true})").ok());
    EXPECT_EQ(conversationIds(alice.core->call("get_conversation_list_split", 0, 1).json().toArray()), all.mid(1, 1));

    // An id without a conversation is left out of the answer without failing the call, so the
    // result can be shorter than the request.
    const QByteArray wanted = "[\"" + bobChat + "\",\"si_alice_nobody\"]";
    EXPECT_EQ(conversationIds(alice.core->call("get_multiple_conversation", wanted.constData()).json().toArray()),
              all.mid(1, 1));
    EXPECT_TRUE(alice.core->call("get_multiple_conversation", "[]").json().toArray().isEmpty());
}

TEST_F(ConversationListTest, HideAllEmptiesTheListUntilTheNextMessage)
{
    signIn(alice);
    signIn(bob);
    signIn(carol);
    const QStringList all = chatWithTwo();
    // One unread message from each of the two senders. The total arrives as text, hence the
    // comparison with "2".
    ASSERT_EQ(alice.core->call("get_total_unread_msg_count").data, "2");
    ASSERT_TRUE(alice.core->call("hide_all_conversations").ok());
    EXPECT_TRUE(alice.core->call("get_all_conversation_list").json().toArray().isEmpty());
    // Hiding also takes the conversations out of the unread total.
    EXPECT_EQ(alice.core->call("get_total_unread_msg_count").data, "0");

    const QJsonObject again = bob.core->create("create_text_message", "still there?");
    ASSERT_TRUE(bob.core->send(again, alice.id, {}).ok());
    ASSERT_TRUE(alice.core->waitEvent(ev::RecvNewMessage, withClientMsgId(again.value("clientMsgID").toString())));
    const QJsonArray listed = alice.core->call("get_all_conversation_list").json().toArray();
    // Only the conversation that got a new message returns; carol's stays hidden.
    EXPECT_EQ(conversationIds(listed), QStringList{single(alice.id, bob.id)});
    // The history stays: hiding is not deleting.
    EXPECT_EQ(alice.core->history(single(alice.id, bob.id)).size(), 2);
}

TEST_F(ConversationListTest, ClearingKeepsTheConversationAndSurvivesASecondSignIn)
{
    signIn(alice);
    signIn(bob);
    signIn(carol);
    chatWithTwo();
    const QString bobChat = single(alice.id, bob.id);
    const QByteArray cid = bobChat.toUtf8();

    ASSERT_TRUE(alice.core->call("clear_conversation_and_delete_all_msg", cid.constData()).ok());
    EXPECT_TRUE(alice.core->history(bobChat).isEmpty());
    // Read on its own, the conversation still exists, but its last message is an empty text and
    // nothing is unread.
    const QJsonObject conv = alice.core->call("get_one_conversation", 1, "bob").json().toObject();
    EXPECT_EQ(conv.value("latestMsg").toString(), "");
    EXPECT_EQ(conv.value("unreadCount").toInt(), 0);
    EXPECT_EQ(alice.core->call("get_all_conversation_list").json().toArray().size(), 2);
    // Clearing a conversation that does not exist is an error, unlike asking for it in
    // get_multiple_conversation.
    EXPECT_EQ(alice.core->call("clear_conversation_and_delete_all_msg", "si_alice_nobody").code, 1004);

    // Signing in again on the same device does not bring the messages back.
    ASSERT_TRUE(alice.core->call("im_logout").ok());
    alice.core->clearEvents();
    ASSERT_TRUE(alice.core->login(alice.id, alice.token).ok());
    ASSERT_TRUE(alice.core->waitEvent(ev::SyncFinish));
    EXPECT_TRUE(alice.core->history(bobChat).isEmpty());
    EXPECT_EQ(bob.core->history(bobChat).size(), 1); // bob's side is untouched
}

TEST_F(ConversationListTest, DeletingConversationsAndAllMessages)
{
    signIn(alice);
    signIn(bob);
    signIn(carol);
    chatWithTwo();
    const QString bobChat = single(alice.id, bob.id);
    const QString carolChat = single(alice.id, carol.id);

    // Deleting a conversation removes it from the list and, for alice, from the server.
    ASSERT_TRUE(alice.core->call("delete_conversation_and_delete_all_msg", bobChat.toUtf8().constData()).ok());
    EXPECT_EQ(conversationIds(alice.core->call("get_all_conversation_list").json().toArray()), QStringList{carolChat});
    // The deletion counts for alice alone; bob still has the message he sent.
    EXPECT_EQ(bob.core->history(bobChat).size(), 1);

    // Deleting all messages locally keeps the conversations but empties them.
    ASSERT_TRUE(alice.core->call("delete_all_msg_from_local").ok());
    EXPECT_TRUE(alice.core->history(carolChat).isEmpty());
    const QJsonArray listed = alice.core->call("get_all_conversation_list").json().toArray();
    // The list still has one entry because bob's chat was deleted earlier, not because of this
    // call.
    ASSERT_EQ(conversationIds(listed), QStringList{carolChat});
    EXPECT_EQ(listed[0].toObject().value("latestMsg").toString(), "");
    EXPECT_EQ(alice.core->call("get_total_unread_msg_count").data, "0");

    // On a new device: the deleted conversation stays gone, the locally emptied one comes back.
    QTemporaryDir first;
    aliceOnNewDevice(first);
    EXPECT_TRUE(alice.core->history(bobChat).isEmpty());
    // The local deletion did not reach the server, so a fresh folder gets carol's message again.
    EXPECT_EQ(alice.core->history(carolChat).size(), 1);

    // Deleting everything from the server as well leaves nothing for the next device.
    ASSERT_TRUE(alice.core->call("delete_all_msg_from_local_and_svr").ok());
    EXPECT_TRUE(alice.core->history(carolChat).isEmpty());
    // A second folder is needed: the first already holds the synced state, so an empty history
    // there would say nothing about the server.
    QTemporaryDir second;
    aliceOnNewDevice(second);
    EXPECT_TRUE(alice.core->history(carolChat).isEmpty());
    EXPECT_EQ(carol.core->history(carolChat).size(), 1);
}

TEST_F(ConversationListTest, LocallyInsertedMessagesJoinTheirConversation)
{
    signIn(alice);
    signIn(bob);
    const CoreResult created = alice.core->call("create_group", R"({"groupInfo":{"groupName":"G"},"memberUserIDs":["bob"]})");
    ASSERT_TRUE(created.ok());
    // The id is assigned on creation, and the group's conversation id is built from it with the
    // prefix sg_.
    const QString group = created.json().toObject().value("groupID").toString();
    struct Case {
        const char* name;
        const char* fn;
        QByteArray target;
        QByteArray sender;
        QString conversation;
        QString sendId;
        int unread;
    };
    // The cases run in order on the same data. The first two share one conversation: a message
    // from alice herself adds nothing to unread, so after bob's the count is 1, not 2. The group
    // has a conversation of its own and starts from 0.
    const Case cases[] = {
        {"mine to bob", "insert_single_message_to_local_storage", "bob", "alice", single(alice.id, bob.id), alice.id, 0},
        {"bob's to me", "insert_single_message_to_local_storage", "alice", "bob", single(alice.id, bob.id), bob.id, 1},
        {"bob's in the group", "insert_group_message_to_local_storage", group.toUtf8(), "bob", "sg_" + group, bob.id, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QJsonObject m = alice.core->create("create_text_message", c.name);
        const QByteArray text = QJsonDocument(m).toJson(QJsonDocument::Compact);
        const CoreResult r = alice.core->call(c.fn, text.constData(), c.target.constData(), c.sender.constData());
        ASSERT_TRUE(r.ok()) << r.code << " " << r.message.toStdString();
        // The sender is the one named in the call, not the signed-in user who created the message.
        EXPECT_EQ(r.json().toObject().value("sendID").toString(), c.sendId);
        const QJsonArray history = alice.core->history(c.conversation);
        ASSERT_FALSE(history.isEmpty());
        // The history runs from oldest to newest, so the inserted message must be its last entry.
        EXPECT_EQ(history.last().toObject().value("clientMsgID"), m.value("clientMsgID"));
        const QByteArray cid = c.conversation.toUtf8();
        // The joined byte array is a temporary that lives until the end of the full expression, so
        // the pointer is valid during the call but must not be stored.
        const QJsonArray conv = alice.core->call("get_multiple_conversation", ("[\"" + cid + "\"]").constData()).json().toArray();
        ASSERT_EQ(conv.size(), 1);
        EXPECT_EQ(conv[0].toObject().value("unreadCount").toInt(), c.unread);
        // Inserting also moves the conversation's last send time to that of the new message, the
        // value that a list ordered by newest message needs.
        EXPECT_EQ(conv[0].toObject().value("latestMsgSendTime").toInteger(), history.last().toObject().value("sendTime").toInteger());
    }
    // Local only: bob never sees them.
    EXPECT_TRUE(bob.core->history(single(alice.id, bob.id)).isEmpty());
    // An empty object is no usable message and is refused with an error code instead of being
    // stored.
    EXPECT_EQ(alice.core->call("insert_single_message_to_local_storage", "{}", "bob", "alice").code, 1001);
}

} // namespace
} // namespace kesh::test
