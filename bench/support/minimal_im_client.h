#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QString>
#include <QWebSocket>

#include <atomic>
#include <functional>

// The least a client of the development server's IM interface does: requests
// written by hand over one kept-alive TLS connection, and the push socket. The
// benchmarks compare the real clients with it on the same server.
namespace kesh::bench {

// The server's certificate authority trusted, nothing else changed.
QSslConfiguration trusting(const QString& caCertPath);

// POSTs of JSON with the IM token, one at a time, each answered by done with
// the status and the body of the reply (status 0: the connection failed).
class MiniHttp : public QObject {
    Q_OBJECT
public:
    using Done = std::function<void(int status, const QByteArray& body)>;
    MiniHttp(QString host, quint16 port, QSslConfiguration tls, QObject* parent = nullptr);
    void post(const QByteArray& path, const QByteArray& token, const QByteArray& body, Done done);

private:
    void onRead();
    void fail();
    QString host_;
    quint16 port_;
    QSslSocket socket_;
    QByteArray request_, in_;
    Done done_;
};

// The push socket of one signed-in user; newMessage fires for every pushed
// message with its client message identifier; received() may be read from
// any thread.
class MiniPush : public QObject {
    Q_OBJECT
public:
    MiniPush(const QString& wssBase, const QString& token, QSslConfiguration tls, QObject* parent = nullptr);
    bool ready() const { return ready_; }
    int received() const { return received_; }

signals:
    void authenticated();
    void newMessage(const QString& clientMsgID);

private:
    QWebSocket socket_;
    QString token_;
    std::atomic<bool> ready_{false};
    std::atomic<int> received_{0};
};

// A text message to one user, as the send request's body.
QByteArray sendBody(const QString& clientMsgID, const QString& from, const QString& to, const QString& text);

} // namespace kesh::bench
