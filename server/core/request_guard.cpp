/*
 * Sits on a socket ahead of the HTTP server and follows its bytes through a small state machine.
 * onReadyRead looks at what arrived, and feed splits it into heads and bodies, looks up a rule for
 * the path and either leaves the bytes to the HTTP server, writes them to a sink, hands the
 * connection over or refuses it. One timer serves the head, body, idle and closing deadlines, so
 * what its timeout means depends on state_. After Refused or Upgraded no further request is
 * framed.
 */
#include "server/core/request_guard.h"

#include <QSslSocket>
#include <QTimer>

namespace devserver {
namespace {

// What a refused peer may still send while it reads the answer.
constexpr qint64 kMaxDrainBytes = 1024 * 1024;

Refusal badRequest(const char* why)
{
    return {400, QByteArray("{\"error\":\"") + why + "\"}"};
}

bool isToken(const QByteArray& s)
{
    if (s.isEmpty())
        return false;
    for (const char c : s) {
        // Bytes from 128 up fail with either kind of char: negative where it is signed, above 127
        // where it is not.
        if (c <= 32 || c >= 127 || QByteArrayView("()<>@,;:\\\"/[]?={}").contains(c))
            return false;
    }
    return true;
}

QByteArray reason(int status)
{
    switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 404: return "Not Found";
    case 408: return "Request Timeout";
    case 411: return "Length Required";
    case 413: return "Payload Too Large";
    case 426: return "Upgrade Required";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    default: return "Error";
    }
}

} // namespace

qint64 unsentBytes(const QTcpSocket* socket)
{
    qint64 n = socket->bytesToWrite();
    if (const auto* tls = qobject_cast<const QSslSocket*>(socket))
        n += tls->encryptedBytesToWrite();
    return n;
}

QByteArray RequestHead::header(const QByteArray& name) const
{
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

std::optional<Refusal> parseRequestHead(const QByteArray& head, RequestHead* out)
{
    // head ends with its blank line; every line ends with CRLF.
    QList<QByteArray> lines;
    for (qsizetype at = 0; at < head.size();) {
        const qsizetype end = head.indexOf("\r\n", at);
        if (end < 0)
            return badRequest("lines must end with CRLF");
        lines.append(head.mid(at, end - at));
        if (lines.last().contains('\r') || lines.last().contains('\n'))
            return badRequest("stray line break");
        at = end + 2;
    }
    // split keeps empty parts, so a doubled space gives four parts and is refused.
    const QList<QByteArray> request = lines.value(0).split(' ');
    if (request.size() != 3 || !isToken(request[0]) || request[1].isEmpty())
        return badRequest("malformed request line");
    if (request[2] != "HTTP/1.1" && request[2] != "HTTP/1.0")
        return badRequest("unsupported HTTP version");
    out->method = request[0];
    out->path = request[1].left(request[1].indexOf('?') < 0 ? request[1].size() : request[1].indexOf('?'));
    std::optional<qint64> length;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray& line = lines[i];
        if (line.isEmpty())
            continue; // the blank line that ends the head
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0 || !isToken(line.left(colon)))
            return badRequest("malformed header line");
        const QByteArray name = line.left(colon);
        const QByteArray value = line.mid(colon + 1).trimmed();
        out->headers.append({name, value});
        if (name.compare("Content-Length", Qt::CaseInsensitive) == 0) {
            // Eighteen digits always fit a qint64, so toLongLong cannot overflow; signs and inner
            // spaces fail the digit test.
            bool ok = value.size() <= 18 && !value.isEmpty();
            for (const char c : value)
                ok = ok && c >= '0' && c <= '9';
            if (!ok)
                return badRequest("invalid Content-Length");
            const qint64 n = value.toLongLong();
            // A repeated header is accepted when the numbers agree, since the end of the body is
            // then still unambiguous.
            if (length && *length != n)
                return badRequest("conflicting Content-Length");
            length = n;
        } else if (name.compare("Transfer-Encoding", Qt::CaseInsensitive) == 0) {
            // feed finds the end of a body by counting down Content-Length alone, so a chunked one
            // could not be followed.
            return Refusal{411, "{\"error\":\"a body needs a Content-Length\"}"};
        }
    }
    out->contentLength = length.value_or(0);
    return std::nullopt;
}

