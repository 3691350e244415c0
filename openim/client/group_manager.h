/*
 * Offers the group operations of the client as asynchronous calls and keeps the one listener for
 * group events. Requests leave through channel_, which is bound to the name "groupManager", and
 * answers come back as QCoro tasks holding records from group_records.h. Events do not pass
 * through this class: IMManager receives them, asks listener() for the target and calls it
 * directly. Set the listener before starting work whose events matter, since events without a
 * listener are dropped and not queued.
 */
#pragma once

#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

#include "openim/client/group_records.h"
#include "openim/client/listeners.h"
#include "openim/client/manager_channel.h"

namespace openim {

// Groups, their members and applications to join them.
class GroupManager {
public:
    // The channel is shared with the other managers and owned by IMManager; the name is what tells
    // this manager's calls from theirs.
    explicit GroupManager(const kesh::rt::MethodChannel* channel) : channel_(channel, QStringLiteral("groupManager")) {}

    // Replaces any earlier listener, as only one is kept; null switches delivery off.
    QCoro::Task<> setGroupListener(OnGroupListener* listener);
    // Read anew for each "groupListener" event, so a change takes effect with the next event.
    OnGroupListener* listener() const { return listener_; }

    // The task fails or succeeds as a whole, but the outcome for each user is in the returned
    // list.
    QCoro::Task<QList<GroupInviteResult>> inviteUserToGroup(const QString& groupID, const QStringList& userIDList,
                                                            const QString& reason = {});
    QCoro::Task<QList<GroupInviteResult>> kickGroupMember(const QString& groupID, const QStringList& userIDList,
                                                          const QString& reason = {});
    QCoro::Task<QList<GroupMembersInfo>> getGroupMembersInfo(const QString& groupID, const QStringList& userIDList);
    // filter: 0 all, 1 owner, 2 administrators, 3 members, 4 administrators and members, 5 owner and administrators.
    QCoro::Task<QList<GroupMembersInfo>> getGroupMemberList(const QString& groupID, qint64 filter = 0, qint64 offset = 0,
                                                            qint64 count = 0);
    QCoro::Task<QList<GroupInfo>> getJoinedGroupList();
    // Without arguments this asks for at most 40 groups from offset 0; use getJoinedGroupList to
    // ask without paging.
    QCoro::Task<QList<GroupInfo>> getJoinedGroupListPage(qint64 offset = 0, qint64 count = 40);
    // Sends "groupInfo", "memberUserIDs", "adminUserIDs" and "ownerUserID" (when not null).
    QCoro::Task<GroupInfo> createGroup(const GroupInfo& groupInfo, const QStringList& memberUserIDs = {},
                                       const QStringList& adminUserIDs = {}, const QString& ownerUserID = {});
    // groupInfo has to carry the group's ID, as there is no separate parameter for it.
    QCoro::Task<> setGroupInfo(const GroupInfo& groupInfo);
    QCoro::Task<QList<GroupInfo>> getGroupsInfo(const QStringList& groupIDList);
    // joinSource: 2 invited, 3 searched, 4 QR code.
    QCoro::Task<> joinGroup(const QString& groupID, const QString& reason = {}, qint64 joinSource = 3,
                            const QString& ex = {});
    QCoro::Task<> quitGroup(const QString& groupID);
    QCoro::Task<> transferGroupOwner(const QString& groupID, const QString& userID);
    // The request object is sent only when given; an empty map counts as given.
    QCoro::Task<QList<GroupApplicationInfo>> getGroupApplicationListAsRecipient(std::optional<ValueMap> req = {});
    QCoro::Task<QList<GroupApplicationInfo>> getGroupApplicationListAsApplicant(std::optional<ValueMap> req = {});
    QCoro::Task<> acceptGroupApplication(const QString& groupID, const QString& userID, const QString& handleMsg = {});
    QCoro::Task<> refuseGroupApplication(const QString& groupID, const QString& userID, const QString& handleMsg = {});
    QCoro::Task<> dismissGroup(const QString& groupID);
    QCoro::Task<> changeGroupMute(const QString& groupID, bool mute);
    // seconds 0 lifts the mute.
    QCoro::Task<> changeGroupMemberMute(const QString& groupID, const QString& userID, qint64 seconds = 0);
    QCoro::Task<QList<GroupInfo>> searchGroups(const QStringList& keywordList, bool isSearchGroupID = false,
                                               bool isSearchGroupName = false);
    // The defaults are passed on as zeros, so a zero time or count reaches the other side as a
    // value and not as a missing field.
    QCoro::Task<QList<GroupMembersInfo>> getGroupMemberListByJoinTimeFilter(const QString& groupID, qint64 offset = 0,
                                                                            qint64 count = 0, qint64 joinTimeBegin = 0,
                                                                            qint64 joinTimeEnd = 0,
                                                                            const QStringList& excludeUserIDList = {});
    QCoro::Task<QList<GroupMembersInfo>> getGroupMemberOwnerAndAdmin(const QString& groupID);
    // The default count is 40 here, but 0 in getGroupMemberList.
    QCoro::Task<QList<GroupMembersInfo>> searchGroupMembers(const QString& groupID, const QStringList& keywordList,
                                                            bool isSearchUserID = false,
                                                            bool isSearchMemberNickname = false, qint64 offset = 0,
                                                            qint64 count = 40);
    // Sends the fields the record holds as "info".
    QCoro::Task<> setGroupMemberInfo(const GroupMembersInfo& info);
    // Gives true only for the bool true or the exact text "true".
    QCoro::Task<bool> isJoinGroup(const QString& groupID);
    QCoro::Task<std::optional<qint64>> getGroupApplicationUnhandledCount(std::optional<ValueMap> req = {});

private:
    ManagerChannel channel_;
    // Not owned: the caller keeps the listener alive until it is replaced or set to null.
    OnGroupListener* listener_ = nullptr;
};

} // namespace openim
