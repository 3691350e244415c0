#pragma once

#include <QEventLoop>
#include <QPointer>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <variant>

namespace kesh::test {

namespace detail {
// Shared with the capturing coroutine: a task abandoned after a time-out
// finishes later into this state, never into the waiter's dead frame.
template <typename T>
struct AwaitState {
    std::optional<T> result;
    std::exception_ptr failure;
    bool done = false;
    QPointer<QEventLoop> loop;

    void finish()
    {
        done = true;
        if (loop)
            loop->quit();
    }
};

template <typename T>
QCoro::Task<> capture(QCoro::Task<T> task, std::shared_ptr<AwaitState<T>> state)
{
    try {
        state->result.emplace(co_await std::move(task));
    } catch (...) {
        state->failure = std::current_exception();
    }
    state->finish();
}

inline QCoro::Task<> captureVoid(QCoro::Task<> task, std::shared_ptr<AwaitState<std::monostate>> state)
{
    try {
        co_await std::move(task);
        state->result.emplace();
    } catch (...) {
        state->failure = std::current_exception();
    }
    state->finish();
}

template <typename T>
void runLoop(AwaitState<T>& state, int timeoutMs)
{
    if (!state.done) {
        QEventLoop loop;
        state.loop = &loop;
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
        loop.exec();
    }
    if (!state.done)
        throw std::runtime_error("timed out waiting for a task");
    if (state.failure)
        std::rethrow_exception(state.failure);
}
} // namespace detail

// Runs the event loop until the task finishes; gives its value or rethrows its
// failure. Unlike QCoro::waitFor, a failing task does not hang, and a task that
// never finishes fails after timeoutMs.
template <typename T>
T await(QCoro::Task<T> task, int timeoutMs = 10000)
{
    auto state = std::make_shared<detail::AwaitState<T>>();
    auto runner = detail::capture(std::move(task), state);
    detail::runLoop(*state, timeoutMs);
    return std::move(*state->result);
}

inline void await(QCoro::Task<> task, int timeoutMs = 10000)
{
    auto state = std::make_shared<detail::AwaitState<std::monostate>>();
    auto runner = detail::captureVoid(std::move(task), state);
    detail::runLoop(*state, timeoutMs);
}

} // namespace kesh::test
