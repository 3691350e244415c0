#pragma once

#include <QWidget>

#include <qcoro/qcorotask.h>

#include <QHash>

#include "openim/client/group_records.h"
#include "src/api/groups/group_records.h"
#include "src/ui/groups/admins_source.h"
#include "src/ui/groups/member_actions.h"

namespace kesh::ui::groups {

// The owner and the administrators of a group or channel; leads to their
// rights pages and to appointing a member.
class GroupAdminsPage : public QWidget {
    Q_OBJECT
public:
    GroupAdminsPage(QString groupID, qint64 myRole, SourcePtr source, ProfileHook userProfile, QWidget* parent = nullptr);

    const QList<api::GroupAdmin>& admins() const { return admins_; }
    bool loaded() const { return loaded_; }

private:
    QCoro::Task<> load();
    void rebuild();
    QCoro::Task<> openEntry(api::GroupAdmin entry);
    QCoro::Task<> appoint();

    QString groupID_;
    qint64 myRole_;
    SourcePtr source_;
    ProfileHook userProfile_;
    QList<api::GroupAdmin> admins_;
    QHash<QString, openim::GroupMembersInfo> records_;
    bool loaded_ = false;
    QWidget* body_ = nullptr;
};

} // namespace kesh::ui::groups
