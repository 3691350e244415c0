/*
 * Holds one timer that each connect re-arms, so reconnects in quick succession lead to one
 * re-sync, counted from the last.
 */
#include "src/im/late_sync.h"

namespace kesh::im {

namespace {

QCoro::Task<> runIgnoringFailure(LateSync::Callback callback)
{
    try {
        co_await callback();
    } catch (const std::exception& e) {
        qWarning("late re-sync failed: %s", e.what());
    }
}

} // namespace

LateSync::LateSync(Callback callback, Delay delay, TimerFactory timers)
    : callback_(std::move(callback)), delay_(std::move(delay)), timer_(timers())
{
}

LateSync::~LateSync() = default;

int LateSync::defaultDelay(const std::function<int(int)>& random)
{
    return 10000 + random(3000);
}

void LateSync::connected()
{
    timer_->stop();
    // The shot holds its own copy, so the callback stays usable even when the run outlasts this
    // object.
    Callback callback = callback_;
    timer_->start(delay_(), [callback] { runIgnoringFailure(callback); });
}

void LateSync::cancel()
{
    timer_->stop();
}

bool LateSync::pending() const
{
    return timer_->isActive();
}

} // namespace kesh::im
