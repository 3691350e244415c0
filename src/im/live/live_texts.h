#pragma once

#include "src/api/live/live_records.h"

#include <QString>

#include <optional>

// Texts and links of the live map, the chat banner and the location sheet.
namespace kesh::im {

// The chosen length of a share; none or 0 and below: no end.
QString durationText(std::optional<qint64> minutes);
// Time left until the end (ms since the epoch), at least one minute.
QString remainingText(std::optional<qint64> untilMs, qint64 nowMs);
QString bannerText(const kesh::api::LiveShare& share, qint64 nowMs);
// Age of a point from `fromMs` to `toMs`.
QString agoText(qint64 fromMs, qint64 toMs);
// Great-circle distance in metres (haversine).
double distanceMeters(double lat1, double lng1, double lat2, double lng2);
// "" for a negative, infinite or missing value.
QString distanceText(double meters);

QString osmLink(double lat, double lng);
QString navigateLink(double lat, double lng);

} // namespace kesh::im
