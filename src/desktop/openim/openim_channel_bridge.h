#pragma once

#include <QHash>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

#include "kesh/runtime/codec.h"
#include "src/desktop/openim/openim_native.h"

namespace kesh::desktop {

// Serves the IM SDK client's method channel in-process (3.103):
// routes each call to the core through its special cases and the dispatch
// table, and turns the core's listener events and send progress into incoming
// method calls of the client.
class OpenIMChannelBridge {
public:
    // Calls the client back: (method name, argument map) -> completion.
    using Deliver = std::function<QCoro::Task<>(QString method, kesh::rt::ValueMap arguments)>;

    OpenIMChannelBridge(std::unique_ptr<OpenIMNative> native, Deliver deliver);
    ~OpenIMChannelBridge();

    // The result of one call of the channel. Fails with OpenIMError for a core
    // error, MissingPluginException for a method that is not served, and any
    // other exception for bad arguments and state errors. Runs synchronously up
    // to the point where the call reaches the core.
    QCoro::Task<kesh::rt::Value> handle(kesh::rt::MethodCall call);

    OpenIMNative& native() { return *native_; }
    bool initialised() const { return initialised_; }
    const QString& advancedMsgListenerId() const { return advancedMsgListenerId_; }
    // The event callback registered for a listener kind ("conn", "user", ...), or null.
    OpenIMListenerCallback registered(const QString& kind) const { return registry_.value(kind); }
    OpenIMListenerCallback uploadListener() const { return uploadListener_; }

private:
    using Handler = void (OpenIMChannelBridge::*)(qint64 code, const QString& text);

    bool initSDK(const kesh::rt::ValueMap& arguments);
    QCoro::Task<kesh::rt::Value> uploadFile(const kesh::rt::ValueMap& arguments);
    void listen(const QString& kind, Handler handler, void (*registerWith)(OpenIMBindings&, OpenIMListenerCallback));
    OpenIMNative::ProgressHandler sendProgress(const kesh::rt::ValueMap& arguments);

    // Listener events.
    void event(const QString& listener, const QString& type, kesh::rt::Value data = {},
               kesh::rt::Value errCode = {}, kesh::rt::Value errMsg = {});
    void onConn(qint64 code, const QString& text);
    void onUser(qint64 code, const QString& text);
    void onFriend(qint64 code, const QString& text);
    void onGroup(qint64 code, const QString& text);
    void onConversation(qint64 code, const QString& text);
    void onAdvancedMsg(qint64 code, const QString& text);
    void onCustomBusiness(qint64 code, const QString& text);
    void onUpload(qint64 code, const QString& text);

    std::unique_ptr<OpenIMNative> native_;
    Deliver deliver_;
    bool initialised_ = false;
    QString advancedMsgListenerId_;
    QHash<QString, OpenIMListenerCallback> registry_;
    OpenIMListenerCallback uploadListener_ = nullptr;
};

} // namespace kesh::desktop
