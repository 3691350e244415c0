#pragma once

#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>

#include "openim/client/group_records.h"
#include "src/ui/groups/admins_source.h"

namespace kesh::im {
class Im;
}
namespace kesh::admins {
class GroupAdmins;
}

namespace kesh::ui::groups {

// Opens a user's profile page; empty: no profile entry.
using ProfileHook = std::function<QWidget*(QString userID)>;

struct MemberActionDeps {
    im::Im* im = nullptr;
    admins::GroupAdmins* admins = nullptr;
    // An empty hook leaves its row out.
    std::function<QWidget*(QString userID)> userProfile;
    std::function<QWidget*(QString groupID, QString userID, qint64 myRole)> adminRights;
    bool channel = false; // a channel's members are never muted
};

// The sheet of what I may do to a member; ends when the chosen action and
// changed (called after an action that changed something) have finished.
// The sheet's dependencies on a data source: its rights entry opens the
// rights page over the same source.
MemberActionDeps memberActionDeps(SourcePtr source, ProfileHook userProfile);

QCoro::Task<> memberActions(QPointer<QWidget> context, QString groupID, openim::GroupMembersInfo member, qint64 myRole,
                            std::function<void()> changed, MemberActionDeps deps);

} // namespace kesh::ui::groups
