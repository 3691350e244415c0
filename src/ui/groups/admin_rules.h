#pragma once

#include <QList>
#include <QString>

#include <optional>

#include "src/api/groups/group_records.h"
#include "src/i18n/i18n.h"

namespace kesh::ui::groups {

// My rights on the administrator pages: all at level 100 and above, else those
// of my own entry in the loaded list, none without one (unlike the cached
// rights elsewhere, no default set).
api::AdminRights pageRights(qint64 myLevel, const QString& me, const QList<api::GroupAdmin>& admins);

// The entry of userID in the list, if any.
std::optional<api::GroupAdmin> adminEntry(const QList<api::GroupAdmin>& admins, const QString& userID);

// What the rights page allows.
struct RightsPageRules {
    bool mayEdit = false;
    api::AdminRights edited; // the switches' starting values
};
// targetLevel: the target's member level, 0 when unknown. entry: its
// administrator entry. A new administrator starts with the default set, less
// what I do not hold myself.
RightsPageRules rightsPageRules(qint64 myLevel, const api::AdminRights& mine, const QString& me, qint64 targetLevel,
                                const std::optional<api::GroupAdmin>& entry);

// Whether tapping an administrator's entry opens its rights page (else the
// profile): the owner always; an administrator with addAdmins only for
// administrators it appointed.
bool mayOpenRights(qint64 myLevel, const api::AdminRights& mine, const QString& me, const api::GroupAdmin& entry);

// The six rights in the order the rights page lists them, with their texts.
struct RightRow {
    const char* name;
    QString (*text)();
};
inline constexpr RightRow kRightRows[] = {
    {"changeInfo", [] { return t(QStringLiteral("adminRights.changeInfo")); }},
    {"deleteMessages", [] { return t(QStringLiteral("adminRights.deleteMessages")); }},
    {"banUsers", [] { return t(QStringLiteral("adminRights.banUsers")); }},
    {"inviteUsers", [] { return t(QStringLiteral("adminRights.inviteUsers")); }},
    {"pinMessages", [] { return t(QStringLiteral("adminRights.pinMessages")); }},
    {"addAdmins", [] { return t(QStringLiteral("adminRights.addAdmins")); }},
};

} // namespace kesh::ui::groups
