#pragma once

#include <QMetaObject>
#include <QObject>
#include <QTimer>

#include <coroutine>
#include <utility>

namespace kesh::media {

// Resumes a coroutine when any of several signals fires, or when a time-out
// passes. Lives in the coroutine's frame. A signal that fires while nobody
// waits is remembered, so no wake-up is lost; the coroutine is resumed from
// the event loop, never inside the signal's emission.
class Wake : public QObject {
    Q_OBJECT
public:
    Wake()
    {
        timer_.setSingleShot(true);
        connect(&timer_, &QTimer::timeout, this, &Wake::schedule);
    }

    template <typename Sender, typename Signal>
    void on(const Sender* sender, Signal signal)
    {
        connect(sender, signal, this, &Wake::fire);
    }

    void fire()
    {
        fired_ = true;
        schedule();
    }

    struct Awaiter {
        Wake* wake;
        int timeoutMs;
        bool await_ready() const noexcept { return wake->fired_; }
        void await_suspend(std::coroutine_handle<> waiter)
        {
            wake->waiter_ = waiter;
            wake->timer_.start(timeoutMs);
        }
        // True when a signal fired, false on the time-out.
        bool await_resume() const noexcept
        {
            wake->timer_.stop();
            return std::exchange(wake->fired_, false);
        }
    };

    Awaiter wait(int timeoutMs) { return Awaiter{this, timeoutMs}; }

private:
    void schedule()
    {
        if (!waiter_ || scheduled_)
            return;
        scheduled_ = true;
        // Posted to this object: dropped with it if the frame is gone first.
        QMetaObject::invokeMethod(
            this,
            [this] {
                scheduled_ = false;
                if (auto waiter = std::exchange(waiter_, {}))
                    waiter.resume();
            },
            Qt::QueuedConnection);
    }

    QTimer timer_;
    std::coroutine_handle<> waiter_;
    bool fired_ = false;
    bool scheduled_ = false;
};

// co_await waitFor(wake, ms): true when woken, false when ms passed first.
inline Wake::Awaiter waitFor(Wake& wake, int timeoutMs)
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
