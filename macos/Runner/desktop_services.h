#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>

#include "hot_key.h"

namespace kesh::host {

// One system notification as the host posts it.
struct Notification {
    QString requestId; // a delivered notification with the same id is replaced
    QString title;
    QString body;
    QString threadId;
    QString cid; // handed to the application when the notification is clicked
};

// The desktop's notification service.
class NotificationCenter {
public:
    virtual ~NotificationCenter() = default;
    // Whether notifications will be shown; finishes when the system has answered.
    virtual QCoro::Task<bool> requestAuthorization() = 0;
    virtual void add(const Notification& notification) = 0;
    virtual void removeDelivered(const QString& requestId) = 0;
    virtual void removeAllDelivered() = 0;

    // Receives the cid of a clicked notification.
    void setActivationHandler(std::function<void(const QString& cid)> handler) { onActivated_ = std::move(handler); }

protected:
    void activated(const QString& cid) const
    {
        if (onActivated_)
            onActivated_(cid);
    }

private:
    std::function<void(const QString&)> onActivated_;
};

// The one system-wide hot key of the application.
class GlobalHotKey {
public:
    virtual ~GlobalHotKey() = default;
    // False when the key cannot be grabbed (held by another program, no display).
    virtual bool registerHotKey(const HotKey& key) = 0;
    virtual void unregisterHotKey() = 0;

    void setPressedHandler(std::function<void()> handler) { onPressed_ = std::move(handler); }

protected:
    void pressed() const
    {
        if (onPressed_)
            onPressed_();
    }

private:
    std::function<void()> onPressed_;
};

// The application's launcher or task-bar entry.
class DockTile {
public:
    virtual ~DockTile() = default;
    // An empty label removes the badge.
    virtual void setBadgeLabel(const QString& label) = 0;
    // Critical requests last until the user turns to the window.
    virtual void requestAttention(bool critical) = 0;
};

// The notification chime.
class Chime {
public:
    virtual ~Chime() = default;
    // Stops a chime that is playing and plays it again from the start.
    virtual void play() = 0;
};

} // namespace kesh::host
