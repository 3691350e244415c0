#pragma once

#include <QDateTime>
#include <QSet>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>

#include "src/util/observable.h"
#include "src/util/presence.h"

class QScrollArea;

namespace kesh::im {
class Im;
}

namespace kesh::ui::groups {

struct GroupInvitesDeps {
    std::function<QCoro::Task<QList<kesh::GroupInvite>>()> list;
    // Gives the joined group's id, empty when the reply has none.
    std::function<QCoro::Task<QString>(QString id)> accept;
    std::function<QCoro::Task<>(QString id)> decline;
    Observable<qint64>* pendingCount = nullptr;
    std::function<QCoro::Task<>(QWidget* context, QString groupID)> openChat;

    static GroupInvitesDeps fromIm(im::Im* im);
};

// The time line of an invitation: "HH:mm" today, else the month, day and time.
QString inviteTimeLabel(const QDateTime& createdAt, const QDateTime& now);

// The invitations to groups that wait for my consent; accepts or declines each.
class GroupInvitesPage : public QWidget {
    Q_OBJECT
public:
    explicit GroupInvitesPage(GroupInvitesDeps deps, QWidget* parent = nullptr);
    bool loaded() const { return loaded_; }
    // Loads again (opening, pull-to-refresh, the return to the foreground, after an answer).
    QCoro::Task<> load();

private:
    QCoro::Task<> answer(kesh::GroupInvite invite, bool accept);
    void rebuild();

    GroupInvitesDeps deps_;
    QList<kesh::GroupInvite> invites_;
    QSet<QString> answering_;
    bool loaded_ = false;
    bool failed_ = false;
    QWidget* body_ = nullptr;
    QScrollArea* area_ = nullptr;
};

} // namespace kesh::ui::groups
