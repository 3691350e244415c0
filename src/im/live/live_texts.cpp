/*
 * Turns durations, ages, distances and coordinates into translated texts and map links. Times come
 * in as arguments, so results do not depend on the system clock. Remaining time is rounded up and
 * age is rounded down to whole units.
 */
#include "src/im/live/live_texts.h"

#include "src/i18n/i18n.h"

#include <cmath>
#include <numbers>

namespace kesh::im {

namespace {
QString& osmHost()
{
    static QString host = QStringLiteral("www.openstreetmap.org");
    return host;
}
QString& navigateHost()
{
    static QString host = QStringLiteral("maps.apple.com");
    return host;
}
// Fixed notation keeps small values free of exponents: 0.00001 becomes "0.000010". Six decimals
// are about 0.1 m of latitude.
QString six(double v) { return QString::number(v, 'f', 6); }
} // namespace

QString durationText(std::optional<qint64> minutes)
{
    if (!minutes || *minutes <= 0)
        return t(QStringLiteral("live.dur.always"));
    // Hours are used only when they come out whole: 120 gives 2 hours, 90 stays 90 minutes.
    if (*minutes % 60 == 0)
        return t(QStringLiteral("live.dur.hours"), {{QStringLiteral("n"), *minutes / 60}});
    return t(QStringLiteral("live.dur.minutes"), {{QStringLiteral("n"), *minutes}});
}

QString remainingText(std::optional<qint64> untilMs, qint64 nowMs)
{
    if (!untilMs)
        return t(QStringLiteral("live.dur.always"));
    // Rounded up, so 61 000 ms left is 2 minutes and 3 600 001 ms is 61, shown as 1 h 1 min; an
    // end already past gives 1.
    const qint64 minutes = std::max<qint64>(1, qint64(std::ceil(double(*untilMs - nowMs) / 60000.0)));
    if (minutes < 60)
        return t(QStringLiteral("live.left.minutes"), {{QStringLiteral("n"), minutes}});
    const qint64 h = minutes / 60;
    const qint64 m = minutes % 60;
    if (m == 0)
        return t(QStringLiteral("live.left.hours"), {{QStringLiteral("h"), h}});
    return t(QStringLiteral("live.left.hoursMinutes"), {{QStringLiteral("h"), h}, {QStringLiteral("m"), m}});
}

QString bannerText(const kesh::api::LiveShare& share, qint64 nowMs)
{
    return t(QStringLiteral("live.banner"), {{QStringLiteral("left"), remainingText(share.until, nowMs)}});
}

QString agoText(qint64 fromMs, qint64 toMs)
{
    // A start later than the end counts as 0; 119 999 ms is 1 minute, and 150 minutes show as 2
    // hours.
    const qint64 minutes = std::max<qint64>(toMs - fromMs, 0) / 60000;
    if (minutes == 0)
        return t(QStringLiteral("live.ago.now"));
    if (minutes < 60)
        return t(QStringLiteral("live.ago.minutes"), {{QStringLiteral("n"), minutes}});
    return t(QStringLiteral("live.ago.hours"), {{QStringLiteral("n"), minutes / 60}});
}

double distanceMeters(double lat1, double lng1, double lat2, double lng2)
{
    constexpr double rad = std::numbers::pi / 180.0;
    const double p1 = lat1 * rad;
    const double p2 = lat2 * rad;
    const double dp = (lat2 - lat1) * rad;
    const double dl = (lng2 - lng1) * rad;
    const double h = std::pow(std::sin(dp / 2), 2) + std::cos(p1) * std::cos(p2) * std::pow(std::sin(dl / 2), 2);
    // The factor is twice a mean Earth radius of 6 371 km. Rounding can push the root just above 1
    // for opposite points, where asin would give NaN.
    return 12742000.0 * std::asin(std::min(std::sqrt(h), 1.0));
}

QString distanceText(double meters)
{
    if (!std::isfinite(meters) || meters < 0)
        return QString();
    // Steps of 10 m from 100 m up, whole metres with a minimum of 1 below: 994 gives 990, 0.3
    // gives 1. 996 rounds to 1000 and so becomes 1 km.
    const double rounded = meters >= 100 ? std::round(meters / 10) * 10 : std::max(1.0, std::round(meters));
    if (rounded < 1000)
        return t(QStringLiteral("live.meters"), {{QStringLiteral("n"), qint64(rounded)}});
    const double km = meters / 1000;
    if (km >= 10)
        return t(QStringLiteral("live.km"), {{QStringLiteral("n"), qint64(std::round(km))}});
    // Rounded tenths decide whether a decimal is shown: 1 234 m gives "1.2", 2 010 m gives "2".
    const double tenths = std::round(km * 10);
    const QString n = std::fmod(tenths, 10) == 0 ? QString::number(qint64(tenths / 10))
                                                  : QString::number(tenths / 10, 'f', 1);
    return t(QStringLiteral("live.km"), {{QStringLiteral("n"), n}});
}

QString osmLink(double lat, double lng)
{
    return QStringLiteral("https://%1/?mlat=%2&mlon=%3#map=16/%2/%3").arg(osmHost(), six(lat), six(lng));
}

QString navigateLink(double lat, double lng)
{
    return QStringLiteral("https://%1/?ll=%2,%3&q=%2,%3").arg(navigateHost(), six(lat), six(lng));
}

} // namespace kesh::im
