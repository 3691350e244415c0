// Friends and groups across the whole stack: alice through the client API,
// bob and carol in peer processes.
#include "tests/fullstack/fullstack_fixture.h"

#include "openim/core/listener_events.h"

#include <algorithm>

namespace ev = openim::events;

namespace kesh::test {
namespace {

using FullStackSocial = FullStackTest;

// Collects one field of each entry and sorts the result, so lists compare without regard to the
// order they came in; an expected list must be sorted too. An entry without the key gives an empty
// string and so still makes the comparison fail.
QStringList userIds(const QJsonArray& list, const char* key = "userID")
{
    QStringList out;
    for (const QJsonValue& v : list)
        out << v.toObject().value(QLatin1String(key)).toString();
    out.sort();
    return out;
}

// Bob applies from his own process and alice answers through the client API. The application goes
// from handleResult 0 to 1 and the unhandled count from 1 to 0, and the friendship has to show up
// in both friend lists.
TEST_F(FullStackSocial, FriendApplicationAcceptedMakesFriendsOnBothSides)
{
    signInAlice();
    PeerClient& b = startPeer(bob);
    openim::FriendshipManager& friends = im().friendshipManager();

    ASSERT_TRUE(b.call("add_friend", {QJsonObject{{"toUserID", alice}, {"reqMsg", "hi, it's bob"}}}).ok());
    ASSERT_TRUE(waitFor([&] { return !friends_.added.isEmpty(); }));
    EXPECT_EQ(friends_.added.first().fromUserID, bob);
    EXPECT_EQ(friends_.added.first().reqMsg, "hi, it's bob");

    const QList<openim::FriendApplicationInfo> pending = await(friends.getFriendApplicationListAsRecipient());
    ASSERT_EQ(pending.size(), 1);
    EXPECT_EQ(pending.first().fromUserID, bob);
    EXPECT_EQ(pending.first().handleResult, 0);
    EXPECT_EQ(await(friends.getFriendApplicationUnhandledCount()), 1);
    EXPECT_TRUE(await(friends.getFriendList()).isEmpty());

    await(friends.acceptFriendApplication(bob, "welcome"));
    const auto accepted = b.waitEvent(ev::FriendApplicationAccepted);
    ASSERT_TRUE(accepted);
    EXPECT_EQ(accepted->json().toObject().value("toUserID").toString(), alice);
    EXPECT_EQ(accepted->json().toObject().value("handleMsg").toString(), "welcome");
    ASSERT_TRUE(b.waitEvent(ev::FriendAdded, [&](const QJsonValue& v) { return v.toObject().value("userID").toString() == alice; }));
    // Alice's own listener has to hear of the new friend as well; the event may come after
    // acceptFriendApplication() has returned, so it is waited for.
    ASSERT_TRUE(waitFor([&] {
        return std::any_of(friends_.friends.begin(), friends_.friends.end(),
                           [&](const openim::FriendInfo& f) { return f.userID == bob; });
    }));

    ASSERT_TRUE(waitFor([&] { return !friends_.accepted.isEmpty(); }));
    EXPECT_EQ(friends_.accepted.first().fromUserID, bob);
    EXPECT_EQ(friends_.accepted.first().handleResult, 1);
    // The application is handled: a second answer is refused.
    try {
        await(friends.acceptFriendApplication(bob));
        ADD_FAILURE() << "accepted twice";
    } catch (const openim::OpenIMError& e) {
        EXPECT_TRUE(e.isCoreError()) << e.message().toStdString();
        EXPECT_NE(e.code(), 0);
    }

    const QList<openim::FriendInfo> aliceFriends = await(friends.getFriendList());
    ASSERT_EQ(aliceFriends.size(), 1);
    EXPECT_EQ(aliceFriends.first().userID, bob);
    EXPECT_EQ(aliceFriends.first().nickname, "BOB");
    EXPECT_EQ(userIds(b.call("get_friend_list", {false}).json().toArray()), QStringList{alice});
    // Carol is asked about as the counterexample: 1 is expected for bob and 0 for her.
    const QList<openim::FriendshipInfo> check = await(friends.checkFriend({bob, carol}));
    ASSERT_EQ(check.size(), 2);
    for (const openim::FriendshipInfo& c : check)
        EXPECT_EQ(c.result, c.userID == bob ? 1 : 0) << c.userID->toStdString();
    EXPECT_EQ(await(friends.getFriendApplicationUnhandledCount()), 0);
}

// The application runs the other way here, from alice to bob, so she is the applicant and bob
// refuses. handleResult -1 stands for refused, beside 0 for pending and 1 for accepted in the test
// above.
TEST_F(FullStackSocial, FriendApplicationRefusedReachesTheApplicant)
{
    signInAlice();
    PeerClient& b = startPeer(bob);
    openim::FriendshipManager& friends = im().friendshipManager();

    await(friends.addFriend(bob, "hello from alice"));
    const auto added = b.waitEvent(ev::FriendApplicationAdded);
    ASSERT_TRUE(added);
    EXPECT_EQ(added->json().toObject().value("fromUserID").toString(), alice);
    const QList<openim::FriendApplicationInfo> mine = await(friends.getFriendApplicationListAsApplicant());
    ASSERT_EQ(mine.size(), 1);
    EXPECT_EQ(mine.first().toUserID, bob);

    ASSERT_TRUE(b.call("refuse_friend_application", {QJsonObject{{"toUserID", alice}, {"handleMsg", "no thanks"}}}).ok());
    ASSERT_TRUE(waitFor([&] { return !friends_.rejected.isEmpty(); }));
    EXPECT_EQ(friends_.rejected.first().toUserID, bob);
    EXPECT_EQ(friends_.rejected.first().handleResult, -1);
    // A refusal must leave alice without a friend, both in the list she asks for and in the events
    // she was sent.
    EXPECT_TRUE(await(friends.getFriendList()).isEmpty());
    EXPECT_TRUE(friends_.friends.isEmpty());
}

TEST_F(FullStackSocial, ThreeMemberGroupEveryoneSeesTheSameConversation)
{
    signInAlice();
    PeerClient& b = startPeer(bob);
    PeerClient& c = startPeer(carol);
    openim::GroupManager& groups = im().groupManager();

    openim::GroupInfo info;
    info.groupName = "trio";
    info.groupType = 2;
    const openim::GroupInfo group = await(groups.createGroup(info, {bob, carol}));
    const QString gid = group.groupID.value_or(QString());
    ASSERT_FALSE(gid.isEmpty());
    EXPECT_EQ(group.ownerUserID, alice);
    // A chat opened on the new group at once is named, not numbered.
    EXPECT_EQ(await(im().conversationManager().getOneConversation(gid, 3)).showName, "trio");
    // Filters by group ID, so an event about another group does not satisfy the wait.
    const auto joinedGroup = [&](const QJsonValue& v) { return v.toObject().value("groupID").toString() == gid; };
    for (PeerClient* p : {&b, &c})
        ASSERT_TRUE(p->waitEvent(ev::JoinedGroupAdded, joinedGroup)) << p->name().toStdString();
    ASSERT_TRUE(waitFor([&] {
        return std::any_of(groups_.joined.begin(), groups_.joined.end(),
                           [&](const openim::GroupInfo& g) { return g.groupID == gid; });
    }));

    const QList<openim::GroupMembersInfo> members = await(groups.getGroupMemberList(gid, 0, 0, 100));
    ASSERT_EQ(members.size(), 3);
    // Alice created the group and is its owner, level 100; the two invited members have level 20.
    for (const openim::GroupMembersInfo& m : members)
        EXPECT_EQ(m.roleLevel, m.userID == alice ? 100 : 20) << m.userID->toStdString();
    // userIds() sorts bob's answer, which is why the three names can be compared in a fixed order.
    EXPECT_EQ(userIds(b.call("get_group_member_list", {gid, 0, 0, 100}).json().toArray()),
              (QStringList{alice, bob, carol}));
    EXPECT_TRUE(await(groups.isJoinGroup(gid)));

    // Each member writes once; every other member receives each message once.
    const openim::Message hello = await(messages().createTextMessage("hello group"));
    // The receiver is left empty and the group ID is given instead, which makes this a group
    // message with session type 3.
    const openim::Message sent = await(messages().sendMessage(hello, openim::OfflinePushInfo(), {}, gid));
    EXPECT_EQ(sent.sessionType, 3);
    EXPECT_EQ(sent.groupID, gid);
    // order[0] is alice's message, order[1] bob's and order[2] carol's. They are sent one after
    // another, so this is also the order in which the history must show them.
    QStringList order{*sent.clientMsgID};
    for (PeerClient* p : {&b, &c})
        order << p->sendText("hi from " + p->name(), {}, gid);
    // Each side waits for the two messages it did not write: bob for 0 and 2, carol for 0 and 1,
    // alice for 1 and 2. The checks for own messages follow only after that.
    ASSERT_TRUE(b.waitEvent(ev::RecvNewMessage, withClientMsgId(order[0])));
    ASSERT_TRUE(b.waitEvent(ev::RecvNewMessage, withClientMsgId(order[2])));
    ASSERT_TRUE(c.waitEvent(ev::RecvNewMessage, withClientMsgId(order[0])));
    ASSERT_TRUE(c.waitEvent(ev::RecvNewMessage, withClientMsgId(order[1])));
    ASSERT_TRUE(aliceReceives(order[1]));
    ASSERT_TRUE(aliceReceives(order[2]));
    EXPECT_EQ(b.countEvents(ev::RecvNewMessage, withClientMsgId(order[1])), 0); // nobody hears their own message
    EXPECT_EQ(msgs_.count(order[0]), 0);
    for (const openim::Message& m : msgs_.received)
        EXPECT_EQ(m.groupID, gid);

    // The same conversation on all three sides: the creation notice, then the three messages.
    const QString cid = "sg_" + gid;
    QStringList aliceSees;
    QList<qint64> aliceSeqs;
    QStringList aliceMessages;
    for (const openim::Message& m : aliceHistory(cid)) {
        aliceSees << *m.clientMsgID;
        aliceSeqs << m.seq.value_or(0);
        // Content types from 1000 up are treated as notices and left out of the comparison with
        // the sent messages. A missing type counts as 0 and so as a message.
        if (m.contentType.value_or(0) < 1000)
            aliceMessages << *m.clientMsgID;
    }
    EXPECT_EQ(aliceMessages, order);
    EXPECT_TRUE(std::is_sorted(aliceSeqs.begin(), aliceSeqs.end()));
    // The full lists are compared here, creation notice included, so bob and carol must hold the
    // same messages under the same seqs as alice.
    for (PeerClient* p : {&b, &c}) {
        QStringList seen;
        QList<qint64> seqs;
        for (const QJsonValue& v : p->history(cid)) {
            seen << v.toObject().value("clientMsgID").toString();
            seqs << v.toObject().value("seq").toInteger();
        }
        EXPECT_EQ(seen, aliceSees) << p->name().toStdString();
        EXPECT_EQ(seqs, aliceSeqs) << p->name().toStdString();
    }
}

} // namespace
} // namespace kesh::test
