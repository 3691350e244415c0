#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>

#include "openim/client/user_records.h"

namespace kesh::ui::contacts {

// What the friend-request and block-list pages ask of the IM client's
// friendship manager.
struct FriendshipCalls {
    std::function<QCoro::Task<>()> untilReady;
    std::function<QCoro::Task<QList<openim::FriendApplicationInfo>>()> requests;
    std::function<QCoro::Task<>(QString userID)> accept;
    std::function<QCoro::Task<>(QString userID)> refuse;
    // Recounts the pending requests for the contacts badge.
    std::function<QCoro::Task<>()> recount;
    std::function<QCoro::Task<QList<openim::BlacklistInfo>>()> blacklist;
    std::function<QCoro::Task<>(QString userID)> unblock;

    static FriendshipCalls fromIm();
};

// Newest first; a request without a time comes after every timed one.
QList<openim::FriendApplicationInfo> sortedRequests(QList<openim::FriendApplicationInfo> list);

// A list page of people whose rows act one at a time: a row's buttons are
// disabled while its action runs; a success reloads the page, a failure is
// toasted while the page is shown.
class PeopleListPage : public QWidget {
    Q_OBJECT
public:
    bool loaded() const { return loaded_; }
    bool busy() const { return !acting_.isEmpty(); }
    virtual QCoro::Task<> load() = 0;

protected:
    PeopleListPage(FriendshipCalls calls, QWidget* parent);
    virtual void rebuild() = 0;
    QCoro::Task<> act(QString id, std::function<QCoro::Task<>()> action);
    bool acting(const QString& id) const { return acting_.contains(id); }

    FriendshipCalls calls_;
    bool loaded_ = false;
    QWidget* body_ = nullptr;

private:
    QSet<QString> acting_;
};

// The friend requests other users sent me; pending ones are agreed to or refused.
class FriendRequestsPage : public PeopleListPage {
    Q_OBJECT
public:
    explicit FriendRequestsPage(FriendshipCalls calls = FriendshipCalls::fromIm(), QWidget* parent = nullptr);
    QCoro::Task<> load() override;

private:
    void rebuild() override;

    QList<openim::FriendApplicationInfo> requests_;
};

// The users I blocked; each can be unblocked.
class BlacklistPage : public PeopleListPage {
    Q_OBJECT
public:
    explicit BlacklistPage(FriendshipCalls calls = FriendshipCalls::fromIm(), QWidget* parent = nullptr);
    QCoro::Task<> load() override;

private:
    void rebuild() override;

    QList<openim::BlacklistInfo> entries_;
};

} // namespace kesh::ui::contacts
