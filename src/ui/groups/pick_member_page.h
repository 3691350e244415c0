#pragma once

#include <QWidget>

#include <qcoro/qcorotask.h>

#include "openim/client/group_records.h"
#include "src/ui/groups/admins_source.h"

class QLabel;
class QLineEdit;

namespace kesh::ui::groups {

class PersonListView;

// Chooses an ordinary member to appoint; the page's result is the chosen
// member record (empty when the user goes back).
class PickMemberPage : public QWidget {
    Q_OBJECT
public:
    PickMemberPage(QString groupID, SourcePtr source, QWidget* parent = nullptr);
    const QList<openim::GroupMembersInfo>& shown() const { return shown_; }
    bool done() const { return done_; }

private:
    void askPage();
    QCoro::Task<> loadPage(int generation);
    void submit();
    void showEmpty();

    QString groupID_;
    SourcePtr source_;
    QList<openim::GroupMembersInfo> shown_;
    QString query_;
    qint64 fetched_ = 0;
    bool loading_ = false;
    bool done_ = false;
    int generation_ = 0;
    QLineEdit* search_ = nullptr;
    PersonListView* list_ = nullptr;
    QLabel* none_ = nullptr;
};

} // namespace kesh::ui::groups
