/*
 * Draws a story: the filtered media fitted into the widget, with text and emoji overlays on top,
 * or a notice in place of both. Overlays are laid out relative to the media box, and the same
 * layout serves painting and hit testing, so what is clicked matches what is seen. The setters
 * store state and request a repaint; the scaled and filtered pixmap is built lazily while painting
 * and cached until the filter, media or pixel size changes.
 */
#include "src/ui/stories/story_frame.h"

#include "src/stories/story_filter.h"
#include "src/stories/story_geometry.h"

#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QTransform>
#include <QtMath>

#include <cmath>

namespace kesh::ui::stories {

using namespace kesh::stories;

namespace {

// An overlay's lines at its font, wrapped at the box width, and the size they take.
struct StoryOverlayLines {
    // Carries the final pixel size and weight, so painting uses the very font that was measured.
    QFont font;
    QStringList lines;
    double lineHeight = 0;
    QSizeF size;
};

StoryOverlayLines layOutStoryOverlay(const api::StoryOverlay& overlay, const QSizeF& box, QFont font)
{
    // QFont rejects a pixel size of 0, which a very narrow box could otherwise round to.
    font.setPixelSize(std::max(1, int(std::lround(overlayFontSize(overlay, box.width())))));
    font.setWeight(QFont::Bold);
    const QFontMetricsF fm(font);
    const double lineHeight = fm.height() * 1.2;
    // Wrap at the box width, each line centred.
    QStringList lines;
    for (const QString& para : overlay.text.split(QLatin1Char('\n'))) {
        QTextLayout layout(para, font);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            // The width must be set before the line's start and length are read, as this is what
            // decides where it breaks. Trimming drops the space at the break, which would push the
            // centred line sideways.
            line.setLineWidth(box.width());
            lines << para.mid(line.textStart(), line.textLength()).trimmed();
        }
        layout.endLayout();
        if (para.isEmpty())
            lines << QString();
    }
    double width = 0;
    for (const QString& l : lines)
        width = std::max(width, fm.horizontalAdvance(l));
    // Default wrapping does not split a long word, so a line can be wider than the box; the
    // reported width is capped at it.
    return {font, lines, lineHeight, QSizeF(std::min(width, box.width()), lineHeight * lines.size())};
}

} // namespace

// The point is relative to the media box's top left, not the widget's. It is mapped back into the
// overlay's unrotated space, centred on 0,0, and tested there. An unrotated 80 x 40 overlay
// centred at 100,200 with margin 10 is hit for x from 50 to 150 and y from 170 to 230. Pass the
// font the painter starts with, or the measured size will differ from the drawn one.
bool storyOverlayHit(const api::StoryOverlay& overlay, const QSizeF& box, const QFont& base, QPointF point, double margin)
{
    const StoryOverlayLines laid = layOutStoryOverlay(overlay, box, base);
    QTransform toOverlay;
    const QPointF centre = overlayCenter(overlay, box);
    toOverlay.translate(centre.x(), centre.y());
    toOverlay.rotateRadians(overlay.rot);
    const QPointF local = toOverlay.inverted().map(point);
    const QSizeF& size = laid.size;
    return QRectF(-size.width() / 2, -size.height() / 2, size.width(), size.height())
        .adjusted(-margin, -margin, margin, margin)
        .contains(local);
}

