#pragma once

#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>

#include "openim/client/group_records.h"

class QLabel;

namespace kesh::im {
class Im;
}

namespace kesh::ui::groups {

class PersonListView;

struct GroupsPageDeps {
    im::Im* im = nullptr; // its contacts changes reload the list
    // Every joined group; by default from im.
    std::function<QCoro::Task<QList<openim::GroupInfo>>()> load;
    bool channelsOn = false; // the remote "channels" switch
    std::function<QWidget*()> newGroup;
    std::function<QWidget*()> newChannel;
    std::function<QCoro::Task<>(QWidget* context, QString groupID)> openChat;
};

// Every group I have joined, channels among them; creates groups and channels.
class GroupsPage : public QWidget {
    Q_OBJECT
public:
    explicit GroupsPage(GroupsPageDeps deps, QWidget* parent = nullptr);

private:
    QCoro::Task<> load();
    void show();

    GroupsPageDeps deps_;
    QList<openim::GroupInfo> groups_;
    bool loaded_ = false;
    QWidget* spinner_ = nullptr;
    QLabel* empty_ = nullptr;
    PersonListView* list_ = nullptr;
};

// One page of joined groups from an offset.
using GroupsPageFetch = std::function<QCoro::Task<QList<openim::GroupInfo>>(qint64 offset, qint64 count)>;
// Every joined group, 200 at a time until a page holds fewer.
QCoro::Task<QList<openim::GroupInfo>> joinedGroups(GroupsPageFetch page);
// The pages of the IM service, once it is ready.
GroupsPageFetch imJoinedGroupsPage(im::Im* im);

} // namespace kesh::ui::groups
