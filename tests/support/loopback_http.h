#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QTcpServer>

#include <functional>
#include <utility>

class QTcpSocket;

namespace kesh::test {

// One request as the server received it.
struct SeenRequest {
    QByteArray method;
    QByteArray target; // path and query exactly as sent
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;

    // The target without its query.
    QByteArray path() const;
    bool hasHeader(const QByteArray& name) const;
    QByteArray header(const QByteArray& name) const;
};

// A canned reply. Every reply closes its connection unless it says otherwise.
struct CannedReply {
    int status = 200;
    QByteArray contentType = "application/json";
    QByteArray body;
    // Only the status line and headers are sent (chunked); the test then calls
    // pushChunk()/endStream().
    bool stream = false;
    QList<std::pair<QByteArray, QByteArray>> headers; // sent after Content-Type
    // The Content-Length to claim instead of the body's size.
    qint64 announce = -1;
    // Leaves the connection open after the body (a server that claimed more
    // than it sends and then goes quiet).
    bool keepOpen = false;
    // Never answers.
    bool stall = false;
};

// A loopback HTTP/1.1 server, plain or over TLS, that records every request
// and answers with the route for its path or else the handler (200 with an
// empty body until a test sets one).
class LoopbackHttp : public QTcpServer {
    Q_OBJECT
public:
    enum Scheme { Http, Https };
    using Handler = std::function<CannedReply(const SeenRequest&)>;

    // Https stands in for the application's server: it trusts its own
    // authority (KESH_CA_CERT) and points KESH_SERVER at itself.
    explicit LoopbackHttp(Scheme scheme = Http);
    ~LoopbackHttp() override;

    quint16 serverPort() const { return serverPort_; }
    // "http://127.0.0.1:<port>" (or https).
    QString base() const;
    QString url(const QString& path) const { return base() + path; }

    void setHandler(Handler handler) { handler_ = std::move(handler); }
    void reply(CannedReply canned);
    // Answers requests for exactly this path (query aside), before the handler.
    void route(const QByteArray& path, Handler handler) { routes_.insert(path, std::move(handler)); }

    const QList<SeenRequest>& requests() const { return requests_; }

    // For a streamed reply: write a chunk / close the stream.
    void pushChunk(const QByteArray& data);
    void endStream();
    bool streaming() const { return !stream_.isNull(); }

    // Installs the certificate trust once per process; call before the first request.
    static void installTrust();

signals:
    void requestSeen();

protected:
    void incomingConnection(qintptr handle) override;

private:
    void readFrom(QTcpSocket* socket);
    void answer(QTcpSocket* socket, const SeenRequest& request);

    Scheme scheme_;
    Handler handler_;
    QHash<QByteArray, Handler> routes_;
    QList<SeenRequest> requests_;
    QPointer<QTcpSocket> stream_;
    quint16 serverPort_ = 0;
};

} // namespace kesh::test
