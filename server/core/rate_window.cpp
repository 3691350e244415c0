/*
 * Limits keys by fixed windows: count opens or adds to a key's entry, while wait reads it without
 * changing anything, so callers pair the two themselves and pass the clock in.
 */
#include "server/core/rate_window.h"

namespace devserver {
namespace {

// Above this many keys, those whose window is over are dropped.
constexpr qsizetype kPruneAbove = 10000;

} // namespace

std::optional<qint64> RateWindow::wait(const QString& key, qint64 nowMs) const
{
    const auto it = entries_.constFind(key);
    if (it == entries_.cend() || it->n < limit_ || nowMs >= it->startMs + windowMs_)
        return std::nullopt;
    // With a 1000 ms window begun at 5000, a full key asked at 5400 waits 600.
    return it->startMs + windowMs_ - nowMs;
}

void RateWindow::count(const QString& key, qint64 nowMs)
{
    prune(nowMs);
    Entry& e = entries_[key];
    if (e.n == 0 || nowMs >= e.startMs + windowMs_)
        e = {nowMs, 0};
    ++e.n;
}

void RateWindow::uncount(const QString& key)
{
    const auto it = entries_.find(key);
    // Stops at zero, where the next count opens a fresh window.
    if (it != entries_.end() && it->n > 0)
        --it->n;
}

void RateWindow::prune(qint64 nowMs)
{
    if (entries_.size() <= kPruneAbove)
        return;
    entries_.removeIf([&](const auto& e) { return nowMs >= e.value().startMs + windowMs_; });
}

} // namespace devserver
