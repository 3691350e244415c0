/*
 * Turns the facts about a group and my place in it into flags for the information page, and picks
 * the label of its join mode and the hint of its history switch. The flags depend on the arguments
 * alone, so equal facts give equal rows.
 */
#include "src/ui/groups/group_info_rules.h"

#include "src/i18n/i18n.h"

namespace kesh::ui::groups {

GroupInfoRows groupInfoRows(const GroupInfoFacts& f, bool groupDocsBuilt)
{
    GroupInfoRows r;
    // An owner counts as staff too, since 100 >= 60, while a plain member at 20 does not.
    // Membership is part of staff but not of owner, so the rows that use owner test f.member
    // again.
    const bool staff = f.member && f.myRole >= kAdminLevel;
    const bool owner = f.myRole == kOwnerLevel;
    r.editName = f.rights.changeInfo;
    r.announcement = f.hasAnnouncement || f.rights.changeInfo;
    r.announcementEditable = f.rights.changeInfo;
    r.memberRows = f.member;
    r.groupDocs = f.member && groupDocsBuilt;
    r.inviteLink = f.member && f.rights.inviteUsers;
    r.manage = staff;
    r.muteAllEnabled = staff && f.rights.banUsers;
    r.joinModeEnabled = staff && f.rights.changeInfo;
    r.publicEnabled = staff && f.rights.changeInfo;
    // A public group locks the history switch, and historyHintText then ignores hidden.
    r.historyEnabled = staff && f.rights.changeInfo && !f.isPublic;
    r.membersPinEnabled = staff && f.rights.changeInfo;
    r.groupCalls = staff && f.callsOn;
    r.applications = staff && f.rights.inviteUsers;
    r.convert = f.member && owner && f.channelsOn;
    r.report = f.member && !owner;
    r.dismiss = f.member && owner;
    r.notInGroup = !f.member;
    return r;
}

QString joinModeText(qint64 needVerification)
{
    switch (needVerification) {
    case 1:
        return t(QStringLiteral("groupManage.verify1"));
    case 2:
        return t(QStringLiteral("groupManage.verify2"));
    default:
        return t(QStringLiteral("groupManage.verify0"));
    }
}

QString historyHintText(bool isPublic, bool hidden)
{
    if (isPublic)
        return t(QStringLiteral("groupManage.historyPublic"));
    return hidden ? t(QStringLiteral("groupManage.historyOff")) : t(QStringLiteral("groupManage.historyOn"));
}

} // namespace kesh::ui::groups
