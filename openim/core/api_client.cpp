/*
 * Posts requests to the server and turns each reply into its data value or a thrown SdkError. The
 * request builders differ in token, body and timeout, but all end in finish, which owns the reply,
 * waits for it and reads the errCode envelope. They share one network manager, which is also how
 * abortAll finds the requests still running.
 */
#include "openim/core/api_client.h"

#include "openim/core/sdk.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QSslCertificate>
#include <QUrl>

#include <qcoro/qcoronetworkreply.h>

#include <atomic>
#include <memory>

namespace openim {
namespace {

constexpr int transferTimeoutMs = 30000;
// 200 MiB, or 209715200 bytes; a file of exactly this size still passes.
constexpr qint64 maxUploadBytes = 200LL * 1024 * 1024;

// Leaves the deletion to the event loop, because a coroutine may be resumed from within the
// reply's own signal, and a direct delete would destroy the sender while it is still emitting.
struct LaterDeleter {
    void operator()(QObject* o) const { o->deleteLater(); }
};

QByteArray operationId()
{
    // Two requests can fall in the same millisecond, so the counter keeps their ids apart.
    static std::atomic<int> counter{0};
    return "core-" + QByteArray::number(nowMs()) + "-" + QByteArray::number(++counter);
}

} // namespace

QSslConfiguration trustedTls()
{
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    const QString extra = qEnvironmentVariable("KESH_CA_CERT");
    if (!extra.isEmpty()) {
        // An unreadable path gives an empty list, and the default configuration is then returned
        // as it was.
        const QList<QSslCertificate> certs = QSslCertificate::fromPath(extra, QSsl::Pem);
        if (!certs.isEmpty())
            tls.addCaCertificates(certs);
    }
    return tls;
}

ApiClient::ApiClient(Sdk& sdk, QObject* parent)
    : QObject(parent), sdk_(sdk), nam_(new QNetworkAccessManager(this)), tls_(trustedTls())
{
}

void ApiClient::abortAll()
{
    // Replies are children of their manager, so no separate list is kept. An abort may resume an
    // awaiting coroutine inside this loop; LaterDeleter keeps the pointers in the list valid
    // meanwhile.
    for (QNetworkReply* reply : nam_->findChildren<QNetworkReply*>()) {
        if (!reply->isFinished())
            reply->abort();
    }
}

QCoro::Task<QJsonValue> ApiClient::call(QString path, QJsonObject body)
{
    const QString token = sdk_.token();
    // Signed out (a call begun before a sign-out): nothing to send. Sent
    // without a token, its refusal would end the next sign-in.
    if (token.isEmpty())
        throw SdkError{ErrNotLoggedIn, "not logged in"};
    QCoro::Task<QJsonValue> task = callWithToken(std::move(path), std::move(body), token);
    co_return co_await std::move(task);
}

QCoro::Task<QJsonValue> ApiClient::callWithToken(QString path, QJsonObject body, QString token)
{
    QNetworkRequest request(QUrl(sdk_.config().apiAddr + "/" + path));
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    request.setRawHeader("token", token.toUtf8());
    request.setRawHeader("operationID", operationId());
    request.setSslConfiguration(tls_);
    request.setTransferTimeout(transferTimeoutMs);
    QNetworkReply* reply = nam_->post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
    QCoro::Task<QJsonValue> task = finish(reply);
    co_return co_await std::move(task);
}

QCoro::Task<QJsonValue> ApiClient::finish(QNetworkReply* raw)
{
    std::unique_ptr<QNetworkReply, LaterDeleter> reply(raw);
    if (!reply->isFinished())
        co_await reply.get();
    const QByteArray body = reply->readAll();
    // Qt also reports HTTP error statuses as errors, but their body may carry errCode and errMsg,
    // so only an error without a body is thrown at once.
    if (reply->error() != QNetworkReply::NoError && body.isEmpty())
        throw SdkError{ErrNetwork, reply->errorString()};
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        throw SdkError{ErrNetwork, "unreadable server reply"};
    const QJsonObject obj = doc.object();
    const int code = obj.value("errCode").toInt();
    if (code != 0) {
        const QString message = obj.value("errMsg").toString();
        // Sdk is told before the throw, so it already knows when the caller's handler runs.
        if ((code >= 1501 && code <= 1507) || code == 10006)
            sdk_.onAuthFailure(code, message);
        throw SdkError{code, message};
    }
    co_return obj.value("data");
}

QCoro::Task<QJsonObject> ApiClient::upload(QString filePath, QString name, std::function<void(int)> progress)
{
    auto file = std::make_unique<QFile>(filePath);
    if (!file->open(QIODevice::ReadOnly))
        throw SdkError{ErrArgs, "cannot read " + filePath};
    if (file->size() > maxUploadBytes)
        throw SdkError{ErrArgs, "file too large"};
    QNetworkRequest request(QUrl(sdk_.config().apiAddr + "/object/upload"));
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/octet-stream");
    request.setRawHeader("token", sdk_.token().toUtf8());
    request.setRawHeader("X-File-Name", QUrl::toPercentEncoding(name.isEmpty() ? QFileInfo(filePath).fileName() : name));
    request.setSslConfiguration(tls_);
    // 120 seconds. Qt counts time without any bytes moving, so a long upload that keeps
    // progressing is not cut off.
    request.setTransferTimeout(transferTimeoutMs * 4);
    QNetworkReply* reply = nam_->post(request, file.get());
    // The reply reads the file while sending, so the file must live as long as the reply does.
    // Until this line the unique_ptr frees it if something throws.
    file.release()->setParent(reply);
    if (progress) {
        connect(reply, &QNetworkReply::uploadProgress, this, [progress](qint64 sent, qint64 total) {
            // Qt gives -1 for an unknown total, and 0 would divide by zero. 50 of 200 bytes gives
            // 25.
            if (total > 0)
                progress(int(sent * 100 / total));
        });
    }
    QCoro::Task<QJsonValue> task = finish(reply);
    const QJsonValue data = co_await std::move(task);
    co_return data.toObject();
}

} // namespace openim
