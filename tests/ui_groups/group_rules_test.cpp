/*
 * Checks the rules behind the group information page by calling them directly, with no window,
 * server or peer process. Most tests walk a table whose rows pair inputs with the expected result,
 * and a loop prints the row's own text when one fails. The expectations build on levels 20, 60 and
 * 100 for member, administrator and owner, with an administrator's rights narrowing what that
 * level allows. The tests share no state, so they can run in any order.
 */
#include <gtest/gtest.h>

#include "src/i18n/i18n.h"
#include "src/ui/groups/chat_info.h"
#include "src/ui/groups/group_info_rules.h"
#include "src/ui/groups/member_rules.h"

namespace kesh::ui::groups {
namespace {

using api::AdminRights;

// Works on a copy and returns the changed set, so one `defaults` can serve many table rows, each
// lacking a single right.
AdminRights without(AdminRights r, const char* right)
{
    return r.withRight(QString::fromLatin1(right), false);
}

// The rows of the information page by membership, level, rights and the remote switches.
TEST(GroupInfoRowsTest, RowsFollowLevelRightsAndSwitches)
{
    struct Case {
        const char* what;
        // Filled by position in the table: in the group, level, rights, announcement set, public,
        // channels on, calls on. Trailing values left out keep their defaults, so a field inserted
        // in the middle would shift the meaning of existing rows.
        GroupInfoFacts facts;
        bool docsBuilt;
        GroupInfoRows rows;
    };
    GroupInfoRows outsider;
    outsider.notInGroup = true;
    GroupInfoRows outsiderNotice = outsider;
    outsiderNotice.announcement = true;

    // Each expectation below is a copy of an earlier one plus its differences. A copy takes the
    // values set so far, so a flag set on the base after the copy would not reach it.
    GroupInfoRows member;
    member.memberRows = true;
    member.report = true;
    GroupInfoRows memberDocs = member;
    memberDocs.groupDocs = true;
    GroupInfoRows memberNotice = member;
    memberNotice.announcement = true;

    // Starting from the member keeps the member rows and the report row. The announcement row is
    // expected even with no announcement set, because this level can write one.
    GroupInfoRows admin = member;
    admin.editName = admin.announcement = admin.announcementEditable = true;
    admin.inviteLink = admin.manage = admin.applications = true;
    admin.muteAllEnabled = admin.joinModeEnabled = admin.publicEnabled = admin.historyEnabled = admin.membersPinEnabled = true;
    GroupInfoRows adminPublic = admin;
    adminPublic.historyEnabled = false;
    // Without changeInfo the announcement row goes too, as none is set in that case. The
    // management section stays with four switches locked, while muting everyone remains enabled
    // because it depends on banUsers.
    GroupInfoRows adminNoInfo = admin;
    adminNoInfo.editName = adminNoInfo.announcement = adminNoInfo.announcementEditable = false;
    adminNoInfo.joinModeEnabled = adminNoInfo.publicEnabled = adminNoInfo.historyEnabled = adminNoInfo.membersPinEnabled = false;
    GroupInfoRows adminNoBan = admin;
    adminNoBan.muteAllEnabled = false;
    GroupInfoRows adminNoInvite = admin;
    adminNoInvite.inviteLink = adminNoInvite.applications = false;
    GroupInfoRows adminCalls = admin;
    adminCalls.groupCalls = true;

    // The owner gets dismissing in place of reporting. Converting is expected for the owner alone:
    // an administrator with channels on still matches the plain `admin` rows.
    GroupInfoRows owner = admin;
    owner.report = false;
    owner.dismiss = true;
    GroupInfoRows ownerChannels = owner;
    ownerChannels.convert = true;
    GroupInfoRows ownerPublic = owner;
    ownerPublic.historyEnabled = false;

    const AdminRights defaults = AdminRights::defaults();
    const Case cases[] = {
        {"not a member", {false, 0, AdminRights::none()}, true, outsider},
        {"not a member, announcement set", {false, 0, AdminRights::none(), true}, true, outsiderNotice},
        {"member", {true, 20, AdminRights::none()}, false, member},
        {"member, documents built", {true, 20, AdminRights::none()}, true, memberDocs},
        {"member, announcement set", {true, 20, AdminRights::none(), true}, false, memberNotice},
        {"member, calls and channels on", {true, 20, AdminRights::none(), false, false, true, true}, false, member},
        {"administrator, default rights", {true, 60, defaults}, false, admin},
        {"administrator, public group", {true, 60, defaults, false, true}, false, adminPublic},
        {"administrator without changeInfo", {true, 60, without(defaults, "changeInfo")}, false, adminNoInfo},
        {"administrator without banUsers", {true, 60, without(defaults, "banUsers")}, false, adminNoBan},
        {"administrator without inviteUsers", {true, 60, without(defaults, "inviteUsers")}, false, adminNoInvite},
        {"administrator, calls on", {true, 60, defaults, false, false, false, true}, false, adminCalls},
        {"administrator, channels on", {true, 60, defaults, false, false, true, false}, false, admin},
        {"owner", {true, 100, AdminRights::all()}, false, owner},
        {"owner, channels on", {true, 100, AdminRights::all(), false, false, true, false}, false, ownerChannels},
        {"owner, public group", {true, 100, AdminRights::all(), false, true}, false, ownerPublic},
    };
    for (const Case& c : cases)
        EXPECT_EQ(groupInfoRows(c.facts, c.docsBuilt), c.rows) << c.what;
}

// Who may act on whom.
TEST(MemberActionRulesTest, WhoOnWhom)
{
    struct Case {
        const char* what;
        bool self;
        qint64 mine;
        qint64 target;
        AdminRights rights;
        bool channel;
        MemberActionRules may; // setRights, mute, remove, transfer
    };
    const AdminRights defaults = AdminRights::defaults();
    // The two sets differ in addAdmins, which decides whether an administrator may set a member's
    // rights.
    const AdminRights appointer = defaults.withRight("addAdmins", true);
    // The actor must stand above the target: 60 on 60 yields nothing even with addAdmins. banUsers
    // carries both mute and remove, so losing it empties the row. In a channel mute is refused
    // even to the owner, while remove remains.
    const Case cases[] = {
        {"myself as owner", true, 100, 100, AdminRights::all(), false, {}},
        {"member on member", false, 20, 20, AdminRights::none(), false, {}},
        {"member on owner", false, 20, 100, AdminRights::none(), false, {}},
        {"administrator on member", false, 60, 20, defaults, false, {false, true, true, false}},
        {"administrator with addAdmins on member", false, 60, 20, appointer, false, {true, true, true, false}},
        {"administrator without banUsers on member", false, 60, 20, without(defaults, "banUsers"), false, {}},
        {"administrator on administrator", false, 60, 60, appointer, false, {}},
        {"administrator on owner", false, 60, 100, appointer, false, {}},
        {"owner on member", false, 100, 20, AdminRights::all(), false, {true, true, true, true}},
        {"owner on administrator", false, 100, 60, AdminRights::all(), false, {true, true, true, true}},
        {"owner on a channel's member", false, 100, 20, AdminRights::all(), true, {true, false, true, true}},
        {"administrator on a channel's member", false, 60, 20, defaults, true, {false, false, true, false}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(memberActionRules(c.self, c.mine, c.target, c.rights, c.channel), c.may) << c.what;
}

TEST(MemberLabelsTest, StaffLabelsAndDurations)
{
    // A custom title wins over the level's own label, and an empty one falls back to it.
    EXPECT_EQ(staffLabel(60, "Keeper"), "Keeper");
    EXPECT_EQ(staffLabel(100, "Keeper"), "Keeper");
    EXPECT_EQ(staffLabel(60, {}), t("groupMembers.admin"));
    EXPECT_EQ(staffLabel(100, {}), t("groupMembers.owner"));
    // If both labels read the same, the two checks above could not notice them being swapped.
    EXPECT_NE(t("groupMembers.admin"), t("groupMembers.owner"));
    // Beside a member: nothing for ordinary members or an unknown level.
    const struct {
        std::optional<qint64> level;
        const char* title;
        QString shown;
    } roles[] = {{std::nullopt, "Keeper", {}}, {20, "Keeper", {}}, {59, {}, {}}, {60, {}, t("groupMembers.admin")},
                 {60, "Keeper", "Keeper"}, {100, {}, t("groupMembers.owner")}};
    // A null title becomes an empty string here, and -1 marks a missing level in the failure text.
    for (const auto& r : roles)
        EXPECT_EQ(roleLabel(r.level, QString::fromUtf8(r.title)), r.shown) << r.level.value_or(-1);
    // The last option must be the longest, ten years of 365 days or 315,360,000 seconds. Adding or
    // reordering options means changing these two checks as well.
    EXPECT_EQ(std::size(kMuteOptions), 4u);
    EXPECT_EQ(kMuteOptions[std::size(kMuteOptions) - 1].seconds, 10LL * 365 * 24 * 3600);
    EXPECT_EQ(joinModeText(1), t("groupManage.verify1"));
    // A mode outside the known ones, such as 7, reads like mode 0.
    EXPECT_EQ(joinModeText(7), t("groupManage.verify0"));
    // The first argument is public, the second hidden. Public wins, so a group that is both gets
    // the public hint.
    EXPECT_EQ(historyHintText(true, true), t("groupManage.historyPublic"));
    EXPECT_EQ(historyHintText(false, true), t("groupManage.historyOff"));
    EXPECT_EQ(historyHintText(false, false), t("groupManage.historyOn"));
}

TEST(ChatInfoTest, PeerOfOneToOneConversation)
{
    struct Case {
        const char* cid;
        const char* me;
        const char* peer;
    };
    // User ids may hold underscores, so splitting at each one is not enough: in si_a_b_c, taking
    // a_b off the front leaves c, and taking c off the end leaves a_b. An id that is not part of
    // the conversation, a group conversation or an empty own id gives an empty peer, while a
    // conversation with oneself gives oneself.
    const Case cases[] = {
        {"si_alice_bob", "alice", "bob"},      {"si_alice_bob", "bob", "alice"},
        {"si_a_b_c", "a_b", "c"},              {"si_a_b_c", "c", "a_b"},
        {"si_alice_bob", "carol", ""},         {"sg_team", "alice", ""},
        {"si_alice_alice", "alice", "alice"},  {"si_alice_bob", "", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(peerOf(c.cid, c.me), QString::fromLatin1(c.peer)) << c.cid << " " << c.me;
}

} // namespace
} // namespace kesh::ui::groups
