#pragma once

#include "src/api/stories/story_records.h"

#include <QPointF>
#include <QRectF>
#include <QRgb>
#include <QSizeF>
#include <QString>

#include <utility>

// Pure helpers shared by the story row, viewer and editor: the age label, the
// geometry of overlays in the fitted media box, and small tests on paths and
// times.
namespace kesh::stories {

// "story.ago.now" under a minute (the future included), then whole minutes,
// then whole hours.
QString storyAgo(qint64 atMs, qint64 nowMs);
QString storyAgo(qint64 atMs);

// The overlay's centre in box coordinates.
QPointF overlayCenter(const api::StoryOverlay& overlay, const QSizeF& box);
// A point in box coordinates as fractions clamped to 0..1; 0.5 on a side of no size.
std::pair<double, double> overlayFraction(const QPointF& point, const QSizeF& box);
// Logical font size: 12 % of the box width for an emoji, 8 % for text, times the scale.
double overlayFontSize(const api::StoryOverlay& overlay, double boxWidth);
// "#rrggbb" exactly as an opaque colour; anything else is opaque white.
QRgb overlayColor(const QString& text);
// The rectangle of the frame the media takes: contained and centred; the
// whole frame when the media size is unknown.
QRectF mediaBox(const QSizeF& media, const QSizeF& frame);

// Whether the path's last "." piece names a video file.
bool isVideoPath(const QString& path);
// A send time more than a day back; 0 is never stale.
bool storyReplyStale(qint64 sentAtMs, qint64 nowMs);

} // namespace kesh::stories
