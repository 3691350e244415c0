/*
 * Turns Value trees into the standard codec's bytes and back, and wraps method calls and their
 * replies in the same encoding. Writer appends to one growing buffer and Reader walks a buffer
 * with a cursor; both must agree on tags, size prefixes and padding. Padding counts from the start
 * of the buffer, so the bytes of a value depend on where it stands in the message. Input that is
 * short, malformed or has bytes left over makes the decoders throw CodecError.
 */
#include "kesh/runtime/codec.h"

#include <QtEndian>

#include <cstring>

namespace kesh::rt {

namespace {

// These numbers are part of the encoded form, so changing one breaks decoding on the other side.
// True and false have a tag each and carry no payload.
enum Tag : quint8 {
    kNull = 0,
    kTrue = 1,
    kFalse = 2,
    kInt32 = 3,
    kInt64 = 4,
    kDouble = 6,
    kString = 7,
    kBytes = 8,
    kList = 12,
    kMap = 13,
};

// Bounds Reader's recursion, whose depth is set by the input. The outermost value has depth 0, so
// depth 256 still decodes and 257 throws.
constexpr int kMaxDepth = 256;

class Writer {
public:
    QByteArray out;

    void byte(quint8 b) { out.append(char(b)); }

    template <typename T>
    void raw(T v)
    {
        v = qToLittleEndian(v);
        out.append(reinterpret_cast<const char*>(&v), sizeof v);
    }

    // Writes a length in one, three or five bytes; first bytes 254 and 255 are markers, so direct
    // lengths end at 253. For example, 254 becomes 254 followed by FE 00, and 70000 becomes 255
    // followed by four bytes.
    void size(qsizetype n)
    {
        if (n < 254) {
            byte(quint8(n));
        } else if (n <= 0xffff) {
            byte(254);
            raw(quint16(n));
        } else {
            byte(255);
            raw(quint32(n));
        }
    }

    // Pads with zeros up to a multiple of the given width, counted from the start of the message.
    // A lone double has its tag at offset 0 and gets seven zeros; inside a success envelope the
    // tag is at offset 1 and it gets six.
    void align(int to)
    {
        while (out.size() % to)
            byte(0);
    }

    void value(const Value& v)
    {
        switch (v.type()) {
        case Value::Type::Null: byte(kNull); break;
        case Value::Type::Bool: byte(v.toBool() ? kTrue : kFalse); break;
        case Value::Type::Int: {
            const qint64 i = v.toInt();
            // The width is chosen by value: 2147483647 still takes four bytes, 2147483648 takes
            // eight. Reader returns the same Int type for both, so receivers do not see the
            // difference.
            if (i >= INT32_MIN && i <= INT32_MAX) {
                byte(kInt32);
                raw(qint32(i));
            } else {
                byte(kInt64);
                raw(i);
            }
            break;
        }
        case Value::Type::Double: {
            byte(kDouble);
            align(8);
            quint64 bits;
            const double d = v.toDouble();
            std::memcpy(&bits, &d, sizeof bits);
            raw(bits);
            break;
        }
        case Value::Type::String: {
            // Converted first because the size prefix counts UTF-8 bytes, not the UTF-16 units of
            // QString.
            const QByteArray utf8 = v.toString().toUtf8();
            byte(kString);
            size(utf8.size());
            out.append(utf8);
            break;
        }
        case Value::Type::Bytes:
            byte(kBytes);
            size(v.toBytes().size());
            out.append(v.toBytes());
            break;
        case Value::Type::List:
            byte(kList);
            size(qsizetype(v.toList().size()));
            for (const Value& item : v.toList())
                value(item);
            break;
        case Value::Type::Map:
            byte(kMap);
            size(v.toMap().size());
            for (const auto& [key, item] : v.toMap()) {
                // Keys are written as complete tagged strings, which is why Reader has to check
                // the type of each key it reads.
                value(Value(key));
                value(item);
            }
            break;
        }
    }
};

class Reader {
public:
    explicit Reader(const QByteArray& bytes) : data_(bytes) {}

    bool atEnd() const { return pos_ == data_.size(); }

    quint8 byte()
    {
        need(1);
        return quint8(data_[pos_++]);
    }

    template <typename T>
    T raw()
    {
        need(sizeof(T));
        T v;
        // Copied rather than read through a cast pointer, since pos_ need not be aligned for T.
        std::memcpy(&v, data_.constData() + pos_, sizeof v);
        pos_ += sizeof v;
        return qFromLittleEndian(v);
    }

    qsizetype size()
    {
        const quint8 b = byte();
        if (b < 254)
            return b;
        if (b == 254)
            return raw<quint16>();
        return qsizetype(raw<quint32>());
    }

    QByteArray take(qsizetype n)
    {
        need(n);
        QByteArray out = data_.mid(pos_, n);
        pos_ += n;
        return out;
    }

