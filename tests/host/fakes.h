#pragma once

#include <QMap>
#include <QObject>
#include <QStringList>

#include <qcoro/qcorosignal.h>

#include <optional>

#include "desktop_services.h"

namespace kesh::host::test {

// Notifications kept in memory: delivered ones by request id, in posting order.
class MemoryNotifications : public QObject, public NotificationCenter {
    Q_OBJECT
public:
    // Without an answer set, authorization requests wait for answer().
    std::optional<bool> autoAnswer = true;
    int authorizationRequests = 0;
    QList<Notification> posts;
    QMap<QString, Notification> delivered;

    QCoro::Task<bool> requestAuthorization() override
    {
        ++authorizationRequests;
        if (autoAnswer)
            co_return *autoAnswer;
        const bool granted = co_await qCoro(this, &MemoryNotifications::answered);
        co_return granted;
    }
    void add(const Notification& n) override
    {
        posts.append(n);
        delivered.insert(n.requestId, n);
    }
    void removeDelivered(const QString& id) override { delivered.remove(id); }
    void removeAllDelivered() override { delivered.clear(); }

    void answer(bool granted) { emit answered(granted); }
    void click(const QString& requestId) { activated(delivered.value(requestId).cid); }

signals:
    void answered(bool granted);
};

// A hot key that is "held by another program" when refused says so.
class MemoryHotKey : public GlobalHotKey {
public:
    std::optional<HotKey> registered;
    std::optional<HotKey> refused;
    int registrations = 0;

    bool registerHotKey(const HotKey& key) override
    {
        ++registrations;
        if (refused && *refused == key)
            return false;
        registered = key;
        return true;
    }
    void unregisterHotKey() override { registered.reset(); }
    void press() const { pressed(); }
};

class MemoryDock : public DockTile {
public:
    QString badge;
    QList<bool> attention; // critical flag of each request

    void setBadgeLabel(const QString& label) override { badge = label; }
    void requestAttention(bool critical) override { attention.append(critical); }
};

class MemoryChime : public Chime {
public:
    int plays = 0;
    void play() override { ++plays; }
};

} // namespace kesh::host::test
