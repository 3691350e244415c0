#pragma once

#include "server/core/request_guard.h"

#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QTcpSocket>
#include <QUrl>

#include <optional>

class QTimer;

namespace devserver {

// The server end of one WebSocket connection, read from the bytes the request
// guard hands on after the upgrade head. It keeps to the protocol strictly:
// every client frame must be masked, reserved bits and opcodes are refused,
// control frames are short and whole, fragments follow in order and text is
// valid UTF-8; a frame or message above the limit closes the connection.
class WsConnection : public Upgraded {
    Q_OBJECT
public:
    static constexpr qint64 defaultMaxMessageBytes = 64 * 1024;
    static constexpr qint64 defaultMaxQueuedBytes = 8 * 1024 * 1024;

    // Refusal of a head that is not a WebSocket version 13 handshake.
    static std::optional<Refusal> checkHandshake(const RequestHead& head);

    // Answers the handshake of head at once. Parented to the socket.
    WsConnection(QTcpSocket* socket, const RequestHead& head);

    QUrl requestUrl() const { return url_; }
    void setMaxMessageBytes(qint64 bytes) { maxMessageBytes_ = bytes; }
    // What may wait to be written to a peer that does not read; a frame
    // beyond it closes the connection (the peer catches up when it is back).
    void setMaxQueuedBytes(qint64 bytes) { maxQueuedBytes_ = bytes; }

    void sendTextMessage(const QString& text);
    // Starts the closing handshake; the connection ends when the peer answers
    // or after a short wait.
    void close(quint16 code, const QString& reason = {});
    void abort();
    bool isOpen() const { return state_ == State::Open; }

    void read(const QByteArray& bytes) override;

    // Close codes used here.
    enum : quint16 {
        CloseNormal = 1000,
        CloseProtocolError = 1002,
        CloseUnsupportedData = 1003,
        CloseBadPayload = 1007,
        ClosePolicyViolated = 1008,
        CloseTooBig = 1009,
    };

signals:
    void textMessageReceived(const QString& text);
    void binaryMessageReceived(const QByteArray& data);
    void disconnected();
    // Closed for queuing more than the limit; queued is what was waiting.
    void overflowed(qint64 queued);

private:
    enum class State { Open, Closing, Closed };
    // Reads one whole frame from the front of buffer_; false when more bytes are needed.
    bool takeFrame();
    void onControl(int opcode, const QByteArray& payload);
    void onData(int opcode, bool fin, const QByteArray& payload);
    void sendFrame(int opcode, const QByteArray& payload);
    // Sends a close frame with code and ends the connection without waiting.
    void fail(quint16 code, const char* reason);
    void end();

    QPointer<QTcpSocket> socket_;
    QUrl url_;
    QTimer* closeTimer_;
    State state_ = State::Open;
    QByteArray buffer_;
    QByteArray message_;
    int messageOpcode_ = 0; // 0 while no fragmented message is open
    qint64 maxMessageBytes_ = defaultMaxMessageBytes;
    qint64 maxQueuedBytes_ = defaultMaxQueuedBytes;
    bool notified_ = false;
};

} // namespace devserver
