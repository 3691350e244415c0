/*
 * Derives staff labels and permitted member actions from numeric role levels, where a higher level
 * outranks a lower one. The functions keep no state.
 */
#include "src/ui/groups/member_rules.h"

#include "src/i18n/i18n.h"
#include "src/ui/groups/group_info_rules.h"

namespace kesh::ui::groups {

QString staffLabel(qint64 level, const QString& title)
{
    if (!title.isEmpty())
        return title;
    return (level >= kOwnerLevel ? t(QStringLiteral("groupMembers.owner")) : t(QStringLiteral("groupMembers.admin")));
}

QString roleLabel(std::optional<qint64> level, const QString& title)
{
    return level && *level >= kAdminLevel ? staffLabel(*level, title) : QString();
}

MemberActionRules memberActionRules(bool self, qint64 myLevel, qint64 targetLevel, const api::AdminRights& mine,
                                    bool channel)
{
    MemberActionRules r;
    if (self)
        return r;
    // Strictly below: administrators of equal level cannot remove or mute each other.
    r.remove = targetLevel < myLevel && mine.banUsers;
    r.mute = r.remove && !channel;
    // The owner may edit administrators and members alike; an administrator with addAdmins may
    // only appoint from below administrator level.
    r.setRights = targetLevel < kOwnerLevel
                  && (myLevel == kOwnerLevel || (mine.addAdmins && targetLevel < kAdminLevel));
    r.transfer = myLevel == kOwnerLevel;
    return r;
}

} // namespace kesh::ui::groups
