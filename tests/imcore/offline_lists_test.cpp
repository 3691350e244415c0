/*
 * Checks that the friend, block and group lists of a core can still be read once the server is
 * gone, and that a change reaches the kept copy. The tests let events confirm the changes, stop
 * the server, wait for ConnectFailed and then make the list calls. That order matters: a call made
 * before the core notices the loss would not show that the answer comes from the kept lists.
 */
#include "tests/imcore/imcore_fixture.h"

#include "openim/core/listener_events.h"

namespace ev = openim::events;

namespace kesh::test {
namespace {

using OfflineListsTest = ImCoreTest;

// Collects one string field from each object, in order. An entry without the key gives an empty
// string instead of being dropped, so a comparison of lists still notices it.
QStringList values(const QJsonArray& list, const char* key)
{
    QStringList out;
    for (const QJsonValue& v : list)
        out << v.toObject().value(QLatin1String(key)).toString();
    return out;
}

TEST_F(OfflineListsTest, FriendsBlocksAndGroupsAnswerWhileTheServerIsAway)
{
    signIn(alice);
    signIn(bob);
    signIn(carol);
    ASSERT_TRUE(alice.core->call("add_friend", R"({"toUserID":"bob"})").ok());
    ASSERT_TRUE(bob.core->waitEvent(ev::FriendApplicationAdded));
    ASSERT_TRUE(bob.core->call("accept_friend_application", R"({"toUserID":"alice"})").ok());
    ASSERT_TRUE(alice.core->waitEvent(ev::FriendAdded));
    ASSERT_TRUE(alice.core->call("add_black", "carol", "").ok());
    ASSERT_TRUE(alice.core->waitEvent(ev::BlackAdded));
    ASSERT_TRUE(alice.core->call("im_logout").ok());

    // Made while alice is away: her next sync keeps it without her asking.
    const CoreResult created = bob.core->call("create_group", R"({"groupInfo":{"groupName":"Later"},"memberUserIDs":["alice"]})");
    ASSERT_TRUE(created.ok());
    const QByteArray gid = created.json().toObject().value("groupID").toString().toUtf8();
    // Otherwise a SyncFinish recorded earlier could end the wait below before the new login has
    // fetched the lists.
    alice.core->clearEvents();
    ASSERT_TRUE(alice.core->login(alice.id, alice.token).ok());
    ASSERT_TRUE(alice.core->waitEvent(ev::SyncFinish));

    server_.stop();
    ASSERT_TRUE(alice.core->waitEvent(ev::ConnectFailed));
    struct Case {
        const char* name;
        // Held as a function so that the call runs inside the loop, after the server has stopped
        // and under its row's trace.
        std::function<CoreResult()> call;
        const char* key;
        QStringList expected;
    };
    // The id "other" matches no group of alice's; the call must still succeed and simply leave it
    // out.
    const QByteArray groupIds = "[\"" + gid + "\",\"other\"]";
    // Alice has one friend, so the page that starts at offset 1 is empty, while the group page at
    // offset 0 holds her one group. Carol is blocked but not a friend, so asking for both by id
    // yields bob alone.
    const Case cases[] = {
        {"friends", [&] { return alice.core->call("get_friend_list", 0); }, "userID", {bob.id}},
        {"friend page", [&] { return alice.core->call("get_friend_list_page", 1, 5, 0); }, "userID", {}},
        {"friends by id", [&] { return alice.core->call("get_specified_friends_info", R"(["bob","carol"])", 0); },
         "userID", {bob.id}},
        {"friend search", [&] { return alice.core->call("search_friends", R"({"keywordList":["BO"],"isSearchNickname":true})"); },
         "userID", {bob.id}},
        {"block list", [&] { return alice.core->call("get_black_list"); }, "userID", {carol.id}},
        {"joined groups", [&] { return alice.core->call("get_joined_group_list"); }, "groupID", {QString::fromUtf8(gid)}},
        {"group page", [&] { return alice.core->call("get_joined_group_list_page", 0, 1); }, "groupID", {QString::fromUtf8(gid)}},
        {"groups by id", [&] { return alice.core->call("get_specified_groups_info", groupIds.constData()); }, "groupID",
         {QString::fromUtf8(gid)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CoreResult r = c.call();
        ASSERT_TRUE(r.ok()) << r.code << " " << r.message.toStdString();
        EXPECT_EQ(values(r.json().toArray(), c.key), c.expected);
    }
    EXPECT_EQ(alice.core->call("is_join_group", gid.constData()).data, "true");
    EXPECT_EQ(alice.core->call("check_friend", R"(["bob"])").json().toArray()[0].toObject().value("result").toInt(), 1);
    // What is not kept still needs the server.
    EXPECT_EQ(alice.core->call("get_users_info", R"(["bob"])").code, 10000);
}

TEST_F(OfflineListsTest, ChangesReplaceTheKeptLists)
{
    signIn(alice);
    signIn(bob);
    const CoreResult created = bob.core->call("create_group", R"({"groupInfo":{"groupName":"G"},"memberUserIDs":["alice"]})");
    ASSERT_TRUE(created.ok());
    const QByteArray gid = created.json().toObject().value("groupID").toString().toUtf8();
    ASSERT_TRUE(alice.core->waitEvent(ev::JoinedGroupAdded));
    // The group has to be listed first, so that the empty list at the end shows the quit and not a
    // list that never held it.
    ASSERT_EQ(alice.core->call("get_joined_group_list").json().toArray().size(), 1);
    ASSERT_TRUE(alice.core->call("quit_group", gid.constData()).ok());
    ASSERT_TRUE(alice.core->waitEvent(ev::JoinedGroupDeleted));
    // The quit is kept once the list was read again after it.
    ASSERT_TRUE(alice.core->call("get_joined_group_list").json().toArray().isEmpty());
    server_.stop();
    ASSERT_TRUE(alice.core->waitEvent(ev::ConnectFailed));
    EXPECT_TRUE(alice.core->call("get_joined_group_list").json().toArray().isEmpty());
    EXPECT_EQ(alice.core->call("is_join_group", gid.constData()).data, "false");
}

} // namespace
} // namespace kesh::test
