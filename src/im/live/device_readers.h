#pragma once

#include "src/api/live/live_records.h"

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace kesh::im {

// The device's own position; none when the service is off, access is refused
// or the platform fails.
class PositionReader {
public:
    virtual ~PositionReader() = default;
    virtual QCoro::Task<std::optional<kesh::api::LiveFix>> fix() = 0;
};

// The battery level 0..100; none without a battery or on failure.
class BatteryReader {
public:
    virtual ~BatteryReader() = default;
    virtual QCoro::Task<std::optional<int>> level() = 0;
};

// The application's position service (Qt Positioning, GeoClue on Linux, or
// the replayed log of the development setting). Access is asked of the service
// at most once per run: after a refusal later calls give none without asking again.
std::shared_ptr<PositionReader> devicePositionReader();
// UPower's display device over the system bus, else the first battery under
// "/sys/class/power_supply".
std::shared_ptr<BatteryReader> deviceBatteryReader();
// Battery level of a sysfs power-supply folder tree; none without a battery.
std::optional<int> sysfsBatteryLevel(const QString& root);

} // namespace kesh::im
