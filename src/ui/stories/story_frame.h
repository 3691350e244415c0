#pragma once

#include "src/api/stories/story_records.h"

#include <QImage>
#include <QList>
#include <QPixmap>
#include <QSizeF>
#include <QString>
#include <QWidget>

class QPainter;

namespace kesh::ui::stories {

// Draws one overlay: bold centred lines at its font size, wrapped at the box
// width, rotated about its own centre, centred on its place in the box; text
// in its colour with a soft shadow, emoji as they are.
void paintStoryOverlay(QPainter& p, const api::StoryOverlay& overlay, const QSizeF& box);
// Whether a point in box coordinates lies on the overlay as drawn with the
// base font, its rectangle grown by margin on every side (turned with it).
bool storyOverlayHit(const api::StoryOverlay& overlay, const QSizeF& box, const QFont& base, QPointF point,
                     double margin = 6);

// The canvas of a story, in the viewer and the editor alike: the media drawn
// contained and centred in the widget (its media box), the colour filter on
// the media only, then the overlays placed relative to the media box.
class StoryFrame : public QWidget {
    Q_OBJECT
public:
    explicit StoryFrame(QWidget* parent = nullptr);

    // media: the decoded picture or the latest video frame; null draws nothing.
    // size: the media's natural size (9 x 16 while unknown).
    void setMedia(QImage media, QSizeF size);
    void setFilter(QString filter);
    void setOverlays(QList<api::StoryOverlay> overlays);
    // A centred text instead of the media (the failure notice).
    void setNotice(QString notice);

    const QImage& media() const { return media_; }
    const QString& filter() const { return filter_; }
    const QString& notice() const { return notice_; }
    QRectF box() const;
    // The filtered media as drawn at the current box size on a device of the
    // given pixel ratio, the widget's own by default (cached per filter and
    // size). Rendering the canvas into a larger image thus draws the media
    // from the full picture, not from a screen-sized copy.
    QPixmap drawnMedia(qreal dpr = 0);

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    QImage media_;
    QSizeF size_{9, 16};
    QString filter_;
    QList<api::StoryOverlay> overlays_;
    QString notice_;
    QPixmap cached_;
    QString cachedKey_;
};

} // namespace kesh::ui::stories
