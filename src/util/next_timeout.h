#pragma once

#include <QObject>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include "src/util/one_shot.h"

namespace kesh {

// The next timeout of timer. QTimer::timeout is a private signal, which the
// generic signal awaiter binds to a null reference; this waits through a plain slot.
inline QCoro::Task<> nextTimeout(QTimer* timer)
{
    OneShot<bool> fired;
    const QMetaObject::Connection connection =
        QObject::connect(timer, &QTimer::timeout, timer, [fired]() mutable { fired.complete(true); });
    QCoro::Task<bool> waiting = fired.wait();
    co_await std::move(waiting);
    QObject::disconnect(connection);
}

} // namespace kesh
