#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

#include "desktop_services.h"
#include "kesh/runtime/method_channel.h"

namespace kesh::host {

inline constexpr const char* kDesktopChannel = "kesh/desktop";

// The host side of the desktop channel: serves the application's calls with the
// desktop services and reports hot-key presses and notification clicks back.
class DesktopBridge : public QObject {
    Q_OBJECT
public:
    // The services the bridge works with; they outlive it.
    struct Services {
        NotificationCenter* notifications = nullptr;
        GlobalHotKey* hotKey = nullptr;
        DockTile* dock = nullptr;
        Chime* chime = nullptr;
    };

    DesktopBridge(rt::BinaryMessenger* messenger, Services services, QObject* parent = nullptr);
    ~DesktopBridge() override;

    // The live bridge of the process, or none.
    static DesktopBridge* shared();
    static void setShared(DesktopBridge* bridge);

    const rt::MethodChannel& channel() const { return channel_; }

    // Replaces the global hot key; true when it is registered (or none was asked for).
    bool setHotKey(const QString& combo);
    void notify(const QString& id, const QString& title, const QString& body);
    void clearNotifications(const std::optional<QString>& id);

    // The badge label for an unread count: none below 1, "99+" from 100.
    static QString badgeLabel(qint64 count);
    // Screen capture needs no permission on X11; elsewhere the host cannot capture.
    static bool screenAccess();

private:
    static QCoro::Task<rt::Value> dispatch(QPointer<DesktopBridge> bridge, rt::MethodCall call);
    rt::Value answer(const rt::MethodCall& call);
    void post(const Notification& notification);
    void postAfterAuthorization();
    void openChat(const QString& cid);
    void sendToApp(const QString& method, rt::Value argument) const;

    rt::MethodChannel channel_;
    Services services_;
    bool hotKeyRegistered_ = false;
    bool handlerInstalled_ = false;
    bool notifyAsked_ = false;
    // Notifications waiting for the first authorization answer, in order.
    std::optional<QList<Notification>> waitingForAuthorization_;
};

} // namespace kesh::host
