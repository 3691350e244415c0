/*
 * Exercises friendship, applications for it and blocking between users who are signed in at once,
 * one core for each. One user's request is sent with call, which returns the answer; what it
 * causes for another user arrives as an event, and the tests wait for that before the other side
 * acts on it. Lists are then read back, and refusals are compared by their code.
 */
#include "tests/imcore/imcore_fixture.h"

#include "openim/core/listener_events.h"

namespace ev = openim::events;

namespace kesh::test {
namespace {

class FriendFlowTest : public ImCoreTest {
protected:
    // Both users must be signed in. The second user waits for the application before accepting,
    // and the first waits until the new friend is known to its core. The predicates name the other
    // user because recorded events remain: when alice adds carol after bob, bob's FriendAdded is
    // still in her list.
    void befriend(User& a, User& b)
    {
        const QByteArray add = R"({"toUserID":")" + b.id.toUtf8() + R"("})";
        ASSERT_TRUE(a.core->call("add_friend", add.constData()).ok());
        const QByteArray accept = R"({"toUserID":")" + a.id.toUtf8() + R"("})";
        ASSERT_TRUE(b.core->waitEvent(ev::FriendApplicationAdded, [&](const QJsonValue& v) { return v.toObject().value("fromUserID") == a.id; }));
        ASSERT_TRUE(b.core->call("accept_friend_application", accept.constData()).ok());
        ASSERT_TRUE(a.core->waitEvent(ev::FriendAdded, [&](const QJsonValue& v) { return v.toObject().value("userID") == b.id; }));
    }

    // Keeps the order of the list, so comparing the result checks the order too.
    static QStringList userIds(const QJsonArray& list)
    {
        QStringList out;
        for (const QJsonValue& v : list)
            out << v.toObject().value("userID").toString();
        return out;
    }
};

TEST_F(FriendFlowTest, SearchUpdatePagesAndDelete)
{
    signIn(alice);
    signIn(bob);
    signIn(carol);
    befriend(alice, bob);
    befriend(alice, carol);

    ASSERT_TRUE(alice.core->call("update_friends", R"({"friendUserIDs":["carol"],"remark":"Cousin Caz"})").ok());
    const auto changed = alice.core->waitEvent(ev::FriendInfoChanged);
    ASSERT_TRUE(changed);
    EXPECT_EQ(changed->json().toObject().value("remark").toString(), "Cousin Caz");
    // 1301 answers a change to someone who is not a friend.
    EXPECT_EQ(alice.core->call("update_friends", R"({"friendUserIDs":["nobody"],"remark":"x"})").code, 1301);

    struct Case {
        const char* name;
        const char* param;
        QStringList expected;
    };
    // Remarks and nicknames match on a part in either case: caz finds Cousin Caz, bo finds BOB. A
    // user id must be given whole, so car misses carol. With several keywords one match is enough.
    const Case searches[] = {
        {"remark", R"({"keywordList":["caz"],"isSearchRemark":true})", {carol.id}},
        {"remark not asked for", R"({"keywordList":["caz"],"isSearchNickname":true})", {}},
        {"nickname, any case", R"({"keywordList":["bo"],"isSearchNickname":true})", {bob.id}},
        {"user id is exact", R"({"keywordList":["car"],"isSearchUserID":true})", {}},
        {"user id", R"({"keywordList":["carol"],"isSearchUserID":true})", {carol.id}},
        {"any keyword", R"({"keywordList":["BOB","CAROL"],"isSearchNickname":true})", {bob.id, carol.id}},
    };
    for (const Case& c : searches) {
        SCOPED_TRACE(c.name);
        const CoreResult r = alice.core->call("search_friends", c.param);
        ASSERT_TRUE(r.ok()) << r.message.toStdString();
        EXPECT_EQ(userIds(r.json().toArray()), c.expected);
    }

    // The first two numbers are offset and count: one entry from 0 is bob, up to five from 1 leave
    // carol, and offset 2 is past the end.
    EXPECT_EQ(userIds(alice.core->call("get_friend_list_page", 0, 1, 0).json().toArray()), QStringList{bob.id});
    EXPECT_EQ(userIds(alice.core->call("get_friend_list_page", 1, 5, 0).json().toArray()), QStringList{carol.id});
    EXPECT_TRUE(alice.core->call("get_friend_list_page", 2, 5, 0).json().toArray().isEmpty());
    // Dave is not a friend, so he is left out of the answer.
    EXPECT_EQ(userIds(alice.core->call("get_specified_friends_info", R"(["carol","dave"])", 0).json().toArray()),
              QStringList{carol.id});
    EXPECT_TRUE(alice.core->call("get_specified_friends_info", "[]", 0).json().toArray().isEmpty());

    // Deleting is one-sided: alice's list loses bob, bob keeps alice.
    ASSERT_TRUE(alice.core->call("delete_friend", "bob").ok());
    ASSERT_TRUE(alice.core->waitEvent(ev::FriendDeleted));
    EXPECT_EQ(userIds(alice.core->call("get_friend_list", 0).json().toArray()), QStringList{carol.id});
    EXPECT_EQ(userIds(bob.core->call("get_friend_list", 0).json().toArray()), QStringList{alice.id});
    // Result 0 says that bob is not alice's friend, though she is still on his list.
    EXPECT_EQ(alice.core->call("check_friend", R"(["bob"])").json().toArray()[0].toObject().value("result").toInt(), 0);
    EXPECT_EQ(alice.core->call("delete_friend", "bob").code, 1301);
}

TEST_F(FriendFlowTest, ApplicationsBothWaysAndRefusal)
{
    signIn(alice);
    signIn(bob);
    ASSERT_TRUE(alice.core->call("add_friend", R"({"toUserID":"bob","reqMsg":"hello"})").ok());
    EXPECT_EQ(alice.core->call("add_friend", R"({"toUserID":"alice"})").code, 1004);
    EXPECT_EQ(alice.core->call("add_friend", R"({"toUserID":"nobody"})").code, 1004);
    // The two refused requests above have left no application behind.
    const QJsonArray sent = alice.core->call("get_friend_application_list_as_applicant", "{}").json().toArray();
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].toObject().value("toUserID").toString(), bob.id);
    ASSERT_TRUE(bob.core->waitEvent(ev::FriendApplicationAdded));
    ASSERT_TRUE(bob.core->call("refuse_friend_application", R"({"toUserID":"alice","handleMsg":"no"})").ok());
    const auto refused = alice.core->waitEvent(ev::FriendApplicationRejected);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->json().toObject().value("handleResult").toInt(), -1);
    // The answer is a bare number, so its text is compared.
    EXPECT_EQ(bob.core->call("get_friend_application_unhandled_count", "{}").data, "0");
    EXPECT_TRUE(alice.core->call("get_friend_list", 0).json().toArray().isEmpty());
    // Asking again reopens the application.
    ASSERT_TRUE(alice.core->call("add_friend", R"({"toUserID":"bob","reqMsg":"please"})").ok());
    EXPECT_EQ(bob.core->call("get_friend_application_unhandled_count", "{}").data, "1");
}

