#pragma once

#include <QObject>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <optional>
#include <utility>

#include "src/util/one_shot.h"

namespace kesh::media {

// Wakes a waiting coroutine when any of several signals fires, or when a
// time-out passes. Lives in the coroutine's frame. A signal that fires while
// nobody waits is remembered, so no wake-up is lost; the coroutine is resumed
// from the event loop, never inside the signal's emission.
class Wake : public QObject {
    Q_OBJECT
public:
    Wake()
    {
        timer_.setSingleShot(true);
        connect(&timer_, &QTimer::timeout, this, [this] { settle(false); });
    }

    template <typename Sender, typename Signal>
    void on(const Sender* sender, Signal signal)
    {
        connect(sender, signal, this, &Wake::fire);
    }

    void fire()
    {
        if (waiting_)
            settle(true);
        else
            fired_ = true;
    }

    // True when a signal fired, false when timeoutMs passed first.
    QCoro::Task<bool> wait(int timeoutMs)
    {
        if (std::exchange(fired_, false))
            co_return true;
        OneShot<bool> woken;
        waiting_ = woken;
        timer_.start(timeoutMs);
        QCoro::Task<bool> waiting = woken.wait();
        const bool fired = co_await std::move(waiting);
        co_return fired;
    }

private:
    void settle(bool fired)
    {
        timer_.stop();
        if (std::optional<OneShot<bool>> waiting = std::exchange(waiting_, std::nullopt))
            waiting->complete(fired);
    }

    QTimer timer_;
    std::optional<OneShot<bool>> waiting_;
    bool fired_ = false;
};

// co_await waitFor(wake, ms): true when woken, false when ms passed first.
inline QCoro::Task<bool> waitFor(Wake& wake, int timeoutMs)
{
    return wake.wait(timeoutMs);
}

// A cancel handle shared between whoever starts an operation and the operation.
class CancelToken : public QObject {
    Q_OBJECT
public:
    void cancel()
    {
        if (cancelled_)
            return;
        cancelled_ = true;
        emit cancelled();
    }
    bool isCancelled() const { return cancelled_; }

signals:
    void cancelled();

private:
    bool cancelled_ = false;
};

} // namespace kesh::media
