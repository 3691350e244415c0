#pragma once

#include <QByteArray>
#include <QFuture>
#include <QString>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

#include <exception>
#include <optional>
#include <type_traits>

namespace kesh {

// Runs f on the shared worker pool and resumes on the awaiting thread with its
// value or its failure. f must copy what it reads: it runs on another thread.
// Callers keep f and the task in named locals before co_await (GCC destroys
// temporaries captured in a co_await expression twice).
template <typename F>
QCoro::Task<std::invoke_result_t<F>> onWorker(F f)
{
    using T = std::invoke_result_t<F>;
    struct Outcome {
        std::optional<T> value;
        std::exception_ptr error;
    };
    QFuture<Outcome> future = QtConcurrent::run([f = std::move(f)]() mutable {
        Outcome o;
        try {
            o.value.emplace(f());
        } catch (...) {
            o.error = std::current_exception();
        }
        return o;
    });
    Outcome o = co_await future;
    if (o.error)
        std::rethrow_exception(o.error);
    co_return std::move(*o.value);
}

// The whole content of a file, read on the worker pool; none when it cannot
// be opened or read.
QCoro::Task<std::optional<QByteArray>> readFileOnWorker(QString path);

} // namespace kesh
