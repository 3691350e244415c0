#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QTcpSocket;
class QTimer;

namespace devserver {

// Deadlines and sizes a connection must keep to.
struct ConnectionLimits {
    int headTimeoutMs = 10000;        // a request head, from its first byte (or from the handshake)
    int idleTimeoutMs = 120000;       // nothing sent either way between requests
    int bodyWindowMs = 10000;         // a body must bring at least minBodyBytesPerWindow in each window
    qint64 minBodyBytesPerWindow = 8 * 1024;
    qint64 maxHeadBytes = 32 * 1024;
    qint64 maxBodyBytes = 8 * 1024 * 1024; // for paths without a limit of their own
};

// The parts of a request head a check looks at.
struct RequestHead {
    QByteArray method;
    QByteArray path; // without the query
    QList<QPair<QByteArray, QByteArray>> headers;
    qint64 contentLength = 0;
    QByteArray header(const QByteArray& name) const;
};

// A refusal (or the answer to a streamed body) written in place of the route's answer.
struct Refusal {
    int status = 400;
    QByteArray json;
};

// Takes a request body piece by piece as it arrives. Dropped unfinished when
// the body is cut off: it must then leave nothing behind.
class BodySink {
public:
    virtual ~BodySink() = default;
    virtual void write(const char* data, qint64 size) = 0;
    // The whole body is in: the answer to send.
    virtual Refusal finish() = 0;
};

// A connection taken over after an upgrade head: it gets every byte that
// follows, and the HTTP server never sees them.
class Upgraded : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual void read(const QByteArray& bytes) = 0;
};

// Checks of a path's head before its body is read: the largest body it takes,
// and a check (of a token, say) that may refuse the request outright. With a
// stream, the body goes to a sink instead of the HTTP server, which never sees
// the request, and the connection closes after the sink's answer.
struct BodyRule {
    qint64 maxBytes = 0;
    std::function<std::optional<Refusal>(const RequestHead&)> check;
    std::function<std::unique_ptr<BodySink>(const RequestHead&)> stream;
    // Takes a WebSocket upgrade of the path over (after check passed it);
    // upgrades of paths without one are refused.
    std::function<Upgraded*(QTcpSocket* socket, const RequestHead&)> upgrade;
};

// Bytes written to a connection and not yet handed to the system, plain and
// (with TLS) encrypted: what a peer that reads slowly makes the server hold.
qint64 unsentBytes(const QTcpSocket* socket);

// Reads a request head strictly. The refusal when it is malformed.
std::optional<Refusal> parseRequestHead(const QByteArray& head, RequestHead* out);

// Watches the bytes of one connection before the HTTP server reads them: it
// frames requests by their declared length, refuses malformed heads and
// too-large or unauthorised bodies before they are buffered, and closes a
// connection that stalls in its head, its body or between requests.
class RequestGuard : public QObject {
    Q_OBJECT
public:
    using RuleLookup = std::function<const BodyRule*(const QByteArray& path)>;

    // Connect it before anyone else reads the socket.
    RequestGuard(QTcpSocket* socket, ConnectionLimits limits, RuleLookup rules);

private:
    void onReadyRead();
    void onActivity();
    void onDeadline();
    bool feed(const char* data, qint64 size); // false when the connection was refused
    void refuse(const Refusal& refusal);
    void finishStream();
    void armHead();

    enum class State { Head, Body, Stream, Upgraded, Refused };
    QTcpSocket* socket_;
    ConnectionLimits limits_;
    RuleLookup rules_;
    QTimer* timer_;
    State state_ = State::Head;
    QByteArray head_;
    qint64 bodyLeft_ = 0;
    qint64 windowBytes_ = 0;
    qint64 drained_ = 0;
    std::unique_ptr<BodySink> sink_;
    QPointer<Upgraded> upgraded_;
    qint64 upgradeAt_ = 0; // where the upgraded bytes start in the read that held the head
};

} // namespace devserver
