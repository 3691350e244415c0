#pragma once

#include "server/core/request_guard.h"

#include <QSslConfiguration>
#include <QTcpServer>

namespace devserver {

// Accepts TLS connections and hands a socket on only once its handshake is
// done: a connection still handshaking never counts toward the pending limit,
// and one that fails, drops or stalls past the deadline is closed and freed.
class TlsServer : public QTcpServer {
    Q_OBJECT
public:
    explicit TlsServer(QSslConfiguration tls, QObject* parent = nullptr);

    void setHandshakeTimeout(int ms) { handshakeTimeoutMs_ = ms; }
    // What connections handed on from now are held to.
    void setConnectionLimits(const ConnectionLimits& limits) { limits_ = limits; }
    const ConnectionLimits& connectionLimits() const { return limits_; }
    void setBodyRules(RequestGuard::RuleLookup rules) { rules_ = std::move(rules); }
    int handshakeTimeout() const { return handshakeTimeoutMs_; }
    // Connections accepted and not yet through their handshake.
    int handshaking() const { return handshaking_; }

signals:
    void handshakeFailed();

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    QSslConfiguration tls_;
    ConnectionLimits limits_;
    RequestGuard::RuleLookup rules_;
    int handshakeTimeoutMs_ = 10000;
    int handshaking_ = 0;
};

} // namespace devserver
