#pragma once

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace kesh {

// A result that arrives once, awaited by any number of coroutines. The first
// complete() or fail() settles it and later ones are ignored. Waiters resume
// from the event loop of the thread they waited on, one by one, never inside
// the call that settled it (without an application object, or on a thread
// without an event loop, they resume at once). Copies share the result.
//   OneShot<int> answer;  ...  answer.complete(7);  ...  int v = co_await answer.wait();
template <typename T>
class OneShot {
    struct Waiter {
        std::coroutine_handle<> handle;
        QPointer<QAbstractEventDispatcher> loop; // of the waiting thread
    };
    struct State {
        std::optional<T> value;
        std::exception_ptr error;
        bool done = false;
        std::vector<Waiter> waiters;
    };

public:
    OneShot() : s_(std::make_shared<State>()) {}

    bool isDone() const { return s_->done; }

    // False when the result was already settled.
    bool complete(T value)
    {
        if (s_->done)
            return false;
        s_->value.emplace(std::move(value));
        settle(*s_);
        return true;
    }
    bool fail(std::exception_ptr error)
    {
        if (s_->done)
            return false;
        s_->error = std::move(error);
        settle(*s_);
        return true;
    }

    // The value, or the failure rethrown, once settled. The waiting frame
    // shares the state, so it outlives every copy of this object.
    QCoro::Task<T> wait() const
    {
        std::shared_ptr<State> state = s_;
        // A named awaiter: GCC 12 destroys temporaries of a co_await expression twice.
        Awaiter awaiter{state};
        co_await awaiter;
        if (state->error)
            std::rethrow_exception(state->error);
        // A copy: other waiters share the value.
        T value = *state->value;
        co_return value;
    }

private:
    struct Awaiter {
        std::shared_ptr<State> s;
        bool await_ready() const noexcept { return s->done; }
        void await_suspend(std::coroutine_handle<> waiter)
        {
            s->waiters.push_back({waiter, QAbstractEventDispatcher::instance()});
        }
        void await_resume() const noexcept {}
    };

    static void settle(State& s)
    {
        s.done = true;
        for (const Waiter& waiter : std::exchange(s.waiters, {})) {
            const std::coroutine_handle<> handle = waiter.handle;
            if (QCoreApplication::instance() && waiter.loop)
                QMetaObject::invokeMethod(waiter.loop.data(), [handle] { handle.resume(); }, Qt::QueuedConnection);
            else
                handle.resume();
        }
    }

    std::shared_ptr<State> s_;
};

} // namespace kesh
