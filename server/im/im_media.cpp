/*
 * Takes in media uploads and serves the stored files back, whole or by byte range. An upload
 * passes a check of its token and quota on the request head alone; then an UploadSink receives the
 * body, writes it to a partial file and renames it when complete. One UploadQuota is shared by the
 * check and by the sinks, which reserve the declared size while they exist and record the real
 * size at the end. A download validates the name, works out the range, sends the headers and hands
 * the rest to a FileStream, which lives on its own until the transfer ends.
 */
#include "server/im/im_module.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHttpServerResponder>
#include <QJsonDocument>
#include <QPointer>
#include <QSslSocket>
#include <QTcpSocket>
#include <QMimeDatabase>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QUrl>
#include <QUuid>

#include <memory>
#include <optional>

namespace devserver {
namespace {

constexpr qint64 maxUploadBytes = 200LL * 1024 * 1024;

// Describes exactly the names UploadSink makes: 32 hexadecimal digits and an optional extension.
// The two must change together, or stored files can no longer be downloaded. A name with a slash
// or a leading dot does not match.
const QRegularExpression& storedName()
{
    static const QRegularExpression re("^[0-9a-f]{32}(\\.[a-z0-9]{1,8})?$");
    return re;
}

QString mediaDir(DevServer& server)
{
    return QDir(server.dataDir()).filePath("media");
}

// Both ends are inclusive, so a range covers last - first + 1 bytes. The pair {1, 0} is the marker
// for an unsatisfiable range.
struct ByteRange {
    qint64 first;
    qint64 last;
};

// One "bytes=" range of RFC 7233 against a representation of the given size.
// nullopt = no usable Range (serve everything); first > last = unsatisfiable.
std::optional<ByteRange> parseRange(const QByteArray& header, qint64 size)
{
    if (!header.startsWith("bytes="))
        return std::nullopt;
    const QByteArray rangeSet = header.mid(6).trimmed();
    if (rangeSet.contains(','))
        return std::nullopt; // several ranges: the whole representation is a valid answer
    const int dash = rangeSet.indexOf('-');
    if (dash < 0)
        return std::nullopt;
    const QByteArray a = rangeSet.left(dash).trimmed();
    const QByteArray b = rangeSet.mid(dash + 1).trimmed();
    bool okA = false;
    bool okB = false;
    // No first position means the last so many bytes. With a size of 1000, "bytes=-200" gives 800
    // to 999, and "bytes=-5000" is cut to the whole file, 0 to 999. A lone "bytes=-" fails the
    // number conversion and is ignored.
    if (a.isEmpty()) {
        const qint64 suffix = b.toLongLong(&okB);
        if (!okB || suffix < 0)
            return std::nullopt;
        if (suffix == 0 || size == 0)
            return ByteRange{1, 0};
        return ByteRange{qMax<qint64>(0, size - suffix), size - 1};
    }
    const qint64 first = a.toLongLong(&okA);
    if (!okA || first < 0)
        return std::nullopt;
    qint64 last = size - 1;
    if (!b.isEmpty()) {
        last = b.toLongLong(&okB);
        // This comparison has to come before the clamp. For 1000 bytes, "bytes=1200-1300" would be
        // clamped to an end of 999 and then look invalid, giving the whole file instead of the
        // unsatisfiable answer.
        if (!okB || last < first)
            return std::nullopt; // syntactically invalid: ignored
        last = qMin(last, size - 1);
    }
    // This also catches an empty file, where even "bytes=0-" asks for a byte that does not exist.
    if (first >= size)
        return ByteRange{1, 0};
    return ByteRange{first, last};
}

QByteArray compact(const QJsonObject& o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// What each user has stored, and what uploads under way will add: an upload
// that would take a user over the quota is refused before its body is read.
class UploadQuota {
public:
    explicit UploadQuota(DevServer& server) : server_(server)
    {
        const char* schema[] = {"CREATE TABLE IF NOT EXISTS im_uploads (name TEXT PRIMARY KEY, user_id TEXT NOT NULL,"
                                " size INTEGER NOT NULL)",
                                "CREATE INDEX IF NOT EXISTS im_uploads_user ON im_uploads(user_id)"};
        server_.execAll(schema, QStringLiteral("uploads"));
    }

    bool allows(const QString& userId, qint64 bytes) const
    {
        QSqlQuery q(server_.db());
        // SUM over no rows is NULL in SQL, so COALESCE makes a first upload start from 0.
        q.prepare("SELECT COALESCE(SUM(size), 0) FROM im_uploads WHERE user_id = ?");
        q.addBindValue(userId);
        const qint64 stored = q.exec() && q.next() ? q.value(0).toLongLong() : 0;
        // Reaching the quota exactly is allowed. With a quota of 100, 60 stored and 30 reserved,
        // an upload of 10 passes and one of 11 is refused.
        return stored + reserved_.value(userId) + bytes <= server_.options().uploadQuotaBytes;
    }
    void reserve(const QString& userId, qint64 bytes) { reserved_[userId] += bytes; }
    void release(const QString& userId, qint64 bytes)
    {
        // The entry goes once nothing is left, so the map holds only users with uploads under way.
        if ((reserved_[userId] -= bytes) <= 0)
            reserved_.remove(userId);
    }
    void record(const QString& userId, const QString& name, qint64 size)
    {
        QSqlQuery q(server_.db());
        q.prepare("INSERT INTO im_uploads (name, user_id, size) VALUES (?, ?, ?)");
        q.addBindValue(name);
        q.addBindValue(userId);
        q.addBindValue(size);
        q.exec();
    }

private:
    DevServer& server_;
    // Bytes declared by unfinished uploads, by user id. They live in memory only, so a restart
    // begins with none.
    QHash<QString, qint64> reserved_;
};

// An upload written to a hidden partial file in the media folder as it
// arrives (never served: stored names have no leading dot), and renamed into
// place once it is whole. Dropped unfinished (a cut-off upload), the partial
// file is removed.
class UploadSink : public BodySink {
public:
    UploadSink(DevServer& server, std::shared_ptr<UploadQuota> quota, QString userId, qint64 declared,
               const QString& clientName)
        : server_(server), quota_(std::move(quota)), userId_(std::move(userId)), declared_(declared)
    {
        // Reserved before anything that can fail, because the destructor releases the same amount
        // whether or not the file could be opened.
        quota_->reserve(userId_, declared_);
        // Only a short lower-case extension of the client's name survives; the
        // stored name is ours.
        QString ext = QFileInfo(clientName).suffix().toLower();
        static const QRegularExpression extRe("^[a-z0-9]{1,8}$");
        if (!extRe.match(ext).hasMatch())
            ext.clear();
        // "Photo.JPG" is stored as 32 digits plus ".jpg", while an extension of nine characters or
        // more is dropped entirely. The random part keeps two uploads of the same client name
        // apart.
        name_ = QUuid::createUuid().toString(QUuid::Id128) + (ext.isEmpty() ? QString() : "." + ext);
        const QDir dir(mediaDir(server));
        QDir().mkpath(dir.path());
        file_.setFileName(dir.filePath("." + name_ + partSuffix));
        // NewOnly makes the open fail if the file already exists, so an existing partial file is
        // never overwritten. A failure is only noted here and reported by finish().
        ok_ = file_.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    ~UploadSink() override
    {
        // The release must use the declared size, as the reservation did, even when another number
        // of bytes arrived.
        quota_->release(userId_, declared_);
        if (!done_)
            file_.remove();
    }
    UploadSink(const UploadSink&) = delete;
    UploadSink& operator=(const UploadSink&) = delete;

    // Nothing can be reported from here, so a short write clears ok_, later pieces are discarded
    // and finish() gives the error.
    void write(const char* data, qint64 size) override
    {
        if (ok_ && file_.write(data, size) != size)
            ok_ = false;
        size_ += size;
    }

    Refusal finish() override
    {
        // Buffered bytes may reach the disk only now, so a full disk can still show up at this
        // point. The result has to be known before the rename makes the file available for
        // download.
        ok_ = ok_ && file_.flush();
        file_.close();
        if (!ok_ || !QFile::rename(file_.fileName(), QDir(mediaDir(server_)).filePath(name_)))
            return {200, compact({{"errCode", 1000}, {"errMsg", "storing the file failed"}})};
        // Set only after the rename has succeeded; until then the destructor must still delete the
        // partial file. The size is recorded while the reservation stands, so the upload briefly
        // counts twice rather than not at all.
        done_ = true;
        quota_->record(userId_, name_, size_);
        // The path has to agree with the download route registered in installMediaRoutes.
        const QString url = QStringLiteral("https://%1/im-api/object/%2").arg(server_.address(), name_);
        server_.log(QStringLiteral("im: %1 uploaded %2 (%3 bytes)").arg(userId_, name_).arg(size_));
        return {200, compact({{"errCode", 0},
                              {"errMsg", ""},
                              {"data", QJsonObject{{"url", url}, {"name", name_}, {"size", size_}}}})};
    }

    // Public because installMediaRoutes uses it to find leftover partial files.
    static constexpr const char* partSuffix = ".part";

private:
    DevServer& server_;
    std::shared_ptr<UploadQuota> quota_;
    QString userId_;
    qint64 declared_;
    QString name_;
    QFile file_;
    bool ok_ = false;
    bool done_ = false;
    qint64 size_ = 0;
};

// Streams a byte range of a file to the responder's socket in bounded pieces
// as the socket drains, so that a large file never sits in memory whole.
class FileStream : public QObject {
public:
    static constexpr qint64 kPiece = 256 * 1024;
    // Reading pauses once this much is waiting to be sent. The check comes before each piece, so
    // the backlog can pass the mark by about one piece.
    static constexpr qint64 kHighWater = 1024 * 1024;

    // Members are initialised in the order of their declaration, so responder_ has to stay
    // declared before socket_, which is taken from it.
    FileStream(QHttpServerResponder&& responder, std::unique_ptr<QFile> file, qint64 length)
        : responder_(std::move(responder)), socket_(responder_.socket()), file_(std::move(file)), left_(length),
          buffer_(kPiece, Qt::Uninitialized)
    {
        connect(socket_, &QIODevice::bytesWritten, this, &FileStream::pump);
        // On a TLS socket the encrypted bytes leave later than the plain ones are accepted, so
        // that signal must also wake pump().
        if (auto* tls = qobject_cast<QSslSocket*>(socket_.data()))
            connect(tls, &QSslSocket::encryptedBytesWritten, this, &FileStream::pump);
        connect(socket_, &QAbstractSocket::disconnected, this, &QObject::deleteLater);
        // If the socket is destroyed before a deferred deletion has run, the object goes at once,
        // since no further signal could end it.
        connect(socket_, &QObject::destroyed, this, [this] { delete this; });
        pump();
    }

private:
    void pump()
    {
        while (left_ > 0 && socket_ && unsentBytes(socket_) < kHighWater) {
            // The last piece is cut to what remains: a range of 600 KiB is read as 256, 256 and 88
            // KiB.
            const qint64 n = file_->read(buffer_.data(), qMin<qint64>(left_, buffer_.size()));
            if (n <= 0) {
                // The file shrank under us: the promised length cannot be kept.
                socket_->abort();
                // The abort emits disconnected, which schedules the deletion. As that is deferred,
                // the object is still valid while this call returns.
                return;
            }
            responder_.writeBody(buffer_.constData(), n);
            left_ -= n;
        }
        if (left_ == 0 && socket_) {
            // The socket goes on draining after the last piece, and without this its signals would
            // keep calling pump() on a finished stream.
            disconnect(socket_, nullptr, this, nullptr);
            deleteLater();
        }
    }

    QHttpServerResponder responder_;
    QPointer<QTcpSocket> socket_;
    std::unique_ptr<QFile> file_;
    qint64 left_;
    QByteArray buffer_;
};

void download(ImModule& im, const QString& name, const QHttpServerRequest& request, QHttpServerResponder&& responder)
{
    using Status = QHttpServerResponder::StatusCode;
    auto file = std::make_unique<QFile>(QDir(mediaDir(im.server())).filePath(name));
    // The name is tested first, so a file with any other name is never opened. Both failures give
    // the same answer.
    if (!storedName().match(name).hasMatch() || !file->open(QIODevice::ReadOnly)) {
        responder.write(QJsonDocument(QJsonObject{{"error", "not found"}}), Status::NotFound);
        return;
    }
    const qint64 size = file->size();
    // The type is judged by the extension alone, without reading the content. A name without an
    // extension gets the library's default, application/octet-stream.
    const QByteArray mime = QMimeDatabase().mimeTypeForFile(name, QMimeDatabase::MatchExtension).name().toLatin1();
    const auto range = parseRange(DevServer::header(request, "Range"), size);
    if (range && range->first > range->last) {
        responder.write(QByteArray(), {{"Content-Range", "bytes */" + QByteArray::number(size)}},
                        Status::RequestRangeNotSatisfiable);
        return;
    }
    const qint64 first = range ? range->first : 0;
    const qint64 length = range ? range->last - range->first + 1 : size;
    // Only an empty file requested without a usable range gets here, since a satisfiable range
    // holds at least one byte.
    if (length == 0) {
        responder.write(QByteArray(), {{"Content-Type", mime}, {"Accept-Ranges", "bytes"}}, Status::Ok);
        return;
    }
    // The seek has to precede the status line, because after that an error answer can no longer be
    // sent.
    if (!file->seek(first)) {
        responder.write(QJsonDocument(QJsonObject{{"error", "not found"}}), Status::NotFound);
        return;
    }
    responder.writeStatusLine(range ? Status::PartialContent : Status::Ok);
    responder.writeHeader("Content-Type", mime);
    // FileStream must deliver exactly this many bytes, which is why it aborts the connection when
    // the file turns out shorter.
    responder.writeHeader("Content-Length", QByteArray::number(length));
    responder.writeHeader("Accept-Ranges", "bytes");
    if (range) {
        responder.writeHeader("Content-Range", "bytes " + QByteArray::number(range->first) + "-"
                                                   + QByteArray::number(range->last) + "/" + QByteArray::number(size));
    }
    new FileStream(std::move(responder), std::move(file), length); // deletes itself when done or cut off
}

} // namespace

void installMediaRoutes(ImModule& im)
{
    // An upload's size and token are checked before its body is read; the
    // request guard takes the body, the HTTP server never sees it.
    DevServer& server = im.server();
    auto quota = std::make_shared<UploadQuota>(server);
    // Returning nullopt lets the upload go on; a Refusal ends it.
    const auto tokenFirst = [&server, quota](const RequestHead& head) -> std::optional<Refusal> {
        const TokenCheck check = server.checkToken(QString::fromUtf8(head.header("token")), TokenKind::Im);
        if (!check.ok()) {
            const ImError e = ImError::fromToken(check);
            const QJsonObject body{{"errCode", e.code}, {"errMsg", e.message}};
            return Refusal{401, QJsonDocument(body).toJson(QJsonDocument::Compact)};
        }
        if (!quota->allows(check.userId, head.contentLength)) {
            const QJsonObject body{{"errCode", ImError::TooLarge}, {"errMsg", "upload quota reached"}};
            return Refusal{413, QJsonDocument(body).toJson(QJsonDocument::Compact)};
        }
        return std::nullopt;
    };
    // Partial files of uploads cut off by a stopped server.
    const QDir media(mediaDir(server));
    // The Hidden flag is needed because partial names begin with a dot. This runs before the
    // upload rule is installed, so it cannot hit an upload in progress.
    for (const QString& part : media.entryList({QStringLiteral(".*") + UploadSink::partSuffix}, QDir::Files | QDir::Hidden))
        QFile::remove(media.filePath(part));
    // An accepted upload goes straight to disk as it arrives, never whole into memory.
    const auto toDisk = [&server, quota](const RequestHead& head) -> std::unique_ptr<BodySink> {
        // The head is all this hook receives, so the user id is taken from the token once more.
        const TokenCheck check = server.checkToken(QString::fromUtf8(head.header("token")), TokenKind::Im);
        return std::make_unique<UploadSink>(server, quota, check.userId, head.contentLength,
                                            QUrl::fromPercentEncoding(head.header("X-File-Name")));
    };
    server.limitBody("/im-api/object/upload", BodyRule{maxUploadBytes, tokenFirst, toDisk});
    im.server().http().route("/im-api/object/<arg>", QHttpServerRequest::Method::Get,
                             [&im](const QString& name, const QHttpServerRequest& request,
                                   QHttpServerResponder&& responder) {
                                 download(im, name, request, std::move(responder));
                             });
}

} // namespace devserver
