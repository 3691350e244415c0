#include "host_style.h"

#include <QGuiApplication>
#include <QIcon>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QWidget>

namespace kesh::host {

namespace {

// "»": two chevrons pointing right.
QIcon overflowIcon(const QColor& color, qreal dpr)
{
    constexpr int side = 16;
    QPixmap pixmap(QSize(side, side) * dpr);
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(color, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    for (const qreal x : {4.0, 9.0})
        p.drawPolyline(QPolygonF{{x, 4.0}, {x + 3.5, 8.0}, {x, 12.0}});
    return QIcon(pixmap);
}

} // namespace

QIcon HostStyle::standardIcon(StandardPixmap icon, const QStyleOption* option, const QWidget* widget) const
{
    if (icon == SP_ToolBarHorizontalExtensionButton) {
        const QPalette palette = widget ? widget->palette() : QGuiApplication::palette();
        const qreal dpr = widget ? widget->devicePixelRatioF() : qApp->devicePixelRatio();
        return overflowIcon(palette.color(QPalette::ButtonText), dpr);
    }
    return QProxyStyle::standardIcon(icon, option, widget);
}

} // namespace kesh::host
