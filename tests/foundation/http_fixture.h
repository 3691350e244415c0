/*
 * Runs a small HTTP server on the local machine that answers registered paths and keeps a copy of
 * each request that reaches one of them. A test registers handlers with on(), builds addresses
 * with url(), and afterwards reads the requests list. respond() builds answers that need a status
 * and extra headers.
 */
#pragma once

#include <QHostAddress>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponse>
#include <QList>
#include <QString>

#include <functional>

namespace kesh::test {

// A loopback HTTP server for tests: register answers per path, read back the
// requests it received.
class LoopbackServer {
public:
    struct Request {
        QString path;
        QByteArray method;
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;

        // Header names compare without regard to case, as HTTP requires. The first match wins, and
        // a missing header gives an empty array.
        QByteArray header(const QByteArray& name) const
        {
            for (const auto& [k, v] : headers) {
                if (k.compare(name, Qt::CaseInsensitive) == 0)
                    return v;
            }
            return {};
        }
    };
    using Handler = std::function<QHttpServerResponse(const QHttpServerRequest&)>;

    // Port 0 lets the system pick a free port, so servers running side by side don't collide.
    LoopbackServer() { port_ = server_.listen(QHostAddress::LocalHost, 0); }

    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(port_); }
    QString url(const QString& path) const { return base() + path; }

    void on(const QString& path, Handler handler)
    {
        // Captures this, so the server object must stay in place once a path is registered. The
        // request is recorded before the handler runs.
        server_.route(path, [this, handler](const QHttpServerRequest& request) {
            Request r;
            r.path = request.url().path();
            r.headers = request.headers();
            r.body = request.body();
            switch (request.method()) {
            case QHttpServerRequest::Method::Post: r.method = "POST"; break;
            // Everything except POST is recorded as GET.
            default: r.method = "GET"; break;
            }
            requests.append(r);
            return handler(request);
        });
    }

    // Declared before server_, so it is destroyed after it and the route handlers can't outlive
    // the list they append to.
    QList<Request> requests;

private:
    QHttpServer server_;
    quint16 port_ = 0;
};

// A response with extra headers.
inline QHttpServerResponse respond(QByteArray body, QHttpServerResponse::StatusCode status,
                                   QList<QPair<QByteArray, QByteArray>> headers = {})
{
    QHttpServerResponse response(QByteArrayLiteral("application/octet-stream"), std::move(body), status);
    for (const auto& [k, v] : headers)
        response.addHeader(k, v);
    return response;
}

} // namespace kesh::test
