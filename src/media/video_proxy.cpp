/*
 * Serves cached videos to a local player over HTTP, joining a head on disk with the rest from the
 * origin into one answer. urlFor registers a key for an address and binds the server; accept then
 * gives each connection its own serveConnection loop, which reads a head, calls serve, and repeats
 * while the connection may be kept. serve sends the status line and headers, then streamFile and
 * streamRest for the parts of the range they cover. A false result from any of them closes the
 * connection. As the proxy, socket or reply can vanish during a co_await, they are checked again
 * after it.
 */
#include "src/media/video_proxy.h"

#include "src/api/http_client.h"
#include "src/media/http_wire.h"
#include "src/media/media_links.h"
#include "src/media/video_cache.h"
#include "src/media/wake.h"
#include "src/media/owned_reply.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

#include <array>
#include <chrono>
#include <memory>

namespace kesh::media {

namespace {

// One size for three limits: a ring piece, a single read from disk or reply, and the reply's read
// buffer.
constexpr qint64 kChunk = 256 * 1024;
constexpr int kPieces = 6; // more than the socket's high-water mark holds
constexpr int kOriginConnectMs = 10000;
constexpr int kOriginIdleMs = 15000;
constexpr qint64 kMaxDroppedBody = 1 << 20;

using Headers = QList<std::pair<QByteArray, QByteArray>>;

// The proxy's network manager deletes its replies when the proxy goes first.
// Holds a video's files out of pruning while a request serves them; a
// request ending after the cache went (at shut-down) has nothing to release.
class Retained {
public:
    Retained(VideoCache& cache, QString key) : cache_(&cache), key_(std::move(key)) { cache_->retain(key_); }
    ~Retained()
    {
        if (cache_)
            cache_->release(key_);
    }
    // Copying would release the same key twice for one retain.
    Retained(const Retained&) = delete;
    Retained& operator=(const Retained&) = delete;

private:
    QPointer<VideoCache> cache_;
    QString key_;
};

// Pieces of one transfer, handed to the socket by reference: it queues them
// without a copy and sends each in one write, then lets go of it, and the
// piece is filled again. A piece the socket still holds is replaced, never
// written over.
class PieceRing {
public:
    QByteArray& next()
    {
        QByteArray& piece = pieces_[std::exchange(at_, (at_ + 1) % kPieces)];
        // Detached means the socket has dropped its reference, so the memory can be reused; resize
        // undoes the truncation done by queuePiece. Otherwise the slot gets a new buffer, and the
        // old one lives on until the socket is done with it.
        if (piece.isDetached())
            piece.resize(kChunk);
        else
            piece = QByteArray(kChunk, Qt::Uninitialized);
        return piece;
    }

private:
    std::array<QByteArray, kPieces> pieces_;
    int at_ = 0;
};

// Queues the first n bytes of a ring piece on the socket.
bool queuePiece(QTcpSocket* socket, QByteArray& piece, qint64 n)
{
    // The socket sends the whole array, so a short read must be cut to n first or stale bytes
    // would follow it.
    piece.truncate(n);
    return socket && socket->write(piece) == n;
}

qint64 nowMicros()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

} // namespace

struct VideoProxy::Request {
    HttpRequestHead head;
};

VideoProxy& VideoProxy::I()
{
    static VideoProxy* proxy = new VideoProxy(VideoCache::I(), MediaLinks::I());
    return *proxy;
}

VideoProxy::VideoProxy(VideoCache& cache, MediaLinks& links, QObject* parent)
    : QObject(parent), cache_(cache), links_(links)
{
}

VideoProxy::~VideoProxy() = default;

std::optional<quint16> VideoProxy::port() const
{
    if (server_ && server_->isListening())
        return server_->serverPort();
    return std::nullopt;
}

std::optional<quint16> VideoProxy::start()
{
    // A second call returns the port already bound. server_ is set only once listening succeeded,
    // so a failed bind leaves it null and the next call tries again.
    if (server_)
        return server_->serverPort();
    auto* server = new QTcpServer(this);
    // Port 0 lets the system pick a free port; urlFor puts the chosen one into the address.
    if (!server->listen(QHostAddress::LocalHost, 0)) {
        delete server;
        return std::nullopt;
    }
    server_ = server;
    connect(server_, &QTcpServer::newConnection, this, &VideoProxy::accept);
    return server_->serverPort();
}

QCoro::Task<std::optional<QString>> VideoProxy::urlFor(QString url)
{
    QPointer<VideoProxy> self(this);
    co_await cache_.ready();
    if (!self || !cache_.has(url))
        co_return std::nullopt;
    const auto bound = start();
    if (!bound)
        co_return std::nullopt;
    const QString key = VideoCache::keyOf(url);
    // The address handed out carries only the key, so serve needs this entry to get back to the
    // url; a key not registered here is answered with 404.
    keys_.insert(key, url);
    co_return QStringLiteral("http://127.0.0.1:%1/v/%2.mp4").arg(*bound).arg(key);
}

void VideoProxy::accept()
{
    // One newConnection signal may stand for several waiting sockets, so the queue is emptied each
    // time.
    while (QTcpSocket* socket = server_->nextPendingConnection()) {
        if (!socket->peerAddress().isLoopback()) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // The returned task is dropped on purpose: a QCoro coroutine starts at once and runs on
        // without its Task object.
        serveConnection(socket);
    }
}

QCoro::Task<void> VideoProxy::serveConnection(QTcpSocket* raw)
{
    QPointer<VideoProxy> self(this);
    // A copy, because the closing wait at the end still needs idleMs when the proxy is already
    // gone.
    const Deadlines deadlines = deadlines_;
    QPointer<QTcpSocket> socket(raw);
    for (;;) {
        auto [result, head] = co_await readRequestHead(socket, deadlines.idleMs, deadlines.headMs);
        if (!self || !socket || result != HeadRead::ok)
            break;
        // A small body is read and dropped so that the answer is not lost to a
        // reset; a large or chunked one ends the connection after the answer.
        bool keepAlive = head.keepAlive();
        if (head.hasBody()) {
            bool known = false;
            const qint64 length = head.header("content-length").value_or(QByteArray()).toLongLong(&known);
            const bool droppable = known && length <= kMaxDroppedBody && !head.header("transfer-encoding");
            bool dropped = false;
            if (droppable)
                dropped = co_await discardBody(socket, length, deadlines.bodyMs);
            if (!self || !socket)
                break;
            // Body bytes left unread would be taken for the next request head, so the connection
            // is kept only when the body was fully dropped.
            keepAlive = keepAlive && dropped;
        }
        Request request{std::move(head)};
        const bool complete = co_await serve(socket, std::move(request));
        if (!self || !socket || !complete || !keepAlive)
            break;
    }
    if (socket) {
        // Let queued answers reach the peer before the socket goes.
        Wake wake;
        // Connected before disconnectFromHost, which can emit disconnected at once when nothing is
        // queued; the state check below then skips the wait.
        wake.on(socket.data(), &QTcpSocket::disconnected);
        socket->disconnectFromHost();
        if (socket && socket->state() != QAbstractSocket::UnconnectedState)
            co_await wake.wait(deadlines.idleMs);
        if (socket)
            socket->deleteLater();
    }
}

QCoro::Task<bool> VideoProxy::serve(QPointer<QTcpSocket> socket, Request request)
{
    QPointer<VideoProxy> self(this);
    const int idleMs = deadlines_.idleMs;
    const Headers empty{{"Content-Length", "0"}};

    // "/v/<key>.mp4": exactly two segments, the key known and still cached.
    const QByteArray path = request.head.target.left(request.head.target.indexOf('?') < 0
                                                          ? request.head.target.size()
                                                          : request.head.target.indexOf('?'));
    // "/v/abc.mp4" splits into "", "v" and "abc.mp4"; the query was cut off before, so it cannot
    // add segments.
    const QList<QByteArray> segments = path.split('/');
    std::optional<CachedVideo> video;
    QString url;
    if (segments.size() == 3 && segments[0].isEmpty() && segments[1] == "v") {
        QByteArray name = segments[2];
        const qsizetype ext = name.indexOf(".mp4");
        if (ext >= 0)
            name.remove(ext, 4);
        url = keys_.value(QString::fromLatin1(name));
        if (!url.isEmpty())
            video = cache_.entry(url);
    }
    const QByteArray& method = request.head.method;
    // A method other than GET or HEAD gets the same 404 as an unknown key.
    if (!video || (method != "GET" && method != "HEAD")) {
        const bool sent = co_await writeDrained(socket, responseHead(404, empty), idleMs);
        co_return sent;
    }

    const QString key = VideoCache::keyOf(url);
    // Taken before the first suspension after the lookup and held until serve returns, so the file
    // stays out of pruning through all of the streaming.
    Retained retained(cache_, key);
    const qint64 total = video->total;
    const qint64 cached = video->length();
    const auto rangeHeader = request.head.header("range");
    const auto range = parseRange(rangeHeader, total);
    if (!range) {
        const Headers headers{{"Content-Range", "bytes */" + QByteArray::number(total)}, {"Content-Length", "0"}};
        const bool sent = co_await writeDrained(socket, responseHead(416, headers), idleMs);
        co_return sent;
    }
    Headers headers{{"Content-Type", "video/mp4"},
                    {"Accept-Ranges", "bytes"},
                    {"Content-Length", QByteArray::number(range->end - range->start + 1)}};
    if (rangeHeader)
        headers.append({"Content-Range", "bytes " + QByteArray::number(range->start) + '-'
                                             + QByteArray::number(range->end) + '/' + QByteArray::number(total)});
    const int status = rangeHeader ? 206 : 200;
    // Once this head is out the status can't change; later failures return false, and the closed
    // connection tells the client that the body is short.
    if (!co_await writeDrained(socket, responseHead(status, headers), idleMs) || !self)
        co_return false;
    if (method == "HEAD")
        co_return true;

    // The range end is inclusive while stop is exclusive. With total 1000, 400 bytes cached and a
    // request for 300-599, the file gives 300 to 399 and the origin 400 to 599, which matches the
    // announced length of 300.
    if (range->start < cached) {
        const qint64 stop = qMin(range->end + 1, cached);
        const QString file = video->file;
        if (!co_await streamFile(socket, file, range->start, stop) || !self)
            co_return false;
    }
    if (range->end >= cached) {
        const qint64 from = qMax(range->start, cached);
        try {
            if (!co_await streamRest(socket, url, from, range->end, total) || !self)
                co_return false;
        } catch (...) {
            // An exception from the origin side, such as a failed resolve, ends as a short answer
            // here, since nobody awaits serveConnection to receive it.
            co_return false;
        }
    }
    co_return true;
}

QCoro::Task<bool> VideoProxy::streamFile(QPointer<QTcpSocket> socket, QString path, qint64 from, qint64 to)
{
    // Read before the first suspension; after that no member is touched, so this coroutine needs
    // no guard for the proxy.
    const int idleMs = deadlines_.idleMs;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(from))
        co_return false;
    PieceRing ring;
    qint64 left = to - from;
    while (left > 0) {
        QByteArray& piece = ring.next();
        const qint64 n = file.read(piece.data(), qMin(left, kChunk));
        if (n <= 0 || !queuePiece(socket, piece, n))
            co_return false;
        left -= n;
        // The next piece is read only after this wait, so a slow client slows the disk reads
        // instead of filling memory.
        if (!co_await drained(socket, idleMs))
            co_return false;
    }
    co_return true;
}

