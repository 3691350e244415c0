/*
 * Exercises groups, friends, the block list, profiles and business notices with up to three users
 * signed in at once. Most steps follow one pattern: one user makes a call, another user's core is
 * waited on for the matching event, and then the state is read back. The waits matter, because the
 * result of a call reaches the caller while other users learn of it through their own sockets.
 * Refusals are checked beside the allowed calls, by their error code or as any non-zero code.
 */
#include "tests/imcore/imcore_fixture.h"

#include "openim/core/listener_events.h"
#include "server/im/im_module.h"

namespace ev = openim::events;

namespace kesh::test {
namespace {

using SocialTest = ImCoreTest;

TEST_F(SocialTest, ThreeMemberGroupMessagesAndMembershipRules)
{
    signIn(alice);
    signIn(bob);
    signIn(carol);
    // The creator is not in memberUserIDs but counts as a member: two listed ids plus alice make
    // the memberCount of 3.
    const CoreResult created = alice.core->call(
        "create_group", R"({"groupInfo":{"groupName":"Trio","groupType":2},"memberUserIDs":["bob","carol"]})");
    ASSERT_TRUE(created.ok()) << created.message.toStdString();
    const QString groupId = created.json().toObject().value("groupID").toString();
    ASSERT_FALSE(groupId.isEmpty());
    EXPECT_EQ(created.json().toObject().value("ownerUserID").toString(), alice.id);
    EXPECT_EQ(created.json().toObject().value("memberCount").toInt(), 3);
    // Captures groupId by value and matches events whose data carries that group's id.
    const auto byGroup = [groupId](const QJsonValue& v) { return v.toObject().value("groupID").toString() == groupId; };
    // Bob and carol use the group below, so both cores must have heard of it first.
    ASSERT_TRUE(bob.core->waitEvent(ev::JoinedGroupAdded, byGroup));
    ASSERT_TRUE(carol.core->waitEvent(ev::JoinedGroupAdded, byGroup));

    const QJsonObject m = bob.core->create("create_text_message", "hi all");
    const CoreResult sent = bob.core->send(m, {}, groupId);
    ASSERT_TRUE(sent.ok()) << sent.message.toStdString();
    // Bob sent the message, so the two other members are the ones who must receive it.
    for (CoreClient* c : {alice.core.get(), carol.core.get()})
        ASSERT_TRUE(c->waitEvent(ev::RecvNewMessage, withClientMsgId(m.value("clientMsgID").toString())));

    const QByteArray gid = groupId.toUtf8();
    const QJsonArray members = carol.core->call("get_group_member_list", gid.constData(), 0, 0, 10).json().toArray();
    EXPECT_EQ(members.size(), 3);
    const QJsonArray owners = carol.core->call("get_group_member_owner_and_admin", gid.constData()).json().toArray();
    // No admin was appointed, so the combined list of owner and admins has one entry, alice with
    // roleLevel 100.
    ASSERT_EQ(owners.size(), 1);
    EXPECT_EQ(owners[0].toObject().value("roleLevel").toInt(), 100);
    // The answer is the bare text true or false, so it is compared as text and not parsed as an
    // object.
    EXPECT_EQ(bob.core->call("is_join_group", gid.constData()).data, "true");
    // The call takes a JSON array of ids. The joined string is a temporary, but it lives until the
    // end of the whole statement, so the pointer is good during the call.
    const QJsonArray info = bob.core->call("get_specified_groups_info", ("[\"" + gid + "\"]").constData()).json().toArray();
    EXPECT_EQ(info[0].toObject().value("groupName").toString(), "Trio");

    // Members may not remove each other; the owner may not simply leave.
    EXPECT_EQ(bob.core->call("kick_group_member", gid.constData(), "", "[\"carol\"]").code, 1002);
    EXPECT_NE(alice.core->call("quit_group", gid.constData()).code, 0);

    ASSERT_TRUE(carol.core->call("quit_group", gid.constData()).ok());
    // Waits until alice has been told that carol left, so the creation and quit notices can be
    // looked for in her history further down.
    ASSERT_TRUE(alice.core->waitEvent(ev::GroupMemberDeleted, [](const QJsonValue& v) { return v.toObject().value("userID").toString() == "carol"; }));
    EXPECT_EQ(carol.core->call("is_join_group", gid.constData()).data, "false");
    // A former member can neither send nor read the group.
    const QJsonObject late = carol.core->create("create_text_message", "still here?");
    // Sending and reading the member list are refused with the same code, 1402.
    EXPECT_EQ(carol.core->send(late, {}, groupId).code, 1402);
    EXPECT_EQ(carol.core->call("get_group_member_list", gid.constData(), 0, 0, 10).code, 1402);

    // Group notices are messages of the conversation: alice saw the creation and the quit.
    QList<int> kinds;
    for (const QJsonValue& v : alice.core->history("sg_" + groupId))
        kinds << v.toObject().value("contentType").toInt();
    // Looks for the kinds by presence, not as an exact list, so further notices in the
    // conversation do not break the test. 101 is bob's text.
    EXPECT_TRUE(kinds.contains(1501));
    EXPECT_TRUE(kinds.contains(1504));
    EXPECT_TRUE(kinds.contains(101));
}

TEST_F(SocialTest, FriendApplicationAcceptedAndBlockList)
{
    signIn(alice);
    signIn(bob);
    ASSERT_TRUE(alice.core->call("add_friend", R"({"toUserID":"bob","reqMsg":"hi, it's alice"})").ok());
    const auto added = bob.core->waitEvent(ev::FriendApplicationAdded);
    // The event may not have come in time, so the result is tested before it is dereferenced
    // below.
    ASSERT_TRUE(added);
    EXPECT_EQ(added->json().toObject().value("fromUserID").toString(), alice.id);
    EXPECT_EQ(bob.core->call("get_friend_application_unhandled_count", "{}").data, "1");
    const QJsonArray apps = bob.core->call("get_friend_application_list_as_recipient", "{}").json().toArray();
    ASSERT_EQ(apps.size(), 1);
    EXPECT_EQ(apps[0].toObject().value("reqMsg").toString(), "hi, it's alice");
    // A result of 0 means the application is still open, which agrees with the unhandled count of
    // 1 above.
    EXPECT_EQ(apps[0].toObject().value("handleResult").toInt(), 0);

    // Only the recipient can accept.
    EXPECT_NE(alice.core->call("accept_friend_application", R"({"toUserID":"bob"})").code, 0);
    ASSERT_TRUE(bob.core->call("accept_friend_application", R"({"toUserID":"alice","handleMsg":"ok"})").ok());
    // The sender gets two events for one acceptance: the application's outcome and the new friend.
    ASSERT_TRUE(alice.core->waitEvent(ev::FriendApplicationAccepted));
    ASSERT_TRUE(alice.core->waitEvent(ev::FriendAdded));
    const QJsonArray friends = alice.core->call("get_friend_list", 0).json().toArray();
    ASSERT_EQ(friends.size(), 1);
    EXPECT_EQ(friends[0].toObject().value("userID").toString(), bob.id);
    EXPECT_EQ(friends[0].toObject().value("nickname").toString(), "BOB");
    // Answers come in the order of the ids asked for: bob is a friend (1), carol is not (0).
    const QJsonArray check = alice.core->call("check_friend", R"(["bob","carol"])").json().toArray();
    EXPECT_EQ(check[0].toObject().value("result").toInt(), 1);
    EXPECT_EQ(check[1].toObject().value("result").toInt(), 0);
    // Handled once.
    EXPECT_NE(bob.core->call("accept_friend_application", R"({"toUserID":"alice"})").code, 0);

    // A blocked sender's messages are refused.
    ASSERT_TRUE(bob.core->call("add_black", "alice", "").ok());
    ASSERT_TRUE(bob.core->waitEvent(ev::BlackAdded));
    EXPECT_EQ(bob.core->call("get_black_list").json().toArray().size(), 1);
    // Blocking does not end the friendship. Alice still lists bob, and bob's list leaves alice out
    // when asked with 1, the argument that filters blocked users.
    EXPECT_TRUE(alice.core->call("get_friend_list", 0).json().toArray().size() == 1);
    EXPECT_TRUE(bob.core->call("get_friend_list", 1).json().toArray().isEmpty()); // filtered
    const QJsonObject m = alice.core->create("create_text_message", "hello?");
    // The refusal is 1302. The same message object, with the same client id, is sent again after
    // the block is lifted and must then succeed, so a refused send does not use up the message.
    EXPECT_EQ(alice.core->send(m, bob.id, {}).code, 1302);
    ASSERT_TRUE(bob.core->call("remove_black", "alice").ok());
    EXPECT_TRUE(alice.core->send(m, bob.id, {}).ok());
}

TEST_F(SocialTest, UsersAndSelfInfo)
{
    signIn(alice);
    signIn(bob);
    const QJsonArray users = alice.core->call("get_users_info", R"(["bob","nobody"])").json().toArray();
    // Unknown users are left out of the reply without an error: two ids are asked for and one
    // record comes back.
    ASSERT_EQ(users.size(), 1);
    EXPECT_EQ(users[0].toObject().value("nickname").toString(), "BOB");
    ASSERT_TRUE(alice.core->call("set_self_info", R"({"nickname":"Alice A."})").ok());
    // The change is taken as settled once this event arrives; the reads below depend on it.
    const auto updated = alice.core->waitEvent(ev::SelfInfoUpdated);
    ASSERT_TRUE(updated);
    EXPECT_EQ(updated->json().toObject().value("nickname").toString(), "Alice A.");
    EXPECT_EQ(alice.core->call("get_self_user_info").json().toObject().value("nickname").toString(), "Alice A.");
    // New messages carry the new name.
    EXPECT_EQ(alice.core->create("create_text_message", "x").value("senderNickname").toString(), "Alice A.");
    const QJsonArray status = alice.core->call("get_user_status", R"(["bob","carol"])").json().toArray();
    // Bob is signed in and reports 1. Carol exists on the server but does not sign in during this
    // test, so she reports 0.
    EXPECT_EQ(status[0].toObject().value("status").toInt(), 1);
    EXPECT_EQ(status[1].toObject().value("status").toInt(), 0);
}

TEST_F(SocialTest, BusinessNoticesReachOnlyTheirUser)
{
    signIn(alice);
    signIn(bob);
    // Business notices have no client call here; the test pushes them straight from the server's
    // module.
    auto* im = devserver::ImModule::of(server_.server());
    ASSERT_NE(im, nullptr);
    im->pushBusinessNotice(bob.id, "renka.delete", QJsonObject{{"conversationID", "si_alice_bob"}, {"seqs", QJsonArray{4}}});
    const auto notice = bob.core->waitEvent(ev::RecvCustomBusiness);
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->json().toObject().value("key").toString(), "renka.delete");
    EXPECT_EQ(notice->json().toObject().value("data").toObject().value("seqs").toArray(), QJsonArray{4});
    // Alice's own later notice is the only one she sees: pushes keep their order per socket.
    im->pushBusinessNotice(alice.id, "renka.pairs", QJsonObject());
    ASSERT_TRUE(alice.core->waitEvent(ev::RecvCustomBusiness));
    // The count means something only after the wait above. Bob's notice was pushed first, so had
    // it also gone to alice, it would have arrived before her own and made the count 2.
    EXPECT_EQ(alice.core->countEvents(ev::RecvCustomBusiness), 1);
    // Waiting also matches events already recorded and does not use them up, so the same notice
    // can be fetched again to check its key.
    EXPECT_EQ(alice.core->waitEvent(ev::RecvCustomBusiness)->json().toObject().value("key").toString(), "renka.pairs");
}

} // namespace
} // namespace kesh::test
