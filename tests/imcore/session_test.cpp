/*
 * Drives a core through signing in and out and through the ways a session can end: a wrong,
 * revoked or expired token, and a sign-in elsewhere. The tests check three views of the same
 * change against each other: the code returned by login, the event delivered to the listener and
 * the value of get_login_status. The core has to be initialised with the server addresses and a
 * data folder before login. The last test checks how unusable arguments are answered during a
 * session.
 */
#include "tests/imcore/imcore_fixture.h"

#include "openim/core/listener_events.h"

namespace ev = openim::events;

namespace kesh::test {
namespace {

using SessionTest = ImCoreTest;

TEST_F(SessionTest, SignInReportsConnectionEventsAndStatus)
{
    ASSERT_TRUE(alice.core->init(server_.httpsBase() + "/im-api", server_.wssBase() + "/im-ws", alice.data->path()));
    // The status is 1 after init and before login, 3 once connected, and back to 1 after logout or
    // a lost session.
    EXPECT_EQ(alice.core->sym<long long (*)(const char*)>("get_login_status")("s"), 1);

    const CoreResult r = alice.core->login(alice.id, alice.token);
    ASSERT_TRUE(r.ok()) << r.message.toStdString();
    EXPECT_EQ(r.json().toObject().value("userID").toString(), alice.id);
    EXPECT_EQ(r.json().toObject().value("nickname").toString(), "ALICE");
    ASSERT_TRUE(alice.core->waitEvent(ev::ConnectSuccess));
    EXPECT_EQ(alice.core->sym<long long (*)(const char*)>("get_login_status")("s"), 3);

    // Connecting comes before success.
    const QList<CoreEvent> events = alice.core->events();
    // Records the first position of codes 0 and 1, with -1 for "not seen". The check that
    // connecting is at least 0 matters: a missing connecting event would leave -1, which is still
    // less than success.
    int connecting = -1;
    int success = -1;
    for (int i = 0; i < events.size(); ++i) {
        if (events[i].code == 0 && connecting < 0)
            connecting = i;
        if (events[i].code == 1 && success < 0)
            success = i;
    }
    EXPECT_GE(connecting, 0);
    EXPECT_LT(connecting, success);

    const CoreResult self = alice.core->call("get_self_user_info");
    EXPECT_EQ(self.json().toObject().value("userID").toString(), alice.id);

    EXPECT_TRUE(alice.core->call("im_logout").ok());
    EXPECT_EQ(alice.core->sym<long long (*)(const char*)>("get_login_status")("s"), 1);
    // Calls that need a session fail once logged out.
    EXPECT_EQ(alice.core->call("get_all_conversation_list").code, 10001);
}

TEST_F(SessionTest, WrongTokenEndsInTokenInvalid)
{
    ASSERT_TRUE(alice.core->init(server_.httpsBase() + "/im-api", server_.wssBase() + "/im-ws", alice.data->path()));
    const CoreResult r = alice.core->login(alice.id, "not-a-token");
    EXPECT_EQ(r.code, 1503);
    EXPECT_TRUE(alice.core->waitEvent(ev::UserTokenInvalid));
    EXPECT_EQ(alice.core->sym<long long (*)(const char*)>("get_login_status")("s"), 1);

    // Another user's token does not sign in as alice.
    const CoreResult other = alice.core->login(alice.id, bob.token);
    // Any error will do here; the test does not fix which code is returned.
    EXPECT_NE(other.code, 0);
}

TEST_F(SessionTest, RevokedTokenEndsInTokenInvalid)
{
    signIn(alice);
    // Drops the events of the sign-in, so what is waited for next comes from the revocation.
    alice.core->clearEvents();
    server_.server().revokeTokens(alice.id);
    const auto ev = alice.core->waitEvent(ev::UserTokenInvalid);
    ASSERT_TRUE(ev);
    // A revoked token raises the same event as an unknown one, but with 1505 where the login above
    // got 1503.
    EXPECT_EQ(ev->json().toObject().value("errCode").toInt(), 1505);
    EXPECT_EQ(alice.core->sym<long long (*)(const char*)>("get_login_status")("s"), 1);
}

TEST_F(SessionTest, SigningInOnTheSamePlatformElsewhereKicksTheFirst)
{
    signIn(alice);
    // A second core (another copy of the library) signs in as alice.
    ASSERT_TRUE(carol.core->init(server_.httpsBase() + "/im-api", server_.wssBase() + "/im-ws", carol.data->path()));
    // Carol's core has its own data folder but uses alice's id and token, so the server sees two
    // sign-ins of one user.
    ASSERT_TRUE(carol.core->login(alice.id, alice.token).ok());
    ASSERT_TRUE(carol.core->waitEvent(ev::ConnectSuccess));
    ASSERT_TRUE(alice.core->waitEvent(ev::KickedOffline));
    EXPECT_EQ(alice.core->sym<long long (*)(const char*)>("get_login_status")("s"), 1);
    // The newer sign-in stays; the older one is dropped.
    EXPECT_EQ(carol.core->countEvents(ev::KickedOffline), 0);
}

TEST_F(SessionTest, ExpiredTokenEndsInTokenExpired)
{
    ASSERT_TRUE(alice.core->init(server_.httpsBase() + "/im-api", server_.wssBase() + "/im-ws", alice.data->path()));
    // With 0 as the last argument the token has already expired when login uses it, which gives
    // 1501 and its own event.
    const QString shortLived = server_.server().issueToken(alice.id, devserver::TokenKind::Im, 0);
    const CoreResult r = alice.core->login(alice.id, shortLived);
    EXPECT_EQ(r.code, 1501);
    EXPECT_TRUE(alice.core->waitEvent(ev::UserTokenExpired));
}

TEST_F(SessionTest, BadArgumentsAreAnsweredNotCrashed)
{
    signIn(alice);
    // Malformed JSON arguments fail the operation with an argument error.
    EXPECT_EQ(alice.core->call("get_users_info", "{not json").code, 1001);
    EXPECT_EQ(alice.core->call("get_multiple_conversation", "[1,2]").code, 1001);
    // The cast passes the null as a const char*, a type that a bare nullptr does not have.
    EXPECT_EQ(alice.core->call("get_advanced_history_message_list", static_cast<const char*>(nullptr)).code, 1001);
    // Creation functions return nothing for unusable arguments.
    EXPECT_TRUE(alice.core->text("create_quote_message", "x", "nope").isEmpty());
    EXPECT_TRUE(alice.core->text("create_image_message_from_full_path", "/no/such/file.png").isEmpty());
    // A send without a message record fails once, with an error.
    EXPECT_EQ(alice.core->send(QJsonObject(), bob.id, {}).code, 1001);
}

} // namespace
} // namespace kesh::test
