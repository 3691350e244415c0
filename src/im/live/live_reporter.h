#pragma once

#include "src/im/live/device_readers.h"
#include "src/api/live/live_records.h"
#include "src/util/observable.h"

#include <QObject>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace kesh::im {

class LiveShares;

// Reports the device's position while a share is active and the application
// is on screen: every 30 seconds, every 5 seconds while a live map is open.
class LiveReporter : public QObject {
    Q_OBJECT
public:
    using Sender = std::function<QCoro::Task<>(kesh::api::LiveFix, std::optional<qint64>)>;

    LiveReporter(LiveShares& shares, Sender sender, std::shared_ptr<PositionReader> position,
                 std::shared_ptr<BatteryReader> battery, QObject* parent = nullptr);

    void start();
    void stop();
    void setForeground(bool onScreen);
    bool foreground() const { return foreground_; }
    void mapOpened();
    void mapClosed();

    // The planned period in milliseconds; none while nothing is planned.
    std::optional<int> period() const { return period_; }
    bool started() const { return started_; }

    QCoro::Task<> tick();

    Observable<std::optional<kesh::api::LiveFix>> lastFix;

private:
    void sync();

    LiveShares& shares_;
    Sender sender_;
    std::shared_ptr<PositionReader> position_;
    std::shared_ptr<BatteryReader> battery_;
    QTimer timer_;
    QMetaObject::Connection sharesConnection_;
    std::optional<int> period_;
    int openMaps_ = 0;
    bool foreground_ = true;
    bool started_ = false;
    bool busy_ = false;
};

} // namespace kesh::im
