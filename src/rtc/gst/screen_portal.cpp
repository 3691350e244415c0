/*
 * Opens a screen for capture through the desktop portal's ScreenCast interface on D-Bus.
 * openPortalScreen runs CreateSession, SelectSources and Start in that order, each through
 * portalRequest, which waits for a Response signal in a nested event loop; then it fetches a
 * PipeWire descriptor. The session handle from the first step ties the later ones together. The
 * caller owns the descriptor and the session until closePortalScreen, and portalSourceDescription
 * turns the screen into the head of a pipeline description.
 */
#include "src/rtc/gst/screen_portal.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QEventLoop>
#include <QRandomGenerator>
#include <QTimer>

#include <gst/gst.h>

#include <fcntl.h>
#include <unistd.h>

namespace kesh::rtc::gst {

namespace {

const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kScreenCast = QStringLiteral("org.freedesktop.portal.ScreenCast");
const QString kRequest = QStringLiteral("org.freedesktop.portal.Request");
// Limit for each bus call and for the steps that need no user; Start waits for the caller's
// timeout.
constexpr int kPortalCallMs = 10000;
// The portal's source types are a bit mask; this one offers whole monitors and no windows.
constexpr uint kMonitor = 1;

// Each request needs a fresh token, because its path is built from it; letters and digits keep
// that path valid.
QString portalToken()
{
    return QStringLiteral("kesh%1").arg(QRandomGenerator::global()->generate());
}

QDBusMessage screenCastCall(const QString& method, const QVariantList& args)
{
    QDBusMessage call = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kScreenCast, method);
    call.setArguments(args);
    return call;
}

// Calls a method that answers with a request, then waits for the request's
// response. The response is listened for at the path the portal derives
// from the token before the call, so that it cannot be missed.
std::optional<QVariantMap> portalRequest(QDBusConnection& bus, const QDBusMessage& call, const QString& token,
                                         int timeoutMs, QString* why)
{
    // The bus name :1.42 and the token kesh7 give
    // /org/freedesktop/portal/desktop/request/1_42/kesh7: the colon goes and dots become
    // underscores.
    QString sender = bus.baseService().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    const QString expected = kPortalPath + QStringLiteral("/request/") + sender + QLatin1Char('/') + token;
    detail::PortalReply reply;
    const char* slot = SLOT(onResponse(uint, QVariantMap));
    QStringList paths{expected};
    bus.connect(kPortalService, expected, kRequest, QStringLiteral("Response"), &reply, slot);
    const QDBusMessage answer = bus.call(call, QDBus::Block, kPortalCallMs);
    std::optional<QVariantMap> out;
    if (answer.type() != QDBusMessage::ReplyMessage) {
        *why = QStringLiteral("the desktop portal refused %1: %2").arg(call.member(), answer.errorMessage());
    } else {
        // A portal may answer with another path than the expected one, which is then listened to
        // as well.
        const QString handle = answer.arguments().value(0).value<QDBusObjectPath>().path();
        if (!handle.isEmpty() && handle != expected) {
            paths << handle;
            bus.connect(kPortalService, handle, kRequest, QStringLiteral("Response"), &reply, slot);
        }
        if (!reply.answered) {
            // Other events of this thread run during the wait, so the caller can be entered again.
            // The timer is bound to the loop and goes with it.
            QEventLoop loop;
            QObject::connect(&reply, &detail::PortalReply::done, &loop, &QEventLoop::quit);
            QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
            loop.exec();
        }
        // Code 0 is success, 1 means the user cancelled, and others are an end for another reason.
        if (!reply.answered)
            *why = QStringLiteral("the desktop portal did not answer %1").arg(call.member());
        else if (reply.code == 1)
            *why = portalCancelled();
        else if (reply.code != 0)
            *why = QStringLiteral("the desktop portal ended %1").arg(call.member());
        else
            out = reply.results;
    }
    for (const QString& path : paths)
        bus.disconnect(kPortalService, path, kRequest, QStringLiteral("Response"), &reply, slot);
    return out;
}

// The first stream's node of a Start response's "streams" (a(ua{sv})).
std::optional<quint32> firstNode(const QVariant& streams)
{
    if (!streams.canConvert<QDBusArgument>())
        return std::nullopt;
    const QDBusArgument arg = streams.value<QDBusArgument>();
    std::optional<quint32> node;
    arg.beginArray();
    while (!arg.atEnd()) {
        uint id = 0;
        QVariantMap properties;
        arg.beginStructure();
        arg >> id >> properties;
        arg.endStructure();
        if (!node)
            node = id;
    }
    arg.endArray();
    return node;
}

// Takes the handle as an object path or as a string; a missing one gives an empty path, which
// openPortalScreen treats as a failure.
QString sessionPathOf(const QVariant& v)
{
    return v.userType() == qMetaTypeId<QDBusObjectPath>() ? v.value<QDBusObjectPath>().path() : v.toString();
}

} // namespace

QString portalCancelled() { return QStringLiteral("screen sharing was cancelled"); }

void detail::PortalReply::onResponse(uint response, const QVariantMap& values)
{
    // Two paths may be connected to one reply, so only the first response counts.
    if (answered)
        return;
    answered = true;
    code = response;
    results = values;
    emit done();
}

