/*
 * Draws icons as strokes on a 24-unit grid, so one set of coordinates serves any size. The drawing
 * function is the base: the QIcon builder runs it into pixmaps, the button helper puts such an
 * icon on a tool button, and the broken-picture widget calls it straight from its paint event. The
 * spinner stands apart, drawing its own arc from an angle that a timer advances between its show
 * and hide events.
 */
#include "src/ui/viewer/media_pages_icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QTimer>

namespace kesh::ui::viewer {

void paintMediaIcon(QPainter& p, MediaIcon icon, const QRectF& box, const QColor& color)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // The shorter side sets the scale, so icons are never stretched. A 40 by 24 box at the origin
    // gives s = 24 and an offset of (8, 0), leaving 8 pixels free on either side.
    const qreal s = qMin(box.width(), box.height());
    const QPointF c = box.center();
    // Drawn on a 24-unit grid centred in the box.
    p.translate(c.x() - s / 2, c.y() - s / 2);
    // The scale applies to the pen as well: at 22 pixels the 2-unit stroke comes out about 1.8
    // pixels wide.
    p.scale(s / 24.0, s / 24.0);
    QPen pen(color, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // There is no default label, so a compiler can warn when a new enumerator has no case here.
    // Such a value would draw nothing.
    switch (icon) {
    case MediaIcon::ZoomIn:
    case MediaIcon::ZoomOut:
        p.drawEllipse(QPointF(10.5, 10.5), 6.5, 6.5);
        // The handle starts just outside the lens, whose edge on the diagonal lies near 15.1. The
        // round caps close that gap.
        p.drawLine(QPointF(15.5, 15.5), QPointF(20.5, 20.5));
        p.drawLine(QPointF(7.5, 10.5), QPointF(13.5, 10.5));
        if (icon == MediaIcon::ZoomIn)
            p.drawLine(QPointF(10.5, 7.5), QPointF(10.5, 13.5));
        break;
    case MediaIcon::Grid:
        // The squares span 4 to 10.5 and 13.5 to 20 on both axes, which leaves a gap of 3 and
        // keeps the group centred on 12.
        for (qreal x : {4.0, 13.5})
            for (qreal y : {4.0, 13.5})
                p.drawRoundedRect(QRectF(x, y, 6.5, 6.5), 1.5, 1.5);
        break;
    case MediaIcon::Save:
        p.drawLine(QPointF(12, 4), QPointF(12, 15));
        p.drawPolyline(QPolygonF({QPointF(7.5, 10.5), QPointF(12, 15), QPointF(16.5, 10.5)}));
        p.drawPolyline(QPolygonF({QPointF(4.5, 15.5), QPointF(4.5, 19.5), QPointF(19.5, 19.5), QPointF(19.5, 15.5)}));
        break;
    case MediaIcon::Close:
        p.drawLine(QPointF(6, 6), QPointF(18, 18));
        p.drawLine(QPointF(18, 6), QPointF(6, 18));
        break;
    case MediaIcon::ChevronLeft:
        p.drawPolyline(QPolygonF({QPointF(15, 5), QPointF(8, 12), QPointF(15, 19)}));
        break;
    case MediaIcon::ChevronRight:
        p.drawPolyline(QPolygonF({QPointF(9, 5), QPointF(16, 12), QPointF(9, 19)}));
        break;
    case MediaIcon::Back:
        p.drawLine(QPointF(5, 12), QPointF(19, 12));
        p.drawPolyline(QPolygonF({QPointF(11, 6), QPointF(5, 12), QPointF(11, 18)}));
        break;
    case MediaIcon::Play: {
        QPainterPath tri;
        tri.moveTo(8, 5);
        tri.lineTo(19, 12);
        tri.lineTo(8, 19);
        tri.closeSubpath();
        // The pen stays on, so its round joins soften the corners and widen the filled triangle by
        // one unit all round.
        p.setBrush(color);
        p.drawPath(tri);
        break;
    }
    case MediaIcon::Pause:
        // Without an outline the bars keep their 4-unit width and the gap of 3 between them. The
        // 2-unit pen would narrow that gap to 1.
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawRoundedRect(QRectF(6.5, 5, 4, 14), 1, 1);
        p.drawRoundedRect(QRectF(13.5, 5, 4, 14), 1, 1);
        break;
    case MediaIcon::BrokenPicture: {
        // The two torn edges run only 3 units apart (9.5 and 12.5 at height 9), so a thinner
        // stroke keeps them distinct. The painter holds its own copy of the pen, hence the second
        // setPen.
        pen.setWidthF(1.6);
        p.setPen(pen);
        // A picture frame torn by a zigzag.
        p.drawPolyline(QPolygonF({QPointF(11, 4), QPointF(4, 4), QPointF(4, 20), QPointF(9, 20)}));
        p.drawPolyline(QPolygonF({QPointF(14, 20), QPointF(20, 20), QPointF(20, 4), QPointF(16, 4)}));
        p.drawPolyline(QPolygonF({QPointF(16, 4), QPointF(12.5, 9), QPointF(15, 12), QPointF(11.5, 16),
                                  QPointF(14, 20)}));
        p.drawPolyline(QPolygonF({QPointF(11, 4), QPointF(9.5, 9), QPointF(12, 12), QPointF(8.5, 16),
                                  QPointF(9, 20)}));
        p.drawEllipse(QPointF(7.5, 8), 1.2, 1.2);
        break;
    }
    case MediaIcon::Picture:
        p.drawRoundedRect(QRectF(3.5, 5, 17, 14), 2, 2);
        p.drawEllipse(QPointF(9, 10), 1.6, 1.6);
        p.drawPolyline(QPolygonF({QPointF(4, 17), QPointF(10, 12.5), QPointF(14, 15.5), QPointF(16.5, 13.5),
                                  QPointF(20, 16.5)}));
        break;
    case MediaIcon::ChatBubble: {
        QPainterPath b;
        b.addRoundedRect(QRectF(3.5, 4.5, 17, 12), 4, 4);
        p.drawPath(b);
        // The tail begins and ends at 16.5, the lower edge of the bubble (4.5 + 12).
        p.drawPolyline(QPolygonF({QPointF(8, 16.5), QPointF(7, 20.5), QPointF(12, 16.5)}));
        break;
    }
    case MediaIcon::Link:
        // A radius of 3 is half the height, so each link has fully round ends. The two overlap
        // between 11 and 13.
        p.drawRoundedRect(QRectF(3, 9, 10, 6), 3, 3);
        p.drawRoundedRect(QRectF(11, 9, 10, 6), 3, 3);
        break;
    case MediaIcon::File: {
        QPainterPath f;
        f.moveTo(6, 3.5);
        f.lineTo(14, 3.5);
        f.lineTo(19, 8.5);
        f.lineTo(19, 20.5);
        f.lineTo(6, 20.5);
        f.closeSubpath();
        p.drawPath(f);
        p.drawPolyline(QPolygonF({QPointF(14, 3.5), QPointF(14, 8.5), QPointF(19, 8.5)}));
        break;
    }
    }
    // Undoes the translation, scale, pen and brush, so callers can go on painting in their own
    // coordinates.
    p.restore();
}

// Renders four pixmaps, normal and disabled at one and two device pixels per unit, from which
// QIcon picks by state and screen.
QIcon mediaIcon(MediaIcon icon, const QColor& color, int size)
{
    QIcon out;
    for (const qreal dpr : {1.0, 2.0}) {
        for (const bool enabled : {true, false}) {
            // At size 22 and ratio 2 the pixmap holds 44 by 44 pixels. The ratio has to be set
            // before the painter starts, so that drawing still uses 0 to 22.
            QPixmap pm(QSize(size, size) * dpr);
            pm.setDevicePixelRatio(dpr);
            // A new QPixmap has undefined contents, so it must be cleared before strokes are laid
            // over it.
            pm.fill(Qt::transparent);
            QPainter p(&pm);
            QColor c = color;
            if (!enabled)
                c.setAlphaF(c.alphaF() * 0.38);
            paintMediaIcon(p, icon, QRectF(0, 0, size, size), c);
            p.end();
            out.addPixmap(pm, enabled ? QIcon::Normal : QIcon::Disabled);
        }
    }
    return out;
}

QToolButton* mediaButton(MediaIcon icon, const QColor& color, const QString& tooltip, QWidget* parent, int size,
                         int iconSize)
{
    auto* b = new QToolButton(parent);
    b->setIcon(mediaIcon(icon, color, iconSize));
    b->setIconSize(QSize(iconSize, iconSize));
    b->setToolTip(tooltip);
    b->setAutoRaise(true);
    b->setFixedSize(size, size);
    b->setCursor(Qt::PointingHandCursor);
    b->setFocusPolicy(Qt::NoFocus);
    // Half the size as radius makes the hover background a circle: 40 gives 20px.
    b->setStyleSheet(QStringLiteral("QToolButton { border: none; border-radius: %1px; background: transparent; }"
                                    "QToolButton:hover { background: rgba(128,128,128,0.22); }")
                         .arg(size / 2));
    return b;
}

MediaSpinner::MediaSpinner(int diameter, QColor color, QWidget* parent)
    : QWidget(parent), diameter_(diameter), color_(std::move(color)), timer_(new QTimer(this))
{
    setFixedSize(diameter, diameter);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    timer_->setInterval(16);
    connect(timer_, &QTimer::timeout, this, [this] {
        // 8 degrees every 16 ms makes a full turn in 45 ticks, about 0.72 seconds. The modulo
        // keeps the angle below 360.
        angle_ = (angle_ + 8) % 360;
        update();
    });
}

void MediaSpinner::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The stroke is a tenth of the diameter but at least 2: a diameter of 28 gives 2.8, and 20
    // gives 2.
    const qreal w = qMax(2.0, diameter_ / 10.0);
    p.setPen(QPen(color_, w, Qt::SolidLine, Qt::RoundCap));
    // Strokes are centred on their path, so without the inset half the line would be cut off at
    // the widget's edge.
    const QRectF r = QRectF(rect()).adjusted(w, w, -w, -w);
    // Qt counts arc angles in sixteenths of a degree, counter-clockwise. The negated start makes
    // the three-quarter arc turn clockwise.
    p.drawArc(r, -angle_ * 16, 270 * 16);
}

void MediaSpinner::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    // The timer is tied to visibility, so owners just call setVisible and a hidden spinner causes
    // no wake-ups. The angle is kept, and the arc resumes where it stopped.
    timer_->start();
}

void MediaSpinner::hideEvent(QHideEvent* e)
{
    QWidget::hideEvent(e);
    timer_->stop();
}

BrokenPicture::BrokenPicture(int size, QColor color, QWidget* parent)
    : QWidget(parent), size_(size), color_(std::move(color))
{
    setObjectName(QStringLiteral("brokenPicture"));
    setFixedSize(size, size);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void BrokenPicture::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    paintMediaIcon(p, MediaIcon::BrokenPicture, QRectF(rect()), color_);
}

} // namespace kesh::ui::viewer

#include "moc_media_pages_icons.cpp"
