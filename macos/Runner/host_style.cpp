/*
 * Draws two of the style's standard icons with QPainter and leaves the others to the proxied base
 * style. Colours come from the palette of the widget asking, or the application's when there is
 * none, so a later palette change needs a new icon.
 */
#include "host_style.h"

#include <QGuiApplication>
#include <QIcon>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QWidget>

namespace kesh::host {

namespace {

// A transparent square of the given side with the painter ready on it.
template <typename Draw>
QIcon drawnIcon(qreal dpr, Draw draw)
{
    // Shapes are drawn in a 16 by 16 logical square whatever the screen: at a ratio of 2 the
    // pixmap has 32 by 32 pixels, and the painter scales the coordinates.
    constexpr int side = 16;
    QPixmap pixmap(QSize(side, side) * dpr);
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    draw(p);
    return QIcon(pixmap);
}

} // namespace

QIcon HostStyle::standardIcon(StandardPixmap icon, const QStyleOption* option, const QWidget* widget) const
{
    const QPalette palette = widget ? widget->palette() : QGuiApplication::palette();
    const qreal dpr = widget ? widget->devicePixelRatioF() : qApp->devicePixelRatio();
    switch (icon) {
    case SP_ToolBarHorizontalExtensionButton:
        // "»": two chevrons pointing right.
        return drawnIcon(dpr, [&palette](QPainter& p) {
            p.setPen(QPen(palette.color(QPalette::ButtonText), 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            for (const qreal x : {4.0, 9.0})
                p.drawPolyline(QPolygonF{{x, 4.0}, {x + 3.5, 8.0}, {x, 12.0}});
        });
    case SP_LineEditClearButton:
        // A muted disc with a cross cut out of it.
        return drawnIcon(dpr, [&palette](QPainter& p) {
            p.setPen(Qt::NoPen);
            p.setBrush(palette.color(QPalette::PlaceholderText));
            p.drawEllipse(QRectF(1, 1, 14, 14));
            // Clear mode erases to transparency wherever the pen passes, so the black below never
            // shows and the background is visible through the cross.
            p.setCompositionMode(QPainter::CompositionMode_Clear);
            p.setPen(QPen(Qt::black, 1.6, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(5.5, 5.5), QPointF(10.5, 10.5));
            p.drawLine(QPointF(5.5, 10.5), QPointF(10.5, 5.5));
        });
    default:
        return QProxyStyle::standardIcon(icon, option, widget);
    }
}

} // namespace kesh::host
