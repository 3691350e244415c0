/*
 * Collects the post numbers given to saw and sends the highest through send_ once the timer fires
 * or flush is called. pending_ holds the highest number accepted, sent_ the highest one reported,
 * and busy_ holds back a second report while one runs.
 */
#include "src/im/channels/view_batcher.h"

#include <QPointer>

namespace kesh::channels {

ViewBatcher::ViewBatcher(Send send, qint64 floor, OneShotTimers* timers, QObject* parent)
    : QObject(parent), send_(std::move(send)), floor_(floor), timers_(timers)
{
    if (!timers_) {
        ownTimers_ = std::make_unique<QtOneShotTimers>();
        timers_ = ownTimers_.get();
    }
}

ViewBatcher::~ViewBatcher()
{
    dispose();
}

void ViewBatcher::saw(qint64 seq)
{
    if (seq <= 0 || seq <= floor_ || seq <= sent_ || seq <= pending_)
        return;
    pending_ = seq;
    if (timer_ == 0) {
        QPointer<ViewBatcher> self(this);
        timer_ = timers_->start(kDelayMs, [self] {
            if (self) {
                self->timer_ = 0;
                self->flush();
            }
        });
    }
}

void ViewBatcher::flush()
{
    if (timer_ != 0) {
        timers_->cancel(timer_);
        timer_ = 0;
    }
    if (busy_ || pending_ <= sent_)
        return;
    busy_ = true;
    report(QPointer<ViewBatcher>(this), send_, pending_);
}

void ViewBatcher::dispose()
{
    if (timer_ != 0) {
        timers_->cancel(timer_);
        timer_ = 0;
    }
}

// Static, with its own copies of self and send, because the batcher can be destroyed while the
// report waits.
QCoro::Task<> ViewBatcher::report(QPointer<ViewBatcher> self, Send send, qint64 seq)
{
    bool ok = true;
    try {
        co_await send(seq);
    } catch (...) {
        ok = false;
    }
    if (!self)
        co_return;
    // pending_ goes back to 0 on failure, since saw ignores numbers up to pending_ and would drop
    // the same post again.
    if (ok)
        self->sent_ = std::max(self->sent_, seq);
    else
        self->pending_ = 0;
    self->busy_ = false;
    emit self->reported(seq, ok);
}

} // namespace kesh::channels

#include "moc_view_batcher.cpp"
