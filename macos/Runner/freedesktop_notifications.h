#pragma once

#include <QDBusConnection>
#include <QHash>
#include <QObject>

#include <optional>

#include "desktop_services.h"

namespace kesh::host {

// Notifications through the desktop's org.freedesktop.Notifications service.
class FreedesktopNotifications final : public QObject, public NotificationCenter {
    Q_OBJECT
public:
    FreedesktopNotifications(QDBusConnection bus, QString appName, QObject* parent = nullptr);

    // True when a notification service answers on the bus.
    QCoro::Task<bool> requestAuthorization() override;
    void add(const Notification& notification) override;
    void removeDelivered(const QString& requestId) override;
    void removeAllDelivered() override;

    // Request ids of the notifications the service shows for us.
    QStringList deliveredIds() const;

private slots:
    void onActionInvoked(uint serverId, const QString& actionKey);
    void onClosed(uint serverId, uint reason);

private:
    struct Entry {
        uint serverId = 0; // 0 while the service has not given one
        QString cid;
        bool inFlight = false;
        std::optional<Notification> next; // posted while the previous one was in flight
        bool closeWhenDelivered = false;
    };

    void subscribe();
    void send(const Notification& notification);
    void delivered(const QString& requestId, uint serverId);
    void failed(const QString& requestId);
    void close(uint serverId);
    QString requestIdOf(uint serverId) const;

    QDBusConnection bus_;
    QString appName_;
    bool subscribed_ = false;
    bool bodyMarkup_ = true; // escape until the service says otherwise
    QHash<QString, Entry> entries_;
};

} // namespace kesh::host
