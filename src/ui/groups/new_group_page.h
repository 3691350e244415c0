#pragma once

#include <QStringList>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>

#include "src/ui/groups/pick_friends_page.h"
#include "src/util/presence.h"

class QLineEdit;
class QPushButton;

namespace kesh::im {
class Im;
}

namespace kesh::ui::groups {

class InfoRow;

struct NewGroupDeps {
    std::function<QCoro::Task<>()> untilReady;
    // Creates the group with these members; gives its id.
    std::function<QCoro::Task<QString>(QString name, QStringList members)> createGroup;
    // Invites users through the business API (consent turns them into invitations).
    std::function<QCoro::Task<kesh::InviteResult>(QString groupID, QStringList userIDs)> invite;
    FriendsFetch friends;
    // Opens the new group's chat.
    std::function<QCoro::Task<>(QWidget* context, QString groupID)> openChat;

    static NewGroupDeps fromIm(im::Im* im);
};

// Names a group and picks friends; creates it and opens its chat. Friends
// who join only with consent are invited once the group exists.
class NewGroupPage : public QWidget {
    Q_OBJECT
public:
    explicit NewGroupPage(NewGroupDeps deps, QWidget* parent = nullptr);

    const QStringList& picked() const { return picked_; }
    bool busy() const { return busy_; }

private:
    QCoro::Task<> pickMembers();
    QCoro::Task<> create();
    void setBusy(bool busy);
    void showPicked();

    NewGroupDeps deps_;
    QStringList picked_;
    bool busy_ = false;
    QLineEdit* name_ = nullptr;
    InfoRow* members_ = nullptr;
    QPushButton* create_ = nullptr;
};

} // namespace kesh::ui::groups
