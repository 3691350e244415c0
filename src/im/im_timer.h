#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <qcoro/qcorotask.h>
#include <qcoro/qcorosignal.h>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace kesh::im {

// A one-shot timer that can be re-armed; starting it cancels a pending shot.
class Timer {
public:
    virtual ~Timer() = default;
    virtual void start(int ms, std::function<void()> fn) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
};

// Makes the timers of a service; tests pass one whose shots they fire by hand.
using TimerFactory = std::function<std::unique_ptr<Timer>()>;

// Timers on the event loop.
TimerFactory qtTimers();

// A step that did not answer within its bound.
class TimeoutError : public std::runtime_error {
public:
    explicit TimeoutError(const QString& step) : std::runtime_error(("timed out: " + step).toStdString()) {}
};

namespace detail {

class Finish : public QObject {
    Q_OBJECT
signals:
    void done();
};

template <typename T>
struct Race {
    Finish finish;
    bool settled = false;
    std::optional<T> value;
    std::exception_ptr error;
};

template <>
struct Race<void> {
    Finish finish;
    bool settled = false;
    std::exception_ptr error;
};

template <typename T>
QCoro::Task<> runRace(QCoro::Task<T> task, std::shared_ptr<Race<T>> race)
{
    try {
        if constexpr (std::is_void_v<T>)
            co_await std::move(task);
        else
            race->value.emplace(co_await std::move(task));
    } catch (...) {
        race->error = std::current_exception();
    }
    if (!race->settled) {
        race->settled = true;
        emit race->finish.done();
    }
}

} // namespace detail

// The result of task, or TimeoutError when it has not finished within ms. The
// task runs on after a time-out; its late result is dropped.
template <typename T>
QCoro::Task<T> bounded(QCoro::Task<T> task, int ms, QString step)
{
    auto race = std::make_shared<detail::Race<T>>();
    detail::runRace<T>(std::move(task), race);
    bool timedOut = false;
    if (!race->settled) {
        QTimer timer;
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, &race->finish, [r = race.get(), &timedOut] {
            if (!r->settled) {
                r->settled = true;
                timedOut = true;
                emit r->finish.done();
            }
        });
        timer.start(ms);
        co_await qCoro(&race->finish, &detail::Finish::done);
    }
    if (timedOut)
        throw TimeoutError(step);
    if (race->error)
        std::rethrow_exception(race->error);
    if constexpr (!std::is_void_v<T>)
        co_return std::move(*race->value);
}

} // namespace kesh::im
