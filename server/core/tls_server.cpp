/*
 * Accepts a descriptor, runs the TLS handshake under a deadline and queues the socket as a pending
 * connection only once it is encrypted. The deadline, an error, a disconnect and success can all
 * end the handshake, and the shared settled flag lets the first of them decide.
 */
#include "server/core/tls_server.h"

#include <QSslSocket>
#include <QTimer>

#include <memory>

namespace devserver {

TlsServer::TlsServer(QSslConfiguration tls, QObject* parent) : QTcpServer(parent), tls_(std::move(tls)) {}

void TlsServer::incomingConnection(qintptr descriptor)
{
    auto* socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    socket->setSslConfiguration(tls_);
    ++handshaking_;
    auto* deadline = new QTimer(socket);
    deadline->setSingleShot(true);
    // Settles the handshake once: handed on, or closed and freed.
    auto settled = std::make_shared<bool>(false);
    const auto fail = [this, socket, settled] {
        if (std::exchange(*settled, true))
            return;
        --handshaking_;
        // Disconnected first, so that abort does not call back into this server; deleteLater,
        // because this may run inside a signal of the socket itself.
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
        emit handshakeFailed();
    };
    connect(deadline, &QTimer::timeout, this, fail);
    connect(socket, &QAbstractSocket::errorOccurred, this, fail);
    connect(socket, &QAbstractSocket::disconnected, this, fail);
    connect(socket, &QSslSocket::encrypted, this, [this, socket, deadline, settled] {
        if (std::exchange(*settled, true))
            return;
        --handshaking_;
        delete deadline;
        socket->disconnect(this);
        // Slots run in the order they were connected, so the guard has to exist before anyone else
        // gets the socket.
        new RequestGuard(socket, limits_, rules_); // reads before the HTTP server does
        addPendingConnection(socket);
        emit newConnection();
    });
    deadline->start(handshakeTimeoutMs_);
    socket->startServerEncryption();
}

} // namespace devserver

#include "moc_tls_server.cpp"
