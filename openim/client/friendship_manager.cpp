/*
 * Forwards friend, friend application and blacklist calls to the core through channel_, in one
 * pattern: build a ValueMap, invoke a method by name, and let a result helper shape the reply into
 * a list, an optional integer or no value. The methods are plain functions that return the
 * helper's task, so their arguments are packed at call time. The argument keys are part of the
 * contract with the core and vary between calls, so they can't be unified on the C++ side alone.
 * Only setting the listener changes state here.
 */
#include "openim/client/friendship_manager.h"

namespace openim {

namespace {
// Wraps an optional request for the calls that accept one. With no value the map stays empty and
// has no "req" key at all; a present but empty request still produces the key, as {req: {}}. The
// two cases therefore reach the channel as different arguments.
ValueMap withReq(const std::optional<ValueMap>& req)
{
    ValueMap arguments;
    if (req)
        arguments.set(QStringLiteral("req"), *req);
    return arguments;
}
} // namespace

QCoro::Task<> FriendshipManager::setFriendshipListener(OnFriendshipListener* listener)
{
    // Set before the invoke, so the new listener is in place while the call is pending and remains
    // so if the call fails.
    listener_ = listener;
    // The channel method is "setFriendListener", which differs from the C++ name; renaming either
    // to match the other would change what is invoked.
    return ignoreResult(channel_.invoke(QStringLiteral("setFriendListener")));
}

QCoro::Task<QList<FriendInfo>> FriendshipManager::getFriendsInfo(const QStringList& userIDList, bool filterBlack)
{
    return listResult<FriendInfo>(channel_.invoke(
        QStringLiteral("getFriendsInfo"),
        ValueMap{{QStringLiteral("userIDList"), strings(userIDList)}, {QStringLiteral("filterBlack"), filterBlack}}));
}

QCoro::Task<> FriendshipManager::addFriend(const QString& userID, const QString& reason, const QString& ex)
{
    // The target user goes under "toUserID" here and in the accept and refuse calls, whereas
    // deleteFriend and the blacklist calls use "userID".
    ValueMap arguments{{QStringLiteral("toUserID"), userID}};
    // The reason parameter travels under the key "reqMsg". Both texts are added through putText
    // instead of the initializer list, which is why the map is a named, non-const local.
    putText(arguments, QStringLiteral("reqMsg"), reason);
    putText(arguments, QStringLiteral("ex"), ex);
    // The map is a local that is not used again, so it can be moved into the call. Any further
    // argument must be added above this line.
    return ignoreResult(channel_.invoke(QStringLiteral("addFriend"), std::move(arguments)));
}

QCoro::Task<QList<FriendApplicationInfo>> FriendshipManager::getFriendApplicationListAsRecipient(std::optional<ValueMap> req)
{
    // Differs from the applicant variant below only in the method name; the request wrapping and
    // the record type are the same.
    return listResult<FriendApplicationInfo>(
        channel_.invoke(QStringLiteral("getFriendApplicationListAsRecipient"), withReq(req)));
}

QCoro::Task<QList<FriendApplicationInfo>> FriendshipManager::getFriendApplicationListAsApplicant(std::optional<ValueMap> req)
{
    return listResult<FriendApplicationInfo>(
        channel_.invoke(QStringLiteral("getFriendApplicationListAsApplicant"), withReq(req)));
}

QCoro::Task<QList<FriendInfo>> FriendshipManager::getFriendList(bool filterBlack)
{
    return listResult<FriendInfo>(
        channel_.invoke(QStringLiteral("getFriendList"), ValueMap{{QStringLiteral("filterBlack"), filterBlack}}));
}

QCoro::Task<QList<FriendInfo>> FriendshipManager::getFriendListPage(qint64 offset, qint64 count, bool filterBlack)
{
    // Pages with the same offset and count keys as getConversationListSplit and adds the
    // filterBlack flag that getFriendList also sends.
    return listResult<FriendInfo>(channel_.invoke(QStringLiteral("getFriendListPage"),
                                                  ValueMap{{QStringLiteral("offset"), offset},
                                                           {QStringLiteral("count"), count},
                                                           {QStringLiteral("filterBlack"), filterBlack}}));
}

QCoro::Task<> FriendshipManager::addBlacklist(const QString& userID, const QString& ex)
{
    ValueMap arguments{{QStringLiteral("userID"), userID}};
    putText(arguments, QStringLiteral("ex"), ex);
    return ignoreResult(channel_.invoke(QStringLiteral("addBlacklist"), std::move(arguments)));
}

QCoro::Task<QList<BlacklistInfo>> FriendshipManager::getBlacklist()
{
    return listResult<BlacklistInfo>(channel_.invoke(QStringLiteral("getBlacklist")));
}

QCoro::Task<> FriendshipManager::removeBlacklist(const QString& userID)
{
    return ignoreResult(channel_.invoke(QStringLiteral("removeBlacklist"), ValueMap{{QStringLiteral("userID"), userID}}));
}

QCoro::Task<QList<FriendshipInfo>> FriendshipManager::checkFriend(const QStringList& userIDList)
{
    // Yields FriendshipInfo records, unlike getFriendsInfo, which takes a similar ID list but
    // yields FriendInfo.
    return listResult<FriendshipInfo>(
        channel_.invoke(QStringLiteral("checkFriend"), ValueMap{{QStringLiteral("userIDList"), strings(userIDList)}}));
}

QCoro::Task<> FriendshipManager::deleteFriend(const QString& userID)
{
    return ignoreResult(channel_.invoke(QStringLiteral("deleteFriend"), ValueMap{{QStringLiteral("userID"), userID}}));
}

QCoro::Task<> FriendshipManager::acceptFriendApplication(const QString& userID, const QString& handleMsg)
{
    // Here "toUserID" carries the userID parameter, and refuseFriendApplication builds an
    // identical map. The method name alone decides between accepting and refusing, so a change to
    // the arguments of one probably belongs in the other too.
    ValueMap arguments{{QStringLiteral("toUserID"), userID}};
    putText(arguments, QStringLiteral("handleMsg"), handleMsg);
    return ignoreResult(channel_.invoke(QStringLiteral("acceptFriendApplication"), std::move(arguments)));
}

QCoro::Task<> FriendshipManager::refuseFriendApplication(const QString& userID, const QString& handleMsg)
{
    ValueMap arguments{{QStringLiteral("toUserID"), userID}};
    putText(arguments, QStringLiteral("handleMsg"), handleMsg);
    return ignoreResult(channel_.invoke(QStringLiteral("refuseFriendApplication"), std::move(arguments)));
}

QCoro::Task<QList<SearchFriendsInfo>> FriendshipManager::searchFriends(const QStringList& keywordList, bool isSearchUserID,
                                                                       bool isSearchNickname, bool isSearchRemark)
{
    // The keywords and the three flags form an inner map that is sent whole under "searchParam".
    // Searching "ann" by nickname only gives {searchParam: {keywordList: ["ann"], isSearchUserID:
    // false, isSearchNickname: true, isSearchRemark: false}}. Flags that are false are still sent.
    const ValueMap searchParam{{QStringLiteral("keywordList"), strings(keywordList)},
                               {QStringLiteral("isSearchUserID"), isSearchUserID},
                               {QStringLiteral("isSearchNickname"), isSearchNickname},
                               {QStringLiteral("isSearchRemark"), isSearchRemark}};
    return listResult<SearchFriendsInfo>(
        channel_.invoke(QStringLiteral("searchFriends"), ValueMap{{QStringLiteral("searchParam"), searchParam}}));
}

QCoro::Task<> FriendshipManager::updateFriends(const ValueMap& req)
{
    // Unlike the calls that go through withReq, the request is mandatory here, so the "req" key is
    // present even when the map is empty.
    return ignoreResult(channel_.invoke(QStringLiteral("updateFriends"), ValueMap{{QStringLiteral("req"), req}}));
}

QCoro::Task<std::optional<qint64>> FriendshipManager::getFriendApplicationUnhandledCount(std::optional<ValueMap> req)
{
    // The result is optional, so a caller must handle a missing count separately from a count of
    // 0.
    return integerResult(channel_.invoke(QStringLiteral("getFriendApplicationUnhandledCount"), withReq(req)));
}

} // namespace openim
