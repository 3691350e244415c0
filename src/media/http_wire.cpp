/*
 * Reads HTTP request heads from a socket and writes responses while bounding the unsent data, in
 * coroutines that sleep on a Wake tied to the socket's signals. readRequestHead gathers lines up
 * to the blank one and has parseHead split them; discardBody can then skip a body of known length,
 * which leaves the next request at the front of the stream. writeDrained queues data and waits in
 * drained until the backlog is small enough. The socket is held by a QPointer and tested again
 * after each wait, because it may be destroyed meanwhile.
 */
#include "src/media/http_wire.h"

#include "src/media/wake.h"

#include <QDeadlineTimer>

namespace kesh::media {

namespace {

constexpr qsizetype kMaxHead = 16 * 1024;
// 1 MiB of unsent data; writers pause above it.
constexpr qint64 kHighWater = 1 << 20;

QByteArray reason(int status)
{
    switch (status) {
    case 200: return "OK";
    case 206: return "Partial Content";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 416: return "Range Not Satisfiable";
    default: return "Status";
    }
}

// Splits at line feeds and trims away the carriage returns. The first line must have exactly three
// parts, so "GET /a HTTP/1.1" passes, while a doubled space adds an empty fourth part and is
// refused.
std::optional<HttpRequestHead> parseHead(const QByteArray& text)
{
    const QList<QByteArray> lines = text.split('\n');
    if (lines.isEmpty())
        return std::nullopt;
    const QList<QByteArray> start = lines.first().trimmed().split(' ');
    if (start.size() != 3 || start[0].isEmpty() || !start[2].startsWith("HTTP/1."))
        return std::nullopt;
    HttpRequestHead head{start[0], start[1], start[2], {}};
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        if (line.isEmpty())
            continue;
        const qsizetype colon = line.indexOf(':');
        // A line without a colon or without a name spoils the whole head. Only the first colon
        // splits, so "Host: a:8080" gives "host" and "a:8080".
        if (colon <= 0)
            return std::nullopt;
        head.headers.append({line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed()});
    }
    return head;
}

// An expired deadline gives 0. So does one that never ends, for which Qt reports -1, so callers
// must test isForever first.
int remainingMs(const QDeadlineTimer& deadline)
{
    return int(qMax<qint64>(0, deadline.remainingTime()));
}

} // namespace

