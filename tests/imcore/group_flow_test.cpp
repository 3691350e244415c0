/*
 * Takes groups through their life: founding, applying, joining, inviting, muting, searching,
 * revoking, leaving and dismissing. Alice founds the groups, while bob and carol act as
 * applicants, members or admins on cores of their own. A test often asks through one core and
 * checks the effect through another, waiting for the matching event in between so that the second
 * core has caught up. Role levels run through the cases: 100 for the owner, 60 for an admin and 20
 * for a plain member. Refusals are checked by their exact code, since several reasons can forbid
 * the same action.
 */
#include "tests/imcore/imcore_fixture.h"

#include "openim/core/listener_events.h"

namespace ev = openim::events;

namespace kesh::test {
namespace {

class GroupFlowTest : public ImCoreTest {
protected:
    // alice owns a group with the given members; returns its id.
    QByteArray createGroup(const char* members, int needVerification = 0)
    {
        // The members are raw JSON text placed in the request as it stands, so they must form an
        // array. createGroup("[]", 2) sends needVerification 2 and an empty memberUserIDs.
        const QByteArray req = QByteArray(R"({"groupInfo":{"groupName":"Club","groupType":2,"needVerification":)")
                               + QByteArray::number(needVerification) + R"(},"memberUserIDs":)" + members + "}";
        const CoreResult r = alice.core->call("create_group", req.constData());
        // A function that returns a value cannot use ASSERT_TRUE, so a failure is noted and the
        // caller gets whatever id the answer held, possibly an empty one.
        EXPECT_TRUE(r.ok()) << r.code << " " << r.message.toStdString();
        return r.json().toObject().value("groupID").toString().toUtf8();
    }

    static std::function<bool(const QJsonValue&)> forUser(const QString& id)
    {
        // Captured by value: the predicate is used after this function has returned.
        return [id](const QJsonValue& v) { return v.toObject().value("userID").toString() == id; };
    }

    static QStringList userIds(const QJsonArray& list)
    {
        QStringList out;
        for (const QJsonValue& v : list)
            out << v.toObject().value("userID").toString();
        return out;
    }

    QJsonObject memberOf(CoreClient& c, const QByteArray& gid, const char* user)
    {
        // Turns bob into ["bob"]. The answer comes from the given client's core, so the same
        // member can be looked at through different users; if nobody is found the object is empty.
        const QByteArray ids = QByteArray("[\"") + user + "\"]";
        return c.call("get_specified_group_members_info", gid.constData(), ids.constData()).json().toArray().at(0).toObject();
    }
};

TEST_F(GroupFlowTest, ApplicationsAreSeenByAdminsAndSettledOnce)
{
    signIn(alice);
    signIn(bob);
    signIn(carol);
    // With the default needVerification of 0, a request to join this group becomes an application
    // that waits for alice's decision.
    const QByteArray gid = createGroup("[]");

    ASSERT_TRUE(bob.core->call("join_group", gid.constData(), "let me in", 3, "").ok());
    ASSERT_TRUE(carol.core->call("join_group", gid.constData(), "me too", 3, "").ok());
    // Carol applied second, so the count below is read after the later application has arrived.
    ASSERT_TRUE(alice.core->waitEvent(ev::GroupApplicationAdded, forUser(carol.id)));
    // Applying is not joining.
    EXPECT_EQ(bob.core->call("is_join_group", gid.constData()).data, "false");
    EXPECT_EQ(alice.core->call("get_group_application_unhandled_count", "{}").data, "2");
    const QJsonArray asApplicant = bob.core->call("get_group_application_list_as_applicant", "{}").json().toArray();
    ASSERT_EQ(asApplicant.size(), 1);
    EXPECT_EQ(asApplicant[0].toObject().value("reqMsg").toString(), "let me in");
    // Applicants see no one else's applications and cannot decide them.
    EXPECT_TRUE(bob.core->call("get_group_application_list_as_recipient", "{}").json().toArray().isEmpty());
    // Bob is still only an applicant, and the attempt to decide is answered with 1402.
    EXPECT_EQ(bob.core->call("accept_group_application", gid.constData(), "carol", "").code, 1402);

    ASSERT_TRUE(alice.core->call("accept_group_application", gid.constData(), "bob", "welcome").ok());
    ASSERT_TRUE(alice.core->call("refuse_group_application", gid.constData(), "carol", "full").ok());
    ASSERT_TRUE(bob.core->waitEvent(ev::GroupApplicationAccepted));
    // The membership is told by an event of its own, awaited before is_join_group is asked.
    ASSERT_TRUE(bob.core->waitEvent(ev::JoinedGroupAdded));
    const auto refused = carol.core->waitEvent(ev::GroupApplicationRejected);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->json().toObject().value("handledMsg").toString(), "full");
    EXPECT_EQ(bob.core->call("is_join_group", gid.constData()).data, "true");
    EXPECT_EQ(carol.core->call("is_join_group", gid.constData()).data, "false");
    EXPECT_EQ(alice.core->call("get_group_application_unhandled_count", "{}").data, "0");
    // Each application is settled once.
    EXPECT_EQ(alice.core->call("accept_group_application", gid.constData(), "carol", "").code, 1405);
    // 1405 is for an application already decided, 1004 for one that was never made.
    EXPECT_EQ(alice.core->call("accept_group_application", gid.constData(), "nobody", "").code, 1004);

