/*
 * Runs a small HTTPS server on the test's own event loop, so a test must keep events running while
 * it waits. Certificates are created once per process, and environment variables tell the client
 * which authority and address to use. Bytes from a connection gather in a property on its socket
 * until a whole request is there; it is then recorded, given to the handler and answered. A plain
 * reply closes the connection at once, while a streamed one stays open for pushChunk() and
 * endStream().
 */
#include "tests/api/https_fixture.h"

#include "server/core/certificate.h"

#include <QDir>
#include <QFile>
#include <QSslKey>
#include <QTemporaryDir>

namespace kesh::test {

namespace {

struct Trust {
    QSslCertificate cert;
    QSslCertificate ca;
    QSslKey key;
};

// Does its work on the first call and returns the same object afterwards. The directory is static
// too, because KESH_CA_CERT names a file inside it and QTemporaryDir deletes its contents when
// destroyed.
const Trust& trust()
{
    static QTemporaryDir dir;
    static const Trust t = [] {
        devserver::CertificateFiles files;
        QString error;
        if (!devserver::ensureCertificates(dir.path(), &files, &error))
            qFatal("fixture certificate: %s", qPrintable(error));
        QFile c(files.serverCert), a(files.caCert), k(files.serverKey);
        c.open(QIODevice::ReadOnly);
        a.open(QIODevice::ReadOnly);
        k.open(QIODevice::ReadOnly);
        qputenv("KESH_CA_CERT", files.caCert.toLocal8Bit());
        // The key is read as an elliptic curve key, so the generator has to write that kind.
        return Trust{QSslCertificate(&c, QSsl::Pem), QSslCertificate(&a, QSsl::Pem), QSslKey(&k, QSsl::Ec, QSsl::Pem)};
    }();
    return t;
}

QByteArray reason(int status)
{
    return status >= 200 && status < 300 ? "OK" : "Status";
}

} // namespace

bool SeenRequest::hasHeader(const QByteArray& name) const
{
    for (const auto& [k, v] : headers) {
        if (k.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// Gives the first match. A missing header and an empty one both return an empty value; hasHeader()
// tells them apart.
QByteArray SeenRequest::header(const QByteArray& name) const
{
    for (const auto& [k, v] : headers) {
        if (k.compare(name, Qt::CaseInsensitive) == 0)
            return v;
    }
    return {};
}

void HttpsFixture::installTrust()
{
    trust();
}

HttpsFixture::HttpsFixture()
{
    installTrust();
    listen(QHostAddress::LocalHost, 0);
    // The qualified call is needed: the class's own serverPort() hides the base method and would
    // return the member that is still 0 here.
    serverPort_ = QTcpServer::serverPort();
    // Each new fixture overwrites the variable, so the one built last receives the requests.
    qputenv("KESH_SERVER", QByteArray("127.0.0.1:") + QByteArray::number(serverPort_));
    handler_ = [](const SeenRequest&) { return CannedReply{}; };
}

HttpsFixture::~HttpsFixture()
{
    // Open connections are dropped while the fixture's members still exist; the base class deletes
    // the child sockets only later.
    for (auto* socket : findChildren<QSslSocket*>())
        socket->abort();
}

void HttpsFixture::reply(CannedReply canned)
{
    handler_ = [canned](const SeenRequest&) { return canned; };
}

void HttpsFixture::incomingConnection(qintptr handle)
{
    auto* socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(handle)) {
        delete socket;
        return;
    }
    // The certificate chain and key must be in place before the handshake starts below.
    socket->setLocalCertificateChain({trust().cert, trust().ca});
    socket->setPrivateKey(trust().key);
    socket->setPeerVerifyMode(QSslSocket::VerifyNone);
    connect(socket, &QSslSocket::readyRead, this, [this, socket] { readFrom(socket); });
    connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
    socket->startServerEncryption();
}

// Runs whenever bytes arrive, so it may see part of a request and start parsing again later. With
// the blank line at 50 and a Content-Length of 10, it waits for 50 + 4 + 10 = 64 bytes.
void HttpsFixture::readFrom(QSslSocket* socket)
{
    QByteArray buffer = socket->property("buffer").toByteArray() + socket->readAll();
    socket->setProperty("buffer", buffer);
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
        // Only leading spaces go, so a test can still see trailing ones.
        while (value.startsWith(' '))
            value.remove(0, 1);
        request.headers.emplaceBack(line.left(colon).trimmed(), value);
        if (line.left(colon).trimmed().compare("content-length", Qt::CaseInsensitive) == 0)
            length = line.mid(colon + 1).trimmed().toLongLong();
    }
    if (buffer.size() < end + 4 + length)
        return;
    request.body = buffer.mid(end + 4, length);
    socket->setProperty("buffer", QByteArray());
    // Recorded before the answer is written, so a client that has its reply can rely on the
    // request being listed.
    requests_.append(request);
    answer(socket, request);
    emit requestSeen();
}

void HttpsFixture::answer(QSslSocket* socket, const SeenRequest& request)
{
    const CannedReply canned = handler_(request);
    QByteArray head = "HTTP/1.1 " + QByteArray::number(canned.status) + ' ' + reason(canned.status) + "\r\n";
    if (!canned.contentType.isEmpty())
        head += "Content-Type: " + canned.contentType + "\r\n";
    head += "Connection: close\r\n";
    if (canned.stream) {
        head += "Transfer-Encoding: chunked\r\n\r\n";
        socket->write(head);
        stream_ = socket;
        return;
    }
    head += "Content-Length: " + QByteArray::number(canned.body.size()) + "\r\n\r\n";
    socket->write(head + canned.body);
    // Qt sends the data still waiting to be written before it closes the connection.
    socket->disconnectFromHost();
}

void HttpsFixture::pushChunk(const QByteArray& data)
{
    // The size goes out in hexadecimal, so 16 bytes are announced as "10". Data must not be empty:
    // a size of 0 marks the end of the body. Once the socket is deleted the pointer is null and
    // the call does nothing.
    if (stream_)
        stream_->write(QByteArray::number(data.size(), 16) + "\r\n" + data + "\r\n");
}

void HttpsFixture::endStream()
{
    if (stream_) {
        stream_->write("0\r\n\r\n");
        stream_->disconnectFromHost();
    }
}

} // namespace kesh::test