QCoro::Task<bool> VideoProxy::streamRest(QPointer<QTcpSocket> socket, QString url, qint64 from, qint64 to,
                                         qint64 total)
{
    QPointer<VideoProxy> self(this);
    const int idleMs = deadlines_.idleMs;
    QString source = url;
    const QString resolved = co_await links_.resolve(std::move(source));
    if (!self)
        co_return false;

    // The shared client's preparation gives the application's TLS trust.
    api::HttpRequest origin;
    origin.url = QUrl(resolved);
    origin.headers.emplaceBack("Range", "bytes=" + QByteArray::number(from) + '-' + QByteArray::number(to));
    // Byte offsets count only on the unencoded video. Setting the header also turns off Qt's own
    // request for compression and its automatic decompression.
    origin.headers.emplaceBack("Accept-Encoding", "identity");
    QNetworkRequest request = api::sharedHttpClient().prepare(origin);
    request.setTransferTimeout(0); // the watchdog below owns the time-outs
    // The shared manager: its shut-down at exit or sign-out ends this request too.
    OwnedReply reply(api::sharedHttpClient().nam().get(request));
    // The network thread reads at most this much ahead, in pieces below the
    // size the allocator would map and unmap afresh each time.
    reply->setReadBufferSize(kChunk);
    auto* watchdog = new api::ReplyWatchdog(reply.get(), kOriginConnectMs, kOriginIdleMs);
    Wake wake;
    wake.on(reply.get(), &QNetworkReply::readyRead);
    wake.on(reply.get(), &QNetworkReply::metaDataChanged);
    wake.on(reply.get(), &QNetworkReply::finished);
    wake.on(reply.get(), &QObject::destroyed); // the manager was shut down

    // Some wakes bring no status yet, hence the loop. A reply that finishes without one yields
    // status 0 below and is refused.
    while (!reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid() && !reply->isFinished()) {
        co_await waitFor(wake, kOriginIdleMs);
        if (!self || !reply.alive())
            co_return false;
    }
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // A 200 carries the video from byte 0, so it fits only a request that starts there; reading
    // stops after the wanted bytes.
    bool usable = status == 206 || (status == 200 && from == 0);
    if (status == 206) {
        // The origin must answer the bytes that were asked for.
        const QByteArray range = reply->rawHeader("content-range");
        // The closing '-' matters: for from = 400, "bytes 4000-" must not match.
        usable = range.startsWith("bytes " + QByteArray::number(from) + '-');
    }
    if (!usable)
        co_return false;

    // Completes the cache only for the rest that runs to the end of the video.
    std::unique_ptr<QFile> restFile;
    const auto entry = cache_.entry(url);
    // Looked up again because the entry may have changed during the waits. The rest must begin
    // exactly where the head ends: with 400 of 1000 bytes cached, 400-999 is saved, while 500-999
    // or 400-599 is only streamed.
    if (entry && !entry->whole() && entry->length() == from && to == total - 1) {
        // The time in the name keeps two requests for the same video from writing to one file.
        restFile = std::make_unique<QFile>(cache_.dir() + QLatin1Char('/') + VideoCache::keyOf(url) + QLatin1Char('.')
                                           + QString::number(nowMicros()) + QStringLiteral(".rest.part"));
        if (!restFile->open(QIODevice::WriteOnly))
            restFile.reset();
    }
    auto dropRest = [&restFile] {
        if (restFile) {
            restFile->remove();
            restFile.reset();
        }
    };

    PieceRing ring;
    qint64 left = to - from + 1;
    while (left > 0) {
        if (reply->bytesAvailable() > 0) {
            QByteArray& piece = ring.next();
            const qint64 n = reply->read(piece.data(), qMin(left, kChunk));
            if (n <= 0)
                break;
            left -= n;
            // A failed disk write costs only the cached copy; the client still gets the stream.
            if (restFile && restFile->write(piece.constData(), n) != n)
                dropRest();
            if (!queuePiece(socket, piece, n) || !co_await drained(socket, idleMs) || !self || !reply.alive()) {
                dropRest();
                co_return false;
            }
            watchdog->kick();
            continue;
        }
        // Checked only when the buffer is empty, as a finished reply can still hold unread bytes.
        if (reply->isFinished())
            break;
        co_await waitFor(wake, kOriginIdleMs);
        if (!self || !reply.alive()) {
            dropRest();
            co_return false;
        }
    }
    // A stream that ended early must not reach completeWith, or the cache entry would be completed
    // with a truncated rest.
    if (left > 0 || watchdog->timedOut()) {
        dropRest();
        co_return false;
    }
    if (restFile) {
        // Closing flushes QFile's buffer before completeWith uses the file by its path.
        restFile->close();
        const QString restPath = restFile->fileName();
        cache_.completeWith(url, restPath);
    }
    co_return true;
}

} // namespace kesh::media

#include "moc_video_proxy.cpp"