    // The entrant's notice reaches the members and the new member sees it.
    const QByteArray cid = "sg_" + gid;
    ASSERT_TRUE(bob.core->waitEvent(ev::RecvNewMessage, [](const QJsonValue& v) { return v.toObject().value("contentType").toInt() == 1510; }));
    // Collecting the content types shows that the join notice is the only message bob can read.
    QList<int> kinds;
    for (const QJsonValue& v : bob.core->history(QString::fromUtf8(cid)))
        kinds << v.toObject().value("contentType").toInt();
    EXPECT_EQ(kinds, QList<int>{1510}); // nothing from before the join
}

TEST_F(GroupFlowTest, DirectJoinInviteKickAndDismiss)
{
    signIn(alice);
    signIn(bob);
    signIn(carol);
    const QByteArray gid = createGroup("[]", 2); // anyone may join directly

    ASSERT_TRUE(bob.core->call("join_group", gid.constData(), "", 3, "").ok());
    // No event is awaited: by the time the join is answered, bob's own core must already count him
    // as a member.
    EXPECT_EQ(bob.core->call("is_join_group", gid.constData()).data, "true");
    // A second join is refused, and not taken as a success without effect.
    EXPECT_EQ(bob.core->call("join_group", gid.constData(), "", 3, "").code, 1405);

    // Any member may invite; the invitee learns of the group.
    ASSERT_TRUE(bob.core->call("invite_user_to_group", gid.constData(), "", R"(["carol"])").ok());
    ASSERT_TRUE(carol.core->waitEvent(ev::JoinedGroupAdded));
    ASSERT_TRUE(alice.core->waitEvent(ev::GroupMemberAdded, forUser(carol.id)));
    EXPECT_EQ(alice.core->call("invite_user_to_group", gid.constData(), "", R"(["nobody"])").code, 1004);
    // Read through alice's core, which has reported carol's GroupMemberAdded above. The inviter is
    // bob, not the owner.
    const QJsonObject carolInfo = memberOf(*alice.core, gid, "carol");
    EXPECT_EQ(carolInfo.value("inviterUserID").toString(), bob.id);
    EXPECT_EQ(carolInfo.value("roleLevel").toInt(), 20);

    // Members cannot remove members; the owner can; the removed one is told.
    EXPECT_EQ(bob.core->call("kick_group_member", gid.constData(), "", R"(["carol"])").code, 1002);
    ASSERT_TRUE(alice.core->call("kick_group_member", gid.constData(), "bye", R"(["carol"])").ok());
    ASSERT_TRUE(carol.core->waitEvent(ev::JoinedGroupDeleted));
    EXPECT_EQ(carol.core->call("is_join_group", gid.constData()).data, "false");
    // The numbers are a filter, an offset and a count; filter 0 takes members of all roles.
    EXPECT_EQ(userIds(alice.core->call("get_group_member_list", gid.constData(), 0, 0, 10).json().toArray()),
              (QStringList{alice.id, bob.id}));

    // Only the owner dismisses; afterwards nobody can send.
    EXPECT_EQ(bob.core->call("dismiss_group", gid.constData()).code, 1002);
    ASSERT_TRUE(alice.core->call("dismiss_group", gid.constData()).ok());
    ASSERT_TRUE(bob.core->waitEvent(ev::GroupDismissed));
    const QJsonObject m = bob.core->create("create_text_message", "anyone?");
    // The empty user id makes this a group message; 1401 is the code for a dismissed group.
    EXPECT_EQ(bob.core->send(m, {}, QString::fromUtf8(gid)).code, 1401);
    EXPECT_TRUE(bob.core->call("get_joined_group_list").json().toArray().isEmpty());
}

TEST_F(GroupFlowTest, MuteInfoUpdatesAndOwnerTransfer)
{
    signIn(alice);
    signIn(bob);
    signIn(carol);
    const QByteArray gid = createGroup(R"(["bob","carol"])");
    const QString group = QString::fromUtf8(gid);

    // A muted member cannot send until unmuted; members cannot mute.
    EXPECT_EQ(carol.core->call("change_group_member_mute", gid.constData(), "bob", 60).code, 1002);
    ASSERT_TRUE(alice.core->call("change_group_member_mute", gid.constData(), "bob", 60).ok());
    // Bob's own core must have heard of the mute before its member record is read.
    ASSERT_TRUE(bob.core->waitEvent(ev::GroupMemberInfoChanged, forUser(bob.id)));
    EXPECT_GT(memberOf(*bob.core, gid, "bob").value("muteEndTime").toInteger(), 0);
    // 1404 marks the mute of one member, unlike 1403 below for the whole group.
    EXPECT_EQ(bob.core->send(bob.core->create("create_text_message", "hm"), {}, group).code, 1404);
    ASSERT_TRUE(alice.core->call("change_group_member_mute", gid.constData(), "bob", 0).ok());
    EXPECT_TRUE(bob.core->send(bob.core->create("create_text_message", "back"), {}, group).ok());

    // Muting the group silences members, not the owner.
    ASSERT_TRUE(alice.core->call("change_group_mute", gid.constData(), 1).ok());
    EXPECT_EQ(carol.core->send(carol.core->create("create_text_message", "x"), {}, group).code, 1403);
    EXPECT_TRUE(alice.core->send(alice.core->create("create_text_message", "quiet please"), {}, group).ok());
    ASSERT_TRUE(alice.core->call("change_group_mute", gid.constData(), 0).ok());

    // Group info: members may not change it; changes reach everybody.
    const QByteArray rename = R"({"groupID":")" + gid + R"(","groupName":"Renamed","notification":"be nice"})";
    EXPECT_EQ(bob.core->call("set_group_info", rename.constData()).code, 1002);
    ASSERT_TRUE(alice.core->call("set_group_info", rename.constData()).ok());
    // Passes over group changes that do not carry the new name.
    const auto changed = carol.core->waitEvent(ev::GroupInfoChanged, [](const QJsonValue& v) {
        return v.toObject().value("groupName").toString() == "Renamed";
    });
    ASSERT_TRUE(changed);
    EXPECT_EQ(changed->json().toObject().value("notification").toString(), "be nice");
    const QByteArray ids = "[\"" + gid + "\"]";
    EXPECT_EQ(carol.core->call("get_specified_groups_info", ids.constData()).json().toArray()[0].toObject().value("groupName"),
              "Renamed");

    // Member info: a record sent back whole keeps its role; only the owner changes roles.
    QJsonObject self = memberOf(*carol.core, gid, "carol");
    // The record goes back with its roleLevel of 20 unchanged, which must not count as an attempt
    // to change the role.
    self["nickname"] = "Caro";
    const QByteArray selfJson = QJsonDocument(self).toJson(QJsonDocument::Compact);
    ASSERT_TRUE(carol.core->call("set_group_member_info", selfJson.constData()).ok());
    EXPECT_EQ(memberOf(*alice.core, gid, "carol").value("nickname").toString(), "Caro");
    // Only the role differs from the record accepted above, so the 1002 must come from it.
    self["roleLevel"] = 60;
    const QByteArray promote = QJsonDocument(self).toJson(QJsonDocument::Compact);
    EXPECT_EQ(carol.core->call("set_group_member_info", promote.constData()).code, 1002);

    // Owner transfer: roles swap, the old owner may then leave.
    EXPECT_EQ(alice.core->call("transfer_group_owner", gid.constData(), "nobody").code, 1402);
    ASSERT_TRUE(alice.core->call("transfer_group_owner", gid.constData(), "bob").ok());
    // Both records are read through carol's core, a bystander to the swap: bob rises from 20 to
    // 100 and alice falls from 100 to 20.
    EXPECT_EQ(memberOf(*carol.core, gid, "bob").value("roleLevel").toInt(), 100);
    EXPECT_EQ(memberOf(*carol.core, gid, "alice").value("roleLevel").toInt(), 20);
    // Alice muted the whole group earlier in this test; as a plain member she may not any more.
    EXPECT_EQ(alice.core->call("change_group_mute", gid.constData(), 1).code, 1002);
    const QJsonArray owners = carol.core->call("get_group_member_owner_and_admin", gid.constData()).json().toArray();
    EXPECT_EQ(userIds(owners), QStringList{bob.id});
    ASSERT_TRUE(alice.core->call("quit_group", gid.constData()).ok());
    ASSERT_TRUE(bob.core->waitEvent(ev::RecvNewMessage, [](const QJsonValue& v) { return v.toObject().value("contentType").toInt() == 1507; }));
}

TEST_F(GroupFlowTest, MemberSearchesFiltersAndPages)
{
    signIn(alice);
    signIn(bob);
    signIn(carol);
    const QByteArray gid = createGroup(R"(["bob","carol"])");
    // Bob is in both groups and carol only in the first; the paging and the group search at the
    // end depend on that.
    const QByteArray g2 = createGroup(R"(["bob"])");
    ASSERT_FALSE(g2.isEmpty());

    struct Case {
        const char* name;
        QByteArray param;
        QStringList expected;
    };
    // Nicknames match in either case, so ob finds BOB, while user ids need the exact letters but
    // may be given in part: car finds carol and CAR does not. The paged case sets no search flag;
    // o fits bob and carol, and offset 1 with count 1 leaves carol.
    const Case searches[] = {
        {"nickname, any case", R"({"groupID":")" + gid + R"(","keywordList":["ob"],"isSearchMemberNickname":true})", {bob.id}},
        {"user id only", R"({"groupID":")" + gid + R"(","keywordList":["CAR"],"isSearchUserID":true})", {}},
        {"user id", R"({"groupID":")" + gid + R"(","keywordList":["car"],"isSearchUserID":true})", {carol.id}},
        {"paged", R"({"groupID":")" + gid + R"(","keywordList":["o"],"offset":1,"count":1})", {carol.id}},
    };
    for (const Case& c : searches) {
        SCOPED_TRACE(c.name);
        const CoreResult r = bob.core->call("search_group_members", c.param.constData());
        ASSERT_TRUE(r.ok()) << r.message.toStdString();
        EXPECT_EQ(userIds(r.json().toArray()), c.expected);
    }

    const QJsonArray all = alice.core->call("get_group_member_list", gid.constData(), 0, 0, 10).json().toArray();
    // Stops here on a short list, because entries 0 and 2 are read next.
    ASSERT_EQ(all.size(), 3);
    // call builds the C signature from the types of its arguments, so the two times are kept as
    // long long.
    const long long firstJoin = all[0].toObject().value("joinTime").toInteger();
    const long long lastJoin = all[2].toObject().value("joinTime").toInteger();
    // The span runs from the first to the last join, and the final argument leaves carol out.
    // Alice, who heads the list and joined at exactly firstJoin, is included, so the lower bound
    // belongs to the span.
    const QJsonArray filtered = alice.core
                                    ->call("get_group_member_list_by_join_time_filter", gid.constData(), 0, 10,
                                           firstJoin, lastJoin, R"(["carol"])")
                                    .json()
                                    .toArray();
    EXPECT_EQ(userIds(filtered), (QStringList{alice.id, bob.id}));
    // Filter 3 leaves out the owner. The call after it skips alice by offset 1 and takes one
    // entry.
    EXPECT_EQ(userIds(alice.core->call("get_group_member_list", gid.constData(), 3, 0, 10).json().toArray()),
              (QStringList{bob.id, carol.id}));
    EXPECT_EQ(userIds(alice.core->call("get_group_member_list", gid.constData(), 0, 1, 1).json().toArray()),
              QStringList{bob.id});
    // Nobody asked for means nobody, not everybody.
    EXPECT_TRUE(alice.core->call("get_specified_group_members_info", gid.constData(), "[]").json().toArray().isEmpty());

    const QJsonArray page1 = bob.core->call("get_joined_group_list_page", 0, 1).json().toArray();
    const QJsonArray page2 = bob.core->call("get_joined_group_list_page", 1, 1).json().toArray();
    ASSERT_EQ(page1.size(), 1);
    ASSERT_EQ(page2.size(), 1);
    EXPECT_NE(page1[0].toObject().value("groupID"), page2[0].toObject().value("groupID"));
    EXPECT_EQ(bob.core->call("get_joined_group_list").json().toArray().size(), 2);
    // Group search finds only the caller's groups.
    const QByteArray byId = R"({"keywordList":[")" + gid + R"("],"isSearchGroupID":true})";
    EXPECT_EQ(bob.core->call("search_groups", byId.constData()).json().toArray().size(), 1);
    EXPECT_TRUE(carol.core->call("search_groups", (R"({"keywordList":[")" + g2 + R"("],"isSearchGroupID":true})").constData())
                    .json()
                    .toArray()
                    .isEmpty());
}

TEST_F(GroupFlowTest, JoinNoticesNameEveryEntrantAndCountMergedJoins)
{
    signIn(alice);
    signIn(bob);
    signIn(carol);
    const QByteArray gid = createGroup("[]", 2);
    // The detail is itself JSON kept as a string, so it needs a second parse.
    const auto detailOf = [](const QJsonValue& m) {
        return QJsonDocument::fromJson(
                   m.toObject().value("notificationElem").toObject().value("detail").toString().toUtf8())
            .object();
    };
    const auto names = [](const QJsonObject& detail, const char* one) {
        QStringList out;
        // A merged notice lists its people in renkaEntrants; without that list the single person
        // under the given key is taken, so both forms end up as a list of ids.
        const QJsonArray many = detail.value("renkaEntrants").toArray();
        for (const QJsonValue& v : many.isEmpty() ? QJsonArray{detail.value(QLatin1String(one))} : many)
            out << v.toObject().value("userID").toString();
        return out;
    };

    ASSERT_TRUE(bob.core->call("join_group", gid.constData(), "", 3, "").ok());
    // Two joins in quick succession may yield one merged notice or two single ones, and the test
    // accepts both.
    ASSERT_TRUE(carol.core->call("join_group", gid.constData(), "", 3, "").ok());
    const auto isEntered = [](const QJsonValue& v) { return v.toObject().value("contentType").toInt() == 1510; };
    // The notice naming carol, the later entrant, is the last one.
    ASSERT_TRUE(alice.core->waitEvent(ev::RecvNewMessage, [&](const QJsonValue& v) {
        return isEntered(v) && names(detailOf(v), "entrantUser").contains("carol");
    }));
    QStringList entrants;
    for (const CoreEvent& e : alice.core->events()) {
        // Leaves events of other kinds and other messages out of the tally.
        if (e.code != 32 || !isEntered(e.json()))
            continue;
        const QJsonObject detail = detailOf(e.json());
        const QStringList here = names(detail, "entrantUser");
        entrants += here;
        // entrantUser names the first of the entrants even when the notice is merged.
        EXPECT_EQ(detail.value("entrantUser").toObject().value("userID").toString(), here.first());
        if (here.size() > 1) {
            // A notice for both has renkaTotal 2; two single notices have no such field.
            EXPECT_EQ(detail.value("renkaTotal").toInt(), here.size());
        } else {
            EXPECT_FALSE(detail.contains("renkaTotal"));
        }
    }
    // Whichever form was sent, bob and carol appear once each and in the order they joined.
    EXPECT_EQ(entrants, (QStringList{bob.id, carol.id}));

    // Several invited at once: one notice with all of them and their number.
    const QByteArray g2 = createGroup("[]");
    ASSERT_TRUE(alice.core->call("invite_user_to_group", g2.constData(), "", R"(["bob","carol"])").ok());
    const auto invited = alice.core->waitEvent(ev::RecvNewMessage, [&](const QJsonValue& v) {
        // Events of other groups remain in alice's list, so the group id has to match as well.
        return v.toObject().value("contentType").toInt() == 1509 && v.toObject().value("groupID").toString() == g2;
    });
    ASSERT_TRUE(invited);
    const QJsonObject detail = detailOf(invited->json());
    EXPECT_EQ(detail.value("renkaTotal").toInt(), 2);
    EXPECT_FALSE(detail.contains("renkaEntrants")); // member-entered notices only
    EXPECT_EQ(detail.value("invitedUserList").toArray().size(), 2);
    ASSERT_TRUE(alice.core->call("invite_user_to_group", g2.constData(), "", R"(["bob"])").ok()); // already in
    const QByteArray g3 = createGroup("[]");
    ASSERT_TRUE(alice.core->call("invite_user_to_group", g3.constData(), "", R"(["bob"])").ok());
    const auto single = alice.core->waitEvent(ev::RecvNewMessage, [&](const QJsonValue& v) {
        return v.toObject().value("contentType").toInt() == 1509 && v.toObject().value("groupID").toString() == g3;
    });
    ASSERT_TRUE(single);
    EXPECT_FALSE(detailOf(single->json()).contains("renkaTotal"));
}

TEST_F(GroupFlowTest, RevokeRightsFollowRolesAndLeftMembersMayDeleteTheChat)
{
    signIn(alice);
    signIn(bob);
    signIn(carol);
    const QByteArray gid = createGroup(R"(["bob","carol"])");
    const QString group = QString::fromUtf8(gid);
    // Level 60 makes bob an admin, so that all three roles occur in the cases below.
    const QByteArray promote = R"({"groupID":")" + gid + R"(","userID":"bob","roleLevel":60})";
    ASSERT_TRUE(alice.core->call("set_group_member_info", promote.constData()).ok());
    const QByteArray cid = "sg_" + gid;

    struct Case {
        const char* name;
        User* sender;
        User* revoker;
        int code;
    };
    // One may revoke one's own message and those of a lower role: bob with 60 may revoke carol's
    // at 20 but not alice's at 100.
    const Case cases[] = {
        {"member revokes own", &carol, &carol, 0},
        {"member revokes admin's", &bob, &carol, 1002},
        {"admin revokes member's", &carol, &bob, 0},
        {"admin revokes owner's", &alice, &bob, 1002},
        {"owner revokes admin's", &bob, &alice, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QJsonObject m = c.sender->core->create("create_text_message", c.name);
        ASSERT_TRUE(c.sender->core->send(m, {}, group).ok());
        const QByteArray id = m.value("clientMsgID").toString().toUtf8();
        // The revoker's core must have received the message first; a sender has it already, so the
        // wait is skipped there.
        ASSERT_TRUE(c.revoker == c.sender || c.revoker->core->waitEvent(ev::RecvNewMessage, withClientMsgId(QString::fromUtf8(id))));
        EXPECT_EQ(c.revoker->core->call("revoke_message", cid.constData(), id.constData()).code, c.code);
    }

    // Having left, carol can no longer read the group but may still delete her chat of it.
    ASSERT_TRUE(carol.core->call("quit_group", gid.constData()).ok());
    ASSERT_TRUE(carol.core->waitEvent(ev::JoinedGroupDeleted));
    ASSERT_TRUE(carol.core->call("delete_conversation_and_delete_all_msg", cid.constData()).ok());
    // No entry may be left for this chat; an empty list passes as well.
    for (const QJsonValue& v : carol.core->call("get_all_conversation_list").json().toArray())
        EXPECT_NE(v.toObject().value("conversationID").toString(), QString::fromUtf8(cid));
    // A stranger's clear of the group is still refused by the server.
    const QByteArray g2 = createGroup("[]");
    const QByteArray other = "sg_" + g2;
    // Bob opens the chat first, which succeeds although he is not a member; the call to clear it
    // then gets 1402.
    ASSERT_TRUE(bob.core->call("get_one_conversation", 3, g2.constData()).ok());
    EXPECT_EQ(bob.core->call("delete_conversation_and_delete_all_msg", other.constData()).code, 1402);
}

} // namespace
} // namespace kesh::test
