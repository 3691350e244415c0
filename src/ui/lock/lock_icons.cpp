/*
 * Draws the lock glyphs from painter paths, so they stay sharp at any size. One routine strokes a
 * glyph into a rectangle. The icon engine runs it for each size and mode a QIcon asks for, while
 * the mark widget runs it directly with the theme's accent colour. Lengths are fractions of the
 * rectangle's shorter side, so a small icon and a large mark keep the same proportions.
 */
#include "src/ui/lock/lock_icons.h"

#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>

#include "src/theme/tg.h"

namespace kesh::ui {

namespace {

// Draws the glyph into rect with a stroke proportional to its size.
void paintGlyph(QPainter& p, const QRectF& rect, LockGlyph glyph, const QColor& colour)
{
    // The glyph is fitted to a centred square: a 40 by 20 rectangle gives a 20-pixel glyph with 10
    // pixels free on its left and right.
    const qreal s = std::min(rect.width(), rect.height());
    const QRectF box(rect.center().x() - s / 2, rect.center().y() - s / 2, s, s);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // A 24-pixel glyph gets a stroke of about 2 pixels; under about 12 pixels the floor of 1 takes
    // over and keeps the line visible.
    p.setPen(QPen(colour, std::max<qreal>(1.0, s * 0.085), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    if (glyph == LockGlyph::Edit) {
        QPainterPath pen;
        pen.moveTo(box.left() + s * 0.2, box.bottom() - s * 0.2);
        pen.lineTo(box.left() + s * 0.22, box.bottom() - s * 0.36);
        pen.lineTo(box.right() - s * 0.3, box.top() + s * 0.16);
        pen.lineTo(box.right() - s * 0.16, box.top() + s * 0.3);
        pen.lineTo(box.left() + s * 0.36, box.bottom() - s * 0.22);
        pen.closeSubpath();
        p.drawPath(pen);
        p.drawLine(QPointF(box.left() + s * 0.5, box.bottom() - s * 0.2), QPointF(box.right() - s * 0.18, box.bottom() - s * 0.2));
    } else {
        const QRectF body(box.left() + s * 0.2, box.top() + s * 0.45, s * 0.6, s * 0.42);
        p.drawRoundedRect(body, s * 0.08, s * 0.08);
        const QRectF arc(box.left() + s * 0.32, box.top() + s * 0.12, s * 0.36, s * 0.4);
        QPainterPath shackle;
        const qreal bottom = body.top();
        const qreal mid = arc.top() + arc.height() / 2;
        // Closed, both legs reach the top of the body. Open, they end near the middle of the arc,
        // and the shift below moves the shackle up and to the left, clear of the body.
        shackle.moveTo(arc.right(), glyph == LockGlyph::Open ? mid : bottom);
        shackle.lineTo(arc.right(), mid);
        // Runs counter-clockwise from the right end over the top to the left end. The path already
        // stands at the right end, so no joining line appears.
        shackle.arcTo(arc, 0, 180);
        shackle.lineTo(arc.left(), glyph == LockGlyph::Open ? mid + s * 0.02 : bottom);
        if (glyph == LockGlyph::Open)
            shackle.translate(-s * 0.18, -s * 0.04);
        p.drawPath(shackle);
        p.drawLine(QPointF(body.center().x(), body.center().y() - s * 0.05), QPointF(body.center().x(), body.center().y() + s * 0.06));
    }
    p.restore();
}

class GlyphEngine : public QIconEngine {
public:
    GlyphEngine(LockGlyph glyph, QColor colour) : glyph_(glyph), colour_(colour) {}
    void paint(QPainter* p, const QRect& rect, QIcon::Mode mode, QIcon::State) override
    {
        QColor c = colour_;
        // Replaces the colour's own alpha instead of multiplying it.
        if (mode == QIcon::Disabled)
            c.setAlphaF(0.4);
        paintGlyph(*p, rect, glyph_, c);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return scaledPixmap(size, mode, state, 1.0);
    }
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        QPixmap pm(size * scale);
        // With the ratio set, painting uses logical units: size 16 at scale 2 is a 32-pixel pixmap
        // painted through a 16-unit rectangle.
        pm.setDevicePixelRatio(scale);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        paint(&p, QRect(QPoint(), size), mode, state);
        return pm;
    }
    QIconEngine* clone() const override { return new GlyphEngine(glyph_, colour_); }

private:
    LockGlyph glyph_;
    QColor colour_;
};

} // namespace

QIcon lockGlyphIcon(LockGlyph glyph, QColor colour)
{
    // The QIcon takes ownership of the engine.
    return QIcon(new GlyphEngine(glyph, colour));
}

LockMark::LockMark(int side, QWidget* parent) : QWidget(parent)
{
    setFixedSize(side, side);
    // Clicks on the mark go to the widget beneath it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void LockMark::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    paintGlyph(p, QRectF(rect()), LockGlyph::Closed, tg(this).accent);
}

} // namespace kesh::ui

#include "moc_lock_icons.cpp"
