#include "server/im/im_module.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QMimeDatabase>
#include <QRegularExpression>
#include <QSaveFile>
#include <QUrl>
#include <QUuid>

#include <optional>

namespace devserver {
namespace {

constexpr qint64 maxUploadBytes = 200LL * 1024 * 1024;

const QRegularExpression& storedName()
{
    static const QRegularExpression re("^[0-9a-f]{32}(\\.[a-z0-9]{1,8})?$");
    return re;
}

QString mediaDir(DevServer& server)
{
    return QDir(server.dataDir()).filePath("media");
}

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
        if (!okB || last < first)
            return std::nullopt; // syntactically invalid: ignored
        last = qMin(last, size - 1);
    }
    if (first >= size)
        return ByteRange{1, 0};
    return ByteRange{first, last};
}

QHttpServerResponse upload(ImModule& im, const QHttpServerRequest& request)
{
    DevServer& server = im.server();
    const TokenCheck check = server.checkToken(QString::fromUtf8(DevServer::header(request, "token")), TokenKind::Im);
    if (!check.ok()) {
        const ImError e = ImError::fromToken(check);
        return QHttpServerResponse(QJsonObject{{"errCode", e.code}, {"errMsg", e.message}});
    }
    if (request.body().size() > maxUploadBytes)
        return QHttpServerResponse(QJsonObject{{"errCode", ImError::TooLarge}, {"errMsg", "file too large"}});
    // Only a short lower-case extension of the client's name survives; the
    // stored name is ours.
    const QString clientName = QUrl::fromPercentEncoding(DevServer::header(request, "X-File-Name"));
    QString ext = QFileInfo(clientName).suffix().toLower();
    static const QRegularExpression extRe("^[a-z0-9]{1,8}$");
    if (!extRe.match(ext).hasMatch())
        ext.clear();
    const QString name = QUuid::createUuid().toString(QUuid::Id128) + (ext.isEmpty() ? QString() : "." + ext);
    QDir().mkpath(mediaDir(server));
    QSaveFile file(QDir(mediaDir(server)).filePath(name));
    if (!file.open(QIODevice::WriteOnly) || file.write(request.body()) != request.body().size() || !file.commit())
        return QHttpServerResponse(QJsonObject{{"errCode", 1000}, {"errMsg", "storing the file failed"}});
    const QString url = QStringLiteral("https://%1/im-api/object/%2").arg(server.address(), name);
    server.log(QStringLiteral("im: %1 uploaded %2 (%3 bytes)").arg(check.userId, name).arg(request.body().size()));
    return QHttpServerResponse(QJsonObject{{"errCode", 0},
                                           {"errMsg", ""},
                                           {"data", QJsonObject{{"url", url}, {"name", name},
                                                                {"size", qint64(request.body().size())}}}});
}

QHttpServerResponse download(ImModule& im, const QString& name, const QHttpServerRequest& request)
{
    if (!storedName().match(name).hasMatch())
        return DevServer::errorReply(QHttpServerResponder::StatusCode::NotFound, "not found");
    QFile file(QDir(mediaDir(im.server())).filePath(name));
    if (!file.open(QIODevice::ReadOnly))
        return DevServer::errorReply(QHttpServerResponder::StatusCode::NotFound, "not found");
    const qint64 size = file.size();
    const QByteArray mime = QMimeDatabase().mimeTypeForFile(name, QMimeDatabase::MatchExtension).name().toLatin1();
    const auto range = parseRange(DevServer::header(request, "Range"), size);
    if (range && range->first > range->last) {
        QHttpServerResponse r(QHttpServerResponder::StatusCode::RequestRangeNotSatisfiable);
        r.setHeader("Content-Range", "bytes */" + QByteArray::number(size));
        return r;
    }
    if (range) {
        file.seek(range->first);
        QHttpServerResponse r(mime, file.read(range->last - range->first + 1),
                              QHttpServerResponder::StatusCode::PartialContent);
        r.setHeader("Content-Range", "bytes " + QByteArray::number(range->first) + "-" + QByteArray::number(range->last)
                                         + "/" + QByteArray::number(size));
        r.setHeader("Accept-Ranges", "bytes");
        return r;
    }
    QHttpServerResponse r(mime, file.readAll());
    r.setHeader("Accept-Ranges", "bytes");
    return r;
}

} // namespace

void installMediaRoutes(ImModule& im)
{
    // An upload's size and token are checked before its body is read.
    DevServer& server = im.server();
    const auto tokenFirst = [&server](const RequestHead& head) -> std::optional<Refusal> {
        const TokenCheck check = server.checkToken(QString::fromUtf8(head.header("token")), TokenKind::Im);
        if (check.ok())
            return std::nullopt;
        const ImError e = ImError::fromToken(check);
        const QJsonObject body{{"errCode", e.code}, {"errMsg", e.message}};
        return Refusal{401, QJsonDocument(body).toJson(QJsonDocument::Compact)};
    };
    server.limitBody("/im-api/object/upload", BodyRule{maxUploadBytes, tokenFirst});
    im.server().http().route("/im-api/object/upload", QHttpServerRequest::Method::Post,
                             [&im](const QHttpServerRequest& request) { return upload(im, request); });
    im.server().http().route("/im-api/object/<arg>", QHttpServerRequest::Method::Get,
                             [&im](const QString& name, const QHttpServerRequest& request) {
                                 return download(im, name, request);
                             });
}

} // namespace devserver
