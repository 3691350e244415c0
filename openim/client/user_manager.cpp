/*
 * Turns each user operation into one named call on the manager's channel and shapes the reply with
 * a helper: listResult for lists of records, recordResult for a single record, ignoreResult where
 * the caller only waits for the end. The functions are not coroutines themselves; they return the
 * helper's task, so the caller has to await it to learn the outcome.
 */
#include "openim/client/user_manager.h"

namespace openim {

QCoro::Task<> UserManager::setUserListener(OnUserListener* listener)
{
    // Stored before the call goes out, so listener() already returns the new pointer while the
    // call is pending. The pointer itself is not sent.
    listener_ = listener;
    return ignoreResult(channel_.invoke(QStringLiteral("setUserListener")));
}

QCoro::Task<QList<UserInfo>> UserManager::getUsersInfo(const QStringList& userIDList)
{
    return listResult<UserInfo>(
        channel_.invoke(QStringLiteral("getUsersInfo"), ValueMap{{QStringLiteral("userIDList"), strings(userIDList)}}));
}

QCoro::Task<> UserManager::setSelfInfo(const UserInfo& info)
{
    // The record's value is the whole argument here, while the ID lists are wrapped in a map under
    // a key.
    return ignoreResult(channel_.invoke(QStringLiteral("setSelfInfo"), info.toValue()));
}

QCoro::Task<UserInfo> UserManager::getSelfUserInfo()
{
    return recordResult<UserInfo>(channel_.invoke(QStringLiteral("getSelfUserInfo")));
}

QCoro::Task<QList<UserStatusInfo>> UserManager::subscribeUsersStatus(const QStringList& userIDs)
{
    return listResult<UserStatusInfo>(
        channel_.invoke(QStringLiteral("subscribeUsersStatus"), ValueMap{{QStringLiteral("userIDs"), strings(userIDs)}}));
}

QCoro::Task<> UserManager::unsubscribeUsersStatus(const QStringList& userIDs)
{
    return ignoreResult(
        channel_.invoke(QStringLiteral("unsubscribeUsersStatus"), ValueMap{{QStringLiteral("userIDs"), strings(userIDs)}}));
}

QCoro::Task<QList<UserStatusInfo>> UserManager::getSubscribeUsersStatus()
{
    return listResult<UserStatusInfo>(channel_.invoke(QStringLiteral("getSubscribeUsersStatus")));
}

QCoro::Task<QList<UserStatusInfo>> UserManager::getUserStatus(const QStringList& userIDs)
{
    return listResult<UserStatusInfo>(
        channel_.invoke(QStringLiteral("getUserStatus"), ValueMap{{QStringLiteral("userIDs"), strings(userIDs)}}));
}

} // namespace openim
