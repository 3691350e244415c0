/*
 * Runs callbacks once after a delay, finding each pending QTimer by the id that start returned.
 */
#include "src/im/channels/one_shot_timers.h"

#include <QTimer>

namespace kesh::channels {

int QtOneShotTimers::start(int ms, std::function<void()> fire)
{
    const int id = ++next_;
    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    timers_.insert(id, timer);
    connect(timer, &QTimer::timeout, this, [this, id, timer, fire = std::move(fire)] {
        // Removed before fire runs, so a cancel of this id from inside the callback finds nothing.
        timers_.remove(id);
        timer->deleteLater();
        fire();
    });
    timer->start(ms);
    return id;
}

void QtOneShotTimers::cancel(int id)
{
    if (QTimer* timer = timers_.take(id)) {
        timer->stop();
        timer->deleteLater();
    }
}

} // namespace kesh::channels
