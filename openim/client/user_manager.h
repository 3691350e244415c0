/*
 * Asynchronous access to user operations: each one is a task passing through a single
 * ManagerChannel, and the only other state is the listener pointer, which is held here for whoever
 * asks through listener().
 */
#pragma once

#include <QStringList>

#include <qcoro/qcorotask.h>

#include "openim/client/listeners.h"
#include "openim/client/manager_channel.h"
#include "openim/client/user_records.h"

namespace openim {

// Users: the signed-in user's profile, other users' profiles and their online status.
class UserManager {
public:
    explicit UserManager(const kesh::rt::MethodChannel* channel) : channel_(channel, QStringLiteral("userManager")) {}

    QCoro::Task<> setUserListener(OnUserListener* listener);
    OnUserListener* listener() const { return listener_; }

    QCoro::Task<QList<UserInfo>> getUsersInfo(const QStringList& userIDList);
    // Sends every field the record holds.
    QCoro::Task<> setSelfInfo(const UserInfo& info);
    QCoro::Task<UserInfo> getSelfUserInfo();
    QCoro::Task<QList<UserStatusInfo>> subscribeUsersStatus(const QStringList& userIDs);
    QCoro::Task<> unsubscribeUsersStatus(const QStringList& userIDs);
    QCoro::Task<QList<UserStatusInfo>> getSubscribeUsersStatus();
    QCoro::Task<QList<UserStatusInfo>> getUserStatus(const QStringList& userIDs);

private:
    ManagerChannel channel_;
    // Not owned: nothing here deletes it, so a listener has to stay alive while it is registered.
    // Null until setUserListener is called.
    OnUserListener* listener_ = nullptr;
};

} // namespace openim
