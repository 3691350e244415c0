/*
 * Calls about friends go out through one ManagerChannel bound to the name "friendshipManager", and
 * their answers come back as QCoro tasks, so a caller has to co_await a task to get its result.
 * Events travel the other way: IMManager reads the stored listener through listener() and passes
 * it the "friendListener" events that arrive on the same method channel.
 */
#pragma once

#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

#include "openim/client/listeners.h"
#include "openim/client/manager_channel.h"
#include "openim/client/user_records.h"

namespace openim {

// Friends, friend applications and the block list.
class FriendshipManager {
public:
    // IMManager passes the channel it owns, the same one its other managers get.
    explicit FriendshipManager(const kesh::rt::MethodChannel* channel)
        : channel_(channel, QStringLiteral("friendshipManager"))
    {
    }

    // Sends "setFriendListener".
    QCoro::Task<> setFriendshipListener(OnFriendshipListener* listener);
    // Null until a listener is set; IMManager then drops friend events without decoding them.
    OnFriendshipListener* listener() const { return listener_; }

    QCoro::Task<QList<FriendInfo>> getFriendsInfo(const QStringList& userIDList, bool filterBlack = false);
    // Sends "toUserID", "reqMsg" and "ex" (the last two only when not null).
    QCoro::Task<> addFriend(const QString& userID, const QString& reason = {}, const QString& ex = {});
    // req: the core's request object; left out when not given.
    QCoro::Task<QList<FriendApplicationInfo>> getFriendApplicationListAsRecipient(std::optional<ValueMap> req = {});
    QCoro::Task<QList<FriendApplicationInfo>> getFriendApplicationListAsApplicant(std::optional<ValueMap> req = {});
    QCoro::Task<QList<FriendInfo>> getFriendList(bool filterBlack = false);
    QCoro::Task<QList<FriendInfo>> getFriendListPage(qint64 offset = 0, qint64 count = 40, bool filterBlack = false);
    QCoro::Task<> addBlacklist(const QString& userID, const QString& ex = {});
    QCoro::Task<QList<BlacklistInfo>> getBlacklist();
    QCoro::Task<> removeBlacklist(const QString& userID);
    QCoro::Task<QList<FriendshipInfo>> checkFriend(const QStringList& userIDList);
    QCoro::Task<> deleteFriend(const QString& userID);
    // Sends "toUserID" and "handleMsg".
    QCoro::Task<> acceptFriendApplication(const QString& userID, const QString& handleMsg = {});
    QCoro::Task<> refuseFriendApplication(const QString& userID, const QString& handleMsg = {});
    QCoro::Task<QList<SearchFriendsInfo>> searchFriends(const QStringList& keywordList, bool isSearchUserID = false,
                                                        bool isSearchNickname = false, bool isSearchRemark = false);
    QCoro::Task<> updateFriends(const ValueMap& req);
    // The optional keeps a count of 0 apart from an answer that holds no count.
    QCoro::Task<std::optional<qint64>> getFriendApplicationUnhandledCount(std::optional<ValueMap> req = {});

private:
    ManagerChannel channel_;
    // A bare pointer that no destructor here frees, so the listener must stay valid for as long as
    // it is set.
    OnFriendshipListener* listener_ = nullptr;
};

} // namespace openim