std::optional<QByteArray> HttpRequestHead::header(QByteArrayView name) const
{
    for (const auto& [key, value] : headers) {
        if (QByteArrayView(key).compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return std::nullopt;
}

// HTTP/1.0 closes unless the client asks to keep the connection; later versions keep it unless the
// client asks to close.
bool HttpRequestHead::keepAlive() const
{
    const QByteArray connection = header("connection").value_or(QByteArray()).toLower();
    if (version == "HTTP/1.0")
        return connection.contains("keep-alive");
    return !connection.contains("close");
}

// A length of "0" means no body; another length, or a transfer encoding of whatever kind, counts
// as one.
bool HttpRequestHead::hasBody() const
{
    const auto length = header("content-length");
    return (length && length->trimmed() != "0") || header("transfer-encoding").has_value();
}

QCoro::Task<std::pair<HeadRead, HttpRequestHead>> readRequestHead(QPointer<QTcpSocket> socket, int idleMs,
                                                                  int headMs)
{
    QByteArray buffer;
    QDeadlineTimer headDeadline(QDeadlineTimer::Forever); // runs from the head's first byte
    Wake wake;
    wake.on(socket.data(), &QTcpSocket::readyRead);
    wake.on(socket.data(), &QTcpSocket::disconnected);
    for (;;) {
        if (!socket)
            co_return {HeadRead::closed, {}};
        // Whole lines only, up to the blank line, so that nothing of a
        // pipelined next request is consumed.
        while (socket->canReadLine()) {
            // Asking for one byte more than the limit is enough to trip the size check, without
            // reading an endless line whole.
            const QByteArray line = socket->readLine(kMaxHead + 1);
            buffer += line;
            if (buffer.size() > kMaxHead)
                co_return {HeadRead::malformed, {}};
            if (line == "\r\n" || line == "\n") {
                if (buffer.trimmed().isEmpty()) {
                    buffer.clear(); // blank lines between requests
                    continue;
                }
                auto head = parseHead(buffer);
                if (!head)
                    co_return {HeadRead::malformed, {}};
                co_return {HeadRead::ok, std::move(*head)};
            }
        }
        // Counts bytes still in the socket too, so a peer that never ends its line is stopped at
        // the limit.
        if (buffer.size() + socket->bytesAvailable() > kMaxHead)
            co_return {HeadRead::malformed, {}};
        // Tested after the lines are read, so a head that arrived just before the disconnect is
        // still served.
        if (socket->state() != QAbstractSocket::ConnectedState)
            co_return {HeadRead::closed, {}};
        // Set once, at the first byte. A peer that trickles bytes renews the idle wait but not
        // this deadline.
        if (headDeadline.isForever() && (!buffer.isEmpty() || socket->bytesAvailable() > 0))
            headDeadline.setRemainingTime(headMs);
        if (headDeadline.hasExpired())
            co_return {HeadRead::closed, {}};
        // With 5000 ms of idle time and 2000 ms left for the head, the wait is 2000 ms.
        const bool woken = co_await waitFor(wake, headDeadline.isForever() ? idleMs : qMin(idleMs, remainingMs(headDeadline)));
        if (!woken)
            co_return {HeadRead::closed, {}};
    }
}

QCoro::Task<bool> drained(QPointer<QTcpSocket> socket, int deadlineMs)
{
    const QDeadlineTimer deadline(deadlineMs);
    if (!socket)
        co_return false;
    Wake wake;
    wake.on(socket.data(), &QTcpSocket::bytesWritten);
    wake.on(socket.data(), &QTcpSocket::disconnected);
    // True means connected with at most kHighWater bytes unsent, not that everything has gone out.
    // The deadline spans all the waits together.
    while (socket && socket->bytesToWrite() > kHighWater) {
        if (socket->state() != QAbstractSocket::ConnectedState || deadline.hasExpired())
            co_return false;
        if (!co_await waitFor(wake, remainingMs(deadline)))
            co_return false;
    }
    co_return socket && socket->state() == QAbstractSocket::ConnectedState;
}

QCoro::Task<bool> writeDrained(QPointer<QTcpSocket> socket, QByteArray data, int deadlineMs)
{
    if (!socket || socket->state() != QAbstractSocket::ConnectedState)
        co_return false;
    if (socket->write(data) != data.size())
        co_return false;
    const bool done = co_await drained(socket, deadlineMs);
    co_return done;
}

QCoro::Task<bool> discardBody(QPointer<QTcpSocket> socket, qint64 length, int deadlineMs)
{
    const QDeadlineTimer deadline(deadlineMs);
    Wake wake;
    wake.on(socket.data(), &QTcpSocket::readyRead);
    wake.on(socket.data(), &QTcpSocket::disconnected);
    while (length > 0) {
        if (!socket)
            co_return false;
        if (socket->bytesAvailable() > 0) {
            // Never reads past the body, so the next request stays in the socket: a length of
            // 100000 takes at most 65536 bytes, then the rest.
            length -= socket->read(qMin(length, qint64(64 * 1024))).size();
            continue;
        }
        // Reached only with an empty buffer, so data received before a disconnect still counts
        // towards the length.
        if (socket->state() != QAbstractSocket::ConnectedState || deadline.hasExpired()
            || !co_await waitFor(wake, remainingMs(deadline)))
            co_return false;
    }
    co_return true;
}

// Writes the headers as given and adds none, so the caller must list the content length itself.
QByteArray responseHead(int status, const QList<std::pair<QByteArray, QByteArray>>& headers)
{
    QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason(status) + "\r\n";
    for (const auto& [name, value] : headers)
        out += name + ": " + value + "\r\n";
    out += "\r\n";
    return out;
}

} // namespace kesh::media
