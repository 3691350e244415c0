#pragma once

#include <QList>
#include <QString>

#include <optional>

#include "desktop_bridge.h"
#include "desktop_services.h"
#include "kesh/runtime/engine.h"

namespace kesh::test {

// What the desktop shows of the application's notifications: the host's side
// of the desktop channel on this process's engine, over a notification centre
// and a chime kept in memory. Everything the notifier posts arrives here as
// the system's notification service would receive it. Link kesh_host.
class ShownNotices {
public:
    ShownNotices() : bridge_(rt::Engine::instance().hostMessenger(), {&center_, nullptr, nullptr, &chime_}) {}

    // Every notification posted, oldest first (a repost of one id counts again).
    const QList<host::Notification>& posts() const { return center_.posts; }
    // How often the chime has played.
    int chimes() const { return chime_.plays; }
    // The newest notification after the first `after` ones, if any.
    std::optional<host::Notification> newestAfter(qsizetype after) const
    {
        if (center_.posts.size() <= after)
            return std::nullopt;
        return center_.posts.last();
    }

private:
    struct Center : host::NotificationCenter {
        QList<host::Notification> posts;
        QCoro::Task<bool> requestAuthorization() override { co_return true; }
        void add(const host::Notification& n) override { posts.append(n); }
        void removeDelivered(const QString&) override {}
        void removeAllDelivered() override {}
    };
    struct CountedChime : host::Chime {
        int plays = 0;
        void play() override { ++plays; }
    };

    Center center_;
    CountedChime chime_;
    host::DesktopBridge bridge_;
};

} // namespace kesh::test
