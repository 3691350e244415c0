#pragma once

#include <QMetaObject>
#include <QObject>

#include <qcoro/qcorotask.h>

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <vector>

namespace kesh::media {

// One operation's outcome shared by every caller that waits for it. Waiters
// resume from the event loop, one by one, after the outcome is set.
template <typename T>
class Flight : public QObject {
public:
    void succeed(T value)
    {
        value_ = std::move(value);
        land();
    }
    void fail(std::exception_ptr error)
    {
        error_ = error;
        land();
    }
    bool isLanded() const { return done_; }

    // Gives the value or rethrows the failure once the operation ends. The
    // waiter's frame holds the flight, so it outlives the queued resumption.
    static QCoro::Task<T> wait(std::shared_ptr<Flight> flight)
    {
        co_await Landing{flight.get()};
        if (flight->error_)
            std::rethrow_exception(flight->error_);
        // A copy: co_return moves from what it is given, and others share the value.
        T value = *flight->value_;
        co_return value;
    }

private:
    struct Landing {
        Flight* flight;
        bool await_ready() const noexcept { return flight->done_; }
        void await_suspend(std::coroutine_handle<> waiter) { flight->waiters_.push_back(waiter); }
        void await_resume() const noexcept {}
    };

    void land()
    {
        done_ = true;
        for (std::coroutine_handle<> waiter : std::exchange(waiters_, {}))
            QMetaObject::invokeMethod(this, [waiter] { waiter.resume(); }, Qt::QueuedConnection);
    }

    std::optional<T> value_;
    std::exception_ptr error_;
    bool done_ = false;
    std::vector<std::coroutine_handle<>> waiters_;
};

} // namespace kesh::media
