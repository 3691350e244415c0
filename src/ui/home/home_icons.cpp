/*
 * Draws the home screen's icons as vector shapes, so one definition serves many sizes and colours.
 * The helpers at the top return outlines in a 24 by 24 coordinate space; drawGlyph maps that space
 * onto the caller's box, sets up a pen and a brush, and picks the shape in a switch where some
 * cases replace the brush or the pen. glyphIcon paints the same drawing into a transparent pixmap
 * and wraps it as an icon. Nothing is cached between calls.
 */
#include "src/ui/home/home_icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace kesh::ui::home {

namespace {

// Paths on a 24 by 24 grid.
QPainterPath bubble()
{
    QPainterPath p;
    p.addRoundedRect(QRectF(3, 4, 18, 13), 5, 5);
    // The tail starts at y 16, inside the body that ends at y 17, so united() merges the two into
    // one outline with no line between them.
    QPainterPath tail;
    tail.moveTo(7, 16);
    tail.lineTo(6, 21);
    tail.lineTo(12, 16.5);
    tail.closeSubpath();
    return p.united(tail);
}

// Head and shoulders around the vertical line cx, laid out downwards from top and scaled by s. For
// personAt(12, 3, 1.1) the head is centred at y 7.4 with radius 3.96, and the flat base runs from
// x 4.3 to 19.7 at y 20.6.
QPainterPath personAt(qreal cx, qreal top, qreal s)
{
    QPainterPath p;
    p.addEllipse(QPointF(cx, top + 4 * s), 3.6 * s, 3.6 * s);
    QPainterPath body;
    body.moveTo(cx - 7 * s, top + 16 * s);
    // The control points sit 10 units below top, but the curve itself peaks at 11.5, clear of the
    // head, which ends at 7.6 (all times s).
    body.cubicTo(cx - 7 * s, top + 10 * s, cx + 7 * s, top + 10 * s, cx + 7 * s, top + 16 * s);
    body.closeSubpath();
    return p.united(body);
}

// Runs clockwise from the lower tip through the notch at (12, 7). The right half mirrors the left
// about x = 12, so a change to one curve needs the same change in its twin.
QPainterPath heart()
{
    QPainterPath p;
    p.moveTo(12, 20);
    p.cubicTo(4, 14, 2.5, 10, 4, 7);
    p.cubicTo(5.5, 4, 10, 3.5, 12, 7);
    p.cubicTo(14, 3.5, 18.5, 4, 20, 7);
    p.cubicTo(21.5, 10, 20, 14, 12, 20);
    p.closeSubpath();
    return p;
}

QPainterPath folder()
{
    QPainterPath p;
    p.moveTo(3, 7);
    p.lineTo(3, 18);
    p.quadTo(3, 19, 4, 19);
    p.lineTo(20, 19);
    p.quadTo(21, 19, 21, 18);
    p.lineTo(21, 9);
    p.quadTo(21, 8, 20, 8);
    p.lineTo(11, 8);
    p.lineTo(9, 5);
    p.lineTo(4, 5);
    p.quadTo(3, 5, 3, 7);
    p.closeSubpath();
    return p;
}

QPainterPath bell()
{
    QPainterPath p;
    p.moveTo(6, 16);
    p.lineTo(6, 11);
    p.cubicTo(6, 7, 8.5, 5, 12, 5);
    p.cubicTo(15.5, 5, 18, 7, 18, 11);
    p.lineTo(18, 16);
    p.lineTo(19.5, 17.5);
    p.lineTo(4.5, 17.5);
    p.closeSubpath();
    // The clapper is a separate subpath just under the rim: it spans y 17.9 to 21.1, the rim lies
    // at 17.5.
    p.addEllipse(QPointF(12, 19.5), 1.6, 1.6);
    return p;
}

QPainterPath speaker()
{
    QPainterPath p;
    p.moveTo(4, 9);
    p.lineTo(8, 9);
    p.lineTo(13, 5);
    p.lineTo(13, 19);
    p.lineTo(8, 15);
    p.lineTo(4, 15);
    p.closeSubpath();
    return p;
}

// A map pin with a hole, filled.
QPainterPath locationMark()
{
    QPainterPath p;
    p.moveTo(12, 22);
    p.cubicTo(8, 17.5, 5, 13.5, 5, 9.5);
    // The arc's box is centred on (12, 9.5) with radius 7, so 180 degrees is the point (5, 9.5)
    // where the previous curve ended. The negative sweep goes over the top to (19, 9.5), where the
    // next curve starts.
    p.arcTo(QRectF(5, 2.5, 14, 14), 180, -180);
    p.cubicTo(19, 13.5, 16, 17.5, 12, 22);
    p.closeSubpath();
    p.addEllipse(QPointF(12, 9.5), 2.8, 2.8);
    // Odd-even counting makes the inner ellipse a hole whichever way it is wound.
    p.setFillRule(Qt::OddEvenFill);
    return p;
}

} // namespace

