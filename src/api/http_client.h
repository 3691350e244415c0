#pragma once

#include "src/api/http_types.h"

#include <QByteArray>
#include <QList>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <stdexcept>
#include <utility>

class QNetworkAccessManager;
class QNetworkReply;

namespace kesh::api {

// A failure below HTTP: no route, refused connection, TLS failure or time-out.
class HttpTransportError : public std::runtime_error {
public:
    enum class Kind { Network, Timeout };
    HttpTransportError(Kind kind, const QString& message);
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

// Aborts a reply when it stays silent too long: first the connect time-out
// until the request is on the wire, then the receive time-out, restarted by
// every chunk that arrives (and every upload step).
class ReplyWatchdog : public QObject {
    Q_OBJECT
public:
    ReplyWatchdog(QNetworkReply* reply, int connectTimeoutMs, int receiveTimeoutMs);
    bool timedOut() const { return timedOut_; }
    // Restarts the receive time-out; streaming readers call it per chunk they consume.
    void kick();

private:
    void expire();

    QPointer<QNetworkReply> reply_;
    QTimer timer_;
    int receiveTimeoutMs_;
    bool timedOut_ = false;
};

class HttpClient {
public:
    static constexpr int kConnectTimeoutMs = 15000;
    static constexpr int kReceiveTimeoutMs = 30000;

    HttpClient();
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // Any HTTP status is returned, not thrown; transport failures throw HttpTransportError.
    QCoro::Task<HttpResponse> send(HttpRequest request);

    // Requests sent wait until the gate is done (start-up: the first frame,
    // which the TLS set-up of a first request would otherwise hold back).
    // None: they go at once.
    void setStartGate(std::function<QCoro::Task<>()> gate) { startGate_ = std::move(gate); }

    QNetworkAccessManager& nam();

    // The ready-made request for streaming users: URL, headers including the
    // client headers, a transfer time-out and the TLS trust of the client.
    QNetworkRequest prepare(const HttpRequest& request);

    // Throws HttpTransportError for a reply that ended below HTTP (no status).
    static void throwIfTransportFailure(QNetworkReply* reply, const ReplyWatchdog* watchdog);
    static HttpResponse readResponse(QNetworkReply* reply);

    // Ends every open request (their callers see an aborted transfer) and
    // drops the manager, whose worker thread must not outlive the application
    // object. A later request makes a new manager.
    void shutDown();

private:
    QNetworkAccessManager* nam_ = nullptr;
    std::function<QCoro::Task<>()> startGate_;
};

// The one client of the process, created on first use.
HttpClient& sharedHttpClient();

// A GET through the shared client that no cache answers: the body of a 200
// answer, else none. Transport failures throw as send does.
QCoro::Task<std::optional<QByteArray>> fetchFresh(QUrl url);

} // namespace kesh::api