    Value value(int depth = 0)
    {
        if (depth > kMaxDepth)
            throw CodecError("message nested too deeply");
        const quint8 tag = byte();
        switch (tag) {
        case kNull: return {};
        case kTrue: return true;
        case kFalse: return false;
        case kInt32: return qint64(raw<qint32>());
        case kInt64: return raw<qint64>();
        case kDouble: {
            alignTo(8);
            const quint64 bits = raw<quint64>();
            double d;
            std::memcpy(&d, &bits, sizeof d);
            return d;
        }
        case kString: {
            const QByteArray utf8 = take(size());
            return QString::fromUtf8(utf8);
        }
        case kBytes: return take(size());
        case kList: {
            const qsizetype n = size();
            need(n); // every element takes at least one byte
            ValueList list;
            // n is at most the number of bytes left here, so a length of four billion in a short
            // message throws before this allocation.
            list.reserve(size_t(n));
            for (qsizetype i = 0; i < n; ++i)
                list.push_back(value(depth + 1));
            return list;
        }
        case kMap: {
            const qsizetype n = size();
            // An entry takes at least two bytes, one for the key's tag and one for the value's.
            need(n * 2);
            ValueMap map;
            for (qsizetype i = 0; i < n; ++i) {
                // Read in a statement of its own: the key's bytes come first, and C++ does not fix
                // the order in which function arguments are evaluated.
                Value key = value(depth + 1);
                if (!key.isString())
                    throw CodecError("map key is not a string");
                // A repeated key keeps its first position and ends up with its last value.
                map.set(key.toString(), value(depth + 1));
            }
            return map;
        }
        default: throw CodecError("unknown value type " + std::to_string(tag));
        }
    }

private:
    void need(qsizetype n) const
    {
        // Compared by subtraction, so a large n cannot overflow a sum with pos_.
        if (n < 0 || data_.size() - pos_ < n)
            throw CodecError("message truncated");
    }

    void alignTo(int to)
    {
        // Mirrors Writer::align(): for a width of 8, position 1 skips 7 bytes, and the outer
        // remainder turns 8 into 0 at position 8.
        const qsizetype pad = (to - pos_ % to) % to;
        need(pad);
        pos_ += pad;
    }

    // A reference, not a copy, so the byte array must outlive the reader.
    const QByteArray& data_;
    qsizetype pos_ = 0;
};

} // namespace

QByteArray StandardMessageCodec::encode(const Value& value)
{
    Writer w;
    w.value(value);
    return w.out;
}

Value StandardMessageCodec::decode(const QByteArray& bytes)
{
    Reader r(bytes);
    Value v = r.value();
    if (!r.atEnd())
        throw CodecError("trailing bytes after message");
    return v;
}

// The base class is initialised first, so its text is built from code_ and message_ before the
// members move from them.
PlatformException::PlatformException(QString code_, QString message_, Value details_)
    : std::runtime_error(QStringLiteral("PlatformException(%1, %2)").arg(code_, message_).toStdString()),
      code(std::move(code_)), message(std::move(message_)), details(std::move(details_))
{
}

MissingPluginException::MissingPluginException(const QString& message)
    : std::runtime_error(QStringLiteral("MissingPluginException(%1)").arg(message).toStdString())
{
}

QByteArray StandardMethodCodec::encodeMethodCall(const MethodCall& call)
{
    Writer w;
    w.value(call.method);
    w.value(call.arguments);
    return w.out;
}

MethodCall StandardMethodCodec::decodeMethodCall(const QByteArray& bytes)
{
    Reader r(bytes);
    Value method = r.value();
    if (!method.isString())
        throw CodecError("method name is not a string");
    MethodCall call{method.toString(), r.value()};
    if (!r.atEnd())
        throw CodecError("trailing bytes after method call");
    return call;
}

QByteArray StandardMethodCodec::encodeSuccessEnvelope(const Value& result)
{
    Writer w;
    w.byte(0);
    w.value(result);
    return w.out;
}

QByteArray StandardMethodCodec::encodeErrorEnvelope(const QString& code, const QString& message,
                                                    const Value& details)
{
    Writer w;
    w.byte(1);
    w.value(code);
    // A null QString travels as the null value and an empty one as a string; decodeEnvelope()
    // keeps the two apart in the same way.
    w.value(message.isNull() ? Value() : Value(message));
    w.value(details);
    return w.out;
}

// The first byte selects the outcome: 0 is followed by the result, which is returned, and 1 by
// code, message and details, which leave as a PlatformException. The three reads are separate
// statements because they must follow the order in which encodeErrorEnvelope() wrote them.
Value StandardMethodCodec::decodeEnvelope(const QByteArray& bytes)
{
    Reader r(bytes);
    const quint8 kind = r.byte();
    if (kind == 0) {
        Value result = r.value();
        if (!r.atEnd())
            throw CodecError("trailing bytes after envelope");
        return result;
    }
    if (kind != 1)
        throw CodecError("invalid envelope");
    const Value code = r.value();
    const Value message = r.value();
    Value details = r.value();
    if (!r.atEnd() || !code.isString() || !(message.isString() || message.isNull()))
        throw CodecError("invalid error envelope");
    throw PlatformException(code.toString(), message.isNull() ? QString() : message.toString(),
                            std::move(details));
}

} // namespace kesh::rt
