#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>

#include "kesh/runtime/binding.h"
#include "kesh/runtime/messenger.h"
#include "kesh/runtime/value.h"
#include "src/desktop/openim/openim_channel_bridge.h"

namespace kesh::desktop {

// The platform messenger of the whole application: messages of the
// IM SDK client's channel go to the OpenIMChannelBridge once one is attached;
// every other channel passes through to the runtime's messenger untouched.
class BridgingMessenger final : public kesh::rt::BinaryMessenger {
public:
    explicit BridgingMessenger(kesh::rt::BinaryMessenger* inner) : inner_(inner) {}
    ~BridgingMessenger() override;

    QCoro::Task<kesh::rt::Reply> send(QString channel, QByteArray message) override;
    void setMessageHandler(const QString& channel, kesh::rt::MessageHandler handler) override;

    // Calls the client's handler of the IM channel as if the call came from the
    // host, and waits for it; without a registered handler the call is lost.
    QCoro::Task<> deliver(QString method, kesh::rt::ValueMap arguments);

    void attach(std::unique_ptr<OpenIMChannelBridge> bridge) { bridge_ = std::move(bridge); }
    // Gives up the bridge without destroying it (it then lives until the process ends).
    OpenIMChannelBridge* releaseBridge() { return bridge_.release(); }
    OpenIMChannelBridge* bridge() const { return bridge_.get(); }
    kesh::rt::BinaryMessenger* inner() const { return inner_; }
    bool hasClientHandler() const { return bool(client_); }

private:
    kesh::rt::BinaryMessenger* inner_;
    std::unique_ptr<OpenIMChannelBridge> bridge_;
    kesh::rt::MessageHandler client_;
};

// The application's binding to the UI runtime: installs the
// bridging messenger as the default messenger of every application channel
// and attaches the OpenIM core behind it.
class DesktopIMBinding final : public kesh::rt::AppBinding {
public:
    // Installs the binding (once; later calls return it), then opens the core
    // library and the bridge library by path and attaches the channel bridge.
    // Loader and start-up failures propagate; the binding then stays installed
    // without a bridge, so the IM channel goes to the host unanswered.
    static DesktopIMBinding& ensureInitialized(const QString& bridgePath, const QString& corePath);
    // The installed binding, if it is this kind.
    static DesktopIMBinding* instance();

    BridgingMessenger* messenger() const { return messenger_.get(); }

protected:
    kesh::rt::BinaryMessenger* createMessenger(kesh::rt::BinaryMessenger* platform) override;

private:
    DesktopIMBinding() = default;
    std::unique_ptr<BridgingMessenger> messenger_;
};

} // namespace kesh::desktop
