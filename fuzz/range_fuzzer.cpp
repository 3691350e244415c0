// Feeds arbitrary "range" headers and sizes to the parser: any answer must lie
// inside the resource.
#include "src/media/byte_range.h"

#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < sizeof(qint64))
        return 0;
    qint64 total = 0;
    std::memcpy(&total, data, sizeof total);
    total = total < 0 ? -(total + 1) : total;
    const QByteArray header(reinterpret_cast<const char*>(data) + sizeof total, qsizetype(size - sizeof total));
    if (const auto range = kesh::media::parseRange(header, total)) {
        if (range->start < 0 || range->end < range->start || range->end >= total)
            __builtin_trap();
    }
    return 0;
}
