// Feeds arbitrary bytes to the development server's request head reader and
// JSON body reader: refusals are fine, crashes and inconsistent answers are not.
#include "server/core/dev_server.h"
#include "server/core/request_guard.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    devserver::RequestHead head;
    if (!devserver::parseRequestHead(bytes, &head)) {
        if (head.method.isEmpty() || head.contentLength < 0)
            __builtin_trap();
    }
    const auto object = devserver::DevServer::jsonObject(bytes);
    if (object && !devserver::DevServer::jsonDepthWithin(bytes))
        __builtin_trap();
    return 0;
}
