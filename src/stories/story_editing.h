#pragma once

#include "src/api/stories/story_records.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The story editor's rules without widgets: the filter choice, the overlay
// list and its limit, wheel steps, the publish limits, the rendering ratio of
// an edited picture and the audience label.
namespace kesh::stories {

// The editor's filters by index: 0 is no filter (the empty name), then the
// named filters in order.
int storyFilterCount();
QString storyFilterAt(int index);
// The filter's name in the user's language ("story.filter.none" for no filter).
QString storyFilterLabel(int index);
// An audience mode ("square", "public", "include", "exclude") in the user's language.
QString storyAudienceLabel(const QString& mode);
// The 48 emoji offered as stickers, exactly as stored in an overlay.
const QStringList& storyStickers();
// The 8 text colours; a new text starts with the first.
const QStringList& storyTextColors();

// At most this many overlays, text and emoji together.
inline constexpr int kStoryOverlayLimit = 20;

// The filter after a horizontal fling of v px/s: one step back for a fling
// to the right (v >= 200), one forward for one to the left (v <= -200),
// clamped to the list; slower drags keep it.
int flingFilter(int filter, double velocity);

// The list with overlay appended, or none when it already holds the limit.
std::optional<QList<api::StoryOverlay>> appendOverlay(const QList<api::StoryOverlay>& overlays,
                                                      const api::StoryOverlay& overlay);

// What the text dialog's answer does to the list. index: the edited overlay,
// none for a new text. The text is trimmed first; a blank edit removes the
// overlay, a blank new text adds nothing. refused: a new text beyond the limit.
struct TextEdit {
    QList<api::StoryOverlay> overlays;
    bool refused = false;
};
TextEdit applyStoryText(const QList<api::StoryOverlay>& overlays, std::optional<qsizetype> index, const QString& text,
                        const QString& color);

// One wheel step over an overlay: with Shift, a turn of 0.1 rad (positive
// for dy >= 0); without, the scale times 1.1 for dy < 0, else divided by 1.1.
api::StoryOverlay wheelOverlay(const api::StoryOverlay& overlay, double dy, bool shift);

// The pixel ratio that renders the canvas (boxWidth px wide on screen) at
// the media's own width, its longer side cut to 2560 px, clamped to 1..8.
double storyRenderRatio(double boxWidth, double mediaWidth, double mediaHeight);

// "video/" + the lower-cased extension, "video/quicktime" for "mov".
QString storyVideoType(const QString& path);

inline constexpr qint64 kStoryVideoMaxBytes = 104857600;
inline constexpr qint64 kStoryVideoMaxSeconds = 60;
// Why the file may not be published (a shown text), or none.
std::optional<QString> storyPublishRefusal(bool video, qint64 bytes, qint64 seconds);

// The audience button's label.
QString storyVisibilityLabel(const api::StoryVisibility& visibility);

// What the audience sheet's choice of mode makes of the audience, given the
// users the friend picker gave (include and exclude only): an empty pick is
// public, other modes carry no users.
api::StoryVisibility chosenVisibility(const QString& mode, const QStringList& picked = {});

} // namespace kesh::stories
