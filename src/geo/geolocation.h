#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace kesh::geo {

// A position in degrees with its horizontal accuracy in metres.
struct GeoFix {
    double latitude = 0;
    double longitude = 0;
    double accuracy = 0;
    friend bool operator==(const GeoFix&, const GeoFix&) = default;
};

// Access to the position as far as the platform tells it; Granted stands for
// every state that is not a refusal.
enum class GeoPermission { Granted, Denied, DeniedForever };

// Why a position request gave nothing.
enum class GeoError { ServiceOff, AccessDenied, Timeout, Failed };

// Either a fix or the reason there is none.
struct GeoReading {
    std::optional<GeoFix> fix;
    GeoError error = GeoError::Failed;
};

// The device's position service. Every call may throw; a position request
// always ends, at the latest when its limit has passed.
class Geolocation {
public:
    virtual ~Geolocation() = default;
    // A position source exists and can be used.
    virtual QCoro::Task<bool> serviceEnabled() = 0;
    virtual QCoro::Task<GeoPermission> permission() = 0;
    virtual QCoro::Task<GeoPermission> requestPermission() = 0;
    // One position with the best accuracy, waiting at most limitMs.
    virtual QCoro::Task<GeoReading> currentPosition(int limitMs) = 0;
};

// Qt Positioning's default source (GeoClue on Linux). The platform asks the
// user for access itself; a refusal shows as AccessDenied.
std::shared_ptr<Geolocation> qtGeolocation();
// Qt's NMEA source replaying the log at path.
std::shared_ptr<Geolocation> nmeaGeolocation(QString path);

// The process-wide service: the one set at start-up or by a test, else the
// NMEA replay of the file named by KESH_NMEA_LOG when that is set, else Qt's.
std::shared_ptr<Geolocation> geolocation();
void setGeolocation(std::shared_ptr<Geolocation> service);

} // namespace kesh::geo
