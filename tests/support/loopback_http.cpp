/*
 * Serves canned HTTP replies on a loopback port and keeps each parsed request for the test to
 * inspect. An accepted connection gets a plain or TLS socket, whose incoming bytes gather until a
 * whole request is there; the request is then recorded, answered and announced by signal. A reply
 * is either written in one go or left as an open chunked stream that the test feeds and ends
 * itself. TLS uses one set of certificates, created on first use and shared by all servers in the
 * process.
 */
#include "tests/support/loopback_http.h"

#include "server/core/certificate.h"

#include <QFile>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QTemporaryDir>

namespace kesh::test {

namespace {

struct LoopbackTrust {
    QSslCertificate cert;
    QSslCertificate ca;
    QSslKey key;
};

// The static initialiser makes the certificates on the first call and later calls return the same
// set. KESH_CA_CERT names a file inside dir, so that folder has to stay for the rest of the
// process.
const LoopbackTrust& loopbackTrust()
{
    static QTemporaryDir dir;
    static const LoopbackTrust t = [] {
        devserver::CertificateFiles files;
        QString error;
        if (!devserver::ensureCertificates(dir.path(), &files, &error))
            qFatal("loopback certificate: %s", qPrintable(error));
        QFile c(files.serverCert), a(files.caCert), k(files.serverKey);
        c.open(QIODevice::ReadOnly);
        a.open(QIODevice::ReadOnly);
        k.open(QIODevice::ReadOnly);
        qputenv("KESH_CA_CERT", files.caCert.toLocal8Bit());
        return LoopbackTrust{QSslCertificate(&c, QSsl::Pem), QSslCertificate(&a, QSsl::Pem), QSslKey(&k, QSsl::Ec, QSsl::Pem)};
    }();
    return t;
}

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 206: return "Partial Content";
    case 302: return "Found";
    case 404: return "Not Found";
    case 416: return "Range Not Satisfiable";
    default: break;
    }
    return status >= 200 && status < 300 ? "OK" : "Status";
}

const char* const kLoopbackBuffer = "loopbackBuffer";

} // namespace

// The target "/a?x=1" gives "/a"; without a question mark the whole target is the path.
QByteArray SeenRequest::path() const
{
    const qsizetype query = target.indexOf('?');
    return query < 0 ? target : target.left(query);
}

