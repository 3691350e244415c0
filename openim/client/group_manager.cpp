/*
 * Turns each group operation into one call on the manager's channel. A method packs its parameters
 * into a ValueMap under the key names the other side expects, invokes the channel method of the
 * same name, and wraps the pending answer in a helper that decodes it as a list, a record, a bool
 * or an integer, or drops it. The methods are plain functions that return the helper's task, so
 * they read their reference parameters during the call itself, not after a suspension. The only
 * state written here is listener_, which IMManager reads when a group event arrives.
 */
#include "openim/client/group_manager.h"

namespace openim {

namespace {

// Keeps "not given" apart from "given but empty": without req the result is an empty map with no
// "req" key, while an empty ValueMap still produces a "req" entry that holds an empty map.
ValueMap groupRequest(const std::optional<ValueMap>& req)
{
    ValueMap arguments;
    if (req)
        arguments.set(QStringLiteral("req"), *req);
    return arguments;
}

// Shared arguments of inviting and kicking, which differ only in the channel method they name.
// "userIDList" is present even for an empty list; "reason" goes through putText, which leaves it
// out when the string is null.
ValueMap groupAndUsers(const QString& groupID, const QStringList& userIDList, const QString& reason)
{
    ValueMap arguments{{QStringLiteral("groupID"), groupID}, {QStringLiteral("userIDList"), strings(userIDList)}};
    putText(arguments, QStringLiteral("reason"), reason);
    return arguments;
}

// Accepting and refusing send the same three fields, so the decision lies only in the channel
// method name the caller picks. A null handleMsg is left out.
ValueMap application(const QString& groupID, const QString& userID, const QString& handleMsg)
{
    ValueMap arguments{{QStringLiteral("groupID"), groupID}, {QStringLiteral("userID"), userID}};
    putText(arguments, QStringLiteral("handleMsg"), handleMsg);
    return arguments;
}

// Accepts two forms of yes: the bool true and the exact text "true". Anything else gives false,
// for example "True", the number 1 or a null value. A failed call is not turned into false, as the
// exception leaves through co_await. The task is taken by value so that it lives in this
// coroutine's frame until the answer is there.
QCoro::Task<bool> answersTrue(QCoro::Task<Value> call)
{
    Value value = co_await call;
    // The type is tested before each conversion, so a value of another type is never read as text
    // or as a bool.
    co_return (value.isString() && value.toString() == u"true") || (value.isBool() && value.toBool());
}

} // namespace

// The pointer is stored before the call goes out, so an event that arrives while the call is still
// pending already finds the new listener. Null is allowed and makes IMManager drop group events,
// but the channel call is sent in that case too. Ownership stays with the caller.
QCoro::Task<> GroupManager::setGroupListener(OnGroupListener* listener)
{
    listener_ = listener;
    return ignoreResult(channel_.invoke(QStringLiteral("setGroupListener")));
}

// The answer is a list of results with a user ID and a result number each, so success of the call
// as a whole does not say that each user was invited. Look at the single entries.
QCoro::Task<QList<GroupInviteResult>> GroupManager::inviteUserToGroup(const QString& groupID,
                                                                      const QStringList& userIDList,
                                                                      const QString& reason)
{
    return listResult<GroupInviteResult>(
        channel_.invoke(QStringLiteral("inviteUserToGroup"), groupAndUsers(groupID, userIDList, reason)));
}

// Reuses GroupInviteResult, since kicking also reports a result number per user ID.
QCoro::Task<QList<GroupInviteResult>> GroupManager::kickGroupMember(const QString& groupID,
                                                                    const QStringList& userIDList,
                                                                    const QString& reason)
{
    return listResult<GroupInviteResult>(
        channel_.invoke(QStringLiteral("kickGroupMember"), groupAndUsers(groupID, userIDList, reason)));
}

// Builds its map directly and not with groupAndUsers, because this call has no "reason" field.
QCoro::Task<QList<GroupMembersInfo>> GroupManager::getGroupMembersInfo(const QString& groupID,
                                                                       const QStringList& userIDList)
{
    return listResult<GroupMembersInfo>(channel_.invoke(
        QStringLiteral("getGroupMembersInfo"),
        ValueMap{{QStringLiteral("groupID"), groupID}, {QStringLiteral("userIDList"), strings(userIDList)}}));
}

// filter, offset and count are sent as given, including their zero defaults; nothing is clamped or
// checked before the call.
QCoro::Task<QList<GroupMembersInfo>> GroupManager::getGroupMemberList(const QString& groupID, qint64 filter,
                                                                      qint64 offset, qint64 count)
{
    return listResult<GroupMembersInfo>(channel_.invoke(QStringLiteral("getGroupMemberList"),
                                                        ValueMap{{QStringLiteral("groupID"), groupID},
                                                                 {QStringLiteral("filter"), filter},
                                                                 {QStringLiteral("offset"), offset},
                                                                 {QStringLiteral("count"), count}}));
}

QCoro::Task<QList<GroupInfo>> GroupManager::getJoinedGroupList()
{
    return listResult<GroupInfo>(channel_.invoke(QStringLiteral("getJoinedGroupList")));
}

// Unlike getJoinedGroupList, which sends no arguments, this always sends both paging values.
QCoro::Task<QList<GroupInfo>> GroupManager::getJoinedGroupListPage(qint64 offset, qint64 count)
{
    return listResult<GroupInfo>(
        channel_.invoke(QStringLiteral("getJoinedGroupListPage"),
                        ValueMap{{QStringLiteral("offset"), offset}, {QStringLiteral("count"), count}}));
}

// The answer is decoded as a single GroupInfo, so the caller gets the group as the other side
// reports it and not a copy of the groupInfo passed in.
QCoro::Task<GroupInfo> GroupManager::createGroup(const GroupInfo& groupInfo, const QStringList& memberUserIDs,
                                                 const QStringList& adminUserIDs, const QString& ownerUserID)
{
    // Both ID lists are sent even when empty; only the owner is optional.
    ValueMap arguments{{QStringLiteral("groupInfo"), groupInfo.toValue()},
                       {QStringLiteral("memberUserIDs"), strings(memberUserIDs)},
                       {QStringLiteral("adminUserIDs"), strings(adminUserIDs)}};
    // A null owner leaves the key out, which the other side can tell from an owner that was named.
    putText(arguments, QStringLiteral("ownerUserID"), ownerUserID);
    // The map is moved because it is not used again; do not read arguments after this line.
    return recordResult<GroupInfo>(channel_.invoke(QStringLiteral("createGroup"), std::move(arguments)));
}

// Which group is meant is not a separate argument here: the ID has to be set inside groupInfo, as
// nothing else in the call names the group.
QCoro::Task<> GroupManager::setGroupInfo(const GroupInfo& groupInfo)
{
    return ignoreResult(
        channel_.invoke(QStringLiteral("setGroupInfo"), ValueMap{{QStringLiteral("groupInfo"), groupInfo.toValue()}}));
}

QCoro::Task<QList<GroupInfo>> GroupManager::getGroupsInfo(const QStringList& groupIDList)
{
    return listResult<GroupInfo>(
        channel_.invoke(QStringLiteral("getGroupsInfo"), ValueMap{{QStringLiteral("groupIDList"), strings(groupIDList)}}));
}

// "joinSource" is always sent, with 3 when the caller leaves it out, while "reason" and "ex" are
// left out when null.
QCoro::Task<> GroupManager::joinGroup(const QString& groupID, const QString& reason, qint64 joinSource,
                                      const QString& ex)
{
    ValueMap arguments{{QStringLiteral("groupID"), groupID}};
    putText(arguments, QStringLiteral("reason"), reason);
    arguments.set(QStringLiteral("joinSource"), joinSource);
    putText(arguments, QStringLiteral("ex"), ex);
    return ignoreResult(channel_.invoke(QStringLiteral("joinGroup"), std::move(arguments)));
}

QCoro::Task<> GroupManager::quitGroup(const QString& groupID)
{
    return ignoreResult(channel_.invoke(QStringLiteral("quitGroup"), ValueMap{{QStringLiteral("groupID"), groupID}}));
}

// userID names the new owner; the current owner is not part of the call.
QCoro::Task<> GroupManager::transferGroupOwner(const QString& groupID, const QString& userID)
{
    return ignoreResult(channel_.invoke(QStringLiteral("transferGroupOwner"),
                                        ValueMap{{QStringLiteral("groupID"), groupID}, {QStringLiteral("userID"), userID}}));
}

// Passes req on untouched under the key "req", or sends an empty argument map when there is none.
// The applicant variant below works the same way and differs only in the method name.
QCoro::Task<QList<GroupApplicationInfo>> GroupManager::getGroupApplicationListAsRecipient(std::optional<ValueMap> req)
{
    return listResult<GroupApplicationInfo>(
        channel_.invoke(QStringLiteral("getGroupApplicationListAsRecipient"), groupRequest(req)));
}

QCoro::Task<QList<GroupApplicationInfo>> GroupManager::getGroupApplicationListAsApplicant(std::optional<ValueMap> req)
{
    return listResult<GroupApplicationInfo>(
        channel_.invoke(QStringLiteral("getGroupApplicationListAsApplicant"), groupRequest(req)));
}

// The application is identified by the pair of group and applicant, not by an ID of its own, so
// both have to come from the same GroupApplicationInfo.
QCoro::Task<> GroupManager::acceptGroupApplication(const QString& groupID, const QString& userID,
                                                   const QString& handleMsg)
{
    return ignoreResult(
        channel_.invoke(QStringLiteral("acceptGroupApplication"), application(groupID, userID, handleMsg)));
}

QCoro::Task<> GroupManager::refuseGroupApplication(const QString& groupID, const QString& userID,
                                                   const QString& handleMsg)
{
    return ignoreResult(
        channel_.invoke(QStringLiteral("refuseGroupApplication"), application(groupID, userID, handleMsg)));
}

QCoro::Task<> GroupManager::dismissGroup(const QString& groupID)
{
    return ignoreResult(channel_.invoke(QStringLiteral("dismissGroup"), ValueMap{{QStringLiteral("groupID"), groupID}}));
}

// One call serves both directions: true mutes the group and false lifts the mute.
QCoro::Task<> GroupManager::changeGroupMute(const QString& groupID, bool mute)
{
    return ignoreResult(channel_.invoke(QStringLiteral("changeGroupMute"),
                                        ValueMap{{QStringLiteral("groupID"), groupID}, {QStringLiteral("mute"), mute}}));
}

// The value is a duration in seconds, not an end time; 0 is sent like any other number.
QCoro::Task<> GroupManager::changeGroupMemberMute(const QString& groupID, const QString& userID, qint64 seconds)
{
    return ignoreResult(channel_.invoke(QStringLiteral("changeGroupMemberMute"),
                                        ValueMap{{QStringLiteral("groupID"), groupID},
                                                 {QStringLiteral("userID"), userID},
                                                 {QStringLiteral("seconds"), seconds}}));
}

// The criteria are nested one level down: the argument map has the single key "searchParam", and
// the keyword list and flags sit inside it. Placing them at the top level would change the message
// the other side receives.
QCoro::Task<QList<GroupInfo>> GroupManager::searchGroups(const QStringList& keywordList, bool isSearchGroupID,
                                                         bool isSearchGroupName)
{
    const ValueMap searchParam{{QStringLiteral("keywordList"), strings(keywordList)},
                               {QStringLiteral("isSearchGroupID"), isSearchGroupID},
                               {QStringLiteral("isSearchGroupName"), isSearchGroupName}};
    return listResult<GroupInfo>(
        channel_.invoke(QStringLiteral("searchGroups"), ValueMap{{QStringLiteral("searchParam"), searchParam}}));
}

// All six values are sent on each call, so the defaults arrive as explicit zeros and an empty
// exclusion list and not as missing keys.
QCoro::Task<QList<GroupMembersInfo>> GroupManager::getGroupMemberListByJoinTimeFilter(
    const QString& groupID, qint64 offset, qint64 count, qint64 joinTimeBegin, qint64 joinTimeEnd,
    const QStringList& excludeUserIDList)
{
    return listResult<GroupMembersInfo>(channel_.invoke(QStringLiteral("getGroupMemberListByJoinTimeFilter"),
                                                        ValueMap{{QStringLiteral("groupID"), groupID},
                                                                 {QStringLiteral("offset"), offset},
                                                                 {QStringLiteral("count"), count},
                                                                 {QStringLiteral("joinTimeBegin"), joinTimeBegin},
                                                                 {QStringLiteral("joinTimeEnd"), joinTimeEnd},
                                                                 {QStringLiteral("excludeUserIDList"),
                                                                  strings(excludeUserIDList)}}));
}

// Needs only the group ID, with no filter or paging, unlike getGroupMemberList with filter 5,
// which names the same roles.
QCoro::Task<QList<GroupMembersInfo>> GroupManager::getGroupMemberOwnerAndAdmin(const QString& groupID)
{
    return listResult<GroupMembersInfo>(
        channel_.invoke(QStringLiteral("getGroupMemberOwnerAndAdmin"), ValueMap{{QStringLiteral("groupID"), groupID}}));
}

// Here groupID belongs inside "searchParam" with the other criteria, whereas the other calls for
// one group send it at the top level.
QCoro::Task<QList<GroupMembersInfo>> GroupManager::searchGroupMembers(const QString& groupID,
                                                                      const QStringList& keywordList,
                                                                      bool isSearchUserID, bool isSearchMemberNickname,
                                                                      qint64 offset, qint64 count)
{
    const ValueMap searchParam{{QStringLiteral("groupID"), groupID},
                               {QStringLiteral("keywordList"), strings(keywordList)},
                               {QStringLiteral("isSearchUserID"), isSearchUserID},
                               {QStringLiteral("isSearchMemberNickname"), isSearchMemberNickname},
                               {QStringLiteral("offset"), offset},
                               {QStringLiteral("count"), count}};
    return listResult<GroupMembersInfo>(
        channel_.invoke(QStringLiteral("searchGroupMembers"), ValueMap{{QStringLiteral("searchParam"), searchParam}}));
}

// Both the group and the member are found through the IDs held in info, so these have to be set
// along with the fields to change.
QCoro::Task<> GroupManager::setGroupMemberInfo(const GroupMembersInfo& info)
{
    return ignoreResult(
        channel_.invoke(QStringLiteral("setGroupMemberInfo"), ValueMap{{QStringLiteral("info"), info.toValue()}}));
}

// Goes through answersTrue because the answer may come as a bool or as the text "true"; false
// therefore also covers an answer of an unexpected type.
QCoro::Task<bool> GroupManager::isJoinGroup(const QString& groupID)
{
    return answersTrue(channel_.invoke(QStringLiteral("isJoinGroup"), ValueMap{{QStringLiteral("groupID"), groupID}}));
}

// Returns an optional, so callers must handle the case without a number and not take it for 0.
QCoro::Task<std::optional<qint64>> GroupManager::getGroupApplicationUnhandledCount(std::optional<ValueMap> req)
{
    return integerResult(channel_.invoke(QStringLiteral("getGroupApplicationUnhandledCount"), groupRequest(req)));
}

} // namespace openim
