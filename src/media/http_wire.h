#pragma once

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QTcpSocket>

#include <qcoro/qcorotask.h>

#include <optional>
#include <utility>

namespace kesh::media {

// One HTTP/1.1 request head as read from a socket.
struct HttpRequestHead {
    QByteArray method;
    QByteArray target;
    QByteArray version;
    QList<std::pair<QByteArray, QByteArray>> headers;

    std::optional<QByteArray> header(QByteArrayView name) const;
    bool keepAlive() const;
    bool hasBody() const;
};

enum class HeadRead { ok, closed, malformed };

// Reads one request head (up to 16 KiB) from socket, waiting at most idleMs
// for it to begin; once begun, the whole head must arrive within headMs
// however it trickles in.
QCoro::Task<std::pair<HeadRead, HttpRequestHead>> readRequestHead(QPointer<QTcpSocket> socket, int idleMs,
                                                                  int headMs);

// Waits while more than 1 MiB is queued; false when the peer is gone or has
// not drained it below that within deadlineMs.
QCoro::Task<bool> drained(QPointer<QTcpSocket> socket, int deadlineMs);

// Writes data, then waits while more than 1 MiB is queued; false when the
// peer is gone or has not drained it below that within deadlineMs.
QCoro::Task<bool> writeDrained(QPointer<QTcpSocket> socket, QByteArray data, int deadlineMs);

// Reads and drops a request body of length bytes; false when it has not all
// come within deadlineMs.
QCoro::Task<bool> discardBody(QPointer<QTcpSocket> socket, qint64 length, int deadlineMs);

QByteArray responseHead(int status, const QList<std::pair<QByteArray, QByteArray>>& headers);

} // namespace kesh::media