std::optional<PortalScreen> openPortalScreen(QDBusConnection bus, QString* why, int timeoutMs)
{
    QString ignored;
    if (!why)
        why = &ignored;
    if (!bus.isConnected()) {
        *why = QStringLiteral("no session bus for the desktop portal");
        return std::nullopt;
    }
    PortalScreen screen;
    // The same token goes into the call and to portalRequest, which would otherwise listen at the
    // wrong path.
    QString token = portalToken();
    const std::optional<QVariantMap> created = portalRequest(
        bus,
        screenCastCall(QStringLiteral("CreateSession"),
                       {QVariantMap{{QStringLiteral("handle_token"), token},
                                    {QStringLiteral("session_handle_token"), portalToken()}}}),
        token, kPortalCallMs, why);
    if (!created)
        return std::nullopt;
    screen.session = sessionPathOf(created->value(QStringLiteral("session_handle")));
    // Up to here there is no session to close, so failures return at once; later ones run down to
    // the common check of the descriptor.
    if (screen.session.isEmpty()) {
        *why = QStringLiteral("the desktop portal gave no session");
        return std::nullopt;
    }
    const QDBusObjectPath session(screen.session);
    token = portalToken();
    const std::optional<QVariantMap> selected = portalRequest(
        bus,
        screenCastCall(QStringLiteral("SelectSources"),
                       {QVariant::fromValue(session),
                        QVariantMap{{QStringLiteral("handle_token"), token},
                                    {QStringLiteral("types"), kMonitor},
                                    {QStringLiteral("multiple"), false}}}),
        token, kPortalCallMs, why);
    std::optional<quint32> node;
    if (selected) {
        token = portalToken();
        // The portal shows its own picker here: the user's time.
        const std::optional<QVariantMap> started = portalRequest(
            bus,
            screenCastCall(QStringLiteral("Start"), {QVariant::fromValue(session), QString(),
                                                     QVariantMap{{QStringLiteral("handle_token"), token}}}),
            token, timeoutMs, why);
        if (started) {
            node = firstNode(started->value(QStringLiteral("streams")));
            if (!node)
                *why = QStringLiteral("the desktop portal gave no screen");
        }
    }
    if (node) {
        const QDBusMessage remote = bus.call(
            screenCastCall(QStringLiteral("OpenPipeWireRemote"), {QVariant::fromValue(session), QVariantMap()}),
            QDBus::Block, kPortalCallMs);
        const QDBusUnixFileDescriptor fd =
            remote.type() == QDBusMessage::ReplyMessage ? remote.arguments().value(0).value<QDBusUnixFileDescriptor>()
                                                        : QDBusUnixFileDescriptor();
        if (fd.isValid()) {
            // The reply's descriptor is closed with its wrapper, so the screen gets a copy of its
            // own, numbered 3 or higher and not inherited by programs started later.
            screen.fd = fcntl(fd.fileDescriptor(), F_DUPFD_CLOEXEC, 3);
            screen.node = *node;
        } else {
            *why = QStringLiteral("the desktop portal gave no PipeWire remote: %1").arg(remote.errorMessage());
        }
    }
    // A failure since the session was made arrives here without a descriptor, and the session is
    // closed so that the portal does not keep it open.
    if (screen.fd < 0) {
        closePortalScreen(bus, screen);
        return std::nullopt;
    }
    return screen;
}

void closePortalScreen(QDBusConnection bus, PortalScreen& screen)
{
    if (screen.fd >= 0)
        ::close(screen.fd);
    // Reset like the session below, so a second call does nothing.
    screen.fd = -1;
    if (!screen.session.isEmpty() && bus.isConnected())
        bus.call(QDBusMessage::createMethodCall(kPortalService, screen.session,
                                                QStringLiteral("org.freedesktop.portal.Session"),
                                                QStringLiteral("Close")),
                 QDBus::NoBlock);
    screen.session.clear();
}

QString portalSourceDescription(const PortalScreen& screen, QString* why)
{
    GstElementFactory* source = gst_element_factory_find("pipewiresrc");
    if (!source) {
        if (why)
            *why = QStringLiteral("GStreamer's PipeWire source (pipewiresrc, package gstreamer1.0-pipewire) is not installed");
        return {};
    }
    gst_object_unref(source);
    // Descriptor 12 and node 57 give "pipewiresrc fd=12 path=57 do-timestamp=true ! ", open at the
    // end for the caller's elements. The screen must still be open when the pipeline connects.
    return QStringLiteral("pipewiresrc fd=%1 path=%2 do-timestamp=true ! ").arg(screen.fd).arg(screen.node);
}

bool screensThroughPortal()
{
    if (qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return false;
    // An X display next to Wayland does not settle it: a session that calls itself wayland goes
    // through the portal, others only when ximagesrc is missing.
    if (qEnvironmentVariableIsEmpty("DISPLAY") || qEnvironmentVariable("XDG_SESSION_TYPE") == QLatin1String("wayland"))
        return true;
    GstElementFactory* x11 = gst_element_factory_find("ximagesrc");
    if (!x11)
        return true;
    gst_object_unref(x11);
    return false;
}

} // namespace kesh::rtc::gst
