#pragma once

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QSslSocket>
#include <QTcpServer>

#include <functional>
#include <utility>

namespace kesh::test {

// One request as the fixture received it.
struct SeenRequest {
    QByteArray method;
    QByteArray target; // path and query exactly as sent
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;

    bool hasHeader(const QByteArray& name) const;
    QByteArray header(const QByteArray& name) const;
};

// A canned reply. With stream set, only the status line and headers are sent
// (chunked); the test then calls pushChunk()/endStream().
struct CannedReply {
    int status = 200;
    QByteArray contentType = "application/json";
    QByteArray body;
    bool stream = false;
};

// A loopback HTTPS server that records every request and answers with what the
// handler gives. Points KESH_SERVER at itself; KESH_CA_CERT at its authority.
class HttpsFixture : public QTcpServer {
    Q_OBJECT
public:
    using Handler = std::function<CannedReply(const SeenRequest&)>;

    HttpsFixture();
    ~HttpsFixture() override;

    void setHandler(Handler handler) { handler_ = std::move(handler); }
    void reply(CannedReply canned);

    const QList<SeenRequest>& requests() const { return requests_; }
    quint16 serverPort() const { return serverPort_; }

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
    void readFrom(QSslSocket* socket);
    void answer(QSslSocket* socket, const SeenRequest& request);

    Handler handler_;
    QList<SeenRequest> requests_;
    QPointer<QSslSocket> stream_;
    quint16 serverPort_ = 0;
};

} // namespace kesh::test
