/*
 * Drives position reports from one repeating timer whose period sync() derives from four inputs:
 * started, foreground, open maps and reporting shares. The setters and the shares' signal call
 * sync(), which restarts the timer only when the period differs. Each tick() reads a fix,
 * publishes it in lastFix and, if a share wants it, reads the battery and sends both.
 */
#include "src/im/live/live_reporter.h"

#include "src/im/live/live_shares.h"
#include "src/util/caught.h"

#include <QPointer>

#include <algorithm>

namespace kesh::im {

using kesh::api::LiveFix;

namespace {
constexpr int kMapPeriodMs = 5000;
constexpr int kSharePeriodMs = 30000;
} // namespace

LiveReporter::LiveReporter(LiveShares& shares, Sender sender, std::shared_ptr<PositionReader> position,
                           std::shared_ptr<BatteryReader> battery, QObject* parent)
    : QObject(parent), shares_(shares), sender_(std::move(sender)), position_(std::move(position)),
      battery_(std::move(battery))
{
    connect(&timer_, &QTimer::timeout, this, [this] { tick(); });
}

void LiveReporter::start()
{
    if (started_)
        return;
    started_ = true;
    sharesConnection_ = connect(&shares_, &LiveShares::changed, this, [this] { sync(); });
    sync();
}

void LiveReporter::stop()
{
    if (started_)
        disconnect(sharesConnection_);
    started_ = false;
    timer_.stop();
    period_.reset();
    // Maps still open are forgotten here; their later mapClosed() calls stop at 0.
    openMaps_ = 0;
    lastFix.set(std::nullopt);
}

void LiveReporter::setForeground(bool onScreen)
{
    if (onScreen == foreground_)
        return;
    foreground_ = onScreen;
    sync();
}

void LiveReporter::mapOpened()
{
    ++openMaps_;
    sync();
}

void LiveReporter::mapClosed()
{
    openMaps_ = std::max(0, openMaps_ - 1);
    sync();
}

void LiveReporter::sync()
{
    std::optional<int> wanted;
    if (started_ && foreground_) {
        if (openMaps_ > 0)
            wanted = kMapPeriodMs;
        else if (shares_.reporting())
            wanted = kSharePeriodMs;
    }
    if (wanted == period_)
        return;
    const std::optional<int> previous = period_;
    timer_.stop();
    period_ = wanted;
    if (!wanted)
        return;
    timer_.start(*wanted);
    // A first or shorter period ticks at once: going from 30 s to 5 s does, going back to 30 s
    // waits the full period.
    if (!previous || *wanted < *previous)
        tick();
}

QCoro::Task<> LiveReporter::tick()
{
    // A slow fix may span several timer shots; those return here, so one read and send run at a
    // time.
    if (busy_ || !period_)
        co_return;
    busy_ = true;
    // This object may be destroyed during a co_await, so afterwards members are reached through
    // self, once it tests non-null.
    QPointer self(this);
    // The readers and the sender are kept alive by this frame.
    const std::shared_ptr<PositionReader> position = position_;
    const std::shared_ptr<BatteryReader> battery = battery_;
    const Sender sender = sender_;
    try {
        const std::optional<LiveFix> fix = co_await position->fix();
        if (!self)
            co_return;
        if (!fix || !self->period_) {
            self->busy_ = false;
            co_return;
        }
        self->lastFix.set(fix);
        // Time alone can end a share without a changed() signal, so the period is worked out
        // again. A tick() started from here returns at once because busy_ is set.
        self->sync();
        if (!self->shares_.reporting() || !self->foreground_) {
            self->busy_ = false;
            co_return;
        }
        std::optional<qint64> level;
        try {
            const std::optional<int> read = co_await battery->level();
            if (read)
                level = std::clamp(*read, 0, 100);
        } catch (...) {
            logCaught(lcImCaught(), "reading the battery level");
        }
        if (!self)
            co_return;
        co_await sender(*fix, level);
    } catch (...) {
        // Ignored: the next tick tries again.
    }
    if (self)
        self->busy_ = false;
}

} // namespace kesh::im

#include "moc_live_reporter.cpp"
