#pragma once

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QString>

#include <functional>

namespace devserver {

class DevServer;
class WsConnection;

// Authenticated WebSocket connections per user, and the frames pushed to them.
// A socket sends {"type":"auth","token":...} first; until then nothing else is
// accepted, and a socket that does not authenticate is closed.
class ImPush : public QObject {
    Q_OBJECT
public:
    explicit ImPush(DevServer& server);

    void accept(WsConnection* socket);
    // {"type": type, "data": data} to every connection of the user.
    void push(const QString& userId, const QString& type, const QJsonValue& data);
    // Closes every connection of the user after telling it why.
    void drop(const QString& userId, const QString& type, int errCode, const QString& errMsg);
    // Closes the user's connections of the sign-in whose token has this digest.
    void dropSignIn(const QString& userId, const QString& tokenDigest, const QString& type, int errCode,
                    const QString& errMsg);
    bool online(const QString& userId) const { return sockets_.contains(userId); }
    // Platform ids of the user's authenticated connections, ascending.
    QList<int> platforms(const QString& userId) const;

signals:
    // The user's set of connected platforms changed.
    void presenceChanged(const QString& userId);

private:
    void onText(WsConnection* socket, const QString& text);
    void remove(WsConnection* socket);
    void dropWhere(const QString& userId, const QString& type, int errCode, const QString& errMsg,
                   const std::function<bool(WsConnection*)>& which);
    // Closes the socket once its token expires.
    void closeAtExpiry(WsConnection* socket, qint64 expiresMs);

    DevServer& server_;
    QMultiHash<QString, WsConnection*> sockets_;
};

} // namespace devserver