// Paints one glyph into box and restores the painter's state afterwards. A box that is not square
// stretches the drawing. The filled flag sets the starting brush; cases that set their own brush
// before drawing override it.
void drawGlyph(QPainter& p, Glyph g, const QRectF& box, const QColor& color, bool filled)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(box.topLeft());
    p.scale(box.width() / 24.0, box.height() / 24.0);
    // The width is in grid units and scales with the box: at 20 pixels a side, 1.8 becomes 1.5
    // pixels.
    QPen pen(color, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(filled ? QBrush(color) : Qt::NoBrush);
    switch (g) {
    case Glyph::chats: p.drawPath(bubble()); break;
    case Glyph::contacts:
        p.drawPath(personAt(9, 4, 0.95));
        p.setBrush(Qt::NoBrush);
        // drawArc takes sixteenths of a degree, counter-clockwise from three o'clock. This arc
        // runs from -60 to 140 degrees and, with the line below it, suggests a second figure
        // behind the first.
        p.drawArc(QRectF(13, 4, 7, 7), -60 * 16, 200 * 16);
        p.drawLine(QPointF(17.5, 13), QPointF(21, 19));
        break;
    case Glyph::person: p.drawPath(personAt(12, 3, 1.1)); break;
    case Glyph::compass: {
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QPointF(12, 12), 9, 9);
        QPainterPath needle;
        needle.moveTo(15.5, 8.5);
        needle.lineTo(13.5, 13.5);
        needle.lineTo(8.5, 15.5);
        needle.lineTo(10.5, 10.5);
        needle.closeSubpath();
        // The needle is solid even in the line variant, while the ring stays open even in the
        // filled one.
        p.setBrush(color);
        p.drawPath(needle);
        break;
    }
    case Glyph::heart: p.drawPath(heart()); break;
    case Glyph::location:
        // Solid in both variants, and without a pen, whose stroke would narrow the hole.
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawPath(locationMark());
        break;
    case Glyph::search:
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QPointF(10.5, 10.5), 6, 6);
        p.drawLine(QPointF(15, 15), QPointF(20, 20));
        break;
    case Glyph::edit:
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(4, 5, 14, 15), 3, 3);
        p.setBrush(p.pen().color());
        p.drawLine(QPointF(11, 13), QPointF(20, 4));
        break;
    case Glyph::group:
        p.drawPath(personAt(9, 5, 0.8));
        // This figure's shoulders start at x 10.4 and overlap those of the first, which end at
        // 14.6.
        p.drawPath(personAt(16, 4, 0.8));
        break;
    case Glyph::megaphone: {
        QPainterPath m;
        m.moveTo(4, 10);
        m.lineTo(8, 10);
        m.lineTo(17, 5);
        m.lineTo(17, 19);
        m.lineTo(8, 14);
        m.lineTo(4, 14);
        m.closeSubpath();
        p.drawPath(m);
        p.drawLine(QPointF(8, 14), QPointF(9.5, 19));
        break;
    }
    case Glyph::pin: {
        QPainterPath pin;
        pin.moveTo(9, 4);
        pin.lineTo(15, 4);
        pin.lineTo(14, 10);
        pin.lineTo(17, 14);
        pin.lineTo(7, 14);
        pin.lineTo(10, 10);
        pin.closeSubpath();
        p.setBrush(color);
        p.drawPath(pin);
        p.drawLine(QPointF(12, 14), QPointF(12, 20));
        break;
    }
    case Glyph::bellOff:
        p.drawPath(bell());
        p.drawLine(QPointF(4, 4), QPointF(20, 20));
        break;
    case Glyph::speaker:
        p.drawPath(speaker());
        p.setBrush(Qt::NoBrush);
        // Both waves open to the right, from -60 to 60 degrees.
        p.drawArc(QRectF(12, 8, 6, 8), -60 * 16, 120 * 16);
        p.drawArc(QRectF(12, 5, 9, 14), -60 * 16, 120 * 16);
        break;
    case Glyph::speakerOff:
        p.drawPath(speaker());
        p.drawLine(QPointF(16, 9), QPointF(21, 15));
        p.drawLine(QPointF(21, 9), QPointF(16, 15));
        break;
    case Glyph::tick:
        p.setBrush(Qt::NoBrush);
        p.drawPolyline(QPolygonF({QPointF(5, 12.5), QPointF(9.5, 17), QPointF(19, 7)}));
        break;
    case Glyph::clock:
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QPointF(12, 12), 8, 8);
        p.drawPolyline(QPolygonF({QPointF(12, 7.5), QPointF(12, 12), QPointF(15.5, 14)}));
        break;
    case Glyph::ticks:
        p.setBrush(Qt::NoBrush);
        p.drawPolyline(QPolygonF({QPointF(2, 12.5), QPointF(6.5, 17), QPointF(15, 7)}));
        p.drawPolyline(QPolygonF({QPointF(11, 16), QPointF(12, 17), QPointF(21, 7)}));
        break;
    case Glyph::error:
        p.setBrush(color);
        p.drawEllipse(QPointF(12, 12), 9, 9);
        p.setPen(QPen(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(12, 7), QPointF(12, 13));
        // The round cap turns the point into a dot as wide as the pen, 2.2 units.
        p.drawPoint(QPointF(12, 16.5));
        break;
    case Glyph::folder: p.drawPath(folder()); break;
    case Glyph::folderOff:
        p.drawPath(folder());
        p.drawLine(QPointF(4, 4), QPointF(20, 20));
        break;
    case Glyph::bin:
        p.setBrush(Qt::NoBrush);
        p.drawLine(QPointF(4, 7), QPointF(20, 7));
        p.drawPolyline(QPolygonF({QPointF(9, 7), QPointF(9.5, 4), QPointF(14.5, 4), QPointF(15, 7)}));
        p.drawPolyline(QPolygonF({QPointF(6, 7), QPointF(7, 20), QPointF(17, 20), QPointF(18, 7)}));
        break;
    case Glyph::markRead:
        p.setBrush(Qt::NoBrush);
        p.drawPath(bubble());
        p.drawPolyline(QPolygonF({QPointF(8, 10.5), QPointF(11, 13.5), QPointF(16, 8.5)}));
        break;
    case Glyph::scanner: {
        // Four corners of a frame and the scan line.
        p.setBrush(Qt::NoBrush);
        const QPointF corners[4][3] = {{{4, 9}, {4, 4}, {9, 4}},
                                       {{15, 4}, {20, 4}, {20, 9}},
                                       {{20, 15}, {20, 20}, {15, 20}},
                                       {{9, 20}, {4, 20}, {4, 15}}};
        for (const auto& c : corners)
            p.drawPolyline(c, 3);
        p.drawLine(QPointF(7, 12), QPointF(17, 12));
        break;
    }
    case Glyph::link:
        // Two rounded links across each other.
        p.setBrush(Qt::NoBrush);
        // The nested save confines the shift and the turn to these two shapes. They span -9 to 1
        // and -1 to 9 along the turned axis, so they overlap by 2 units in the middle.
        p.save();
        p.translate(12, 12);
        p.rotate(-45);
        p.drawRoundedRect(QRectF(-9, -3, 10, 6), 3, 3);
        p.drawRoundedRect(QRectF(-1, -3, 10, 6), 3, 3);
        p.restore();
        break;
    case Glyph::globe:
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QPointF(12, 12), 8, 8);
        p.drawEllipse(QPointF(12, 12), 3.5, 8);
        p.drawLine(QPointF(4, 12), QPointF(20, 12));
        break;
    case Glyph::lock:
        p.drawRoundedRect(QRectF(5, 11, 14, 10), 2, 2);
        p.setBrush(Qt::NoBrush);
        // The upper half of an ellipse whose ends come down at y 10, one unit above the body; the
        // round caps and the body's own outline close that gap.
        p.drawArc(QRectF(8, 4, 8, 12), 0, 180 * 16);
        break;
    case Glyph::addPerson:
        p.drawPath(personAt(10, 4, 0.95));
        p.drawLine(QPointF(19, 8), QPointF(19, 14));
        p.drawLine(QPointF(16, 11), QPointF(22, 11));
        break;
    case Glyph::tag: {
        QPainterPath t;
        t.moveTo(4, 4);
        t.lineTo(12, 4);
        t.lineTo(20, 12);
        t.lineTo(12, 20);
        t.lineTo(4, 12);
        t.closeSubpath();
        p.drawPath(t);
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QPointF(8.5, 8.5), 1.5, 1.5);
        break;
    }
    case Glyph::robot:
        p.drawRoundedRect(QRectF(5, 8, 14, 11), 3, 3);
        p.drawLine(QPointF(12, 8), QPointF(12, 4.5));
        p.setPen(Qt::NoPen);
        // On a filled head, eyes in the same colour would vanish, so they turn white.
        p.setBrush(filled ? QColor(Qt::white) : color);
        p.drawEllipse(QPointF(9.5, 13), 1.4, 1.4);
        p.drawEllipse(QPointF(14.5, 13), 1.4, 1.4);
        break;
    case Glyph::block:
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QPointF(12, 12), 8, 8);
        p.drawLine(QPointF(6.5, 6.5), QPointF(17.5, 17.5));
        break;
    case Glyph::plus:
        p.drawLine(QPointF(12, 5), QPointF(12, 19));
        p.drawLine(QPointF(5, 12), QPointF(19, 12));
        break;
    }
    p.restore();
}

QIcon glyphIcon(Glyph g, const QColor& color, int side)
{
    // Twice the pixels at a device pixel ratio of 2: for side 20 the pixmap holds 40 by 40 pixels
    // but still measures 20 in painter coordinates, which is why drawGlyph gets the logical box.
    QPixmap pm(side * 2, side * 2);
    pm.setDevicePixelRatio(2);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    drawGlyph(p, g, QRectF(0, 0, side, side), color);
    // The painter has to let go of the pixmap before the icon is made from it.
    p.end();
    return QIcon(pm);
}

} // namespace kesh::ui::home
