/*
 * Owns the method channel to the native side, runs the SDK life cycle over it and hands incoming
 * events to the application's listeners. The constructor gives one channel to im_ and the five
 * managers, then installs a handler on it. Outgoing calls pass through im_, and small coroutines
 * turn their answers into plain results. Incoming calls reach onListenerCall, where the method
 * name picks a listener and the "type" argument picks its method; the payload is decoded just
 * before the listener runs. Call initSDK with the connect listener first, then login, which also
 * fetches the user's own record.
 */
#include "openim/client/im_manager.h"

#include "openim/client/openim_channel.h"

#include <QDateTime>
#include <QLoggingCategory>

namespace openim {

namespace {

// Failed listener events are logged here, so the category "openim.client" is the one to enable
// when events seem to vanish.
Q_LOGGING_CATEGORY(lcOpenIM, "openim.client")

QCoro::Task<kesh::rt::Value> nothing() { co_return kesh::rt::Value(); }

// Stricter than the helper in the group manager: only a real bool true counts, and the text "true"
// gives false. An exception from the call passes through to the caller.
QCoro::Task<bool> isTrue(QCoro::Task<Value> call)
{
    Value value = co_await call;
    co_return value.isBool() && value.toBool();
}

// Copes with a status sent as text as well as a number. For a string the parsed number is handed
// to integerOf as its second argument: "3" gives 3, and text that is no number gives 0, because
// toLongLong returns 0 on failure.
QCoro::Task<qint64> status(QCoro::Task<Value> call)
{
    Value value = co_await call;
    co_return integerOf(value, value.isString() ? value.toString().toLongLong() : 0);
}

// Chains two calls in strict order. If login throws, the coroutine ends at the first co_await and
// the user record is not requested. users is a bare pointer into the IMManager and is used after a
// suspension, so the manager must outlive this task.
QCoro::Task<UserInfo> loginThenSelf(QCoro::Task<Value> login, UserManager* users)
{
    // The answer to the login call itself is dropped; only its completion or failure matters.
    co_await login;
    QCoro::Task<UserInfo> self = users->getSelfUserInfo();
    UserInfo info = co_await self;
    co_return info;
}

// Lets callers look up keys without checking the type first: anything that is not a map reads as
// an empty one. The result may refer to the map inside value, so it must not be used after value
// is gone. The shared empty map is static, which makes returning a reference to it valid.
const ValueMap& mapOf(const Value& value)
{
    static const ValueMap empty;
    return value.isMap() ? value.toMap() : empty;
}

} // namespace

// Members are initialised in the order of their declaration, not in the order of this list, so
// channel_ has to be declared ahead of im_ and the managers, which all take its raw pointer.
IMManager::IMManager(kesh::rt::BinaryMessenger* messenger)
    : channel_(std::make_unique<kesh::rt::MethodChannel>(QLatin1String(kChannelName), messenger)),
      im_(channel_.get(), QStringLiteral("imManager")),
      userManager_(channel_.get()),
      friendshipManager_(channel_.get()),
      groupManager_(channel_.get()),
      conversationManager_(channel_.get()),
      messageManager_(channel_.get())
{
    // The lambda captures this, so the object must stay at its address while the handler is
    // installed. The listener runs to its end inside the handler, before the empty answer is
    // returned, so a slow listener delays that answer. Unknown events get the same empty answer as
    // handled ones.
    channel_->setMethodCallHandler([this](kesh::rt::MethodCall call) {
        onListenerCall(call);
        return nothing();
    });
}

// Removes the handler while all members still exist, so no later call can reach onListenerCall
// through a dangling this.
IMManager::~IMManager() { channel_->setMethodCallHandler({}); }

// config is taken by value, so filling in the operation ID does not change the caller's object.
// The listener is not owned; null is allowed and silences connection events.
QCoro::Task<bool> IMManager::initSDK(InitConfig config, OnConnectListener* listener)
{
    // Set before the call, so connection events raised during initialisation already find their
    // listener.
    connectListener_ = listener;
    // Only an operation ID that is not set is filled in, with the current time in milliseconds as
    // decimal text, such as "1700000000000". An ID given by the caller is kept.
    if (!config.operationID)
        config.operationID = QString::number(QDateTime::currentMSecsSinceEpoch());
    return isTrue(im_.invoke(QStringLiteral("initSDK"), config.toValue()));
}

// Sends the call and nothing more: connectListener_ and the managers' listeners stay set.
QCoro::Task<> IMManager::unInitSDK() { return ignoreResult(im_.invoke(QStringLiteral("unInitSDK"))); }

// The result is the user's own record and not the answer to the login call. The login call is made
// first, and its task is then handed to loginThenSelf, which requests the record only after login
// has succeeded.
QCoro::Task<UserInfo> IMManager::login(const QString& userID, const QString& token)
{
    return loginThenSelf(
        im_.invoke(QStringLiteral("login"), ValueMap{{QStringLiteral("userID"), userID}, {QStringLiteral("token"), token}}),
        &userManager_);
}

QCoro::Task<> IMManager::logout() { return ignoreResult(im_.invoke(QStringLiteral("logout"))); }

QCoro::Task<qint64> IMManager::getLoginStatus() { return status(im_.invoke(QStringLiteral("getLoginStatus"))); }

// Completes with the final result; progress comes separately, as "uploadFileListener" events that
// carry an ID of their own.
QCoro::Task<UploadFileResult> IMManager::uploadFile(const QString& id, const QString& filePath,
                                                    const QString& fileName, const QString& contentType,
                                                    const QString& cause)
{
    // Note the key: fileName is sent as "name", not under its parameter name.
    ValueMap arguments{{QStringLiteral("id"), id},
                       {QStringLiteral("filePath"), filePath},
                       {QStringLiteral("name"), fileName}};
    // The content type and the cause are optional and left out when null, while the three fields
    // above are always sent.
    putText(arguments, QStringLiteral("contentType"), contentType);
    putText(arguments, QStringLiteral("cause"), cause);
    return recordResult<UploadFileResult>(im_.invoke(QStringLiteral("uploadFile"), std::move(arguments)));
}

QCoro::Task<> IMManager::updateFcmToken(const QString& fcmToken, qint64 expireTime)
{
    return ignoreResult(im_.invoke(QStringLiteral("updateFcmToken"), ValueMap{{QStringLiteral("fcmToken"), fcmToken},
                                                                             {QStringLiteral("expireTime"), expireTime}}));
}

// All six fields are sent each time, also when err or keyAndValue is empty.
QCoro::Task<> IMManager::logs(qint64 logLevel, const QString& file, qint64 line, const QString& msgs,
                              const QString& err, const QString& keyAndValue)
{
    return ignoreResult(im_.invoke(QStringLiteral("logs"), ValueMap{{QStringLiteral("logLevel"), logLevel},
                                                                   {QStringLiteral("file"), file},
                                                                   {QStringLiteral("line"), line},
                                                                   {QStringLiteral("msgs"), msgs},
                                                                   {QStringLiteral("err"), err},
                                                                   {QStringLiteral("keyAndValue"), keyAndValue}}));
}

// No operation ID is made up here, unlike in initSDK; a null one is simply left out.
QCoro::Task<> IMManager::setAppBackgroundStatus(bool isBackground, const QString& operationID)
{
    ValueMap arguments{{QStringLiteral("isBackground"), isBackground}};
    putText(arguments, QStringLiteral("operationID"), operationID);
    return ignoreResult(im_.invoke(QStringLiteral("setAppBackgroundStatus"), std::move(arguments)));
}

QCoro::Task<> IMManager::networkStatusChanged()
{
    return ignoreResult(im_.invoke(QStringLiteral("networkStatusChanged")));
}

// The listener calls of the channel: method = listener name, arguments =
// {"type": listener method, "data", "errCode", "errMsg"}.
void IMManager::onListenerCall(const kesh::rt::MethodCall& call)
{
    // The references below point into call, which the handler lambda holds by value until this
    // method returns. They must not be kept or captured for later use.
    const ValueMap& arguments = mapOf(call.arguments);
    const QString type = textOf(arguments.value(QStringLiteral("type")));
    const Value& data = arguments.value(QStringLiteral("data"));
    const QString& method = call.method;
    // The try covers both the decoding of the payload and the listener's own code. Only exceptions
    // derived from std::exception are caught; others leave through the handler. A method or type
    // that no branch knows is ignored without a log entry.
    try {
        // Listeners are fetched for each event and checked for null before any record is decoded.
        // This one is held by IMManager itself; most others come from the manager in charge.
        if (method == u"connectListener") {
            OnConnectListener* l = connectListener_;
            if (!l)
                return;
            // A failed connection reads its code and message from the top level of the arguments,
            // beside "data" and not inside it.
            if (type == u"onConnecting")
                l->onConnecting();
            else if (type == u"onConnectSuccess")
                l->onConnectSuccess();
            else if (type == u"onConnectFailed")
                l->onConnectFailed(integerOf(arguments.value(QStringLiteral("errCode"))),
                                   textOf(arguments.value(QStringLiteral("errMsg"))));
            else if (type == u"onKickedOffline")
                l->onKickedOffline();
            else if (type == u"onUserTokenExpired")
                l->onUserTokenExpired();
            else if (type == u"onUserTokenInvalid")
                l->onUserTokenInvalid(textOf(data));
        } else if (method == u"conversationListener") {
            OnConversationListener* l = conversationManager_.listener();
            if (!l)
                return;
            // Worked out once for the three sync events that pass a flag; a payload that is not a
            // bool gives false. The other types ignore it and decode data in their own way.
            const bool flag = data.isBool() && data.toBool();
            if (type == u"onSyncServerStart")
                l->onSyncServerStart(flag);
            else if (type == u"onSyncServerFinish")
                l->onSyncServerFinish(flag);
            else if (type == u"onSyncServerProgress")
                l->onSyncServerProgress(integerOf(data));
            else if (type == u"onSyncServerFailed")
                l->onSyncServerFailed(flag);
            else if (type == u"onNewConversation")
                l->onNewConversation(listFrom<ConversationInfo>(data));
            else if (type == u"onConversationChanged")
                l->onConversationChanged(listFrom<ConversationInfo>(data));
            else if (type == u"onTotalUnreadMessageCountChanged")
                l->onTotalUnreadMessageCountChanged(integerOf(data));
            else if (type == u"onConversationUserInputStatusChanged")
                l->onConversationUserInputStatusChanged(recordFrom<InputStatusChangedData>(data));
        } else if (method == u"advancedMsgListener") {
            // Message events wrap their payload: data is a map holding an "id" next to the actual
            // content, so it is unpacked once for all types below.
            OnAdvancedMsgListener* l = messageManager_.advancedMsgListener();
            const ValueMap& d = mapOf(data);
            const QString id = textOf(d.value(QStringLiteral("id")));
            // Filters by listener ID. With a listener whose ID is "a", an event for "b" is
            // dropped, while one for "a" or one without an ID is delivered. The null test comes
            // first, as l->id() would otherwise be called on a null pointer.
            if (!l || (!id.isEmpty() && id != l->id()))
                return;
            // Used by the five types that carry a full message; read receipts and revocations look
            // up their own keys instead.
            const Value& message = d.value(QStringLiteral("message"));
            if (type == u"onRecvNewMessage")
                l->onRecvNewMessage(recordFrom<Message>(message));
            else if (type == u"onRecvOfflineNewMessage")
                l->onRecvOfflineNewMessage(recordFrom<Message>(message));
            else if (type == u"onRecvOnlineOnlyMessage")
                l->onRecvOnlineOnlyMessage(recordFrom<Message>(message));
            else if (type == u"onMsgDeleted")
                l->onMsgDeleted(recordFrom<Message>(message));
            else if (type == u"onRecvC2CReadReceipt")
                l->onRecvC2CReadReceipt(listFrom<ReadReceiptInfo>(d.value(QStringLiteral("msgReceiptList"))));
            else if (type == u"onNewRecvMessageRevoked")
                l->onNewRecvMessageRevoked(recordFrom<RevokedInfo>(d.value(QStringLiteral("messageRevoked"))));
        } else if (method == u"msgSendProgressListener") {
            OnMsgSendProgressListener* l = messageManager_.msgSendProgressListener();
            // This listener has a single event, so the null test and the type test share one
            // condition.
            if (l && type == u"onProgress") {
                const ValueMap& d = mapOf(data);
                l->onProgress(textOf(d.value(QStringLiteral("clientMsgID"))),
                              integerOf(d.value(QStringLiteral("progress")), 100));
            }
        } else if (method == u"uploadFileListener") {
            // One listener serves all uploads; the ID passed as first argument tells them apart.
            OnUploadFileListener* l = uploadListener_;
            if (l && type == u"uploadProgress") {
                const ValueMap& d = mapOf(data);
                l->uploadProgress(textOf(d.value(QStringLiteral("id"))), integerOf(d.value(QStringLiteral("fileSize"))),
                                  integerOf(d.value(QStringLiteral("streamSize"))),
                                  integerOf(d.value(QStringLiteral("storageSize"))));
            }
        } else if (method == u"customBusinessListener") {
            // Here data is the message text itself and not a map with fields.
            OnCustomBusinessListener* l = messageManager_.customBusinessListener();
            if (l && type == u"onRecvCustomBusinessMessage")
                l->onRecvCustomBusinessMessage(textOf(data));
        } else if (method == u"friendListener") {
            // The channel names these events "friendListener", although the class and its setter
            // speak of friendship.
            OnFriendshipListener* l = friendshipManager_.listener();
            if (!l)
                return;
            // The payload type follows the event: the four application events carry a
            // FriendApplicationInfo, the friend events a FriendInfo and the block list events a
            // BlacklistInfo. Decoding the wrong record type would still compile, so check both
            // sides when adding a branch.
            if (type == u"onFriendApplicationAdded")
                l->onFriendApplicationAdded(recordFrom<FriendApplicationInfo>(data));
            else if (type == u"onFriendApplicationDeleted")
                l->onFriendApplicationDeleted(recordFrom<FriendApplicationInfo>(data));
            else if (type == u"onFriendApplicationAccepted")
                l->onFriendApplicationAccepted(recordFrom<FriendApplicationInfo>(data));
            else if (type == u"onFriendApplicationRejected")
                l->onFriendApplicationRejected(recordFrom<FriendApplicationInfo>(data));
            else if (type == u"onFriendAdded")
                l->onFriendAdded(recordFrom<FriendInfo>(data));
            else if (type == u"onFriendDeleted")
                l->onFriendDeleted(recordFrom<FriendInfo>(data));
            else if (type == u"onFriendInfoChanged")
                l->onFriendInfoChanged(recordFrom<FriendInfo>(data));
            else if (type == u"onBlackAdded")
                l->onBlackAdded(recordFrom<BlacklistInfo>(data));
            else if (type == u"onBlackDeleted")
                l->onBlackDeleted(recordFrom<BlacklistInfo>(data));
        } else if (method == u"groupListener") {
            // The listener comes from GroupManager, where setGroupListener stored it.
            OnGroupListener* l = groupManager_.listener();
            if (!l)
                return;
            // Events about a whole group carry a GroupInfo, member events a GroupMembersInfo and
            // application events a GroupApplicationInfo.
            if (type == u"onJoinedGroupAdded")
                l->onJoinedGroupAdded(recordFrom<GroupInfo>(data));
            else if (type == u"onJoinedGroupDeleted")
                l->onJoinedGroupDeleted(recordFrom<GroupInfo>(data));
            else if (type == u"onGroupMemberAdded")
                l->onGroupMemberAdded(recordFrom<GroupMembersInfo>(data));
            else if (type == u"onGroupMemberDeleted")
                l->onGroupMemberDeleted(recordFrom<GroupMembersInfo>(data));
            else if (type == u"onGroupApplicationAdded")
                l->onGroupApplicationAdded(recordFrom<GroupApplicationInfo>(data));
            else if (type == u"onGroupApplicationDeleted")
                l->onGroupApplicationDeleted(recordFrom<GroupApplicationInfo>(data));
            else if (type == u"onGroupInfoChanged")
                l->onGroupInfoChanged(recordFrom<GroupInfo>(data));
            else if (type == u"onGroupDismissed")
                l->onGroupDismissed(recordFrom<GroupInfo>(data));
            else if (type == u"onGroupMemberInfoChanged")
                l->onGroupMemberInfoChanged(recordFrom<GroupMembersInfo>(data));
            else if (type == u"onGroupApplicationAccepted")
                l->onGroupApplicationAccepted(recordFrom<GroupApplicationInfo>(data));
            else if (type == u"onGroupApplicationRejected")
                l->onGroupApplicationRejected(recordFrom<GroupApplicationInfo>(data));
        } else if (method == u"userListener") {
            OnUserListener* l = userManager_.listener();
            if (!l)
                return;
            // Two different records arrive here: the user's own full record, or the status record
            // for a status change.
            if (type == u"onSelfInfoUpdated")
                l->onSelfInfoUpdated(recordFrom<UserInfo>(data));
            else if (type == u"onUserStatusChanged")
                l->onUserStatusChanged(recordFrom<UserStatusInfo>(data));
        }
    } catch (const std::exception& e) {
        // A failing listener loses that one event.
        qCWarning(lcOpenIM, "%s.%s failed: %s", qPrintable(method), qPrintable(type), e.what());
    }
}

} // namespace openim
