#include "tests/media/test_origin.h"

#include <QRegularExpression>
#include <QTcpSocket>
#include <QUuid>

namespace kesh::test {

TestOrigin::TestOrigin() : prefix_("/" + QUuid::createUuid().toByteArray(QUuid::WithoutBraces))
{
    server_.listen(QHostAddress::LocalHost, 0);
    connect(&server_, &QTcpServer::newConnection, this, &TestOrigin::accept);
}

QString TestOrigin::url(const QString& path) const
{
    return QStringLiteral("http://127.0.0.1:%1%2%3").arg(port()).arg(QString::fromLatin1(prefix_), path);
}

int TestOrigin::requestsFor(const QString& path) const
{
    int n = 0;
    for (const Seen& s : log_)
        n += s.path == path.toLatin1() ? 1 : 0;
    return n;
}

QList<QByteArray> TestOrigin::ranges() const
{
    QList<QByteArray> out;
    for (const Seen& s : log_)
        out.append(s.range);
    return out;
}

QList<QByteArray> TestOrigin::fetchRanges() const
{
    QList<QByteArray> out;
    for (const Seen& s : log_)
        if (s.range != "bytes=0-0")
            out.append(s.range);
    return out;
}

void TestOrigin::accept()
{
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
        auto* buffer = new QByteArray();
        connect(socket, &QTcpSocket::disconnected, socket, [socket, buffer] {
            delete buffer;
            socket->deleteLater();
        });
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
            buffer->append(socket->readAll());
            const qsizetype end = buffer->indexOf("\r\n\r\n");
            if (end < 0)
                return;
            const QByteArray head = buffer->left(end);
            buffer->remove(0, end + 4);
            answer(socket, head);
        });
    }
}

void TestOrigin::answer(QTcpSocket* socket, const QByteArray& head)
{
    const QList<QByteArray> lines = head.split('\n');
    const QList<QByteArray> start = lines.first().trimmed().split(' ');
    QByteArray path = start.value(1);
    if (path.startsWith(prefix_))
        path.remove(0, prefix_.size());
    QByteArray range;
    for (const QByteArray& line : lines) {
        if (line.toLower().startsWith("range:"))
            range = line.mid(6).trimmed();
    }
    log_.append({path, range});

    auto send = [socket](const QByteArray& status, const QByteArray& headers, const QByteArray& body) {
        socket->write("HTTP/1.1 " + status + "\r\n" + headers + "Connection: close\r\n\r\n" + body);
        socket->disconnectFromHost();
    };
    const auto it = files_.constFind(path);
    if (it == files_.constEnd()) {
        send("404 Not Found", "Content-Length: 0\r\n", {});
        return;
    }
    const File& f = *it;
    if (f.stall)
        return;
    if (!f.location.isEmpty()) {
        send("302 Found", "Location: " + f.location + "\r\nContent-Length: 0\r\n", {});
        return;
    }
    if (f.status) {
        send(QByteArray::number(f.status) + " Status", "Content-Length: 0\r\n", {});
        return;
    }
    const qint64 total = f.body.size();
    qint64 from = 0;
    qint64 to = total - 1;
    bool partial = false;
    static const QRegularExpression form(QStringLiteral("^bytes=(\\d*)-(\\d*)$"));
    const auto m = form.match(QString::fromLatin1(range));
    if (f.honourRange && m.hasMatch()) {
        partial = true;
        if (m.captured(1).isEmpty()) {
            from = qMax<qint64>(0, total - m.captured(2).toLongLong());
        } else {
            from = m.captured(1).toLongLong();
            if (!m.captured(2).isEmpty())
                to = qMin(to, m.captured(2).toLongLong());
        }
        if (from >= total || to < from) {
            send("416 Range Not Satisfiable", "Content-Range: bytes */" + QByteArray::number(total)
                                                  + "\r\nContent-Length: 0\r\n", {});
            return;
        }
    }
    QByteArray body = f.body.mid(from, to - from + 1);
    const qint64 announced = f.announce >= 0 ? f.announce : body.size();
    QByteArray headers = "Content-Type: video/mp4\r\nContent-Length: " + QByteArray::number(announced) + "\r\n";
    if (partial)
        headers += "Content-Range: bytes " + QByteArray::number(from) + '-' + QByteArray::number(to) + '/'
            + (f.unknownTotal ? QByteArray("*") : QByteArray::number(total)) + "\r\n";
    if (f.sendOnly >= 0)
        body = body.left(f.sendOnly);
    if (f.announce > body.size() && f.sendOnly < 0) {
        // Claims more than it will ever send and keeps the connection open.
        socket->write(QByteArray(partial ? "HTTP/1.1 206 Partial Content\r\n" : "HTTP/1.1 200 OK\r\n") + headers
                      + "\r\n" + body);
        return;
    }
    send(partial ? "206 Partial Content" : "200 OK", headers, body);
}

QByteArray patternBytes(qint64 length, int seed)
{
    QByteArray out(length, Qt::Uninitialized);
    quint32 x = 2463534242u + quint32(seed);
    for (qint64 i = 0; i < length; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        out[i] = char(x & 0xFF);
    }
    return out;
}

} // namespace kesh::test
