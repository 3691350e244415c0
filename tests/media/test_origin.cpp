/*
 * Answers HTTP requests from a table of files and logs each one, so that tests can check what was
 * asked and with which range. A request reaches answer() through the server's handler, loses the
 * origin's prefix, is logged and is then matched to a file whose settings shape the reply.
 * patternBytes() supplies repeatable content to compare against.
 */
#include "tests/media/test_origin.h"

#include <QRegularExpression>
#include <QUuid>

namespace kesh::test {

TestOrigin::TestOrigin() : prefix_("/" + QUuid::createUuid().toByteArray(QUuid::WithoutBraces))
{
    server_.setHandler([this](const SeenRequest& request) { return answer(request); });
}

QString TestOrigin::url(const QString& path) const
{
    return QStringLiteral("http://127.0.0.1:%1%2%3").arg(port()).arg(QString::fromLatin1(prefix_), path);
}

int TestOrigin::requestsFor(const QString& path) const
{
    int n = 0;
    for (const Seen& s : log_)
        n += s.path == path.toLatin1() ? 1 : 0;
    return n;
}

QList<QByteArray> TestOrigin::ranges() const
{
    QList<QByteArray> out;
    for (const Seen& s : log_)
        out.append(s.range);
    return out;
}

// Requests without a range stay in the list as empty entries.
QList<QByteArray> TestOrigin::fetchRanges() const
{
    QList<QByteArray> out;
    for (const Seen& s : log_)
        if (s.range != "bytes=0-0")
            out.append(s.range);
    return out;
}

// Logs before the lookup, so unknown paths and stalled requests count too. The first setting that
// applies wins: stall, then redirect, then forced status, then the body.
CannedReply TestOrigin::answer(const SeenRequest& request)
{
    QByteArray path = request.target;
    if (path.startsWith(prefix_))
        path.remove(0, prefix_.size());
    const QByteArray range = request.header("Range").trimmed();
    log_.append({path, range});

    const auto bare = [](int status, QList<std::pair<QByteArray, QByteArray>> headers = {}) {
        return CannedReply{.status = status, .contentType = {}, .headers = std::move(headers)};
    };
    const auto it = files_.constFind(path);
    if (it == files_.constEnd())
        return bare(404);
    const File& f = *it;
    if (f.stall)
        return CannedReply{.stall = true};
    if (!f.location.isEmpty())
        return bare(302, {{"Location", f.location}});
    if (f.status)
        return bare(f.status);
    const qint64 total = f.body.size();
    qint64 from = 0;
    qint64 to = total - 1;
    bool partial = false;
    static const QRegularExpression form(QStringLiteral("^bytes=(\\d*)-(\\d*)$"));
    const auto m = form.match(QString::fromLatin1(range));
    if (f.honourRange && m.hasMatch()) {
        partial = true;
        // A suffix range counts from the end: "bytes=-500" of 3000 bytes starts at 2500. A suffix
        // longer than the file starts at 0.
        if (m.captured(1).isEmpty()) {
            from = qMax<qint64>(0, total - m.captured(2).toLongLong());
        } else {
            from = m.captured(1).toLongLong();
            if (!m.captured(2).isEmpty())
                to = qMin(to, m.captured(2).toLongLong());
        }
        // Also reached by any matching range on an empty file, where `to` is -1.
        if (from >= total || to < from)
            return bare(416, {{"Content-Range", "bytes */" + QByteArray::number(total)}});
    }
    CannedReply reply{.status = partial ? 206 : 200, .contentType = "video/mp4"};
    reply.body = f.body.mid(from, to - from + 1);
    reply.announce = f.announce >= 0 ? f.announce : reply.body.size();
    if (partial)
        reply.headers.append({"Content-Range", "bytes " + QByteArray::number(from) + '-' + QByteArray::number(to) + '/'
                                                   + (f.unknownTotal ? QByteArray("*") : QByteArray::number(total))});
    // Cut after the announced length was taken from the full range: 1000 bytes with sendOnly 200
    // still announce 1000, which the client sees as a truncated body.
    if (f.sendOnly >= 0)
        reply.body = reply.body.left(f.sendOnly);
    // Claims more than it will ever send and keeps the connection open.
    reply.keepOpen = f.announce > reply.body.size() && f.sendOnly < 0;
    return reply;
}

QByteArray patternBytes(qint64 length, int seed)
{
    QByteArray out(length, Qt::Uninitialized);
    // Xorshift would stay at zero forever, so seed 0 starts from a non-zero constant. With the
    // same seed, a shorter result is the beginning of a longer one.
    quint32 x = 2463534242u + quint32(seed);
    for (qint64 i = 0; i < length; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        out[i] = char(x & 0xFF);
    }
    return out;
}

} // namespace kesh::test
