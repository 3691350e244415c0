/*
 * Carries method calls over a messenger in the standard method encoding. invokeMethod() encodes a
 * call, awaits the raw reply and decodes it to a value or an exception; answerMethodCall() does
 * the reverse for incoming calls. A channel holds just a name and a messenger it does not own, and
 * hands its handler to that messenger, so the handler does not depend on the MethodChannel object
 * staying alive.
 */
#include "kesh/runtime/method_channel.h"

#include "kesh/runtime/binding.h"

namespace kesh::rt {

MethodChannel::MethodChannel(QString name, BinaryMessenger* messenger)
    : name_(std::move(name)),
      messenger_(messenger ? messenger : AppBinding::ensureInitialized().defaultMessenger())
{
}

QCoro::Task<Value> MethodChannel::invokeMethod(QString method, Value arguments) const
{
    // Name and messenger are copied into the coroutine frame, so the channel object may be gone by
    // the time the reply arrives.
    const QString channel = name_;
    BinaryMessenger* messenger = messenger_;
    // Built before the co_await: GCC 12 mishandles temporaries inside co_await expressions.
    QByteArray message = StandardMethodCodec::encodeMethodCall(MethodCall{method, std::move(arguments)});
    const Reply reply = co_await messenger->send(channel, std::move(message));
    if (!reply)
        throw MissingPluginException(
            QStringLiteral("No implementation found for method %1 on channel %2").arg(method, channel));
    co_return StandardMethodCodec::decodeEnvelope(*reply);
}

void MethodChannel::setMethodCallHandler(MethodCallHandler handler) const
{
    if (!handler) {
        messenger_->setMessageHandler(name_, {});
        return;
    }
    messenger_->setMessageHandler(name_, [handler = std::move(handler)](QByteArray message) {
        // Passes a copy of the handler, which the coroutine keeps for itself while the call is
        // suspended.
        return answerMethodCall(handler, std::move(message));
    });
}

QCoro::Task<Reply> answerMethodCall(MethodCallHandler handler, QByteArray message)
{
    MethodCall call;
    try {
        call = StandardMethodCodec::decodeMethodCall(message);
    } catch (const CodecError& e) {
        co_return StandardMethodCodec::encodeErrorEnvelope(QStringLiteral("error"), QString::fromUtf8(e.what()));
    }
    // The specific types must be caught before std::exception, their common base. A
    // MissingPluginException becomes the empty reply, which invokeMethod() at the other end turns
    // into the same exception again; other standard exceptions arrive there as a PlatformException
    // with code "error".
    try {
        const Value result = co_await handler(std::move(call));
        co_return StandardMethodCodec::encodeSuccessEnvelope(result);
    } catch (const MissingPluginException&) {
        co_return std::nullopt;
    } catch (const PlatformException& e) {
        co_return StandardMethodCodec::encodeErrorEnvelope(e.code, e.message, e.details);
    } catch (const std::exception& e) {
        co_return StandardMethodCodec::encodeErrorEnvelope(QStringLiteral("error"), QString::fromUtf8(e.what()));
    }
}

} // namespace kesh::rt
