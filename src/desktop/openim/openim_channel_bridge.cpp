/*
 * Turns method calls of the IM channel into calls of the core library, and the core's callbacks
 * into handler calls and events. handle joins manager and method into a key, tries the special
 * cases and leaves the rest to the generated dispatch. Listener callbacks are kept in registry_ by
 * kind, so asking for the same listener again registers nothing new. initialised_ makes a repeated
 * initSDK a no-op until unInitSDK clears it.
 */
#include "src/desktop/openim/openim_channel_bridge.h"

#include "src/desktop/openim/openim_dispatch.h"

#include <stdexcept>

using kesh::rt::MethodCall;
using kesh::rt::Value;
using kesh::rt::ValueMap;

namespace kesh::desktop {

OpenIMChannelBridge::OpenIMChannelBridge(std::unique_ptr<OpenIMNative> native, Deliver deliver)
    : native_(std::move(native)), deliver_(std::move(deliver))
{
}

OpenIMChannelBridge::~OpenIMChannelBridge() = default;

// Not a coroutine itself: the checks and the special cases run during the call, and bad input
// throws from here instead of failing the returned task. The messenger's answer catches both and
// encodes an error reply.
QCoro::Task<Value> OpenIMChannelBridge::handle(MethodCall call)
{
    // Null arguments pass and are read as an empty map; a list or a number, for example, is
    // refused.
    if (!call.arguments.isNull() && !call.arguments.isMap())
        throw std::invalid_argument(QStringLiteral("the arguments of %1 are not a map: %2")
                                        .arg(call.method, call.arguments.debugText())
                                        .toStdString());
    // Read in place: every use of the arguments ends before the core is called.
    static const ValueMap kNoArguments;
    // Refers into the call parameter, which ends when this function returns, so nothing that runs
    // later may hold on to it.
    const ValueMap& arguments = call.arguments.isMap() ? call.arguments.toMap() : kNoArguments;
    const Value& managerName = arguments.value(QStringLiteral("ManagerName"));
    const QString manager = managerName.isNull() ? QString() : conv::textForm(managerName);
    const QString& method = call.method;
    // Manager "imManager" with method "initSDK" gives "imManager.initSDK". Without a ManagerName
    // the key starts with the dot and matches none of the special cases.
    const QString key = manager + u'.' + method;

    // Special cases, in this order.
    if (key == u"imManager.initSDK")
        return ready(initSDK(arguments));
    if (key == u"imManager.unInitSDK") {
        {
            // The inner scope releases the string as soon as the C function has returned.
            ArenaStrings arena;
            native_->bindings().un_init_sdk(arena.str(QByteArrayView("uninit")));
        }
        // Lets the next initSDK reach the core again; the callbacks in registry_ are kept and the
        // connection callback is reused.
        initialised_ = false;
        return ready({});
    }
    if (key == u"imManager.uploadFile")
        return uploadFile(arguments);
    if (key == u"userManager.setUserListener") {
        listen(QStringLiteral("user"), &OpenIMChannelBridge::onUser,
               [](OpenIMBindings& b, OpenIMListenerCallback cb) { b.set_user_listener(cb); });
        return ready({});
    }
    if (key == u"friendshipManager.setFriendListener") {
        listen(QStringLiteral("friend"), &OpenIMChannelBridge::onFriend,
               [](OpenIMBindings& b, OpenIMListenerCallback cb) { b.set_friend_listener(cb); });
        return ready({});
    }
    if (key == u"groupManager.setGroupListener") {
        listen(QStringLiteral("group"), &OpenIMChannelBridge::onGroup,
               [](OpenIMBindings& b, OpenIMListenerCallback cb) { b.set_group_listener(cb); });
        return ready({});
    }
    if (key == u"conversationManager.setConversationListener") {
        listen(QStringLiteral("conversation"), &OpenIMChannelBridge::onConversation,
               [](OpenIMBindings& b, OpenIMListenerCallback cb) { b.set_conversation_listener(cb); });
        return ready({});
    }
    if (key == u"messageManager.setAdvancedMsgListener") {
        const Value& id = arguments.value(QStringLiteral("id"));
        // Replaced on each call, although listen registers the callback only the first time, so a
        // later call still changes the identifier.
        advancedMsgListenerId_ = id.isNull() ? QString() : conv::textForm(id);
        listen(QStringLiteral("advancedMsg"), &OpenIMChannelBridge::onAdvancedMsg,
               [](OpenIMBindings& b, OpenIMListenerCallback cb) { b.set_advanced_msg_listener(cb); });
        return ready({});
    }
    if (key == u"messageManager.setCustomBusinessListener") {
        listen(QStringLiteral("customBusiness"), &OpenIMChannelBridge::onCustomBusiness,
               [](OpenIMBindings& b, OpenIMListenerCallback cb) { b.set_custom_business_listener(cb); });
        return ready({});
    }
    // Answered without calling the core.
    if (key == u"messageManager.setAppBadge")
        return ready({});

    OpenIMNative::ProgressHandler progress;
    // Chosen by method name alone, whatever the manager; for other methods the handler stays
    // empty.
    if (method == u"sendMessage" || method == u"sendMessageNotOss")
        progress = sendProgress(arguments);

    if (auto result = dispatchGenerated(*native_, key, arguments, std::move(progress)))
        return std::move(*result);
    // The messenger's answer turns this exception into an empty reply rather than an error
    // envelope.
    throw kesh::rt::MissingPluginException(QStringLiteral("OpenIM desktop: %1 is not supported").arg(key));
}

// Returns true at once when already initialised, without passing the new arguments to the core.
bool OpenIMChannelBridge::initSDK(const ValueMap& arguments)
{
    if (initialised_)
        return true;
    // Doesn't go through listen, because the core takes this callback as a parameter of init_sdk
    // and not through a setter. After a failed start it is found here and used again.
    OpenIMListenerCallback connection = registry_.value(QStringLiteral("conn"));
    if (!connection) {
        connection = native_->listener([this](qint64 code, const QString& text) { onConn(code, text); });
        registry_.insert(QStringLiteral("conn"), connection);
    }
    const Value& operationID = arguments.value(QStringLiteral("operationID"));
    const QString op = operationID.isNull() ? QStringLiteral("init") : conv::textForm(operationID);
    int result = 0;
    {
        ArenaStrings arena;
        const char* opText = arena.str(op);
        const char* config = conv::whole(arguments, arena);
        result = native_->bindings().init_sdk(connection, opText, config);
    }
    // Any nonzero result counts as success. On zero the flag stays false, so a later call tries
    // again.
    initialised_ = result != 0;
    return initialised_;
}

QCoro::Task<Value> OpenIMChannelBridge::uploadFile(const ValueMap& arguments)
{
    // Created at the first upload and shared by those that follow; unlike the registered listeners
    // it is passed along with each upload_file call.
    if (!uploadListener_)
        uploadListener_ = native_->listener([this](qint64 code, const QString& text) { onUpload(code, text); });
    const OpenIMListenerCallback listener = uploadListener_;
    OpenIMNative& native = *native_;
    // The lambda borrows the argument map and the local reference, so it has to run before this
    // function returns.
    return native.callForValue([&](OpenIMBaseCallback cb, const char* op, ArenaStrings& arena) {
        native.bindings().upload_file(cb, op, conv::whole(arguments, arena), listener);
    });
}

// Creates the callback for one kind of listener and hands it to the core through registerWith. A
// kind already in registry_ returns early, so its first callback stays in use.
void OpenIMChannelBridge::listen(const QString& kind, Handler handler,
                                 void (*registerWith)(OpenIMBindings&, OpenIMListenerCallback))
{
    if (registry_.contains(kind))
        return;
    // The handler is a member function pointer, called on this bridge with the code and text of
    // each callback.
    const OpenIMListenerCallback callback =
        native_->listener([this, handler](qint64 code, const QString& text) { (this->*handler)(code, text); });
    registry_.insert(kind, callback);
    registerWith(native_->bindings(), callback);
}

OpenIMNative::ProgressHandler OpenIMChannelBridge::sendProgress(const ValueMap& arguments)
{
    const Value& message = arguments.value(QStringLiteral("message"));
    // Copied out of the arguments because progress can arrive after handle has returned and its
    // map is gone. A message that is not a map gives a null identifier.
    Value clientMsgID = message.isMap() ? message.toMap().value(QStringLiteral("clientMsgID")) : Value();
    // With clientMsgID "m1" and progress 40 the event carries both values, which lets the client
    // match the progress to its message.
    return [this, clientMsgID = std::move(clientMsgID)](qint64 progress) {
        event(QStringLiteral("msgSendProgressListener"), QStringLiteral("onProgress"),
              ValueMap{{QStringLiteral("clientMsgID"), clientMsgID}, {QStringLiteral("progress"), progress}});
    };
}

} // namespace kesh::desktop
