/*
 * Answers each connection with one HTTP response holding the file or the requested byte range,
 * then closes it. The request head is gathered until its blank line; then the file is opened, the
 * count of bytes left is set and the body is pumped out, with bytesWritten calling for more as the
 * socket drains. The handlers of a connection share its head buffer and counter, which live until
 * it disconnects. All of it runs on signals, so the thread needs an event loop.
 */
#include "bench/media/file_origin.h"

#include <QFile>
#include <QRegularExpression>
#include <QTcpSocket>

FileOrigin::FileOrigin(QString path) : path_(std::move(path))
{
    connect(this, &QTcpServer::newConnection, this, &FileOrigin::serve);
}

bool FileOrigin::start()
{
    // Port 0 lets the system pick a free port, which callers read from serverPort() afterwards.
    return listen(QHostAddress::LocalHost, 0);
}

void FileOrigin::serve()
{
    while (QTcpSocket* socket = nextPendingConnection()) {
        auto* head = new QByteArray();
        auto* file = new QFile(path_, socket);
        auto* left = new qint64(0);
        // Head and counter have no parent and are freed here; the file is a child of the socket
        // and goes with it.
        connect(socket, &QTcpSocket::disconnected, socket, [socket, head, left] {
            delete head;
            delete left;
            socket->deleteLater();
        });
        auto pump = [socket, file, left] {
            // Caps what is buffered in memory: no further chunk is read once 4 MiB wait in the
            // socket.
            while (*left > 0 && socket->bytesToWrite() < (4 << 20)) {
                const QByteArray chunk = file->read(qMin<qint64>(*left, 1 << 20));
                if (chunk.isEmpty()) {
                    // abort() can emit disconnected at once and free the counter, so nothing may
                    // touch it after this.
                    socket->abort();
                    return;
                }
                *left -= chunk.size();
                socket->write(chunk);
            }
            if (*left == 0)
                socket->disconnectFromHost();
        };
        connect(socket, &QTcpSocket::bytesWritten, socket, pump);
        connect(socket, &QTcpSocket::readyRead, socket, [socket, head, file, left, pump] {
            head->append(socket->readAll());
            // An open file also marks the request as answered, so later input starts no second
            // response.
            if (!head->contains("\r\n\r\n") || file->isOpen())
                return;
            if (!file->open(QIODevice::ReadOnly)) {
                socket->abort();
                return;
            }
            const qint64 total = file->size();
            qint64 from = 0;
            qint64 to = total - 1;
            static const QRegularExpression range(QStringLiteral("[Rr]ange: *bytes=(\\d+)-(\\d*)"));
            const auto m = range.match(QString::fromLatin1(*head));
            QByteArray status = "200 OK";
            QByteArray extra;
            if (m.hasMatch()) {
                from = m.captured(1).toLongLong();
                // The end is inclusive and clamped to the file: "bytes=100-" of 1,000 bytes gives
                // 100 to 999, 900 bytes in all.
                if (!m.captured(2).isEmpty())
                    to = qMin(to, m.captured(2).toLongLong());
                status = "206 Partial Content";
                extra = "Content-Range: bytes " + QByteArray::number(from) + '-' + QByteArray::number(to) + '/'
                    + QByteArray::number(total) + "\r\n";
            }
            file->seek(from);
            *left = to - from + 1;
            socket->write("HTTP/1.1 " + status + "\r\nContent-Type: video/mp4\r\nContent-Length: "
                          + QByteArray::number(*left) + "\r\n" + extra + "Connection: close\r\n\r\n");
            pump();
        });
    }
}
