/*
 * Checks how the settings of a conversation travel between two logins of one user, and which
 * changes are refused. Alice changes settings through her own core; the tests then read them back
 * through a second core, which takes part either as alice's other device or as carol herself.
 * Events say when a change or a sync has arrived, and only then is the synced conversation read.
 * Because recorded events stay in a client's list, it is cleared before a login whose sync is to
 * be awaited.
 */
#include "tests/imcore/imcore_fixture.h"

#include "openim/core/listener_events.h"

namespace ev = openim::events;

namespace kesh::test {
namespace {

class ConversationSettingsTest : public ImCoreTest {
protected:
    // carol's copy of the library is alice's second device (another platform).
    void aliceSecondDevice()
    {
        ASSERT_TRUE(carol.core->init(server_.httpsBase() + "/im-api", server_.wssBase() + "/im-ws", second_.path(), 3));
        // Clearing before the login makes sure that the SyncFinish awaited below belongs to this
        // login.
        carol.core->clearEvents();
        ASSERT_TRUE(carol.core->login(alice.id, alice.token).ok());
        ASSERT_TRUE(carol.core->waitEvent(ev::SyncFinish));
    }

    // Type 1 with a user id names a one-to-one chat; a field absent from the answer reads as
    // false, 0 or an empty string.
    QJsonObject bobChat(CoreClient& c) { return c.call("get_one_conversation", 1, "bob").json().toObject(); }

    QTemporaryDir second_;
};

TEST_F(ConversationSettingsTest, SharedSettingsReachTheOtherDeviceDraftsStayLocal)
{
    signIn(alice);
    signIn(bob);
    const QJsonObject m = bob.core->create("create_text_message", "hi");
    ASSERT_TRUE(bob.core->send(m, alice.id, {}).ok());
    ASSERT_TRUE(alice.core->waitEvent(ev::RecvNewMessage, withClientMsgId(m.value("clientMsgID").toString())));
    aliceSecondDevice();
    CoreClient& other = *carol.core;
    const QByteArray cid = single(alice.id, bob.id).toUtf8();

    ASSERT_TRUE(alice.core->call("set_conversation", cid.constData(), R"({"isPinned":true,"recvMsgOpt":2,"ex":"e1"})").ok());
    ASSERT_TRUE(alice.core->call("set_conversation_draft", cid.constData(), "unsent").ok());
    // The predicate passes over change events whose first conversation is not pinned.
    const auto changed = other.waitEvent(ev::ConversationChanged, [](const QJsonValue& v) { return v.toArray().at(0).toObject().value("isPinned").toBool(); });
    ASSERT_TRUE(changed);
    const QJsonObject seen = bobChat(other);
    EXPECT_EQ(seen.value("recvMsgOpt").toInt(), 2);
    EXPECT_EQ(seen.value("ex").toString(), "e1");
    EXPECT_EQ(seen.value("draftText").toString(), "");
    EXPECT_EQ(bobChat(*alice.core).value("draftText").toString(), "unsent");
    // Settings are the user's own: bob's side is untouched.
    EXPECT_FALSE(bobChat(*bob.core).value("isPinned").toBool());
    const QJsonObject bobSide = bob.core->call("get_one_conversation", 1, "alice").json().toObject();
    EXPECT_FALSE(bobSide.value("isPinned").toBool());

    // A change made while the other device is away arrives with its next sync.
    ASSERT_TRUE(other.call("im_logout").ok());
    ASSERT_TRUE(alice.core->call("set_conversation", cid.constData(), R"({"isPinned":false})").ok());
    // The SyncFinish of the earlier login is still recorded and would end the wait below at once,
    // before the unpinning had arrived.
    other.clearEvents();
    ASSERT_TRUE(other.login(alice.id, alice.token).ok());
    ASSERT_TRUE(other.waitEvent(ev::SyncFinish));
    EXPECT_FALSE(bobChat(other).value("isPinned").toBool());
    // The last request named isPinned alone, so recvMsgOpt keeps the 2 from the first one.
    EXPECT_EQ(bobChat(other).value("recvMsgOpt").toInt(), 2);

    // A new device takes them with its first sync.
    ASSERT_TRUE(alice.core->call("set_conversation", cid.constData(), R"({"isPinned":true})").ok());
    other.uninit();
    // With an empty data directory, the pin and the 2 listed below can come only from the server.
    QTemporaryDir fresh;
    ASSERT_TRUE(other.init(server_.httpsBase() + "/im-api", server_.wssBase() + "/im-ws", fresh.path(), 3));
    other.clearEvents();
    ASSERT_TRUE(other.login(alice.id, alice.token).ok());
    ASSERT_TRUE(other.waitEvent(ev::SyncFinish));
    const QJsonArray listed = other.call("get_all_conversation_list").json().toArray();
    ASSERT_EQ(listed.size(), 1);
    EXPECT_TRUE(listed[0].toObject().value("isPinned").toBool());
    EXPECT_EQ(listed[0].toObject().value("recvMsgOpt").toInt(), 2);
}

TEST_F(ConversationSettingsTest, RefusedSettingsChangeNothing)
{
    signIn(alice);
    signIn(bob);
    const QByteArray cid = single(alice.id, bob.id).toUtf8();
    // A chat without messages yet can be set up already.
    ASSERT_TRUE(alice.core->call("get_one_conversation", 1, "bob").ok());
    ASSERT_TRUE(alice.core->call("set_conversation", cid.constData(), R"({"isPinned":true})").ok());
    EXPECT_TRUE(bobChat(*alice.core).value("isPinned").toBool());

    struct Case {
        const char* name;
        QByteArray conversation;
        // Null stands for longEx, which is built at run time and so is not in the table as a
        // literal.
        const char* req;
        int code;
    };
    const Case cases[] = {
        {"wrong type", cid, R"({"isPinned":"no"})", 1001},
        {"too long", cid, nullptr, 1001},
        {"someone else's chat", "si_bob_carol", R"({"isPinned":false})", 1004},
    };
    const QByteArray longEx = R"({"ex":")" + QByteArray(5000, 'x') + R"("})";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(alice.core->call("set_conversation", c.conversation.constData(), c.req ? c.req : longEx.constData()).code,
                  c.code);
    }
    // The pin set before the loop must have survived the refused requests.
    EXPECT_TRUE(bobChat(*alice.core).value("isPinned").toBool());
    // The server checks membership itself.
    ASSERT_TRUE(carol.core->init(server_.httpsBase() + "/im-api", server_.wssBase() + "/im-ws", second_.path()));
    ASSERT_TRUE(carol.core->login(carol.id, carol.token).ok());
    ASSERT_TRUE(carol.core->call("get_one_conversation", 1, "bob").ok());
    // The id that alice was refused with 1004 is accepted from carol, who is one of its two users.
    EXPECT_TRUE(carol.core->call("set_conversation", "si_bob_carol", R"({"isPinned":true})").ok());
    ASSERT_TRUE(carol.core->call("get_one_conversation", 3, "nogroup").ok());
    // Opening the chat succeeds even for a group that does not exist; the change to it is then
    // answered with 1402, not with the 1004 seen in the table.
    EXPECT_EQ(carol.core->call("set_conversation", "sg_nogroup", R"({"isPinned":true})").code, 1402);
}

} // namespace
} // namespace kesh::test
