/*
 * Declares one object that stands behind eight SDK listener interfaces and passes their events on
 * to a single service. The service is held as a plain pointer, set at construction and cleared by
 * detach(). Connection events and the others come in by two routes: the object is handed over for
 * the first at SDK initialisation, and install() adds the rest. Contact, friend application, group
 * and member events have private helpers, so that related callbacks can share one reaction.
 */
#pragma once

#include <qcoro/qcorotask.h>

#include <memory>
#include <vector>

#include "openim/client/openim.h"
#include "src/im/im_timer.h"

namespace kesh::im {

// Declaring the name is enough here, because the header stores and passes just a pointer to Im;
// the source file that calls into it needs the full type.
class Im;

// The SDK listeners of Im: each callback turns into Im's values and streams.
class ImListeners : public openim::OnConnectListener,
                    public openim::OnConversationListener,
                    public openim::OnAdvancedMsgListener,
                    public openim::OnMsgSendProgressListener,
                    public openim::OnFriendshipListener,
                    public openim::OnGroupListener,
                    public openim::OnUserListener,
                    public openim::OnCustomBusinessListener {
public:
    explicit ImListeners(Im* im) : im_(im) {}

    // Registers every listener but the connection one (given to initSDK).
    QCoro::Task<> install(openim::IMManager& sdk);
    // The service is gone: later callbacks do nothing.
    void detach() { im_ = nullptr; }

    // connection
    void onConnecting() override;
    // With override, a changed SDK signature stops the build instead of leaving a callback that is
    // not called any more.
    void onConnectSuccess() override;
    void onConnectFailed(qint64 code, const QString& message) override;
    void onKickedOffline() override;
    void onUserTokenExpired() override;
    void onUserTokenInvalid(const QString& reason) override;
    // conversation
    void onSyncServerStart(bool reinstalled) override;
    void onSyncServerFinish(bool reinstalled) override;
    void onSyncServerFailed(bool reinstalled) override;
    // Records arrive by const reference, so work that goes on after the callback returns has to
    // hold its own copy.
    void onNewConversation(const QList<openim::ConversationInfo>& list) override;
    void onConversationChanged(const QList<openim::ConversationInfo>& list) override;
    void onTotalUnreadMessageCountChanged(qint64 count) override;
    // advanced message
    void onRecvNewMessage(const openim::Message& message) override;
    void onRecvOfflineNewMessage(const openim::Message& message) override;
    void onRecvOnlineOnlyMessage(const openim::Message& message) override;
    void onNewRecvMessageRevoked(const openim::RevokedInfo& info) override;
    void onRecvC2CReadReceipt(const QList<openim::ReadReceiptInfo>& list) override;
    // send progress
    void onProgress(const QString& clientMsgID, qint64 progress) override;
    // friendship
    void onFriendApplicationAdded(const openim::FriendApplicationInfo& info) override;
    void onFriendApplicationDeleted(const openim::FriendApplicationInfo& info) override;
    void onFriendApplicationAccepted(const openim::FriendApplicationInfo& info) override;
    void onFriendApplicationRejected(const openim::FriendApplicationInfo& info) override;
    void onFriendAdded(const openim::FriendInfo& info) override;
    void onFriendDeleted(const openim::FriendInfo& info) override;
    void onFriendInfoChanged(const openim::FriendInfo& info) override;
    void onBlackAdded(const openim::BlacklistInfo& info) override;
    void onBlackDeleted(const openim::BlacklistInfo& info) override;
    // group
    void onJoinedGroupAdded(const openim::GroupInfo& info) override;
    void onJoinedGroupDeleted(const openim::GroupInfo& info) override;
    void onGroupInfoChanged(const openim::GroupInfo& info) override;
    void onGroupDismissed(const openim::GroupInfo& info) override;
    void onGroupMemberAdded(const openim::GroupMembersInfo& info) override;
    void onGroupMemberDeleted(const openim::GroupMembersInfo& info) override;
    void onGroupMemberInfoChanged(const openim::GroupMembersInfo& info) override;
    // user
    void onSelfInfoUpdated(const openim::UserInfo& info) override;
    // custom business
    void onRecvCustomBusinessMessage(const QString& data) override;

private:
    // Takes no record: the callback that uses it can report that contacts changed, but not which
    // one.
    void contactsChanged();
    void friendApplicationsChanged();
    void groupChanged(const openim::GroupInfo& info);
    void memberChanged(const openim::GroupMembersInfo& info);

    // Not owned. It is null after detach(), so a callback has to test it before use.
    Im* im_;
};

} // namespace kesh::im
