/*
 * Keeps one web socket to the push server alive and passes its frames on. Opening the socket sends
 * the auth frame, and only an authOk reply starts the pings, the catch-up and the handing over of
 * pushes. A lost socket comes back through onStateChanged, which arms the single-shot retry timer
 * that calls open() again. running_ tells a wanted connection from a stopped one, and
 * authenticated_ tells whether the server has accepted the login.
 */
#include "openim/core/connection.h"

#include "openim/core/api_client.h"
#include "openim/core/listener_events.h"
#include "openim/core/message_sync.h"
#include "openim/core/reconnect_delay.h"
#include "openim/core/sdk.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkRequest>
#include <QUrl>

namespace openim {
namespace {

constexpr int pingMs = 20000;
constexpr qint64 maxFrameBytes = 16 * 1024 * 1024;

using namespace events;

} // namespace

Connection::Connection(Sdk& sdk, QObject* parent)
    : QObject(parent), sdk_(sdk), socket_(new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this))
{
    // Qt limits single frames and whole messages separately, and a message may span several
    // frames, so both are set.
    socket_->setMaxAllowedIncomingFrameSize(maxFrameBytes);
    socket_->setMaxAllowedIncomingMessageSize(maxFrameBytes);
    retry_.setSingleShot(true);
    connect(&retry_, &QTimer::timeout, this, [this] { open(); });
    ping_.setInterval(pingMs);
    connect(&ping_, &QTimer::timeout, this, [this] { socket_->sendTextMessage(R"({"type":"ping"})"); });
    connect(socket_, &QWebSocket::stateChanged, this, [this](QAbstractSocket::SocketState s) { onStateChanged(s); });
    // The token is read at each connect, so a reconnect sends the one the Sdk holds by then.
    connect(socket_, &QWebSocket::connected, this, [this] {
        const QJsonObject auth{{"type", "auth"}, {"token", sdk_.token()}, {"platformID", sdk_.config().platformId}};
        socket_->sendTextMessage(QString::fromUtf8(QJsonDocument(auth).toJson(QJsonDocument::Compact)));
    });
    connect(socket_, &QWebSocket::textMessageReceived, this, [this](const QString& text) { onText(text); });
}

void Connection::start()
{
    running_ = true;
    attempt_ = 0;
    open();
}

void Connection::stop()
{
    // Cleared before abort(), which reports the unconnected state: onStateChanged would otherwise
    // log a failure and schedule a reconnect.
    running_ = false;
    authenticated_ = false;
    retry_.stop();
    ping_.stop();
    if (socket_->state() != QAbstractSocket::UnconnectedState)
        socket_->abort();
}

void Connection::reconnectNow()
{
    // An attempt already under way is left alone; only a fully closed socket is opened again.
    if (!running_ || socket_->state() != QAbstractSocket::UnconnectedState)
        return;
    retry_.stop();
    attempt_ = 0;
    open();
}

void Connection::open()
{
    if (!running_)
        return;
    retry_.stop();
    sdk_.emitEvent(Listener::Conn, Connecting, QByteArray("{}"));
    QNetworkRequest request{QUrl(sdk_.config().wsAddr)};
    socket_->setSslConfiguration(trustedTls());
    socket_->open(request);
}

void Connection::onStateChanged(QAbstractSocket::SocketState state)
{
    if (state != QAbstractSocket::UnconnectedState)
        return;
    ping_.stop();
    // Kept before the flag is cleared, so the log can tell a dropped session from an attempt that
    // never got through.
    const bool wasOnline = authenticated_;
    authenticated_ = false;
    if (!running_)
        return;
    const QString reason = socket_->errorString().isEmpty() ? QStringLiteral("connection closed") : socket_->errorString();
    sdk_.appendLog(QStringLiteral("push connection lost (%1): %2").arg(wasOnline ? "online" : "connecting", reason));
    sdk_.emitEvent(Listener::Conn, ConnectFailed, QJsonObject{{"errCode", ErrNetwork}, {"errMsg", reason}});
    scheduleReconnect();
}

void Connection::scheduleReconnect()
{
    // A retry already waiting is neither postponed nor counted twice.
    if (!running_ || retry_.isActive())
        return;
    // The first retry uses reconnectDelayMs(0), the next reconnectDelayMs(1), and so on until
    // start(), reconnectNow() or authOk resets the count.
    retry_.start(reconnectDelayMs(attempt_));
    ++attempt_;
}

void Connection::onText(const QString& text)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        sdk_.appendLog("push: unreadable frame skipped");
        return;
    }
    const QJsonObject frame = doc.object();
    const QString type = frame.value("type").toString();
    const QJsonValue data = frame.value("data");
    if (type == "authOk") {
        authenticated_ = true;
        // Reset here and not when the socket opens, so a server that accepts connections but never
        // confirms the login does not restart the delay schedule.
        attempt_ = 0;
        ping_.start();
        sdk_.emitEvent(Listener::Conn, ConnectSuccess, QByteArray("{}"));
        // Fetches what was missed while no pushes arrived.
        sdk_.sync().startCatchUp();
    } else if (type == "authFailed" || type == "tokenInvalid") {
        const QJsonObject e = data.toObject();
        sdk_.onAuthFailure(e.value("errCode").toInt(1503), e.value("errMsg").toString());
    } else if (type == "kick") {
        // Stopping first keeps the closing socket from scheduling a reconnect after the kick.
        stop();
        sdk_.setLoginStatus(StatusLoggedOut);
        sdk_.emitEvent(Listener::Conn, KickedOffline, QByteArray("{}"));
    } else if (authenticated_) {
        // Pushes that arrive before authOk are dropped.
        sdk_.sync().onPush(type, data);
    }
}

} // namespace openim
