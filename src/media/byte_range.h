#pragma once

#include <QByteArray>

#include <optional>

namespace kesh::media {

struct ByteRange {
    qint64 start = 0;
    qint64 end = 0; // inclusive
    bool operator==(const ByteRange&) const = default;
};

// The inclusive range a "range" request header asks of a resource of total
// bytes; none when it cannot be satisfied or is malformed. No header (or a
// blank one) means the whole resource. Only the first of several ranges counts.
std::optional<ByteRange> parseRange(const std::optional<QByteArray>& header, qint64 total);

} // namespace kesh::media
