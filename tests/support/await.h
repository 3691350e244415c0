#pragma once

#include <QEventLoop>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <exception>
#include <optional>
#include <stdexcept>

namespace kesh::test {

namespace detail {
template <typename T>
QCoro::Task<> capture(QCoro::Task<T> task, std::optional<T>& result, std::exception_ptr& failure, bool& done,
                      QEventLoop& loop)
{
    try {
        result.emplace(co_await std::move(task));
    } catch (...) {
        failure = std::current_exception();
    }
    done = true;
    loop.quit();
}

inline QCoro::Task<> captureVoid(QCoro::Task<> task, std::exception_ptr& failure, bool& done, QEventLoop& loop)
{
    try {
        co_await std::move(task);
    } catch (...) {
        failure = std::current_exception();
    }
    done = true;
    loop.quit();
}

inline void runLoop(QEventLoop& loop, const bool& done, int timeoutMs)
{
    if (done)
        return;
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    if (!done)
        throw std::runtime_error("timed out waiting for a task");
}
} // namespace detail

// Runs the event loop until the task finishes; gives its value or rethrows its
// failure. Unlike QCoro::waitFor, a failing task does not hang, and a task that
// never finishes fails after timeoutMs.
template <typename T>
T await(QCoro::Task<T> task, int timeoutMs = 10000)
{
    QEventLoop loop;
    std::optional<T> result;
    std::exception_ptr failure;
    bool done = false;
    auto runner = detail::capture(std::move(task), result, failure, done, loop);
    detail::runLoop(loop, done, timeoutMs);
    if (failure)
        std::rethrow_exception(failure);
    return std::move(*result);
}

inline void await(QCoro::Task<> task, int timeoutMs = 10000)
{
    QEventLoop loop;
    std::exception_ptr failure;
    bool done = false;
    auto runner = detail::captureVoid(std::move(task), failure, done, loop);
    detail::runLoop(loop, done, timeoutMs);
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace kesh::test
