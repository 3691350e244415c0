#pragma once

#include <QList>
#include <QString>

#include "openim/client/conversation_records.h"
#include "openim/client/group_records.h"
#include "openim/client/message_records.h"
#include "openim/client/user_records.h"

// The listener interfaces of the OpenIM client API. A manager keeps a pointer
// to the listener it was given (it does not own it) and calls it on the event
// loop; every method does nothing unless overridden.
namespace openim {

class OnConnectListener {
public:
    virtual ~OnConnectListener() = default;
    virtual void onConnecting() {}
    virtual void onConnectSuccess() {}
    virtual void onConnectFailed(qint64 code, const QString& message) { Q_UNUSED(code) Q_UNUSED(message) }
    virtual void onKickedOffline() {}
    virtual void onUserTokenExpired() {}
    // reason: the core's event text.
    virtual void onUserTokenInvalid(const QString& reason) { Q_UNUSED(reason) }
};

class OnConversationListener {
public:
    virtual ~OnConversationListener() = default;
    virtual void onSyncServerStart(bool reinstalled) { Q_UNUSED(reinstalled) }
    virtual void onSyncServerFinish(bool reinstalled) { Q_UNUSED(reinstalled) }
    virtual void onSyncServerProgress(qint64 progress) { Q_UNUSED(progress) }
    virtual void onSyncServerFailed(bool reinstalled) { Q_UNUSED(reinstalled) }
    virtual void onNewConversation(const QList<ConversationInfo>& list) { Q_UNUSED(list) }
    virtual void onConversationChanged(const QList<ConversationInfo>& list) { Q_UNUSED(list) }
    virtual void onTotalUnreadMessageCountChanged(qint64 count) { Q_UNUSED(count) }
    virtual void onConversationUserInputStatusChanged(const InputStatusChangedData& data) { Q_UNUSED(data) }
};

// Events of received messages. The id travels with the registration; events
// that name another listener's id are not delivered to this one.
class OnAdvancedMsgListener {
public:
    // Without an id, a fresh one is made ("id_" + microseconds + "_" + counter).
    explicit OnAdvancedMsgListener(QString id = {});
    virtual ~OnAdvancedMsgListener() = default;
    const QString& id() const { return id_; }

    virtual void onRecvNewMessage(const Message& message) { Q_UNUSED(message) }
    virtual void onRecvC2CReadReceipt(const QList<ReadReceiptInfo>& list) { Q_UNUSED(list) }
    virtual void onNewRecvMessageRevoked(const RevokedInfo& info) { Q_UNUSED(info) }
    virtual void onRecvOfflineNewMessage(const Message& message) { Q_UNUSED(message) }
    virtual void onMsgDeleted(const Message& message) { Q_UNUSED(message) }
    virtual void onRecvOnlineOnlyMessage(const Message& message) { Q_UNUSED(message) }

private:
    QString id_;
};

class OnMsgSendProgressListener {
public:
    virtual ~OnMsgSendProgressListener() = default;
    // progress in percent; clientMsgID is empty when the send's message had none.
    virtual void onProgress(const QString& clientMsgID, qint64 progress) = 0;
};

class OnFriendshipListener {
public:
    virtual ~OnFriendshipListener() = default;
    virtual void onFriendApplicationAdded(const FriendApplicationInfo& info) { Q_UNUSED(info) }
    virtual void onFriendApplicationDeleted(const FriendApplicationInfo& info) { Q_UNUSED(info) }
    virtual void onFriendApplicationAccepted(const FriendApplicationInfo& info) { Q_UNUSED(info) }
    virtual void onFriendApplicationRejected(const FriendApplicationInfo& info) { Q_UNUSED(info) }
    virtual void onFriendAdded(const FriendInfo& info) { Q_UNUSED(info) }
    virtual void onFriendDeleted(const FriendInfo& info) { Q_UNUSED(info) }
    virtual void onFriendInfoChanged(const FriendInfo& info) { Q_UNUSED(info) }
    virtual void onBlackAdded(const BlacklistInfo& info) { Q_UNUSED(info) }
    virtual void onBlackDeleted(const BlacklistInfo& info) { Q_UNUSED(info) }
};

class OnGroupListener {
public:
    virtual ~OnGroupListener() = default;
    virtual void onJoinedGroupAdded(const GroupInfo& info) { Q_UNUSED(info) }
    virtual void onJoinedGroupDeleted(const GroupInfo& info) { Q_UNUSED(info) }
    virtual void onGroupMemberAdded(const GroupMembersInfo& info) { Q_UNUSED(info) }
    virtual void onGroupMemberDeleted(const GroupMembersInfo& info) { Q_UNUSED(info) }
    virtual void onGroupApplicationAdded(const GroupApplicationInfo& info) { Q_UNUSED(info) }
    virtual void onGroupApplicationDeleted(const GroupApplicationInfo& info) { Q_UNUSED(info) }
    virtual void onGroupInfoChanged(const GroupInfo& info) { Q_UNUSED(info) }
    virtual void onGroupDismissed(const GroupInfo& info) { Q_UNUSED(info) }
    virtual void onGroupMemberInfoChanged(const GroupMembersInfo& info) { Q_UNUSED(info) }
    virtual void onGroupApplicationAccepted(const GroupApplicationInfo& info) { Q_UNUSED(info) }
    virtual void onGroupApplicationRejected(const GroupApplicationInfo& info) { Q_UNUSED(info) }
};

class OnUserListener {
public:
    virtual ~OnUserListener() = default;
    virtual void onSelfInfoUpdated(const UserInfo& info) { Q_UNUSED(info) }
    virtual void onUserStatusChanged(const UserStatusInfo& info) { Q_UNUSED(info) }
};

class OnCustomBusinessListener {
public:
    virtual ~OnCustomBusinessListener() = default;
    // data: the business notice as the core sent it (usually JSON text).
    virtual void onRecvCustomBusinessMessage(const QString& data) = 0;
};

// Progress of the IM manager's file uploads ("uploadProgress"): id names the
// upload; storageSize of fileSize bytes are stored so far.
class OnUploadFileListener {
public:
    virtual ~OnUploadFileListener() = default;
    virtual void uploadProgress(const QString& id, qint64 fileSize, qint64 streamSize, qint64 storageSize)
    {
        Q_UNUSED(id) Q_UNUSED(fileSize) Q_UNUSED(streamSize) Q_UNUSED(storageSize)
    }
};

} // namespace openim
