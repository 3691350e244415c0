#pragma once

#include "src/util/ordered_json.h"

#include <QList>
#include <QString>

#include <optional>

namespace kesh::api {

// Events per upload request.
inline constexpr qsizetype kFeedEventSlice = 50;

// The optional measures of a feed event.
struct FeedEventMeasures {
    std::optional<qint64> pos; // 0-based index in its feed
    std::optional<qint64> ms;  // time shown
    std::optional<qint64> pct; // 0..100, how far a video was watched
};

// The event {"t", "p", "page", then "pos", "ms", "pct" when given}, or none when
// it is dropped: an empty post id, or any kind but "nope" with the personalised
// feed off.
std::optional<OrderedJsonObject> feedEvent(const QString& t, const QString& p, const QString& page,
                                     const FeedEventMeasures& measures = {}, bool personalized = true);

// The events in upload order, at most kFeedEventSlice per slice.
QList<QList<OrderedJsonObject>> feedEventSlices(const QList<OrderedJsonObject>& events);

// The upload body {"events": [...]}, every event in its own key order.
QByteArray feedEventsBody(const QList<OrderedJsonObject>& events);

} // namespace kesh::api
