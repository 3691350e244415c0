#pragma once

#include <QObject>
#include <QPointer>

#include <coroutine>
#include <memory>
#include <utility>

#include "src/util/observable.h"

namespace kesh {

// Awaits the next change of an observable (co_await NextChange(&obs)),
// resumed from the event loop. Also resumed when the observable is destroyed:
// the waiter owns the receiving object, so neither a change posted just before
// the destruction nor the destruction itself is lost (a waiter of a signal
// whose receiver is the sender would stay suspended for good).
class NextChange {
public:
    explicit NextChange(ObservableSignal* observable) : observable_(observable) {}
    // Movable until suspended (the compiler may move the awaiter into the
    // coroutine's frame); the connections are made on the final object.
    NextChange(NextChange&&) = default;
    NextChange& operator=(NextChange&&) = delete;
    ~NextChange()
    {
        QObject::disconnect(changed_);
        QObject::disconnect(gone_);
    }

    bool await_ready() const noexcept { return observable_.isNull(); }
    void await_suspend(std::coroutine_handle<> waiter)
    {
        waiter_ = waiter;
        const auto resume = [this] {
            QObject::disconnect(changed_);
            QObject::disconnect(gone_);
            if (auto w = std::exchange(waiter_, {}))
                w.resume();
        };
        changed_ = QObject::connect(observable_, &ObservableSignal::changed, receiver_.get(), resume, Qt::QueuedConnection);
        gone_ = QObject::connect(observable_, &QObject::destroyed, receiver_.get(), resume, Qt::QueuedConnection);
    }
    void await_resume() const noexcept {}

private:
    QPointer<ObservableSignal> observable_;
    std::unique_ptr<QObject> receiver_ = std::make_unique<QObject>();
    QMetaObject::Connection changed_;
    QMetaObject::Connection gone_;
    std::coroutine_handle<> waiter_;
};

} // namespace kesh
