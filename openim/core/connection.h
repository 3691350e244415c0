#pragma once

#include <QObject>
#include <QTimer>
#include <QWebSocket>

namespace openim {

class Sdk;

// The push socket "<wsAddr>": authenticates with the IM token, hands frames to
// MessageSync, reports connection events and reconnects on the client's
// retry schedule (reconnectDelayMs), at once when asked (reconnectNow).
class Connection : public QObject {
public:
    Connection(Sdk& sdk, QObject* parent);

    void start();
    void stop();
    // Tries at once when not connected (network came back, app in front).
    void reconnectNow();
    bool online() const { return authenticated_; }

private:
    void open();
    void onStateChanged(QAbstractSocket::SocketState state);
    void onText(const QString& text);
    void scheduleReconnect();

    Sdk& sdk_;
    QWebSocket* socket_;
    QTimer retry_;
    QTimer ping_;
    bool running_ = false;
    bool authenticated_ = false;
    int attempt_ = 0;
};

} // namespace openim
