#pragma once

#include <QWidget>

#include <qcoro/qcorotask.h>

#include "openim/client/group_records.h"
#include "src/ui/groups/admins_source.h"
#include "src/ui/groups/member_actions.h"

class QLineEdit;

namespace kesh::ui::groups {

class PersonListView;

// The members of a group or channel, 100 at a time as the list nears its
// end, searchable by nickname; a row opens the member's action sheet.
class GroupMembersPage : public QWidget {
    Q_OBJECT
public:
    GroupMembersPage(QString groupID, qint64 myRole, SourcePtr source, ProfileHook userProfile, QWidget* parent = nullptr);

    qint64 myRole() const { return myRole_; }
    const QList<openim::GroupMembersInfo>& members() const { return members_; }
    bool done() const { return done_; }

private:
    void askPage();
    QCoro::Task<> loadPage(int generation);
    QCoro::Task<> loadTitles();
    QCoro::Task<> reset();
    QCoro::Task<> openMember(openim::GroupMembersInfo member);
    void submit();
    void redraw();

    QString groupID_;
    qint64 myRole_;
    SourcePtr source_;
    ProfileHook userProfile_;
    QList<openim::GroupMembersInfo> members_;
    QString query_;
    bool loading_ = false;
    bool done_ = false;
    int generation_ = 0; // a reset drops pages asked for before it
    QLineEdit* search_ = nullptr;
    PersonListView* list_ = nullptr;
};

// The member list's row of a member: nickname (else id), the muted mark, and
// the staff label with its custom title.
struct PersonRow;
PersonRow memberRow(const openim::GroupMembersInfo& m, const QString& title, qint64 nowMs);

} // namespace kesh::ui::groups
