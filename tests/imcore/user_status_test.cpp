/*
 * Follows a subscription to other users' presence from start to end: the states returned on
 * subscribing, the events as users sign in and out, the list of followed users, and the silence
 * after unsubscribing. One predicate builder serves both to check returned records and to pick out
 * events. To show that something did not happen, the test waits for a later event that must come
 * and then counts the unwanted one.
 */
#include "tests/imcore/imcore_fixture.h"

#include "openim/core/listener_events.h"

namespace ev = openim::events;

namespace kesh::test {
namespace {

using UserStatusTest = ImCoreTest;

// The returned function keeps its own copies of user and status, so it stays valid after this call
// has returned.
std::function<bool(const QJsonValue&)> statusOf(const QString& user, int status)
{
    return [user, status](const QJsonValue& v) {
        return v.toObject().value("userID").toString() == user && v.toObject().value("status").toInt() == status;
    };
}

TEST_F(UserStatusTest, SubscribersAreToldWhenAUserComesAndGoes)
{
    signIn(alice);
    signIn(bob);
    const CoreResult subscribed = bob.core->call("subscribe_users_status", R"(["carol","alice","nobody"])");
    ASSERT_TRUE(subscribed.ok()) << subscribed.message.toStdString();
    const QJsonArray now = subscribed.json().toArray();
    ASSERT_EQ(now.size(), 2); // unknown users are not followed
    // The reply keeps the order of the request, carol before alice, with the unknown id left out.
    EXPECT_TRUE(statusOf(carol.id, 0)(now[0]));
    EXPECT_TRUE(statusOf(alice.id, 1)(now[1]));
    EXPECT_EQ(now[1].toObject().value("platformIDs").toArray(), QJsonArray{4});

    signIn(carol);
    const auto online = bob.core->waitEvent(ev::UserStatusChanged, statusOf(carol.id, 1));
    ASSERT_TRUE(online);
    EXPECT_EQ(online->json().toObject().value("platformIDs").toArray(), QJsonArray{4});
    ASSERT_TRUE(carol.core->call("im_logout").ok());
    ASSERT_TRUE(bob.core->waitEvent(ev::UserStatusChanged, statusOf(carol.id, 0)));
    // Only subscribers hear of it.
    EXPECT_EQ(alice.core->countEvents(ev::UserStatusChanged), 0);

    QStringList listed;
    for (const QJsonValue& v : bob.core->call("get_subscribe_users_status").json().toArray())
        listed << v.toObject().value("userID").toString();
    // This list comes back with alice first, although carol was named first when subscribing.
    EXPECT_EQ(listed, (QStringList{alice.id, carol.id}));

    // After unsubscribing, carol's next sign-in is not reported; alice's sign-out,
    // which the server handles later, still is.
    ASSERT_TRUE(bob.core->call("unsubscribe_users_status", R"(["carol"])").ok());
    // Carol's earlier status events are still recorded and would spoil the count of zero below.
    bob.core->clearEvents();
    carol.core->clearEvents();
    ASSERT_TRUE(carol.core->login(carol.id, carol.token).ok());
    ASSERT_TRUE(carol.core->waitEvent(ev::ConnectSuccess));
    ASSERT_TRUE(alice.core->call("im_logout").ok());
    ASSERT_TRUE(bob.core->waitEvent(ev::UserStatusChanged, statusOf(alice.id, 0)));
    // Meaningful only after the wait above: a report of carol's sign-in would have come before
    // alice's sign-out.
    EXPECT_EQ(bob.core->countEvents(ev::UserStatusChanged, [this](const QJsonValue& v) { return v.toObject().value("userID") == carol.id; }), 0);
    QStringList after;
    for (const QJsonValue& v : bob.core->call("get_subscribe_users_status").json().toArray())
        after << v.toObject().value("userID").toString();
    EXPECT_EQ(after, QStringList{alice.id});
    // Asking directly still works for a user who is no longer followed.
    EXPECT_EQ(bob.core->call("get_user_status", R"(["carol"])").json().toArray()[0].toObject().value("status").toInt(), 1);
    // The ids must be strings; a number in the array is an argument error.
    EXPECT_EQ(bob.core->call("subscribe_users_status", R"([1])").code, 1001);
}

} // namespace
} // namespace kesh::test