bool SeenRequest::hasHeader(const QByteArray& name) const
{
    for (const auto& [k, v] : headers) {
        if (k.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// Gives the first match, ignoring case. A missing header and one with an empty value both come
// back empty; hasHeader() tells them apart.
QByteArray SeenRequest::header(const QByteArray& name) const
{
    for (const auto& [k, v] : headers) {
        if (k.compare(name, Qt::CaseInsensitive) == 0)
            return v;
    }
    return {};
}

void LoopbackHttp::installTrust()
{
    loopbackTrust();
}

LoopbackHttp::LoopbackHttp(Scheme scheme) : scheme_(scheme)
{
    if (scheme_ == Https)
        installTrust();
    // Port 0 lets the system pick a free port, so the number is known, and KESH_SERVER can be set,
    // only after listen().
    listen(QHostAddress::LocalHost, 0);
    serverPort_ = QTcpServer::serverPort();
    if (scheme_ == Https)
        qputenv("KESH_SERVER", QByteArray("127.0.0.1:") + QByteArray::number(serverPort_));
    handler_ = [](const SeenRequest&) { return CannedReply{}; };
}

LoopbackHttp::~LoopbackHttp()
{
    // Drops open connections while this object's members still exist; the base class deletes the
    // remaining child sockets only later.
    for (auto* socket : findChildren<QTcpSocket*>())
        socket->abort();
}

QString LoopbackHttp::base() const
{
    return QStringLiteral("%1://127.0.0.1:%2").arg(scheme_ == Https ? "https" : "http").arg(serverPort_);
}

void LoopbackHttp::reply(CannedReply canned)
{
    handler_ = [canned](const SeenRequest&) { return canned; };
}

void LoopbackHttp::incomingConnection(qintptr handle)
{
    QTcpSocket* socket = nullptr;
    if (scheme_ == Https) {
        auto* tls = new QSslSocket(this);
        if (!tls->setSocketDescriptor(handle)) {
            delete tls;
            return;
        }
        // The server's own certificate comes first, then the authority that signed it.
        tls->setLocalCertificateChain({loopbackTrust().cert, loopbackTrust().ca});
        tls->setPrivateKey(loopbackTrust().key);
        tls->setPeerVerifyMode(QSslSocket::VerifyNone);
        tls->startServerEncryption();
        socket = tls;
    } else {
        socket = new QTcpSocket(this);
        if (!socket->setSocketDescriptor(handle)) {
            delete socket;
            return;
        }
    }
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
}

void LoopbackHttp::readFrom(QTcpSocket* socket)
{
    // A request may arrive in several pieces. The bytes so far are kept as a property of the
    // socket, so each connection has its own buffer and an early return simply waits for more.
    QByteArray buffer = socket->property(kLoopbackBuffer).toByteArray() + socket->readAll();
    socket->setProperty(kLoopbackBuffer, buffer);
    const qsizetype end = buffer.indexOf("\r\n\r\n");
    if (end < 0)
        return;
    const QList<QByteArray> lines = buffer.left(end).split('\n');
    SeenRequest request;
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    request.method = first.value(0);
    request.target = first.value(1);
    qsizetype length = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        QByteArray line = lines[i];
        if (line.endsWith('\r'))
            line.chop(1);
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        QByteArray value = line.mid(colon + 1);
        // Only leading spaces go, so a test sees trailing ones as they were sent.
        while (value.startsWith(' '))
            value.remove(0, 1);
        request.headers.emplaceBack(line.left(colon).trimmed(), value);
        if (line.left(colon).trimmed().compare("content-length", Qt::CaseInsensitive) == 0)
            length = line.mid(colon + 1).trimmed().toLongLong();
    }
    // The 4 is the blank line's "\r\n\r\n". With the headers ending at 50 and a length of 10, the
    // request is complete at 64 bytes. Without a Content-Length the body counts as empty.
    if (buffer.size() < end + 4 + length)
        return;
    request.body = buffer.mid(end + 4, length);
    socket->setProperty(kLoopbackBuffer, buffer.mid(end + 4 + length));
    // Recorded before answering, so a handler already finds the current request in requests(); the
    // signal comes after the reply was written or withheld.
    requests_.append(request);
    answer(socket, request);
    emit requestSeen();
}

void LoopbackHttp::answer(QTcpSocket* socket, const SeenRequest& request)
{
    const auto route = routes_.constFind(request.path());
    const CannedReply canned = route != routes_.constEnd() ? (*route)(request) : handler_(request);
    if (canned.stall)
        return;
    QByteArray head = "HTTP/1.1 " + QByteArray::number(canned.status) + ' ' + reasonPhrase(canned.status) + "\r\n";
    if (!canned.contentType.isEmpty())
        head += "Content-Type: " + canned.contentType + "\r\n";
    for (const auto& [name, value] : canned.headers)
        head += name + ": " + value + "\r\n";
    head += "Connection: close\r\n";
    if (canned.stream) {
        head += "Transfer-Encoding: chunked\r\n\r\n";
        socket->write(head);
        stream_ = socket;
        return;
    }
    // Zero is a valid claim, hence the negative default for "use the real size".
    const qint64 length = canned.announce >= 0 ? canned.announce : canned.body.size();
    head += "Content-Length: " + QByteArray::number(length) + "\r\n\r\n";
    socket->write(head + canned.body);
    // Closes only after the pending bytes are written, so the body isn't cut off.
    if (!canned.keepOpen)
        socket->disconnectFromHost();
}

// The size line is hexadecimal: 26 bytes are announced as "1a". Empty data would produce the same
// bytes as the end marker in endStream(). Without a live streamed connection the call does
// nothing.
void LoopbackHttp::pushChunk(const QByteArray& data)
{
    if (stream_)
        stream_->write(QByteArray::number(data.size(), 16) + "\r\n" + data + "\r\n");
}

void LoopbackHttp::endStream()
{
    if (stream_) {
        stream_->write("0\r\n\r\n");
        stream_->disconnectFromHost();
    }
}

} // namespace kesh::test
