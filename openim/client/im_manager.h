#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

#include "kesh/runtime/messenger.h"
#include "kesh/runtime/method_channel.h"
#include "openim/client/conversation_manager.h"
#include "openim/client/friendship_manager.h"
#include "openim/client/group_manager.h"
#include "openim/client/im_records.h"
#include "openim/client/listeners.h"
#include "openim/client/manager_channel.h"
#include "openim/client/message_manager.h"
#include "openim/client/user_manager.h"

namespace openim {

// The OpenIM client: the IM manager with its five managers, all calling over
// the IM SDK client's method channel, and the dispatch of the listener calls
// that come back on it. Failed calls throw OpenIMError; a call nobody serves
// throws kesh::rt::MissingPluginException.
class IMManager {
public:
    // Without a messenger, the application binding's default messenger is used.
    explicit IMManager(kesh::rt::BinaryMessenger* messenger = nullptr);
    ~IMManager();
    IMManager(const IMManager&) = delete;
    IMManager& operator=(const IMManager&) = delete;

    // True when the core accepted the configuration (anything else is false).
    // A config without operationID gets the current time in milliseconds.
    QCoro::Task<bool> initSDK(InitConfig config, OnConnectListener* listener);
    QCoro::Task<> unInitSDK();
    // Signs in, then gives the signed-in user's profile.
    QCoro::Task<UserInfo> login(const QString& userID, const QString& token);
    QCoro::Task<> logout();
    // 1 logged out, 2 logging in, 3 logged in.
    QCoro::Task<qint64> getLoginStatus();
    // id names the upload; sends "id", "filePath", "name" and, when not null, "contentType" and "cause".
    QCoro::Task<UploadFileResult> uploadFile(const QString& id, const QString& filePath, const QString& fileName,
                                             const QString& contentType = {}, const QString& cause = {});
    // Local only: the progress events of uploads reach this listener.
    void setUploadFileListener(OnUploadFileListener* listener) { uploadListener_ = listener; }
    OnUploadFileListener* uploadFileListener() const { return uploadListener_; }
    QCoro::Task<> updateFcmToken(const QString& fcmToken, qint64 expireTime);
    QCoro::Task<> logs(qint64 logLevel, const QString& file, qint64 line, const QString& msgs, const QString& err,
                       const QString& keyAndValue);
    // operationID is sent when not null.
    QCoro::Task<> setAppBackgroundStatus(bool isBackground, const QString& operationID = {});
    QCoro::Task<> networkStatusChanged();

    UserManager& userManager() { return userManager_; }
    FriendshipManager& friendshipManager() { return friendshipManager_; }
    GroupManager& groupManager() { return groupManager_; }
    ConversationManager& conversationManager() { return conversationManager_; }
    MessageManager& messageManager() { return messageManager_; }
    const kesh::rt::MethodChannel& channel() const { return *channel_; }

private:
    void onListenerCall(const kesh::rt::MethodCall& call);

    std::unique_ptr<kesh::rt::MethodChannel> channel_;
    ManagerChannel im_;
    UserManager userManager_;
    FriendshipManager friendshipManager_;
    GroupManager groupManager_;
    ConversationManager conversationManager_;
    MessageManager messageManager_;
    OnConnectListener* connectListener_ = nullptr;
    OnUploadFileListener* uploadListener_ = nullptr;
};

} // namespace openim
