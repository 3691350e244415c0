/*
 * Compares the cards visible now with those seen at the last check and records the resulting
 * events in FeedEvents. since_ holds when a card came into view and impAt_ when its impression was
 * recorded, both only while it stays visible. The timer runs check() for pending impressions only,
 * so the owner must call it when the visible cards change.
 */
#include "src/square/imp_tracker.h"

#include "src/square/feed_events.h"

#include <QDateTime>

#include <limits>

namespace kesh::square {

namespace {
const QString kDiscoverPage = QStringLiteral("discover");
}

ImpTracker::ImpTracker(FeedEvents& events, kesh::im::TimerFactory timers, Clock clock)
    : events_(events), timer_((timers ? timers : kesh::im::qtTimers())()),
      clock_(clock ? std::move(clock) : Clock([] { return QDateTime::currentMSecsSinceEpoch(); }))
{
}

ImpTracker::~ImpTracker() { dispose(); }

void ImpTracker::check()
{
    if (paused_)
        return;
    const qint64 now = clock_();
    const Visible visible = visibleNow ? visibleNow() : Visible();
    QSet<QString> shown;
    for (const auto& [id, index] : visible)
        shown.insert(id);

    // Cards that left. One without an entry in impAt_ went before its impression and gives no
    // event. With the impression at 500, leaving at 1400 is a skip (900 ms) and leaving at 1500 is
    // not.
    for (auto it = since_.begin(); it != since_.end();) {
        if (shown.contains(it.key())) {
            ++it;
            continue;
        }
        const QString id = it.key();
        it = since_.erase(it);
        const auto imp = impAt_.find(id);
        if (imp == impAt_.end())
            continue;
        const qint64 at = imp.value();
        impAt_.erase(imp);
        if (!acted_.contains(id) && now - at < kSkipMs)
            events_.add(QStringLiteral("skip"), id, kDiscoverPage, {.pos = positions_.value(id)});
    }

    qint64 soonest = std::numeric_limits<qint64>::max();
    for (const auto& [id, index] : visible) {
        positions_[id] = index;
        const qint64 start = since_.contains(id) ? since_.value(id) : (since_[id] = now);
        // One impression per card until reset(), however often it comes back.
        if (impressed_.contains(id))
            continue;
        // In view since 1000 and checked at 1200, a card has 300 ms left.
        const qint64 remaining = start + kImpressionMs - now;
        if (remaining <= 0) {
            impressed_.insert(id);
            impAt_[id] = now;
            events_.add(QStringLiteral("imp"), id, kDiscoverPage, {.pos = index});
        } else {
            soonest = std::min(soonest, remaining);
        }
    }
    // Replaces the earlier aim, which may belong to a card that has left.
    timer_->stop();
    if (soonest != std::numeric_limits<qint64>::max())
        timer_->start(int(soonest), [this] { check(); });
}

// Marking the card as acted on keeps its later departure from counting as a skip.
void ImpTracker::open(const QString& id, int pos)
{
    acted_.insert(id);
    events_.add(QStringLiteral("open"), id, kDiscoverPage, {.pos = pos});
}

void ImpTracker::nope(const QString& id, int pos)
{
    acted_.insert(id);
    events_.add(QStringLiteral("nope"), id, kDiscoverPage, {.pos = pos});
}

// Forgetting both times means that time spent paused counts toward neither an impression nor a
// skip; resume() starts the visible cards afresh.
void ImpTracker::pause()
{
    paused_ = true;
    timer_->stop();
    since_.clear();
    impAt_.clear();
}

void ImpTracker::resume()
{
    if (!paused_)
        return;
    paused_ = false;
    check();
}

// Leaves paused_ as it is, so a paused tracker stays paused.
void ImpTracker::reset()
{
    impressed_.clear();
    acted_.clear();
    since_.clear();
    impAt_.clear();
    timer_->stop();
}

// The timer's callback holds this object's pointer, so it must be stopped before destruction.
void ImpTracker::dispose()
{
    if (timer_)
        timer_->stop();
}

} // namespace kesh::square
