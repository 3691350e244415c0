#include "src/desktop/openim/desktop_im_binding.h"

#include "kesh/runtime/codec.h"
#include "openim/client/openim_channel.h"
#include "src/desktop/openim/openim_error.h"

#include <cstdlib>

using kesh::rt::MethodCall;
using kesh::rt::Reply;
using kesh::rt::Value;
using kesh::rt::ValueMap;
namespace codec = kesh::rt::StandardMethodCodec;

namespace kesh::desktop {

namespace {

bool isIMChannel(const QString& channel) { return channel == QLatin1String(openim::kChannelName); }

// Answers one call of the IM channel; touches nothing of the messenger after
// the call has been handed to the bridge.
QCoro::Task<Reply> answer(OpenIMChannelBridge* bridge, QByteArray message)
{
    try {
        MethodCall call = codec::decodeMethodCall(message);
        QCoro::Task<Value> result = bridge->handle(std::move(call));
        Value value = co_await result;
        co_return codec::encodeSuccessEnvelope(value);
    } catch (const OpenIMError& e) {
        co_return codec::encodeErrorEnvelope(e.codeText(), e.message());
    } catch (const kesh::rt::MissingPluginException&) {
        co_return std::nullopt;
    } catch (const std::exception& e) {
        co_return codec::encodeErrorEnvelope(QStringLiteral("desktop"), QString::fromUtf8(e.what()));
    } catch (...) {
        co_return codec::encodeErrorEnvelope(QStringLiteral("desktop"), QStringLiteral("unknown failure"));
    }
}

// The bridge, its ports and the core live until the process ends:
// at exit the bridge is kept from the binding's destruction, which runs among
// the runtime's static destructors, after the port registry may be gone.
OpenIMChannelBridge* gKeptAtExit = nullptr;
void keepBridgeAtExit()
{
    if (DesktopIMBinding* binding = DesktopIMBinding::instance())
        if (OpenIMChannelBridge* bridge = binding->messenger()->releaseBridge())
            gKeptAtExit = bridge;
}

} // namespace

BridgingMessenger::~BridgingMessenger()
{
    // Calls made while the bridge goes (by code that its failing operations
    // resume) pass to the inner messenger instead of reaching it.
    std::unique_ptr<OpenIMChannelBridge> bridge = std::move(bridge_);
    bridge.reset();
}

QCoro::Task<Reply> BridgingMessenger::send(QString channel, QByteArray message)
{
    if (!isIMChannel(channel) || !bridge_ || message.isEmpty())
        return inner_->send(std::move(channel), std::move(message));
    return answer(bridge_.get(), std::move(message));
}

void BridgingMessenger::setMessageHandler(const QString& channel, kesh::rt::MessageHandler handler)
{
    if (isIMChannel(channel))
        client_ = handler;
    inner_->setMessageHandler(channel, std::move(handler));
}

QCoro::Task<> BridgingMessenger::deliver(QString method, ValueMap arguments)
{
    if (!client_)
        co_return;
    const kesh::rt::MessageHandler handler = client_;
    QByteArray message = codec::encodeMethodCall(MethodCall{method, Value(std::move(arguments))});
    QCoro::Task<Reply> reply = handler(std::move(message));
    co_await reply; // the reply is ignored
}

DesktopIMBinding* DesktopIMBinding::instance() { return dynamic_cast<DesktopIMBinding*>(AppBinding::instance()); }

DesktopIMBinding& DesktopIMBinding::ensureInitialized(const QString& bridgePath, const QString& corePath)
{
    DesktopIMBinding* binding = instance();
    if (!binding)
        binding = &static_cast<DesktopIMBinding&>(
            AppBinding::install(std::unique_ptr<AppBinding>(new DesktopIMBinding())));
    BridgingMessenger* messenger = binding->messenger_.get();
    if (messenger->bridge())
        return *binding;
    std::unique_ptr<OpenIMNative> native = OpenIMNative::open(bridgePath, corePath);
    // Registered after the runtime's statics, so it runs before their destructors.
    static const bool keptAtExit = std::atexit(&keepBridgeAtExit) == 0;
    Q_UNUSED(keptAtExit)
    messenger->attach(std::make_unique<OpenIMChannelBridge>(
        std::move(native),
        [messenger](QString method, ValueMap arguments) {
            return messenger->deliver(std::move(method), std::move(arguments));
        }));
    return *binding;
}

kesh::rt::BinaryMessenger* DesktopIMBinding::createMessenger(kesh::rt::BinaryMessenger* platform)
{
    if (messenger_)
        throw StateError("the bridging messenger is set already");
    messenger_ = std::make_unique<BridgingMessenger>(platform);
    return messenger_.get();
}

} // namespace kesh::desktop
