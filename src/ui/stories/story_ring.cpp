/*
 * Paints faces, story rings and the plus badge around a centre point, with functions that keep no
 * state between calls. paintRing lays down two discs and then calls paintFace, so the picture ends
 * up on top. Sizes are logical pixels; the picture alone is requested in device pixels.
 */
#include "src/ui/stories/story_ring.h"

#include "src/ui/widgets/avatar.h"

#include <QPainter>

#include <cmath>

namespace kesh::ui::stories {

void paintFace(QPainter& p, QPointF c, double side, const Person& person, Brightness brightness)
{
    const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    // Rounded up to whole device pixels: side 32 at ratio 1.5 asks for 48.
    const QPixmap picture = AvatarPictures::I().picture(person.face, int(std::ceil(side * dpr)));
    const QRectF box(c.x() - side / 2, c.y() - side / 2, side, side);
    paintAvatar(p, box, person.id, person.name, picture.isNull() ? QImage() : picture.toImage(), brightness);
}

void paintRing(QPainter& p, QPointF c, double diameter, const QColor& ring, const QColor& gap, double avatarSide,
               const Person& person, Brightness brightness)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(ring);
    p.drawEllipse(c, diameter / 2, diameter / 2);
    p.setBrush(gap);
    // Diameter 60 gives radii 30 and 28; the gap shows while avatarSide is below 56.
    p.drawEllipse(c, diameter / 2 - 2, diameter / 2 - 2);
    p.restore();
    paintFace(p, c, avatarSide, person, brightness);
}

void paintPlusBadge(QPainter& p, QPointF c, double diameter, const QColor& brand, const QColor& onBrand,
                    const QColor& border)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(border, 1.5));
    p.setBrush(brand);
    p.drawEllipse(c, diameter / 2, diameter / 2);
    // Diameter 18 gives an arm of 14 / 2 * 0.6 = 4.2 and a stroke of 2.
    const double arm = (diameter - 4) / 2 * 0.6;
    p.setPen(QPen(onBrand, std::max(1.5, diameter / 9), Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(c.x() - arm, c.y()), QPointF(c.x() + arm, c.y()));
    p.drawLine(QPointF(c.x(), c.y() - arm), QPointF(c.x(), c.y() + arm));
    p.restore();
}

} // namespace kesh::ui::stories
