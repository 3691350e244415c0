/*
 * Follows one current video at a time and reports its life as feed events. show() closes the
 * previous viewing as a swipe and opens a new one, progress() raises its furthest point, and
 * leave() closes it. The sets of impressed and completed ids outlast a viewing, so "imp" and
 * "done" come once per id until reset(), while "view" comes with every viewing closed.
 */
#include "src/square/video_watch.h"

#include "src/square/feed_events.h"

#include <QDateTime>

#include <algorithm>
#include <cmath>

namespace kesh::square {

namespace {
const QString kVideoPage = QStringLiteral("video");
}

VideoWatch::VideoWatch(FeedEvents& events, Clock clock)
    : events_(events), clock_(clock ? std::move(clock) : Clock([] { return QDateTime::currentMSecsSinceEpoch(); }))
{
}

void VideoWatch::show(const QString& id, int pos)
{
    if (current_ == id)
        return;
    if (current_)
        leave(true);
    current_ = id;
    pos_ = pos;
    startedAt_ = clock_();
    maxPct_ = 0;
    if (!impressed_.contains(id)) {
        impressed_.insert(id);
        events_.add(QStringLiteral("imp"), id, kVideoPage, {.pos = pos});
    }
}

void VideoWatch::progress(const QString& id, qint64 positionMs, qint64 durationMs)
{
    // Drops late reports of a video already left, and keeps an unknown length of 0 out of the
    // division.
    if (current_ != id || durationMs < 1)
        return;
    const double pct = std::clamp(double(positionMs) / double(durationMs) * 100.0, 0.0, 100.0);
    // Seeking back does not lower the furthest point.
    maxPct_ = std::max(maxPct_, pct);
    if (pct >= kDonePct && !completed_.contains(id)) {
        completed_.insert(id);
        events_.add(QStringLiteral("done"), id, kVideoPage, {.pos = pos_});
    }
}

void VideoWatch::leave(bool swiped)
{
    if (!current_ || !startedAt_)
        return;
    // Copied because current_ is cleared before the events are sent.
    const QString id = *current_;
    const qint64 elapsed = clock_() - *startedAt_;
    current_.reset();
    startedAt_.reset();
    events_.add(QStringLiteral("view"), id, kVideoPage,
                {.pos = pos_, .ms = std::max<qint64>(0, elapsed), .pct = qint64(std::lround(maxPct_))});
    if (swiped && elapsed < kSkipMs)
        events_.add(QStringLiteral("skip"), id, kVideoPage, {.pos = pos_});
}

void VideoWatch::nope(const QString& id, int pos)
{
    // Closes the viewing first, so "view" precedes "nope"; as it is not a swipe, no "skip" is
    // sent.
    if (current_ == id)
        leave();
    events_.add(QStringLiteral("nope"), id, kVideoPage, {.pos = pos});
}

void VideoWatch::reset()
{
    leave();
    impressed_.clear();
    completed_.clear();
}

} // namespace kesh::square
