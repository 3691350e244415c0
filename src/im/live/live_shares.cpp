/*
 * Keeps the share list that loader_ fetches and answers questions about it against clock_.
 * refresh() has no effect before attach(); reset() empties the list and voids answers still under
 * way. changed() tells of list changes, not of shares that run out with time, so the pending and
 * active queries test the time on each call.
 */
#include "src/im/live/live_shares.h"

#include <QPointer>

namespace kesh::im {

using kesh::api::LiveShare;

LiveShares::LiveShares(Loader loader, Clock clock, QObject* parent)
    : QObject(parent), loader_(std::move(loader)), clock_(std::move(clock))
{
}

void LiveShares::attach()
{
    attached_ = true;
    refresh();
}

void LiveShares::reset()
{
    attached_ = false;
    ++generation_;
    loaded_ = false;
    if (!shares_.isEmpty()) {
        shares_.clear();
        emit changed();
    }
}

QCoro::Task<> LiveShares::refresh()
{
    if (!attached_)
        co_return;
    // Each call outdates the earlier ones: if refresh 2 starts while 1 waits, answer 1 is dropped,
    // even when 2 fails.
    const quint64 gen = ++generation_;
    QPointer self(this);
    try {
        QList<LiveShare> shares = co_await loader_();
        if (!self || !self->attached_ || self->generation_ != gen)
            co_return;
        self->loaded_ = true;
        self->shares_ = std::move(shares);
        emit self->changed();
    } catch (...) {
        // The list and the loaded flag stay.
    }
}

std::optional<LiveShare> LiveShares::byId(const QString& shareID) const
{
    for (const LiveShare& s : shares_) {
        if (s.id == shareID)
            return s;
    }
    return std::nullopt;
}

std::optional<LiveShare> LiveShares::shareWith(const QString& peer) const
{
    // An empty peer would match a share that has no peer set, so it is refused first.
    if (peer.isEmpty())
        return std::nullopt;
    const qint64 now = clock_();
    for (const LiveShare& s : shares_) {
        if (s.peer == peer && s.open(now))
            return s;
    }
    return std::nullopt;
}

std::optional<LiveShare> LiveShares::activeWith(const QString& peer) const
{
    auto s = shareWith(peer);
    if (s && s->active(clock_()))
        return s;
    return std::nullopt;
}

bool LiveShares::reporting() const
{
    const qint64 now = clock_();
    for (const LiveShare& s : shares_) {
        if (s.active(now) && !s.pausedMe)
            return true;
    }
    return false;
}

} // namespace kesh::im

#include "moc_live_shares.cpp"
