/*
 * Speaks the server side of WebSocket over an upgraded socket. Incoming bytes collect in buffer_,
 * takeFrame cuts whole frames off its front, and onControl or onData acts on them, the latter
 * joining fragments into messages that go out as signals. Every outgoing frame passes through
 * sendFrame, which also enforces the queue limit. state_ leaves Open on close, fail, abort, an
 * overflow, a peer's close frame or a lost socket, and end reports the finish once.
 */
#include "server/core/ws_connection.h"

#include <QCryptographicHash>
#include <QStringDecoder>
#include <QTimer>
#include <QtEndian>

namespace devserver {
namespace {

constexpr int kCloseWaitMs = 1000;
constexpr int kOpContinuation = 0x0, kOpText = 0x1, kOpBinary = 0x2, kOpClose = 0x8, kOpPing = 0x9, kOpPong = 0xA;

bool hasToken(const QByteArray& list, const QByteArray& token)
{
    // Connection may list several words, as in "keep-alive, Upgrade".
    for (const QByteArray& item : list.split(','))
        if (item.trimmed().compare(token, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

bool validCloseCode(quint16 code)
{
    // Codes such as 1005 and 1006 are reserved by the protocol and may not appear in a frame.
    return (code >= 1000 && code <= 1003) || (code >= 1007 && code <= 1011) || (code >= 3000 && code <= 4999);
}

} // namespace

std::optional<Refusal> WsConnection::checkHandshake(const RequestHead& head)
{
    if (head.method != "GET" || head.header("Upgrade").compare("websocket", Qt::CaseInsensitive) != 0
        || !hasToken(head.header("Connection"), "upgrade"))
        return Refusal{400, "{\"error\":\"websocket only\"}"};
    if (head.header("Sec-WebSocket-Version").trimmed() != "13")
        return Refusal{426, "{\"error\":\"websocket version 13 only\"}"};
    const QByteArray key = head.header("Sec-WebSocket-Key").trimmed();
    // Without the abort option, bad characters would be skipped and a broken key might still yield
    // 16 bytes.
    const auto decoded = QByteArray::fromBase64Encoding(key, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != 16)
        return Refusal{400, "{\"error\":\"bad websocket key\"}"};
    return std::nullopt;
}

// Does no checks of its own, so checkHandshake must have passed the head first.
WsConnection::WsConnection(QTcpSocket* socket, const RequestHead& head)
    : Upgraded(socket), socket_(socket), url_(QString::fromUtf8(head.path)), closeTimer_(new QTimer(this))
{
    closeTimer_->setSingleShot(true);
    connect(closeTimer_, &QTimer::timeout, this, &WsConnection::abort);
    connect(socket, &QAbstractSocket::disconnected, this, &WsConnection::end);
    // The client computes the same hash from its key and compares, to know that it reached a
    // WebSocket server.
    const QByteArray accept = QCryptographicHash::hash(head.header("Sec-WebSocket-Key").trimmed()
                                                           + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11",
                                                       QCryptographicHash::Sha1)
                                  .toBase64();
    socket->write("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                  "Sec-WebSocket-Accept: "
                  + accept + "\r\n\r\n");
}

void WsConnection::read(const QByteArray& bytes)
{
    if (state_ == State::Closed)
        return;
    buffer_.append(bytes);
    while (state_ != State::Closed && takeFrame()) {
    }
}

// An incomplete frame stays in buffer_ untouched, and its header is parsed again when more
// arrives. A frame refused here also returns false, which ends the loop in read.
bool WsConnection::takeFrame()
{
    if (buffer_.size() < 2)
        return false;
    const auto* data = reinterpret_cast<const uchar*>(buffer_.constData());
    const bool fin = data[0] & 0x80;
    const int opcode = data[0] & 0x0f;
    if (data[0] & 0x70) {
        fail(CloseProtocolError, "reserved bits set");
        return false;
    }
    if (!(data[1] & 0x80)) {
        fail(CloseProtocolError, "unmasked frame");
        return false;
    }
    const bool control = opcode & 0x8;
    // Refuses opcodes 3 to 7 and 11 to 15, which the protocol leaves undefined.
    if (control ? opcode > kOpPong : opcode > kOpBinary) {
        fail(CloseProtocolError, "unknown opcode");
        return false;
    }
    quint64 length = data[1] & 0x7f;
    qsizetype at = 2;
    if (length == 126) {
        if (buffer_.size() < at + 2)
            return false;
        // A length of 300 arrives as 126, 1, 44; the mask key then starts at byte 4 and the
        // payload at byte 8.
        length = qFromBigEndian<quint16>(data + at);
        at += 2;
    } else if (length == 127) {
        if (buffer_.size() < at + 8)
            return false;
        length = qFromBigEndian<quint64>(data + at);
        at += 8;
    }
    if (control && (!fin || length > 125)) {
        fail(CloseProtocolError, "bad control frame");
        return false;
    }
    // Tested while still unsigned and before the payload is awaited: a 64-bit length could
    // otherwise turn negative in the cast below, and an oversized frame would be buffered first.
    if (length > quint64(maxMessageBytes_)) {
        fail(CloseTooBig, "frame too large");
        return false;
    }
    if (buffer_.size() < at + 4 + qsizetype(length))
        return false;
    const uchar* key = data + at;
    QByteArray payload(buffer_.constData() + at + 4, qsizetype(length));
    for (qsizetype i = 0; i < payload.size(); ++i)
        payload[i] = char(payload[i] ^ key[i % 4]);
    // key points into buffer_, so the frame is removed only after unmasking, yet before the
    // handlers, whose fail may clear the buffer.
    buffer_.remove(0, at + 4 + qsizetype(length));
    if (control)
        onControl(opcode, payload);
    else
        onData(opcode, fin, payload);
    return true;
}

void WsConnection::onControl(int opcode, const QByteArray& payload)
{
    if (opcode == kOpPing) {
        if (state_ == State::Open)
            sendFrame(kOpPong, payload);
        return;
    }
    if (opcode != kOpClose)
        return; // a pong
    // A close frame has either no payload or a two-byte code, optionally followed by a UTF-8
    // reason.
    if (payload.size() == 1) {
        fail(CloseProtocolError, "bad close frame");
        return;
    }
    if (payload.size() >= 2) {
        const quint16 code = qFromBigEndian<quint16>(payload.constData());
        QStringDecoder utf8(QStringConverter::Utf8);
        const QString reason = utf8(payload.mid(2));
        if (!validCloseCode(code) || utf8.hasError()) {
            fail(CloseProtocolError, "bad close frame");
            return;
        }
    }
    // Our own close was answered, or the peer starts closing: answer in kind.
    if (state_ == State::Open)
        sendFrame(kOpClose, payload.left(2));
    state_ = State::Closing;
    if (socket_)
        socket_->disconnectFromHost();
}

void WsConnection::onData(int opcode, bool fin, const QByteArray& payload)
{
    if (state_ != State::Open)
        return; // what follows a close is ignored
    if ((opcode == kOpContinuation) != (messageOpcode_ != 0)) {
        fail(CloseProtocolError, opcode == kOpContinuation ? "continuation without a message" : "message interleaved");
        return;
    }
    if (opcode != kOpContinuation) {
        messageOpcode_ = opcode;
        message_.clear();
    }
    // takeFrame limits one frame, this the sum: at 65536, a second fragment of 40000 after a first
    // of 40000 closes with 1009.
    if (message_.size() + payload.size() > maxMessageBytes_) {
        fail(CloseTooBig, "message too large");
        return;
    }
    message_.append(payload);
    if (!fin)
        return;
    // Both members are reset before a signal goes out, so a slot that re-enters finds no half-open
    // message.
    const int kind = std::exchange(messageOpcode_, 0);
    const QByteArray whole = std::exchange(message_, QByteArray());
    if (kind == kOpBinary) {
        emit binaryMessageReceived(whole);
        return;
    }
    // Decoded only when complete, as a character may be split between fragments.
    QStringDecoder utf8(QStringConverter::Utf8);
    const QString text = utf8(whole);
    if (utf8.hasError()) {
        fail(CloseBadPayload, "text is not UTF-8");
        return;
    }
    emit textMessageReceived(text);
}

void WsConnection::sendFrame(int opcode, const QByteArray& payload)
{
    if (!socket_ || state_ == State::Closed)
        return;
    QByteArray frame;
    // Two header bytes plus at most eight of length; there is no mask key, since a server sends
    // its frames unmasked.
    frame.reserve(payload.size() + 10);
    frame.append(char(0x80 | opcode));
    if (payload.size() < 126) {
        frame.append(char(payload.size()));
    } else if (payload.size() <= 0xffff) {
        frame.append(char(126));
        frame.append(char(payload.size() >> 8));
        frame.append(char(payload.size() & 0xff));
    } else {
        frame.append(char(127));
        for (int shift = 56; shift >= 0; shift -= 8)
            frame.append(char((quint64(payload.size()) >> shift) & 0xff));
    }
    frame.append(payload);
    const qint64 queued = unsentBytes(socket_);
    if (queued + frame.size() > maxQueuedBytes_) {
        // Nothing more is queued; the connection ends once the sender is done.
        state_ = State::Closing;
        buffer_.clear();
        emit overflowed(queued);
        // Queued, so that disconnected is not emitted from inside the sender's own call.
        QMetaObject::invokeMethod(this, &WsConnection::abort, Qt::QueuedConnection);
        return;
    }
    socket_->write(frame);
}

void WsConnection::sendTextMessage(const QString& text)
{
    if (state_ == State::Open)
        sendFrame(kOpText, text.toUtf8());
}

void WsConnection::close(quint16 code, const QString& reason)
{
    if (state_ != State::Open)
        return;
    QByteArray payload(2, '\0');
    qToBigEndian<quint16>(code, payload.data());
    // Two code bytes plus 123 make 125, the most a control frame may carry.
    payload.append(reason.toUtf8().left(123));
    sendFrame(kOpClose, payload);
    state_ = State::Closing;
    closeTimer_->start(kCloseWaitMs);
}

void WsConnection::fail(quint16 code, const char* reason)
{
    if (state_ == State::Open) {
        QByteArray payload(2, '\0');
        qToBigEndian<quint16>(code, payload.data());
        payload.append(reason);
        sendFrame(kOpClose, payload);
    }
    state_ = State::Closing;
    // onControl and onData may fail while takeFrame still returns true; the empty buffer then ends
    // the loop in read.
    buffer_.clear();
    if (socket_)
        socket_->disconnectFromHost();
    closeTimer_->start(kCloseWaitMs);
}

void WsConnection::abort()
{
    if (socket_)
        socket_->abort();
    // The socket's own disconnected signal may already have run end, or the socket may be gone;
    // notified_ keeps the report single either way.
    end();
}

void WsConnection::end()
{
    state_ = State::Closed;
    closeTimer_->stop();
    if (!std::exchange(notified_, true))
        emit disconnected();
}

} // namespace devserver

#include "moc_ws_connection.cpp"
