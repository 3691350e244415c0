/*
 * Decides who may edit whose administrator rights, as plain functions over levels, rights and the
 * loaded list. pageRights() finds my own rights, which the caller passes on to rightsPageRules()
 * or mayOpenRights().
 */
#include "src/ui/groups/admin_rules.h"

#include "src/ui/groups/group_info_rules.h"

namespace kesh::ui::groups {

api::AdminRights pageRights(qint64 myLevel, const QString& me, const QList<api::GroupAdmin>& admins)
{
    if (myLevel >= kOwnerLevel)
        return api::AdminRights::all();
    const std::optional<api::GroupAdmin> mine = adminEntry(admins, me);
    return mine ? mine->rights : api::AdminRights::none();
}

std::optional<api::GroupAdmin> adminEntry(const QList<api::GroupAdmin>& admins, const QString& userID)
{
    for (const api::GroupAdmin& a : admins)
        if (a.userID == userID)
            return a;
    return std::nullopt;
}

RightsPageRules rightsPageRules(qint64 myLevel, const api::AdminRights& mine, const QString& me, qint64 targetLevel,
                                const std::optional<api::GroupAdmin>& entry)
{
    RightsPageRules r;
    const bool targetOwner = targetLevel == kOwnerLevel;
    const bool targetAdmin = targetLevel >= kAdminLevel && !targetOwner;
    // The first match decides: an owner's entry is open only to owner level, an owner may edit
    // anyone, and others need addAdmins. With it they may edit ordinary members, but an
    // administrator only if its entry names them as promoter; without an entry the answer is no.
    if (targetOwner || myLevel >= kOwnerLevel)
        r.mayEdit = myLevel >= kOwnerLevel;
    else if (!mine.addAdmins)
        r.mayEdit = false;
    else if (targetAdmin)
        r.mayEdit = entry && entry->promotedBy == me;
    else
        r.mayEdit = true;
    if (entry) {
        r.edited = entry->rights;
    } else {
        const api::AdminRights d = api::AdminRights::defaults();
        for (const RightRow& row : kRightRows) {
            const QString name = QString::fromLatin1(row.name);
            r.edited = r.edited.withRight(name, d[name] && mine[name]);
        }
    }
    return r;
}

bool mayOpenRights(qint64 myLevel, const api::AdminRights& mine, const QString& me, const api::GroupAdmin& entry)
{
    if (myLevel >= kOwnerLevel)
        return true;
    return entry.roleLevel == kAdminLevel && mine.addAdmins && entry.promotedBy == me;
}

} // namespace kesh::ui::groups
