#pragma once

#include "src/theme/tg.h"

#include <QColor>
#include <QPointF>
#include <QString>

class QPainter;

namespace kesh::ui::stories {

struct Person {
    QString id, name, face;
};

// The person's round picture of the given side, centred on c.
void paintFace(QPainter& p, QPointF c, double side, const Person& person, Brightness brightness);
// A ring: a circle of the diameter in the ring colour, a 2 px inset circle in
// the gap colour, then the picture of avatarSide.
void paintRing(QPainter& p, QPointF c, double diameter, const QColor& ring, const QColor& gap, double avatarSide,
               const Person& person, Brightness brightness);
// The round badge with a plus sign: brand colour, 1.5 px border.
void paintPlusBadge(QPainter& p, QPointF c, double diameter, const QColor& brand, const QColor& onBrand,
                    const QColor& border);

} // namespace kesh::ui::stories
