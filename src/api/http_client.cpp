/*
 * Sends HTTP requests as coroutines over a lazily made QNetworkAccessManager and sorts the
 * outcome. send() waits for the start gate, prepares the request, starts it under a ReplyWatchdog
 * and then either throws HttpTransportError or returns an HttpResponse. An HTTP error status such
 * as 404 is an ordinary response; a time-out or a missing HTTP reply throws. sharedHttpClient
 * holds the process-wide instance, which is shut down together with the Qt application.
 */
#include "src/api/http_client.h"

#include "src/api/client_headers.h"

#include <QCoreApplication>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslCertificate>
#include <QSslConfiguration>

#include <utility>

#include <qcoro/qcoronetworkreply.h>

namespace kesh::api {

namespace {

// The system's trust plus the certificate named by KESH_CA_CERT, if any;
// built again only when the setting changes.
QSslConfiguration sslConfiguration()
{
    static QString loadedPath;
    static QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    const QString path = qEnvironmentVariable("KESH_CA_CERT");
    if (path != loadedPath) {
        // Stored before loading, so a path without certificates warns once and not on every
        // request. With the variable unset from the start, both texts are empty and the default
        // configuration stays.
        loadedPath = path;
        config = QSslConfiguration::defaultConfiguration();
        if (!path.isEmpty()) {
            const auto certs = QSslCertificate::fromPath(path, QSsl::Pem);
            if (certs.isEmpty())
                qWarning("KESH_CA_CERT: no PEM certificate in %s", qPrintable(path));
            config.addCaCertificates(certs);
        }
    }
    return config;
}

} // namespace

QByteArray HttpResponse::header(QByteArrayView name) const
{
    for (const auto& [key, value] : headers) {
        if (QByteArrayView(key).compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

HttpTransportError::HttpTransportError(Kind kind, const QString& message)
    : std::runtime_error(message.toStdString()), kind_(kind)
{
}

// The reply is the parent of the watchdog, so it destroys the watchdog with itself. The timer
// starts with the connect limit, and each sign of progress restarts it with the receive limit: a
// long transfer may outlast that limit as long as no single pause reaches it.
ReplyWatchdog::ReplyWatchdog(QNetworkReply* reply, int connectTimeoutMs, int receiveTimeoutMs)
    : QObject(reply), reply_(reply), receiveTimeoutMs_(receiveTimeoutMs)
{
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &ReplyWatchdog::expire);
    timer_.start(connectTimeoutMs);
    connect(reply, &QNetworkReply::requestSent, this, &ReplyWatchdog::kick);
    connect(reply, &QNetworkReply::metaDataChanged, this, &ReplyWatchdog::kick);
    connect(reply, &QNetworkReply::uploadProgress, this, &ReplyWatchdog::kick);
    connect(reply, &QNetworkReply::readyRead, this, &ReplyWatchdog::kick);
    connect(reply, &QNetworkReply::finished, &timer_, &QTimer::stop);
}

void ReplyWatchdog::kick()
{
    // Signals raised by the abort in expire() must not start the timer again.
    if (!timedOut_ && reply_ && !reply_->isFinished())
        timer_.start(receiveTimeoutMs_);
}

void ReplyWatchdog::expire()
{
    // Set before abort(), which emits finished and may resume the waiting send();
    // throwIfTransportFailure then has to see the flag.
    timedOut_ = true;
    if (reply_)
        reply_->abort();
}

HttpClient::HttpClient() = default;

HttpClient::~HttpClient()
{
    shutDown();
}

QNetworkAccessManager& HttpClient::nam()
{
    if (!nam_)
        nam_ = new QNetworkAccessManager();
    return *nam_;
}

void HttpClient::shutDown()
{
    if (!nam_)
        return;
    // nam_ is cleared first because an abort can resume waiting code, which must not get the dying
    // manager from nam().
    QNetworkAccessManager* nam = std::exchange(nam_, nullptr);
    for (QNetworkReply* reply : nam->findChildren<QNetworkReply*>())
        reply->abort();
    delete nam;
}

QNetworkRequest HttpClient::prepare(const HttpRequest& request)
{
    QNetworkRequest r(request.url);
    for (const auto& [name, value] : request.headers)
        r.setRawHeader(name, value);
    ClientHeaders::onRequest(r);
    r.setTransferTimeout(request.receiveTimeoutMs.value_or(kReceiveTimeoutMs));
    r.setSslConfiguration(sslConfiguration());
    return r;
}

void HttpClient::throwIfTransportFailure(QNetworkReply* reply, const ReplyWatchdog* watchdog)
{
    // Checked first: an abort by the watchdog shows up in the reply as a cancelled operation,
    // which would otherwise not read as a time-out.
    if (watchdog && watchdog->timedOut())
        throw HttpTransportError(HttpTransportError::Kind::Timeout,
                                 QStringLiteral("time-out: %1").arg(reply->url().toString()));
    if (reply->error() == QNetworkReply::TimeoutError)
        throw HttpTransportError(HttpTransportError::Kind::Timeout, reply->errorString());
    // The presence of a status decides here, not error(), as Qt also sets an error for statuses
    // such as 404.
    if (!reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()) {
        const QString text = reply->error() == QNetworkReply::NoError ? QStringLiteral("no HTTP reply")
                                                                      : reply->errorString();
        throw HttpTransportError(HttpTransportError::Kind::Network, text);
    }
}

HttpResponse HttpClient::readResponse(QNetworkReply* reply)
{
    HttpResponse response;
    response.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    for (const auto& pair : reply->rawHeaderPairs())
        response.headers.emplaceBack(pair.first, pair.second);
    response.body = reply->readAll();
    return response;
}

QCoro::Task<HttpResponse> HttpClient::send(HttpRequest request)
{
    // The gate is awaited before prepare(), so headers and certificates are read as they are after
    // the wait.
    if (startGate_) {
        QCoro::Task<> opening = startGate_();
        co_await std::move(opening);
    }
    QNetworkRequest prepared = prepare(request);
    // The watchdog below owns the time-outs of this request.
    prepared.setTransferTimeout(0);
    QNetworkReply* reply = request.body.isEmpty() && request.method == "GET"
        ? nam().get(prepared)
        : nam().sendCustomRequest(prepared, request.method, request.body);
    auto* watchdog = new ReplyWatchdog(reply, kConnectTimeoutMs, request.receiveTimeoutMs.value_or(kReceiveTimeoutMs));
    co_await reply;
    // deleteLater is used because the coroutine may resume inside the reply's own finished signal;
    // the guard also covers a throw from the check that follows.
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> guard(reply, [](QNetworkReply* r) { r->deleteLater(); });
    throwIfTransportFailure(reply, watchdog);
    co_return readResponse(reply);
}

HttpClient& sharedHttpClient()
{
    static HttpClient* client = [] {
        // Post routines run while QCoreApplication is destroyed, so the network manager goes then;
        // the client object itself is never deleted.
        qAddPostRoutine([] { sharedHttpClient().shutDown(); });
        return new HttpClient();
    }();
    return *client;
}

QCoro::Task<std::optional<QByteArray>> fetchFresh(QUrl url)
{
    HttpRequest request;
    request.url = std::move(url);
    request.headers.append(std::pair<QByteArray, QByteArray>("Cache-Control", "no-cache"));
    QCoro::Task<HttpResponse> sending = sharedHttpClient().send(std::move(request));
    const HttpResponse response = co_await std::move(sending);
    // Any other status, 204 included, gives nullopt, while a 200 with an empty body gives an empty
    // array. Transport failures still throw.
    if (response.status != 200)
        co_return std::nullopt;
    co_return response.body;
}

} // namespace kesh::api

#include "moc_http_client.cpp"
