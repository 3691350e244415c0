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

// The friend requests other users sent me; pending ones are agreed to or refused.
class FriendRequestsPage : public QWidget {
    Q_OBJECT
public:
    explicit FriendRequestsPage(FriendshipCalls calls = FriendshipCalls::fromIm(), QWidget* parent = nullptr);
    bool loaded() const { return loaded_; }
    bool busy() const { return !answering_.isEmpty(); }
    QCoro::Task<> load();

private:
    QCoro::Task<> answer(QString userID, bool agree);
    void rebuild();

    FriendshipCalls calls_;
    QList<openim::FriendApplicationInfo> requests_;
    QSet<QString> answering_;
    bool loaded_ = false;
    QWidget* body_ = nullptr;
};

// The users I blocked; each can be unblocked.
class BlacklistPage : public QWidget {
    Q_OBJECT
public:
    explicit BlacklistPage(FriendshipCalls calls = FriendshipCalls::fromIm(), QWidget* parent = nullptr);
    bool loaded() const { return loaded_; }
    bool busy() const { return !removing_.isEmpty(); }
    QCoro::Task<> load();

private:
    QCoro::Task<> unblock(QString userID);
    void rebuild();

    FriendshipCalls calls_;
    QList<openim::BlacklistInfo> entries_;
    QSet<QString> removing_;
    bool loaded_ = false;
    QWidget* body_ = nullptr;
};

} // namespace kesh::ui::contacts
