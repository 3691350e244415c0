/*
 * Speaks just enough HTTP and WebSocket to send a message and see it arrive. MiniHttp keeps one
 * request, its callback and the bytes received so far, and drives them from socket signals: post()
 * stores the request, the handshake or an open connection sends it, and onRead() or fail() ends
 * it. MiniPush authenticates as soon as its socket connects, then counts and announces pushed
 * messages. The clientMsgID that sendBody() writes is the field MiniPush reports, so a sender can
 * match a push to its request.
 */
#include "bench/support/minimal_im_client.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSslCertificate>
#include <QUrl>

namespace kesh::bench {

QSslConfiguration trusting(const QString& caCertPath)
{
    // Works on a copy of the default configuration, so the added authority applies only to sockets
    // given this result. A path that matches no certificate adds nothing and raises no error here.
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.addCaCertificates(QSslCertificate::fromPath(caCertPath, QSsl::Pem));
    return tls;
}

MiniHttp::MiniHttp(QString host, quint16 port, QSslConfiguration tls, QObject* parent)
    : QObject(parent), host_(std::move(host)), port_(port)
{
    socket_.setSslConfiguration(tls);
    connect(&socket_, &QSslSocket::readyRead, this, &MiniHttp::onRead);
    connect(&socket_, &QSslSocket::disconnected, this, &MiniHttp::fail);
    // A request posted before the handshake is done waits in request_ and is written here.
    connect(&socket_, &QSslSocket::encrypted, this, [this] {
        if (!request_.isEmpty())
            socket_.write(request_);
    });
}

// Call it again only after done has run: a second call overwrites the pending callback and
// request. While the socket is still connecting neither branch below applies, and the encrypted
// handler sends the request.
void MiniHttp::post(const QByteArray& path, const QByteArray& token, const QByteArray& body, Done done)
{
    done_ = std::move(done);
    in_.clear();
    request_ = "POST " + path + " HTTP/1.1\r\nHost: " + host_.toUtf8() + "\r\ntoken: " + token +
               "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) +
               "\r\n\r\n" + body;
    if (socket_.state() == QAbstractSocket::UnconnectedState)
        socket_.connectToHostEncrypted(host_, port_);
    else if (socket_.isEncrypted())
        socket_.write(request_);
}

void MiniHttp::onRead()
{
    // A reply may arrive in pieces, so bytes collect until the head and the whole announced body
    // are there.
    in_ += socket_.readAll();
    const qsizetype headEnd = in_.indexOf("\r\n\r\n");
    if (headEnd < 0)
        return;
    const QByteArray head = in_.left(headEnd).toLower();
    const qsizetype lengthAt = head.indexOf("content-length:");
    // 15 is the length of "content-length:", searched in the lowercased head so that any spelling
    // matches. Without the header the body counts as empty.
    const qsizetype length = lengthAt < 0 ? 0 : head.mid(lengthAt + 15, head.indexOf('\r', lengthAt) - lengthAt - 15).trimmed().toLongLong();
    if (in_.size() < headEnd + 4 + length)
        return;
    // In "http/1.1 200 ok" the three digits start at offset 9.
    const int status = head.mid(9, 3).toInt();
    const QByteArray body = in_.mid(headEnd + 4, length);
    in_.clear();
    request_.clear();
    // The callback is moved out after the buffers are cleared, so it may call post() for the next
    // request itself.
    if (Done done = std::exchange(done_, nullptr))
        done(status, body);
}

// Runs on disconnection. If the server closes an idle connection, done_ is already empty and
// nothing is reported.
void MiniHttp::fail()
{
    request_.clear();
    if (Done done = std::exchange(done_, nullptr))
        done(0, {});
}

MiniPush::MiniPush(const QString& wssBase, const QString& token, QSslConfiguration tls, QObject* parent)
    : QObject(parent), token_(token)
{
    socket_.setSslConfiguration(tls);
    connect(&socket_, &QWebSocket::connected, this, [this] {
        socket_.sendTextMessage(QString::fromUtf8(
            QJsonDocument(QJsonObject{{"type", "auth"}, {"token", token_}, {"platformID", 5}}).toJson(QJsonDocument::Compact)));
    });
    connect(&socket_, &QWebSocket::textMessageReceived, this, [this](const QString& text) {
        // Text that is not a JSON object gives an empty type and is ignored.
        const QJsonObject frame = QJsonDocument::fromJson(text.toUtf8()).object();
        const QString type = frame.value("type").toString();
        if (type == QLatin1String("authOk")) {
            // Set before the signal, so a slot already sees ready() as true.
            ready_ = true;
            emit authenticated();
        } else if (type == QLatin1String("newMsg")) {
            ++received_;
            emit newMessage(frame.value("data").toObject().value("clientMsgID").toString());
        }
    });
    socket_.open(QUrl(wssBase + "/im-ws"));
}

QByteArray sendBody(const QString& clientMsgID, const QString& from, const QString& to, const QString& text)
{
    const QJsonObject message{{"clientMsgID", clientMsgID},
                              {"sendID", from},
                              {"recvID", to},
                              {"sessionType", 1},
                              {"contentType", 101},
                              {"msgFrom", 100},
                              {"createTime", QDateTime::currentMSecsSinceEpoch()},
                              {"textElem", QJsonObject{{"content", text}}}};
    return QJsonDocument(QJsonObject{{"message", message}}).toJson(QJsonDocument::Compact);
}

} // namespace kesh::bench

#include "moc_minimal_im_client.cpp"
