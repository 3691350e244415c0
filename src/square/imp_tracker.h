#pragma once

#include "src/im/im_timer.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <utility>

namespace kesh::square {

class FeedEvents;

// Turns what the discover waterfall shows into feed events: "imp" once a card
// has been at least half visible for 500 ms, "skip" when it leaves within a
// second of that without being opened or marked, "open" and "nope" as the
// user acts. One timer aims at the earliest pending impression.
class ImpTracker {
public:
    // The cards at least half visible: (post id, index), in list order.
    using Visible = QList<std::pair<QString, int>>;
    using Clock = std::function<qint64()>; // ms

    static constexpr qint64 kImpressionMs = 500;
    static constexpr qint64 kSkipMs = 1000;

    ImpTracker(FeedEvents& events, kesh::im::TimerFactory timers = {}, Clock clock = {});
    ~ImpTracker();

    std::function<Visible()> visibleNow;

    void check();
    void open(const QString& id, int pos);
    void nope(const QString& id, int pos);
    void pause();
    void resume();
    void reset();
    void dispose();
    bool paused() const { return paused_; }

private:
    FeedEvents& events_;
    std::unique_ptr<kesh::im::Timer> timer_;
    Clock clock_;
    QSet<QString> impressed_, acted_;
    QHash<QString, qint64> since_, impAt_;
    QHash<QString, int> positions_;
    bool paused_ = false;
};

} // namespace kesh::square
