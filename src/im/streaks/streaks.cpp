/*
 * Keeps a map of streaks by peer, reloads it every five minutes while attached, and turns entries
 * into badge texts. attach() starts the timer and a first load; load() awaits the loader and hands
 * the answer to set(), which replaces the map and emits changed(). The generation counter ties
 * each answer to the load that asked for it.
 */
#include "src/im/streaks/streaks.h"

#include <QPointer>

namespace kesh::im {

using kesh::api::Streak;

namespace {
constexpr int kRefreshMs = 300 * 1000;
constexpr qint64 kHurryMs = 14'400'000; // four hours
} // namespace

std::optional<QString> streakBadge(qint64 count, qint64 expiresMs, qint64 nowMs)
{
    // No badge below a count of 3, nor from the expiry moment itself onward.
    if (count < 3 || nowMs >= expiresMs)
        return std::nullopt;
    QString badge = QStringLiteral("\U0001F525") + QString::number(count);
    // The hourglass appears with less than four hours left; at exactly four it is still absent.
    if (expiresMs - nowMs < kHurryMs)
        badge += QStringLiteral("\u23F3");
    return badge;
}

Streaks::Streaks(Loader loader, Clock clock, QObject* parent)
    : QObject(parent), loader_(std::move(loader)), clock_(std::move(clock))
{
    timer_.setInterval(kRefreshMs);
    connect(&timer_, &QTimer::timeout, this, [this] { load(); });
}

void Streaks::attach()
{
    attached_ = true;
    ++generation_;
    timer_.start();
    load();
}

void Streaks::detach()
{
    attached_ = false;
    // Makes a load still in flight stale, so its answer cannot refill the map after a detach.
    ++generation_;
    timer_.stop();
    if (!map_.isEmpty())
        set({});
}

QCoro::Task<> Streaks::load()
{
    if (!attached_)
        co_return;
    // Answers of an older load or of a former attachment are dropped.
    const quint64 gen = ++generation_;
    // The object may be destroyed while the loader runs, so self must be tested before any member
    // is read after the await.
    QPointer self(this);
    try {
        QHash<QString, Streak> map = co_await loader_();
        if (!self || !self->attached_ || self->generation_ != gen)
            co_return;
        self->set(std::move(map));
    } catch (...) {
        // The previous map stays.
    }
}

void Streaks::set(QHash<QString, Streak> map)
{
    // The map is replaced before the signal, so a slot calling of() or badgeFor() sees the new
    // data.
    map_ = std::move(map);
    emit changed();
}

std::optional<Streak> Streaks::of(const QString& peer) const
{
    const auto it = map_.constFind(peer);
    if (peer.isEmpty() || it == map_.constEnd())
        return std::nullopt;
    return *it;
}

std::optional<QString> Streaks::badgeFor(const QString& peer) const
{
    const auto s = of(peer);
    if (!s)
        return std::nullopt;
    // The clock is read on each call, so a badge can expire between two loads.
    return streakBadge(s->count, s->expires, clock_());
}

} // namespace kesh::im

#include "moc_streaks.cpp"
