// Feeds arbitrary bytes to the codec's decoders: errors are fine, crashes are not.
#include "kesh/runtime/codec.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    using namespace kesh::rt;
    try {
        const Value v = StandardMessageCodec::decode(bytes);
        // What decodes must re-encode stably (compared as bytes, so NaN counts as equal).
        const QByteArray once = StandardMessageCodec::encode(v);
        if (StandardMessageCodec::encode(StandardMessageCodec::decode(once)) != once)
            __builtin_trap();
    } catch (const CodecError&) {
    }
    try {
        StandardMethodCodec::decodeMethodCall(bytes);
    } catch (const CodecError&) {
    }
    try {
        StandardMethodCodec::decodeEnvelope(bytes);
    } catch (const CodecError&) {
    } catch (const PlatformException&) {
    }
    return 0;
}
