#pragma once

#include <QByteArray>

#include <optional>
#include <stdexcept>

#include "kesh/runtime/value.h"

namespace kesh::rt {

// Malformed codec input.
class KESH_RUNTIME_API CodecError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The standard message codec: one value to bytes and back.
// Integers that fit in 32 bits travel as 32-bit integers, others as 64-bit.
namespace StandardMessageCodec {
KESH_RUNTIME_API QByteArray encode(const Value& value);
// Throws CodecError on truncated, malformed or trailing input.
KESH_RUNTIME_API Value decode(const QByteArray& bytes);
}

struct KESH_RUNTIME_API MethodCall {
    QString method;
    Value arguments;
};

// An error reply of a method call.
class KESH_RUNTIME_API PlatformException : public std::runtime_error {
public:
    PlatformException(QString code, QString message = {}, Value details = {});
    QString code;
    QString message;
    Value details;
};

// A call that nobody on the other side implements (the reply was none).
class KESH_RUNTIME_API MissingPluginException : public std::runtime_error {
public:
    explicit MissingPluginException(const QString& message);
};

// The standard method codec: calls and success or error envelopes.
namespace StandardMethodCodec {
KESH_RUNTIME_API QByteArray encodeMethodCall(const MethodCall& call);
KESH_RUNTIME_API MethodCall decodeMethodCall(const QByteArray& bytes);
KESH_RUNTIME_API QByteArray encodeSuccessEnvelope(const Value& result);
KESH_RUNTIME_API QByteArray encodeErrorEnvelope(const QString& code, const QString& message,
                                                const Value& details = {});
// The result of a success envelope; an error envelope throws PlatformException,
// malformed bytes throw CodecError.
KESH_RUNTIME_API Value decodeEnvelope(const QByteArray& bytes);
}

} // namespace kesh::rt