// Child of the socket, so it is freed with it. The first head deadline starts here, so a peer that
// connects and sends nothing is closed too.
RequestGuard::RequestGuard(QTcpSocket* socket, ConnectionLimits limits, RuleLookup rules)
    : QObject(socket), socket_(socket), limits_(limits), rules_(std::move(rules)), timer_(new QTimer(this))
{
    timer_->setSingleShot(true);
    connect(timer_, &QTimer::timeout, this, &RequestGuard::onDeadline);
    connect(socket_, &QIODevice::readyRead, this, &RequestGuard::onReadyRead);
    connect(socket_, &QIODevice::bytesWritten, this, &RequestGuard::onActivity);
    // A body cut off mid-way is dropped at once.
    connect(socket_, &QAbstractSocket::disconnected, this, [this] {
        sink_.reset();
        // feed writes through sink_ for as long as the state is Stream, so that state must not
        // outlive the sink.
        if (state_ == State::Stream)
            state_ = State::Refused;
    });
    timer_->start(limits_.headTimeoutMs);
}

void RequestGuard::onActivity()
{
    // An answer on its way keeps an idle connection open.
    if (state_ == State::Head && head_.isEmpty())
        timer_->start(limits_.idleTimeoutMs);
}

void RequestGuard::armHead()
{
    state_ = State::Head;
    head_.clear();
    // Between requests the idle limit applies; the first byte of the next head switches the timer
    // to the head limit.
    timer_->start(limits_.idleTimeoutMs);
}

void RequestGuard::onReadyRead()
{
    if (state_ == State::Refused) {
        // Drained, never buffered; a peer that keeps sending is cut off.
        drained_ += socket_->skip(socket_->bytesAvailable());
        if (drained_ > kMaxDrainBytes)
            socket_->abort();
        return;
    }
    if (state_ == State::Upgraded) {
        const QByteArray bytes = socket_->readAll();
        if (upgraded_)
            upgraded_->read(bytes);
        return;
    }
    // peek leaves the bytes for the HTTP server, whose slot runs after this one. It has to take
    // them all each time, or the next peek would frame the same bytes twice.
    const QByteArray fresh = socket_->peek(socket_->bytesAvailable());
    feed(fresh.constData(), fresh.size());
    // A refused, streamed or upgraded request is never handed on.
    if (state_ == State::Refused || state_ == State::Stream || state_ == State::Upgraded)
        socket_->skip(socket_->bytesAvailable());
    if (state_ == State::Upgraded && upgraded_ && upgradeAt_ < fresh.size())
        upgraded_->read(fresh.mid(upgradeAt_));
}