TEST_F(FriendFlowTest, BlockListRecordsNameTheBlockedUser)
{
    signIn(alice);
    signIn(bob);
    ASSERT_TRUE(alice.core->call("add_black", "bob", "spam").ok());
    const auto added = alice.core->waitEvent(ev::BlackAdded);
    ASSERT_TRUE(added);
    EXPECT_EQ(added->json().toObject().value("userID").toString(), bob.id);
    const QJsonArray blocked = alice.core->call("get_black_list").json().toArray();
    ASSERT_EQ(blocked.size(), 1);
    EXPECT_EQ(blocked[0].toObject().value("userID").toString(), bob.id);
    EXPECT_EQ(blocked[0].toObject().value("nickname").toString(), "BOB");
    // The third argument of add_black comes back as ex.
    EXPECT_EQ(blocked[0].toObject().value("ex").toString(), "spam");
    EXPECT_EQ(alice.core->call("add_black", "nobody", "").code, 1004);
    // A blocked user can ask for friendship no more.
    EXPECT_EQ(bob.core->call("add_friend", R"({"toUserID":"alice"})").code, 1302);
    ASSERT_TRUE(alice.core->call("remove_black", "bob").ok());
    const auto removed = alice.core->waitEvent(ev::BlackDeleted);
    ASSERT_TRUE(removed);
    EXPECT_EQ(removed->json().toObject().value("userID").toString(), bob.id);
    // A second removal finds no entry and is refused.
    EXPECT_EQ(alice.core->call("remove_black", "bob").code, 1004);
}

} // namespace
} // namespace kesh::test
