#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace kesh::rtc::gst {

// A screen chosen by the user in the desktop portal's screen cast dialog
// (Wayland sessions), and the PipeWire remote to read it from.
struct PortalScreen {
    int fd = -1;  // the PipeWire remote; owned, closed by closePortalScreen
    quint32 node = 0;  // the stream's PipeWire node
    QString session;  // the portal's session handle
};

// Asks the desktop portal (org.freedesktop.portal.ScreenCast on the bus) for
// one monitor: a session, the sources, the start (where the portal lets the
// user pick, up to timeoutMs) and the PipeWire remote. Blocks: run it off the
// event loop. None, with the reason, when the portal is absent or refuses,
// or the user cancels.
std::optional<PortalScreen> openPortalScreen(QDBusConnection bus, QString* why, int timeoutMs = 120000);
// The reason openPortalScreen gives when the user cancels the picker.
QString portalCancelled();
// Closes the remote and the portal session.
void closePortalScreen(QDBusConnection bus, PortalScreen& screen);

// The capture pipeline's source for the portal's stream, up to raw frames;
// empty (with the reason) when GStreamer's PipeWire source is not installed.
QString portalSourceDescription(const PortalScreen& screen, QString* why);

// Whether screens are captured through the portal: a Wayland session
// without X11 capture.
bool screensThroughPortal();

namespace detail {

// Receives one request's "Response" signal.
class PortalReply : public QObject {
    Q_OBJECT
public:
    bool answered = false;
    uint code = 2;
    QVariantMap results;

public slots:
    void onResponse(uint response, const QVariantMap& values);

signals:
    void done();
};

} // namespace detail

} // namespace kesh::rtc::gst