// Goes through one read, which may hold part of a request or several: a head collects in head_, a
// body is counted down (and passed to the sink when streamed), and the loop goes on with the next
// request. Progress is kept in members, so a request may be split between reads at any byte.
bool RequestGuard::feed(const char* data, qint64 size)
{
    qint64 at = 0;
    while (at < size && state_ != State::Upgraded) {
        if (state_ == State::Body || state_ == State::Stream) {
            const qint64 n = qMin(bodyLeft_, size - at);
            if (state_ == State::Stream)
                sink_->write(data + at, n);
            bodyLeft_ -= n;
            windowBytes_ += n;
            at += n;
            if (bodyLeft_ > 0)
                continue;
            if (state_ == State::Stream) {
                finishStream();
                return true;
            }
            armHead();
            continue;
        }
        // The head: up to and including the blank line.
        if (head_.isEmpty())
            timer_->start(limits_.headTimeoutMs);
        const qsizetype before = head_.size();
        // The cap leaves room for the four bytes that end the head: with maxHeadBytes at 32768,
        // head_ never grows past 32772, however much arrives at once.
        head_.append(data + at, qMin<qint64>(size - at, limits_.maxHeadBytes + 4 - before));
        // Starts three bytes back because the end mark may be split between reads: with 100 bytes
        // held, the last three being CR LF CR, the search from 97 finds it once the final LF
        // arrives.
        const qsizetype end = head_.indexOf("\r\n\r\n", qMax<qsizetype>(0, before - 3));
        if (end < 0) {
            if (head_.size() > limits_.maxHeadBytes) {
                refuse({431, "{\"error\":\"request head too large\"}"});
                return false;
            }
            at = size;
            continue;
        }
        // Only the part from this read counts: with 100 bytes held before and the end mark found
        // at 150, at advances by 54.
        at += end + 4 - before;
        RequestHead head;
        if (auto refusal = parseRequestHead(head_.left(end + 4), &head)) {
            refuse(*refusal);
            return false;
        }
        const BodyRule* rule = rules_ ? rules_(head.path) : nullptr;
        const bool upgrade = !head.header("Upgrade").isEmpty();
        if (upgrade && !(rule && rule->upgrade)) {
            refuse({404, "{\"error\":\"no upgrade here\"}"});
            return false;
        }
        const qint64 maxBody = rule && rule->maxBytes > 0 ? rule->maxBytes : limits_.maxBodyBytes;
        // Runs before the size test and the upgrade, so the check's refusal is what the peer gets
        // even if the body is also too large.
        if (rule && rule->check) {
            if (auto refusal = rule->check(head)) {
                refuse(*refusal);
                return false;
            }
        }
        if (upgrade) {
            if (head.contentLength > 0) {
                refuse({400, "{\"error\":\"an upgrade carries no body\"}"});
                return false;
            }
            // The connection is taken over from here: nothing more is HTTP.
            timer_->stop();
            head_.clear();
            state_ = State::Upgraded;
            // The same read may carry bytes past the head; onReadyRead passes them on from this
            // offset.
            upgradeAt_ = at;
            upgraded_ = rule->upgrade(socket_, head);
            return true;
        }
        if (head.contentLength > maxBody) {
            refuse({413, "{\"error\":\"request too large\"}"});
            return false;
        }
        head_.clear();
        if (rule && rule->stream) {
            sink_ = rule->stream(head);
            if (!sink_) {
                refuse({500, "{\"error\":\"the body cannot be taken\"}"});
                return false;
            }
            state_ = State::Stream;
            bodyLeft_ = head.contentLength;
            windowBytes_ = 0;
            timer_->start(limits_.bodyWindowMs);
            // An empty body brings no further bytes, so the sink is finished here.
            if (bodyLeft_ == 0) {
                finishStream();
                return true;
            }
        } else if (head.contentLength > 0) {
            state_ = State::Body;
            bodyLeft_ = head.contentLength;
            windowBytes_ = 0;
            timer_->start(limits_.bodyWindowMs);
        } else {
            armHead();
        }
    }
    return true;
}

void RequestGuard::onDeadline()
{
    // With the defaults, 8192 bytes in ten seconds earn another window; a body of 100 bytes cannot
    // earn one and must arrive whole within the first.
    if ((state_ == State::Body || state_ == State::Stream) && windowBytes_ >= limits_.minBodyBytesPerWindow) {
        windowBytes_ = 0;
        timer_->start(limits_.bodyWindowMs);
        return;
    }
    if (state_ == State::Head && !head_.isEmpty()) {
        refuse({408, "{\"error\":\"request head too slow\"}"});
        return;
    }
    // Idle connections and stalled bodies end without an answer; a sink destroyed before finish is
    // how it learns that the body was cut off.
    sink_.reset();
    socket_->abort();
}

void RequestGuard::finishStream()
{
    const Refusal answer = sink_->finish();
    sink_.reset();
    state_ = State::Refused; // whatever follows is drained
    timer_->stop();
    socket_->write("HTTP/1.1 " + QByteArray::number(answer.status) + ' ' + reason(answer.status)
                   + "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(answer.json.size())
                   + "\r\nConnection: close\r\n\r\n" + answer.json);
    // Pending writes still go out before this closes the connection, so the answer is not lost.
    socket_->disconnectFromHost();
}

// Takes the timer away from onDeadline and makes it cut the socket after one second. onActivity
// ignores this state, so writing the answer does not prolong that second.
void RequestGuard::refuse(const Refusal& refusal)
{
    state_ = State::Refused;
    socket_->write("HTTP/1.1 " + QByteArray::number(refusal.status) + ' ' + reason(refusal.status)
                   + "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(refusal.json.size())
                   + "\r\nConnection: close\r\n\r\n" + refusal.json);
    // What the peer still sends is drained for a moment, so it reads the
    // answer before the connection closes.
    disconnect(timer_, nullptr, this, nullptr);
    connect(timer_, &QTimer::timeout, socket_, &QAbstractSocket::abort);
    timer_->start(1000);
}

} // namespace devserver

#include "moc_request_guard.cpp"
