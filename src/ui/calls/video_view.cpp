/*
 * Draws the newest frame of a renderer into a widget. Each frameChanged schedules a repaint, and
 * paintEvent then fetches the frame, places it by placement() and updates the counters and the
 * reported picture rectangle. Nothing is drawn while there is no renderer or no frame.
 */
#include "src/ui/calls/video_view.h"

#include <QPainter>
#include <QPainterPath>

namespace kesh::ui::calls {

VideoView::VideoView(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void VideoView::setRenderer(rtc::VideoRenderer* renderer)
{
    if (renderer == renderer_)
        return;
    // Without this the former renderer would go on triggering repaints.
    QObject::disconnect(connection_);
    renderer_ = renderer;
    if (renderer)
        connection_ = connect(renderer, &rtc::VideoRenderer::frameChanged, this, qOverload<>(&QWidget::update));
    update();
}

void VideoView::setFit(Fit fit)
{
    fit_ = fit;
    update();
}

void VideoView::setMirror(bool mirror)
{
    mirror_ = mirror;
    update();
}

void VideoView::setCornerRadius(int radius)
{
    radius_ = radius;
    update();
}

QRectF VideoView::placement(const QSizeF& frame, const QSizeF& view, Fit fit)
{
    if (frame.isEmpty() || view.isEmpty())
        return {};
    const qreal sx = view.width() / frame.width();
    const qreal sy = view.height() / frame.height();
    // A 640x480 frame in a 320x320 view has factors 0.5 and 0.67: cover takes 0.67 and cuts the
    // sides, contain takes 0.5 and leaves 40 pixels free above and below.
    const qreal s = fit == Fit::cover ? qMax(sx, sy) : qMin(sx, sy);
    const QSizeF size = frame * s;
    return QRectF(QPointF((view.width() - size.width()) / 2, (view.height() - size.height()) / 2), size);
}

void VideoView::paintEvent(QPaintEvent*)
{
    const QImage frame = renderer_ ? renderer_->frame() : QImage();
    if (frame.isNull())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setRenderHint(QPainter::Antialiasing);
    if (radius_ > 0) {
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), radius_, radius_);
        p.setClipPath(clip);
    } else {
        p.setClipRect(rect());
    }
    if (mirror_) {
        // Flipping alone would put the picture left of the view, so the origin moves to the right
        // edge first.
        p.translate(width(), 0);
        p.scale(-1, 1);
    }
    const QRectF at = placement(frame.size(), size(), fit_);
    p.drawImage(at, frame);
    ++painted_;
    // The cache key tells a new image from a repaint of the last one.
    if (frame.cacheKey() != lastFrame_) {
        lastFrame_ = frame.cacheKey();
        ++shown_;
    }
    // Centred, so the mirrored picture sits at the same place.
    if (at.toAlignedRect() != picture_) {
        picture_ = at.toAlignedRect();
        emit pictureMoved(picture_);
    }
}

} // namespace kesh::ui::calls
