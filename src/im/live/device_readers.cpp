/*
 * Reads position and battery level from the device and gives an empty optional where no usable
 * value is found. Position goes through the application's geolocation service, with one
 * process-wide flag remembering a refusal. Battery asks UPower over D-Bus first and turns to sysfs
 * files when that yields no battery percentage. Both readers hold no data of their own and are
 * shared through the two accessor functions.
 */
#include "src/im/live/device_readers.h"

#include "src/geo/geolocation.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QDir>
#include <QFile>

#include <qcoro/qcorodbuspendingcall.h>

#include <atomic>

namespace kesh::im {

using kesh::api::LiveFix;

namespace {

// Shared by the whole process and not cleared here: once set, this reader asks for no position
// until the application restarts.
std::atomic<bool> g_accessRefused{false};
// The longest wait for one position.
constexpr int kPositionLimitMs = 60000;

class GeoPositionReader final : public PositionReader {
public:
    QCoro::Task<std::optional<LiveFix>> fix() override { return read(); }

private:
    // The application's position service, so that the development setting
    // that replays a log reaches the shares as it reaches the location sheet.
    static QCoro::Task<std::optional<LiveFix>> read()
    {
        if (g_accessRefused.load())
            co_return std::nullopt;
        const std::shared_ptr<kesh::geo::Geolocation> geo = kesh::geo::geolocation();
        kesh::geo::GeoReading reading;
        try {
            auto asking = geo->currentPosition(kPositionLimitMs);
            reading = co_await std::move(asking);
        } catch (...) {
            reading = {};
        }
        if (!reading.fix) {
            // Only a refusal is remembered; after a time-out or another error the next call asks
            // again.
            if (reading.error == kesh::geo::GeoError::AccessDenied)
                g_accessRefused.store(true);
            co_return std::nullopt;
        }
        co_return LiveFix{reading.fix->latitude, reading.fix->longitude, reading.fix->accuracy};
    }
};

class SystemBatteryReader final : public BatteryReader {
public:
    QCoro::Task<std::optional<int>> level() override { return read(); }

private:
    // Static, like read(), so the coroutine frame holds no pointer to the reader and may outlast
    // it.
    static QCoro::Task<std::optional<QVariant>> property(QString name)
    {
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.UPower"), QStringLiteral("/org/freedesktop/UPower/devices/DisplayDevice"),
            QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
        call << QStringLiteral("org.freedesktop.UPower.Device") << name;
        QDBusConnection bus = QDBusConnection::systemBus();
        if (!bus.isConnected())
            co_return std::nullopt;
        // The wait is limited to 3 seconds; a time-out arrives as an error message and fails the
        // type test below.
        QDBusPendingCall pending = bus.asyncCall(call, 3000);
        const QDBusMessage reply = co_await pending;
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            co_return std::nullopt;
        co_return qvariant_cast<QDBusVariant>(reply.arguments().first()).variant();
    }

    static QCoro::Task<std::optional<int>> read()
    {
        const auto type = co_await property(QStringLiteral("Type"));
        if (type && type->toUInt() == 2) { // a battery
            const auto pct = co_await property(QStringLiteral("Percentage"));
            // A percentage that cannot be read leads on to sysfs, while one outside 0 to 100 ends
            // with none; 79.6 is rounded to 80.
            if (pct && pct->canConvert<double>()) {
                const double v = pct->toDouble();
                if (v >= 0 && v <= 100)
                    co_return int(v + 0.5);
                co_return std::nullopt;
            }
        }
        co_return sysfsBatteryLevel(QStringLiteral("/sys/class/power_supply"));
    }
};

} // namespace

// Goes through the supplies in name order, so BAT0 comes before BAT1. An unreadable type or
// capacity file moves on to the next entry, but the first battery whose capacity file opens
// decides: a content such as "abc" or 120 gives none, and later batteries are not tried.
std::optional<int> sysfsBatteryLevel(const QString& root)
{
    const QDir dir(root);
    for (const QString& name : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        QFile type(dir.filePath(name + QStringLiteral("/type")));
        if (!type.open(QIODevice::ReadOnly) || type.readAll().trimmed() != "Battery")
            continue;
        QFile capacity(dir.filePath(name + QStringLiteral("/capacity")));
        if (!capacity.open(QIODevice::ReadOnly))
            continue;
        bool ok = false;
        const int v = capacity.readAll().trimmed().toInt(&ok);
        if (ok && v >= 0 && v <= 100)
            return v;
        return std::nullopt;
    }
    return std::nullopt;
}

std::shared_ptr<PositionReader> devicePositionReader()
{
    static const auto reader = std::make_shared<GeoPositionReader>();
    return reader;
}

std::shared_ptr<BatteryReader> deviceBatteryReader()
{
    static const auto reader = std::make_shared<SystemBatteryReader>();
    return reader;
}

} // namespace kesh::im