void paintStoryOverlay(QPainter& p, const api::StoryOverlay& overlay, const QSizeF& box)
{
    const bool emoji = overlay.kind == QLatin1String("emoji");
    const StoryOverlayLines laid = layOutStoryOverlay(overlay, box, p.font());
    const QFont& font = laid.font;
    const QStringList& lines = laid.lines;
    const double lineHeight = laid.lineHeight;
    const QSizeF& size = laid.size;
    const QPointF centre = overlayCenter(overlay, box);

    p.save();
    p.setFont(font);
    // Move first, then rotate, in the same order as storyOverlayHit, so the overlay turns about
    // its own centre.
    p.translate(centre);
    p.rotate(qRadiansToDegrees(overlay.rot));
    const QRectF area(-size.width() / 2, -size.height() / 2, size.width(), size.height());
    for (int i = 0; i < lines.size(); ++i) {
        // Widened by the box width on both sides so an overlong line is not cut, while its middle
        // stays at 0: a 100 px overlay in a 360 px box gives -410 to 410.
        const QRectF lineBox(area.left() - box.width(), area.top() + i * lineHeight, area.width() + 2 * box.width(), lineHeight);
        if (!emoji) {
            // A soft shadow: black at 54 %, drawn around the text.
            p.setPen(QColor(0, 0, 0, 138 / 4));
            for (const QPointF& d : {QPointF(-1.5, 0), QPointF(1.5, 0), QPointF(0, -1.5), QPointF(0, 1.5)})
                p.drawText(lineBox.translated(d), Qt::AlignCenter, lines.at(i));
            p.setPen(QColor::fromRgba(overlayColor(overlay.color.isEmpty() ? QStringLiteral("#FFFFFF") : overlay.color)));
        } else {
            p.setPen(Qt::white);
        }
        p.drawText(lineBox, Qt::AlignCenter, lines.at(i));
    }
    // Undoes the move and rotation, which would otherwise carry over to the next overlay.
    p.restore();
}

StoryFrame::StoryFrame(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("storyFrame"));
    // Painting leaves the area around the media untouched, so Qt has to keep filling the
    // background first.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

// The given size, not the image's own pixels, decides the box, so a smaller decoded copy is
// stretched to the same place.
void StoryFrame::setMedia(QImage media, QSizeF size)
{
    media_ = std::move(media);
    size_ = size;
    cachedKey_.clear();
    update();
}

void StoryFrame::setFilter(QString filter)
{
    if (filter == filter_)
        return;
    filter_ = std::move(filter);
    cachedKey_.clear();
    update();
}

void StoryFrame::setOverlays(QList<api::StoryOverlay> overlays)
{
    overlays_ = std::move(overlays);
    update();
}

void StoryFrame::setNotice(QString notice)
{
    notice_ = std::move(notice);
    update();
}

QRectF StoryFrame::box() const
{
    return mediaBox(size_, QSizeF(size()));
}

QPixmap StoryFrame::drawnMedia(qreal dpr)
{
    const QRectF b = box();
    if (dpr <= 0)
        dpr = devicePixelRatioF();
    // A 360 x 640 box at ratio 2 is cached as 720 x 1280 pixels; setting the ratio on the pixmap
    // makes it draw at 360 x 640 again.
    const QSize pixels = (b.size() * dpr).toSize();
    const QString key = QStringLiteral("%1|%2x%3|%4").arg(filter_).arg(pixels.width()).arg(pixels.height()).arg(media_.cacheKey());
    if (key != cachedKey_ && !media_.isNull() && !pixels.isEmpty()) {
        // Scaled first, then filtered: the filter runs once per drawn size.
        const QImage scaled = media_.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        cached_ = QPixmap::fromImage(applyStoryFilter(scaled, filter_));
        cached_.setDevicePixelRatio(dpr);
        cachedKey_ = key;
    }
    return cached_;
}

void StoryFrame::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    if (!notice_.isEmpty()) {
        p.setPen(Qt::white);
        p.drawText(rect(), Qt::AlignCenter | Qt::TextWordWrap, notice_);
        // A notice replaces everything: neither media nor overlays are drawn while it is set.
        return;
    }
    const QRectF b = box();
    if (!media_.isNull())
        p.drawPixmap(b.topLeft(), drawnMedia(p.device()->devicePixelRatioF()));
    // Set before the translation because rect() is in widget coordinates. Overlays may run past
    // the media box, up to the widget's edge.
    p.setClipRect(rect());
    p.translate(b.topLeft());
    // List order is stacking order: the last overlay ends up on top.
    for (const api::StoryOverlay& o : overlays_)
        paintStoryOverlay(p, o, b.size());
}

} // namespace kesh::ui::stories
