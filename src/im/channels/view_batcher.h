#pragma once

#include <QObject>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

#include "src/im/channels/one_shot_timers.h"

namespace kesh::channels {

// Reports the highest post number seen on a channel's chat page, at most once
// a second and one report at a time.
class ViewBatcher : public QObject {
    Q_OBJECT
public:
    using Send = std::function<QCoro::Task<>(qint64 seq)>;
    static constexpr int kDelayMs = 1000;

    // timers: none for Qt timers owned by the batcher.
    ViewBatcher(Send send, qint64 floor, OneShotTimers* timers = nullptr, QObject* parent = nullptr);
    ~ViewBatcher() override;

    void setFloor(qint64 floor) { floor_ = floor; }
    void saw(qint64 seq);
    void flush();
    // Stops the timer; a report in flight runs to its end.
    void dispose();

    qint64 sent() const { return sent_; }
    qint64 pending() const { return pending_; }
    bool busy() const { return busy_; }

signals:
    // A report has ended (for tests and diagnostics).
    void reported(qint64 seq, bool ok);

private:
    static QCoro::Task<> report(QPointer<ViewBatcher> self, Send send, qint64 seq);

    Send send_;
    qint64 floor_ = 0;
    qint64 sent_ = 0;
    qint64 pending_ = 0;
    bool busy_ = false;
    int timer_ = 0;
    std::unique_ptr<QtOneShotTimers> ownTimers_;
    OneShotTimers* timers_;
};

} // namespace kesh::channels
