/*
 * Turns an icon name into a pixmap by looking up a fragment of SVG shapes and handing it to
 * renderLineShapes() with the colour, side and pixel ratio. Shapes used more than once are
 * constants, and the table joins them into variants, so a change to one constant shows in each
 * icon built on it.
 */
#include "src/ui/widgets/call_icons.h"

#include <QHash>

#include "src/ui/widgets/line_icons.h"

namespace kesh::ui {

namespace {

// Serves "handset" and "phone" as it stands, and "hangup" turned by 135 degrees about the point
// (12, 12).
const QString kHandset =
    QStringLiteral("<path d='M5.5 3.5h3l1.7 4.4-2.1 1.5a11 11 0 0 0 6.5 6.5l1.5-2.1 4.4 1.7v3a2 2 0 0 1-2 2"
                   "A16 16 0 0 1 3.5 5.5a2 2 0 0 1 2-2z'/>");
const QString kMic = QStringLiteral("<rect x='9' y='3' width='6' height='11' rx='3'/><path d='M5.5 11a6.5 6.5 0 0 0 13 0M12 17.5V21M8.5 21h7'/>");
const QString kCamera = QStringLiteral("<rect x='2.5' y='6.5' width='13' height='11' rx='2.2'/><path d='M15.5 10.5l6-3.2v9.4l-6-3.2z'/>");
// Joined after the microphone or camera shape, so the stroke is drawn over it; it runs corner to
// corner from (3.5, 3.5) to (20.5, 20.5).
const QString kSlash = QStringLiteral("<path d='M3.5 3.5l17 17'/>");

const QHash<QString, QString>& shapes()
{
    // Built on the first call and kept, so later icons cost only a lookup.
    static const QHash<QString, QString> s = {
        {QStringLiteral("handset"), kHandset},
        {QStringLiteral("phone"), kHandset},
        {QStringLiteral("hangup"), QStringLiteral("<g transform='rotate(135 12 12)'>") + kHandset + QStringLiteral("</g>")},
        {QStringLiteral("mic"), kMic},
        {QStringLiteral("micOff"), kMic + kSlash},
        {QStringLiteral("camera"), kCamera},
        {QStringLiteral("cameraOff"), kCamera + kSlash},
        {QStringLiteral("speaker"),
         QStringLiteral("<path d='M3.5 9.5h4l5-4v13l-5-4h-4z'/><path d='M15.5 9.5a3.5 3.5 0 0 1 0 5M18 7a7 7 0 0 1 0 10'/>")},
        {QStringLiteral("flip"),
         QStringLiteral("<path d='M3.5 8.5h3l2-3h7l2 3h3v11h-17z'/><path d='M9 13.5a3 3 0 0 1 5.5-1.6M15 13.5a3 3 0 0 1-5.5 1.6'/>"
                        "<path d='M14.8 10.2v1.9h-1.9M9.2 16.8v-1.9h1.9'/>")},
        {QStringLiteral("screen"), QStringLiteral("<rect x='2.5' y='4' width='19' height='13' rx='2'/><path d='M8 20.5h8M12 17v3.5M12 13.5v-6M9 10l3-3 3 3'/>")},
        {QStringLiteral("screenStop"), QStringLiteral("<rect x='2.5' y='4' width='19' height='13' rx='2'/><path d='M8 20.5h8M12 17v3.5M9.5 8l5 5M14.5 8l-5 5'/>")},
        {QStringLiteral("group"), QStringLiteral("<circle cx='9' cy='8.5' r='3.2'/><path d='M3 19.5a6 6 0 0 1 12 0'/><circle cx='16.5' cy='9' r='2.6'/><path d='M16 14.2a5 5 0 0 1 5 5.3'/>")},
        {QStringLiteral("syncProblem"), QStringLiteral("<path d='M4.5 12a7.5 7.5 0 0 1 12.8-5.3M19.5 12a7.5 7.5 0 0 1-12.8 5.3M17.5 3.5v3.5H14M6.5 20.5V17H10M12 8.5v4M12 15.5v.01'/>")},
        {QStringLiteral("minimize"), QStringLiteral("<path d='M9 3.5V9H3.5M15 3.5V9h5.5M9 20.5V15H3.5M15 20.5V15h5.5'/>")},
    };
    return s;
}

} // namespace

QPixmap callIcon(const QString& name, const QColor& color, int side, qreal dpr)
{
    // An unknown name still gives a visible icon: a circle of radius 8 around (12, 12), reaching
    // from 4 to 20 both ways.
    return renderLineShapes(shapes().value(name, QStringLiteral("<circle cx='12' cy='12' r='8'/>")), color, side, dpr);
}

} // namespace kesh::ui
