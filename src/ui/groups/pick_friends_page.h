#pragma once

#include <QSet>
#include <QStringList>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

#include "openim/client/user_records.h"

class QLabel;
class QLineEdit;

namespace kesh::im {
class Im;
}
namespace kesh::ui {
class BarButton;
}

namespace kesh::ui::groups {

class PersonListView;

// The friends offered to the picker.
using FriendsFetch = std::function<QCoro::Task<QList<openim::FriendInfo>>()>;
// The first thousand friends of the signed-in user, blocked users left out.
FriendsFetch imFriends(im::Im* im);

// Ticks friends; its result is the ticked user ids in the order ticked (a
// QStringList), empty when the user leaves without the button.
class PickFriendsPage : public QWidget {
    Q_OBJECT
public:
    PickFriendsPage(QString title, QString buttonLabel, QStringList excluded, FriendsFetch fetch, QWidget* parent = nullptr);

    int offeredCount() const { return int(offered_.size()); }

private:
    QCoro::Task<> load();
    void refilter();
    void toggle(int row);
    void updateButton();

    QString label_;
    QSet<QString> excluded_;
    FriendsFetch fetch_;
    QList<openim::FriendInfo> offered_;
    QList<openim::FriendInfo> shown_;
    QStringList selected_;
    QString query_;
    BarButton* button_ = nullptr;
    QLineEdit* search_ = nullptr;
    PersonListView* list_ = nullptr;
    QLabel* empty_ = nullptr;
};

// Pushes the picker and gives the ticked ids; nothing when left without the button.
QCoro::Task<std::optional<QStringList>> pickFriends(QWidget* context, QString title, QString buttonLabel,
                                                    QStringList excluded, FriendsFetch fetch);

} // namespace kesh::ui::groups
