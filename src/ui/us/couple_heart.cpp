/*
 * Paints a filled heart on a fixed square widget with a transparent background; paintEvent fills
 * the outline that the static heartPath computes, which can also be called without a widget.
 */
#include "src/ui/us/couple_heart.h"

#include "src/i18n/i18n.h"

#include <QPainter>

namespace kesh::ui {

CoupleHeart::CoupleHeart(int size, QWidget* parent) : QWidget(parent), size_(size)
{
    setObjectName(QStringLiteral("couple-heart"));
    // The heart is only painted, so this name is what a screen reader can announce.
    setAccessibleName(t(QStringLiteral("couple.heart")));
    setFixedSize(size, size);
    setAttribute(Qt::WA_TranslucentBackground);
}

QPainterPath CoupleHeart::heartPath(qreal s)
{
    // Two lobes meeting in a point, inset a little so that the edges stay sharp.
    const qreal m = s * 0.06;
    // For s = 20 the margin m is 1.2 and w is 17.6, so the path starts at the bottom point (10,
    // 17.39) and the notch between the lobes lies at (10, 4.19).
    const qreal w = s - 2 * m;
    QPainterPath p;
    p.moveTo(m + w * 0.5, m + w * 0.92);
    p.cubicTo(m + w * 0.18, m + w * 0.70, m, m + w * 0.50, m, m + w * 0.30);
    p.cubicTo(m, m + w * 0.12, m + w * 0.14, m + w * 0.02, m + w * 0.28, m + w * 0.02);
    p.cubicTo(m + w * 0.38, m + w * 0.02, m + w * 0.46, m + w * 0.08, m + w * 0.5, m + w * 0.17);
    p.cubicTo(m + w * 0.54, m + w * 0.08, m + w * 0.62, m + w * 0.02, m + w * 0.72, m + w * 0.02);
    p.cubicTo(m + w * 0.86, m + w * 0.02, m + w, m + w * 0.12, m + w, m + w * 0.30);
    p.cubicTo(m + w, m + w * 0.50, m + w * 0.82, m + w * 0.70, m + w * 0.5, m + w * 0.92);
    p.closeSubpath();
    return p;
}

void CoupleHeart::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgba(kColor));
    painter.drawPath(heartPath(size_));
}

} // namespace kesh::ui

#include "moc_couple_heart.cpp"
