/*
 * Reads single positions through Qt Positioning. A QtGeolocation keeps only a factory; each query
 * makes a fresh source, uses it and destroys it, so no source lives on between calls. The factory
 * yields either the platform's default source or a replay of an NMEA log, and geolocation()
 * chooses between them on first use unless setGeolocation() has installed a service.
 */
#include "src/geo/geolocation.h"

#include <QFile>
#include <QGeoPositionInfoSource>
#include <QNmeaPositionInfoSource>
#include <QTimer>

#include <functional>

#include "src/util/next_timeout.h"

namespace kesh::geo {

namespace {

using SourceFactory = std::function<QGeoPositionInfoSource*()>;

// The usual range error of a GPS receiver in metres; NMEA gives only the
// dilution of precision, which Qt turns into metres with it.
constexpr double kNmeaRangeError = 5.0;

GeoError errorOf(QGeoPositionInfoSource::Error e)
{
    switch (e) {
    case QGeoPositionInfoSource::AccessError:
        return GeoError::AccessDenied;
    case QGeoPositionInfoSource::ClosedError:
        return GeoError::ServiceOff;
    case QGeoPositionInfoSource::UpdateTimeoutError:
        return GeoError::Timeout;
    // NoError would land here too, but readOnce filters it out before calling.
    default:
        return GeoError::Failed;
    }
}

bool usable(const QGeoPositionInfoSource* source)
{
    return source && source->supportedPositioningMethods() != QGeoPositionInfoSource::NoPositioningMethods;
}

QCoro::Task<GeoReading> readOnce(SourceFactory make, int limitMs)
{
    // Timeout is preset, so the limit running out needs no code of its own. It also stays in place
    // beside a fix, so callers must look at fix first.
    GeoReading out{std::nullopt, GeoError::Timeout};
    std::unique_ptr<QGeoPositionInfoSource> source(make());
    if (!usable(source.get()))
        co_return GeoReading{std::nullopt, GeoError::ServiceOff};
    source->setPreferredPositioningMethods(QGeoPositionInfoSource::AllPositioningMethods);
    // Ends with a position, an error or the limit, whichever comes first.
    QTimer done;
    // Declared after out and source, so it is destroyed before them. As the context object of both
    // connections it takes them down with it, and the lambdas cannot run on dead locals.
    done.setSingleShot(true);
    QObject::connect(source.get(), &QGeoPositionInfoSource::positionUpdated, &done,
                     [&out, &done](const QGeoPositionInfo& p) {
                         const QGeoCoordinate c = p.coordinate();
                         if (out.fix || !c.isValid())
                             return;
                         // An accuracy of 0 therefore means unknown, not exact.
                         const double acc = p.hasAttribute(QGeoPositionInfo::HorizontalAccuracy)
                                                ? p.attribute(QGeoPositionInfo::HorizontalAccuracy)
                                                : 0.0;
                         out.fix = GeoFix{c.latitude(), c.longitude(), acc};
                         // Fires from the event loop instead of resuming the coroutine inside the
                         // source's own signal, where the end of readOnce would delete the source
                         // while it is still emitting.
                         done.start(0);
                     });
    QObject::connect(source.get(), &QGeoPositionInfoSource::errorOccurred, &done,
                     [&out, &done](QGeoPositionInfoSource::Error e) {
                         if (out.fix || e == QGeoPositionInfoSource::NoError)
                             return;
                         out.error = errorOf(e);
                         done.start(0);
                     });
    // Started before the request: a source may report an error from within requestUpdate, and its
    // start(0) must not be overwritten by the longer limit.
    done.start(qMax(0, limitMs));
    source->requestUpdate(qMax(0, limitMs));
    co_await kesh::nextTimeout(&done);
    co_return out;
}

class QtGeolocation final : public Geolocation {
public:
    explicit QtGeolocation(SourceFactory make) : make_(std::move(make)) {}

    QCoro::Task<bool> serviceEnabled() override
    {
        const std::unique_ptr<QGeoPositionInfoSource> source(make_());
        co_return usable(source.get());
    }
    // Qt asks for access when a position is requested; there is no state to read.
    QCoro::Task<GeoPermission> permission() override { co_return GeoPermission::Granted; }
    QCoro::Task<GeoPermission> requestPermission() override { co_return GeoPermission::Granted; }
    // readOnce receives its own copy of the factory, so a pending request does not depend on this
    // object staying alive.
    QCoro::Task<GeoReading> currentPosition(int limitMs) override { return readOnce(make_, limitMs); }

private:
    SourceFactory make_;
};

std::shared_ptr<Geolocation>& installed()
{
    static std::shared_ptr<Geolocation> service;
    return service;
}

} // namespace

std::shared_ptr<Geolocation> qtGeolocation()
{
    return std::make_shared<QtGeolocation>([]() -> QGeoPositionInfoSource* {
        return QGeoPositionInfoSource::createDefaultSource(nullptr);
    });
}

std::shared_ptr<Geolocation> nmeaGeolocation(QString path)
{
    return std::make_shared<QtGeolocation>([path]() -> QGeoPositionInfoSource* {
        auto* file = new QFile(path);
        // A null source is reported as ServiceOff by readOnce.
        if (!file->open(QIODevice::ReadOnly)) {
            delete file;
            return nullptr;
        }
        auto* source = new QNmeaPositionInfoSource(QNmeaPositionInfoSource::SimulationMode);
        // The source now owns the file, so both go together after each reading, and the next
        // request replays the log from its start.
        file->setParent(source);
        source->setUserEquivalentRangeError(kNmeaRangeError);
        source->setDevice(file);
        return source;
    });
}

std::shared_ptr<Geolocation> geolocation()
{
    // Must be a reference, so that the choice below is stored for later calls.
    auto& service = installed();
    if (!service) {
        const QString log = qEnvironmentVariable("KESH_NMEA_LOG").trimmed();
        service = log.isEmpty() ? qtGeolocation() : nmeaGeolocation(log);
    }
    return service;
}

void setGeolocation(std::shared_ptr<Geolocation> service) { installed() = std::move(service); }

} // namespace kesh::geo
