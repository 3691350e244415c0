#pragma once

#include <functional>

#include "kesh/runtime/codec.h"
#include "kesh/runtime/messenger.h"

namespace kesh::rt {

// Handles one incoming call. Throw PlatformException for an error reply and
// MissingPluginException for the not-implemented reply.
using MethodCallHandler = std::function<QCoro::Task<Value>(MethodCall call)>;

// A named channel of method calls over a messenger, with the standard method codec.
class KESH_RUNTIME_API MethodChannel {
public:
    // Without a messenger, the application binding's default messenger is used.
    explicit MethodChannel(QString name, BinaryMessenger* messenger = nullptr);

    const QString& name() const { return name_; }
    BinaryMessenger* messenger() const { return messenger_; }

    // The reply's value. Fails with PlatformException for an error reply and
    // MissingPluginException when nobody answers.
    QCoro::Task<Value> invokeMethod(QString method, Value arguments = {}) const;

    // An empty handler removes the current one.
    void setMethodCallHandler(MethodCallHandler handler) const;

private:
    QString name_;
    BinaryMessenger* messenger_;
};

// Runs a method call handler for one encoded call and encodes its reply; shared
// by channels and by messengers that answer calls themselves.
KESH_RUNTIME_API QCoro::Task<Reply> answerMethodCall(MethodCallHandler handler, QByteArray message);

} // namespace kesh::rt
