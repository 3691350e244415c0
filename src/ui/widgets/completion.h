#pragma once

#include <QCoreApplication>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <coroutine>
#include <memory>
#include <optional>
#include <utility>

namespace kesh::ui {

// A one-shot result that a coroutine can wait for. complete() stores the value
// and resumes the waiter on a later turn of the event loop; later calls are
// ignored. Copies share the same result.
template <typename T>
class Completion {
    struct State {
        std::optional<T> value;
        std::coroutine_handle<> waiter;
    };

public:
    Completion() : s_(std::make_shared<State>()) {}

    bool isDone() const { return s_->value.has_value(); }

    void complete(T value)
    {
        if (s_->value)
            return;
        s_->value.emplace(std::move(value));
        if (auto h = std::exchange(s_->waiter, {})) {
            if (QCoreApplication::instance())
                QTimer::singleShot(0, QCoreApplication::instance(), [h] { h.resume(); });
            else
                h.resume();
        }
    }

    // The value, once complete() has run.
    QCoro::Task<T> wait() const
    {
        auto state = s_;
        Awaiter awaiter{state};
        co_await awaiter;
        co_return std::move(*state->value);
    }

private:
    struct Awaiter {
        std::shared_ptr<State> s;
        bool await_ready() const noexcept { return s->value.has_value(); }
        void await_suspend(std::coroutine_handle<> h) noexcept { s->waiter = h; }
        void await_resume() const noexcept {}
    };

    std::shared_ptr<State> s_;
};

} // namespace kesh::ui
