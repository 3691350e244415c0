#pragma once

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

#include "src/im/im_timer.h"

namespace kesh::im {

// The re-sync some seconds after each connect, when the first sync may have
// missed what arrived while the connection came up.
class LateSync {
public:
    using Callback = std::function<QCoro::Task<>()>;
    using Delay = std::function<int()>;

    LateSync(Callback callback, Delay delay, TimerFactory timers);
    ~LateSync();

    // 10 000 ms plus 0 to 2 999 ms drawn by random(3000).
    static int defaultDelay(const std::function<int(int)>& random);

    // Arms the re-sync, dropping a pending one.
    void connected();
    void cancel();
    bool pending() const;

private:
    Callback callback_;
    Delay delay_;
    std::unique_ptr<Timer> timer_;
};

} // namespace kesh::im
