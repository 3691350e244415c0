/*
 * Takes WebSocket connections from their first frame to their close and pushes JSON frames to a
 * user's authenticated ones. accept wires the signals, onText answers pings and handles auth, and
 * a successful auth enters the socket in sockets_ under its user. The dynamic property "userId"
 * marks a socket as authenticated and is set and cleared along with its sockets_ entry. Kicks,
 * drops and expiry clear both before they close the socket, so the later disconnected signal finds
 * nothing left to remove or announce.
 */
#include "server/im/im_push.h"

#include "server/core/dev_server.h"
#include "server/im/im_store.h"
#include "server/core/ws_connection.h"

#include <QJsonDocument>
#include <QTimer>

#include <algorithm>

namespace devserver {
namespace {

constexpr qint64 maxFrameBytes = 64 * 1024;
constexpr int authTimeoutMs = 10000;
// Connections one user may hold at once, over all platforms.
constexpr int maxConnectionsPerUser = 8;
// The longest a socket's expiry check waits before looking at the clock again.
constexpr qint64 kMaxExpiryWaitMs = 60 * 60 * 1000;

QString frame(const QString& type, const QJsonValue& data)
{
    return QString::fromUtf8(QJsonDocument(QJsonObject{{"type", type}, {"data", data}}).toJson(QJsonDocument::Compact));
}

} // namespace

ImPush::ImPush(DevServer& server) : QObject(&server), server_(server) {}

void ImPush::accept(WsConnection* socket)
{
    socket->setMaxMessageBytes(maxFrameBytes);
    connect(socket, &WsConnection::textMessageReceived, this, [this, socket](const QString& text) { onText(socket, text); });
    connect(socket, &WsConnection::binaryMessageReceived, socket, [socket](const QByteArray&) {
        socket->close(WsConnection::CloseUnsupportedData, "text frames only");
    });
    // Leaving sockets_ first means the table never keeps a pointer to a destroyed socket.
    // deleteLater is needed because this runs inside a signal of the same socket.
    connect(socket, &WsConnection::disconnected, this, [this, socket] {
        remove(socket);
        socket->deleteLater();
    });
    // With the socket as context, the callback is dropped if the socket dies first. Pings do not
    // extend the time.
    QTimer::singleShot(authTimeoutMs, socket, [socket] {
        if (!socket->property("userId").isValid())
            socket->close(WsConnection::ClosePolicyViolated, "not authenticated");
    });
}

void ImPush::onText(WsConnection* socket, const QString& text)
{
    const std::optional<QJsonObject> parsed = DevServer::jsonObject(text.toUtf8());
    if (!parsed) {
        socket->sendTextMessage(frame("error", QJsonObject{{"errCode", ImError::Args}, {"errMsg", "malformed frame"}}));
        return;
    }
    const QJsonObject obj = *parsed;
    const QString type = obj.value("type").toString();
    // Answered whether or not the socket has authenticated.
    if (type == "ping") {
        socket->sendTextMessage(frame("pong", QJsonValue()));
        return;
    }
    if (type != "auth") {
        socket->sendTextMessage(frame("error", QJsonObject{{"errCode", ImError::Args}, {"errMsg", "unknown frame"}}));
        return;
    }
    // A second auth frame is ignored, so a socket keeps the user and sign-in it first
    // authenticated with.
    if (socket->property("userId").isValid())
        return;
    const TokenCheck check = server_.checkToken(obj.value("token").toString(), TokenKind::Im);
    if (!check.ok()) {
        const ImError e = ImError::fromToken(check);
        socket->sendTextMessage(frame("authFailed", QJsonObject{{"errCode", e.code}, {"errMsg", e.message}}));
        socket->close(WsConnection::ClosePolicyViolated, "authentication failed");
        return;
    }
    // One connection per sign-in and platform: a newer one replaces the older
    // (the same session opened elsewhere). Every copy of the desktop client is
    // one platform, so another device's sign-in, with tokens of its own,
    // connects beside this one rather than in its place.
    const int platform = obj.value("platformID").toInt(0);
    // The sign-in, named without keeping its token.
    const QString session = DevServer::tokenDigest(obj.value("token").toString());
    // Taken before the kicks so that a reconnect stays silent: with platforms 1 and 3 up, a new
    // socket replacing the one on 3 ends at {1, 3} again and no presenceChanged is emitted.
    const QList<int> before = platforms(check.userId);
    // values() returns a copy, so the loop may remove entries from sockets_.
    for (WsConnection* other : sockets_.values(check.userId)) {
        if (other->property("platformId").toInt() != platform || other->property("signIn").toString() != session)
            continue;
        sockets_.remove(check.userId, other);
        // Setting an invalid QVariant deletes the property. Otherwise the old socket's disconnect
        // would reach remove and announce a presence change.
        other->setProperty("userId", QVariant());
        other->sendTextMessage(frame("kick", QJsonObject{{"errMsg", "signed in elsewhere"}}));
        other->close(WsConnection::CloseNormal, "kicked");
    }
    // Counted after the kicks, so replacing one of 8 connections leaves 7 and succeeds, while a
    // ninth separate one is refused.
    if (sockets_.count(check.userId) >= maxConnectionsPerUser) {
        socket->close(WsConnection::ClosePolicyViolated, "too many connections");
        return;
    }
    socket->setProperty("userId", check.userId);
    socket->setProperty("platformId", platform);
    socket->setProperty("signIn", session);
    sockets_.insert(check.userId, socket);
    closeAtExpiry(socket, check.expiresMs);
    server_.log("im-ws: " + check.userId + " connected");
    socket->sendTextMessage(frame("authOk", QJsonObject{{"userID", check.userId}}));
    if (platforms(check.userId) != before)
        emit presenceChanged(check.userId);
}

void ImPush::remove(WsConnection* socket)
{
    const QVariant id = socket->property("userId");
    if (!id.isValid())
        return;
    sockets_.remove(id.toString(), socket);
    socket->setProperty("userId", QVariant());
    emit presenceChanged(id.toString());
}

// Sorted and without repeats, so two results can be compared directly: connections on 3, 1 and 3
// give {1, 3}.
QList<int> ImPush::platforms(const QString& userId) const
{
    QList<int> out;
    const auto range = sockets_.equal_range(userId);
    for (auto it = range.first; it != range.second; ++it) {
        const int platform = it.value()->property("platformId").toInt();
        if (!out.contains(platform))
            out.append(platform);
    }
    std::sort(out.begin(), out.end());
    return out;
}

// The frame is built once for all connections. With none up nothing is sent, and nothing is queued
// here for later.
void ImPush::push(const QString& userId, const QString& type, const QJsonValue& data)
{
    const QString text = frame(type, data);
    const auto range = sockets_.equal_range(userId);
    for (auto it = range.first; it != range.second; ++it)
        it.value()->sendTextMessage(text);
}

void ImPush::drop(const QString& userId, const QString& type, int errCode, const QString& errMsg)
{
    dropWhere(userId, type, errCode, errMsg, [](WsConnection*) { return true; });
}

void ImPush::dropSignIn(const QString& userId, const QString& tokenDigest, const QString& type, int errCode,
                        const QString& errMsg)
{
    dropWhere(userId, type, errCode, errMsg,
              [&tokenDigest](WsConnection* socket) { return socket->property("signIn").toString() == tokenDigest; });
}

void ImPush::dropWhere(const QString& userId, const QString& type, int errCode, const QString& errMsg,
                       const std::function<bool(WsConnection*)>& which)
{
    QList<WsConnection*> dropped;
    for (WsConnection* socket : sockets_.values(userId)) {
        if (!which(socket))
            continue;
        // Removed and unmarked before the close, so remove does nothing for this socket and the
        // one signal after the loop covers them all.
        sockets_.remove(userId, socket);
        dropped << socket;
        socket->setProperty("userId", QVariant());
        socket->sendTextMessage(frame(type, QJsonObject{{"errCode", errCode}, {"errMsg", errMsg}}));
        socket->close(WsConnection::ClosePolicyViolated, type);
    }
    if (!dropped.isEmpty())
        emit presenceChanged(userId);
}

void ImPush::closeAtExpiry(WsConnection* socket, qint64 expiresMs)
{
    // Checked again when the timer fires: a clock set by a test may not have got there yet.
    const qint64 left = expiresMs - server_.nowMs();
    // The one-hour cap splits long waits, so 150 minutes become 60, 60 and 30, and it keeps the
    // value within int. A time already past gives 0, which fires on the next turn of the event
    // loop.
    QTimer::singleShot(int(qBound<qint64>(0, left, kMaxExpiryWaitMs)), socket, [this, socket, expiresMs] {
        const QVariant user = socket->property("userId");
        if (!user.isValid())
            return;
        if (server_.nowMs() < expiresMs) {
            closeAtExpiry(socket, expiresMs);
            return;
        }
        // Closes every connection of this sign-in at once, as they share the token.
        dropSignIn(user.toString(), socket->property("signIn").toString(), "tokenInvalid", ImError::TokenExpired,
                   "token expired");
    });
}

} // namespace devserver

#include "moc_im_push.cpp"
