#include "src/ui/composer/composer_icons.h"

#include <QGuiApplication>
#include <QHash>
#include <QPainter>
#include <QSvgRenderer>

#include "src/ui/composer/desktop_toolbar.h"

namespace kesh::ui::composer {

namespace {

// Shapes on a 24-unit grid; "C" stands for the colour.
const QHash<QString, QString>& shapes()
{
    static const QHash<QString, QString> s{
        {QStringLiteral("emoji"),
         QStringLiteral("<circle cx='12' cy='12' r='9'/><path d='M8 14.2q4 3.8 8 0'/>"
                        "<circle cx='9' cy='9.8' r='1.1' fill='C' stroke='none'/>"
                        "<circle cx='15' cy='9.8' r='1.1' fill='C' stroke='none'/>")},
        {QStringLiteral("media"),
         QStringLiteral("<rect x='3' y='5' width='18' height='14' rx='2.5'/><circle cx='8.5' cy='10' r='1.6'/>"
                        "<path d='M4 17.5l5.5-5 4 3.5 2.5-2 4 3.5'/>")},
        {QStringLiteral("file"),
         QStringLiteral("<path d='M3 7.5a2 2 0 0 1 2-2h4l2 2h8a2 2 0 0 1 2 2v8a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2z'/>")},
        {QStringLiteral("screenshot"),
         QStringLiteral("<circle cx='6' cy='7' r='2.6'/><circle cx='6' cy='17' r='2.6'/>"
                        "<path d='M8.2 8.5L20 18M8.2 15.5L20 6'/>")},
        {QStringLiteral("voice"),
         QStringLiteral("<rect x='9' y='3' width='6' height='11' rx='3'/><path d='M5.5 11a6.5 6.5 0 0 0 13 0M12 17.5V21M9 21h6'/>")},
        {QStringLiteral("mic"),
         QStringLiteral("<rect x='9' y='3' width='6' height='11' rx='3'/><path d='M5.5 11a6.5 6.5 0 0 0 13 0M12 17.5V21M9 21h6'/>")},
        {QStringLiteral("schedule"), QStringLiteral("<circle cx='12' cy='12' r='9'/><path d='M12 7v5l3.2 2'/>")},
        {QStringLiteral("translate"),
         QStringLiteral("<path d='M3.5 5.5h9M8 3.5v2M5.5 5.5c.8 3.6 3 6 6.5 7.2M10.5 5.5c-.8 3.6-3 6-6.5 7.2'/>"
                        "<path d='M12.5 20.5l4-9 4 9M14 17.3h5'/>")},
        {QStringLiteral("camera"),
         QStringLiteral("<path d='M3.5 8.5a1.5 1.5 0 0 1 1.5-1.5h2.5l1.8-2.5h5.4L16.5 7H19a1.5 1.5 0 0 1 1.5 1.5V18a1.5 1.5 0 0 1-1.5 1.5H5A1.5 1.5 0 0 1 3.5 18z'/>"
                        "<circle cx='12' cy='13' r='3.5'/>")},
        {QStringLiteral("location"),
         QStringLiteral("<path d='M12 21s-6.5-6-6.5-11a6.5 6.5 0 0 1 13 0c0 5-6.5 11-6.5 11z'/><circle cx='12' cy='10' r='2.4'/>")},
        {QStringLiteral("contact"),
         QStringLiteral("<rect x='3' y='5' width='18' height='14' rx='2.5'/><circle cx='9' cy='10.5' r='2.2'/>"
                        "<path d='M5.8 16c.9-1.8 5.5-1.8 6.4 0M14.5 10h3.5M14.5 13.5h3.5'/>")},
        {QStringLiteral("article"),
         QStringLiteral("<rect x='5' y='3' width='14' height='18' rx='2.5'/><path d='M8.5 8h7M8.5 12h7M8.5 16h4'/>")},
        {QStringLiteral("favorite"),
         QStringLiteral("<path d='M12 3.5l2.6 5.3 5.9.9-4.3 4.1 1 5.8L12 16.9l-5.2 2.7 1-5.8-4.3-4.1 5.9-.9z'/>")},
        {QStringLiteral("once"), QStringLiteral("<path d='M13 2.5L5 13.5h6l-1 8 8.5-11.5h-6z'/>")},
        {QStringLiteral("keyboard"),
         QStringLiteral("<rect x='2.5' y='6' width='19' height='12' rx='2'/>"
                        "<path d='M6 10h.01M9.3 10h.01M12.6 10h.01M15.9 10h.01M18 10h.01M7.5 14.2h9'/>")},
        {QStringLiteral("menu"), QStringLiteral("<path d='M4 7h16M4 12h16M4 17h16'/>")},
        {QStringLiteral("addCircle"), QStringLiteral("<circle cx='12' cy='12' r='9'/><path d='M12 8v8M8 12h8'/>")},
        {QStringLiteral("tune"),
         QStringLiteral("<path d='M4 7h9.5M18.5 7H20M4 17h3.5M12.5 17H20'/><circle cx='16' cy='7' r='2.3'/><circle cx='10' cy='17' r='2.3'/>")},
        {QStringLiteral("reply"), QStringLiteral("<path d='M10 7.5L5 12l5 4.5M5.5 12H14a5 5 0 0 1 5 5v1.5'/>")},
        {QStringLiteral("edit"), QStringLiteral("<path d='M4 20h4L19 9l-4-4L4 16zM13.5 6.5l4 4'/>")},
        {QStringLiteral("close"), QStringLiteral("<path d='M6.5 6.5l11 11M17.5 6.5l-11 11'/>")},
        {QStringLiteral("backspace"),
         QStringLiteral("<path d='M8.5 5H19a2 2 0 0 1 2 2v10a2 2 0 0 1-2 2H8.5L2.5 12z'/><path d='M11 9.5l5 5M16 9.5l-5 5'/>")},
        {QStringLiteral("drag"),
         QStringLiteral("<g fill='C' stroke='none'><circle cx='9' cy='6' r='1.4'/><circle cx='15' cy='6' r='1.4'/>"
                        "<circle cx='9' cy='12' r='1.4'/><circle cx='15' cy='12' r='1.4'/>"
                        "<circle cx='9' cy='18' r='1.4'/><circle cx='15' cy='18' r='1.4'/></g>")},
        {QStringLiteral("arrowDown"), QStringLiteral("<path d='M12 5v14M6.5 13.5L12 19l5.5-5.5'/>")},
        {QStringLiteral("arrowUp"), QStringLiteral("<path d='M12 19V5M6.5 10.5L12 5l5.5 5.5'/>")},
        {QStringLiteral("phone"),
         QStringLiteral("<path d='M5 4h3.2l1.8 4.6-2.3 1.6a11.5 11.5 0 0 0 6.1 6.1l1.6-2.3 4.6 1.8V19a2 2 0 0 1-2 2A16 16 0 0 1 3 6a2 2 0 0 1 2-2z'/>")},
        {QStringLiteral("video"),
         QStringLiteral("<rect x='3' y='6.5' width='12.5' height='11' rx='2.2'/><path d='M15.5 10.5l5.5-3v9l-5.5-3z'/>")},
        {QStringLiteral("chevronDown"), QStringLiteral("<path d='M7 10l5 5 5-5'/>")},
        {QStringLiteral("search"), QStringLiteral("<circle cx='11' cy='11' r='6.5'/><path d='M16 16l4.5 4.5'/>")},
        {QStringLiteral("link"),
         QStringLiteral("<path d='M10 14a4 4 0 0 0 5.7 0l3-3a4 4 0 0 0-5.7-5.7l-1 1M14 10a4 4 0 0 0-5.7 0l-3 3a4 4 0 0 0 5.7 5.7l1-1'/>")},
    };
    return s;
}

} // namespace

QPixmap composerPixmap(const QString& name, const QColor& color, int side, qreal dpr)
{
    QString body = shapes().value(name, QStringLiteral("<circle cx='12' cy='12' r='8'/>"));
    const QString c = color.name(QColor::HexRgb);
    body.replace(QStringLiteral("'C'"), QLatin1Char('\'') + c + QLatin1Char('\''));
    const QString svg = QStringLiteral("<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 24 24' fill='none' "
                                       "stroke='%1' stroke-opacity='%2' fill-opacity='%2' stroke-width='1.7' "
                                       "stroke-linecap='round' stroke-linejoin='round'>%3</svg>")
                            .arg(c)
                            .arg(color.alphaF())
                            .arg(body);
    QSvgRenderer renderer(svg.toUtf8());
    QPixmap pm(QSize(side, side) * dpr);
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    renderer.render(&p, QRectF(0, 0, side, side));
    return pm;
}

QIcon composerIcon(const QString& name, const QColor& color, int side)
{
    QIcon icon;
    icon.addPixmap(composerPixmap(name, color, side, 1.0));
    icon.addPixmap(composerPixmap(name, color, side, 2.0));
    return icon;
}

QIcon toolbarIcon(const QString& id, const QColor& color, int side)
{
    return composerIcon(toolIds().contains(id) ? id : QStringLiteral("unknown"), color, side);
}

} // namespace kesh::ui::composer
