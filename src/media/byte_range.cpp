/*
 * Turns the text of a range header into inclusive byte offsets that lie inside the resource, or
 * into nothing when no byte can be served.
 */
#include "src/media/byte_range.h"

#include <QRegularExpression>

namespace kesh::media {

std::optional<ByteRange> parseRange(const std::optional<QByteArray>& header, qint64 total)
{
    const qint64 last = total - 1;
    if (!header || header->trimmed().isEmpty()) {
        // An empty resource has no last byte (last is -1 here), so not even the whole of it is a
        // range.
        if (total > 0)
            return ByteRange{0, last};
        return std::nullopt;
    }
    const QByteArray first = header->left(header->indexOf(',') < 0 ? header->size() : header->indexOf(','));
    static const QRegularExpression form(QStringLiteral("^\\s*bytes\\s*=\\s*(\\d*)\\s*-\\s*(\\d*)\\s*$"));
    const auto m = form.match(QString::fromLatin1(first));
    if (!m.hasMatch())
        return std::nullopt;
    const QString a = m.captured(1);
    const QString b = m.captured(2);
    // Numbers too long for 64 bits are past any end.
    bool okA = true;
    bool okB = true;
    if (!a.isEmpty()) {
        const qint64 start = a.toLongLong(&okA);
        if (!okA || start >= total)
            return std::nullopt;
        qint64 end = last;
        if (!b.isEmpty()) {
            end = b.toLongLong(&okB);
            // An end past the resource is cut: "bytes=500-2000" of 1000 bytes gives 500 to 999.
            if (!okB || end >= total)
                end = last;
        }
        if (end < start)
            return std::nullopt;
        return ByteRange{start, end};
    }
    if (b.isEmpty())
        return std::nullopt;
    qint64 n = b.toLongLong(&okB);
    if (!okB)
        n = total;
    if (n == 0 || total <= 0)
        return std::nullopt;
    // Suffix form: "bytes=-200" of 1000 bytes gives 800 to 999, and a suffix longer than the
    // resource starts at 0.
    return ByteRange{total - qMin(n, total), last};
}

} // namespace kesh::media
