/*
 * Turns a named shape into a pixmap or icon in one colour. Names map to fragments of SVG markup in
 * a table built once; linePixmap() looks a name up, renderLineShapes() wraps the fragment in a
 * full SVG document with the shared stroke and paints it, and the result goes into Qt's
 * application-wide pixmap cache. lineIcon() goes through linePixmap() twice, for normal and
 * double-density screens. renderLineShapes() uses neither the table nor the cache, so a caller
 * with its own markup pays for parsing and painting on each call. QPixmapCache belongs to the main
 * thread, so the functions that draw named icons do too.
 */
#include "src/ui/widgets/line_icons.h"

#include <QHash>
#include <QPainter>
#include <QPixmapCache>
#include <QSvgRenderer>

namespace kesh::ui {

namespace {

// Shapes on a 24-unit grid; "C" stands for the colour.
const QHash<QString, QString>& lineShapes()
{
    // Built on the first call and shared by reference afterwards. The fragments set no stroke
    // colour or width: they inherit both, and fill='none', from the svg element in
    // renderLineShapes(). A solid part therefore has to ask for fill='C', and for stroke='none'
    // too where the outline would thicken it. Near-zero segments such as h.01 are dots: the round
    // line cap makes them circles about 1.7 units across, and with flat caps they would all but
    // vanish. Keep coordinates at least 0.85, half the stroke width, inside the 0 to 24 box, or
    // the line is cut off at the pixmap's edge.
    static const QHash<QString, QString> s{
        {QStringLiteral("emoji"),
         QStringLiteral("<circle cx='12' cy='12' r='9'/><path d='M8 14.2q4 3.8 8 0'/>"
                        "<circle cx='9' cy='9.8' r='1.1' fill='C' stroke='none'/>"
                        "<circle cx='15' cy='9.8' r='1.1' fill='C' stroke='none'/>")},
        {QStringLiteral("media"),
         QStringLiteral("<rect x='3' y='5' width='18' height='14' rx='2.5'/><circle cx='8.5' cy='10' r='1.6'/>"
                        "<path d='M4 17.5l5.5-5 4 3.5 2.5-2 4 3.5'/>")},
        {QStringLiteral("imageBroken"),
         QStringLiteral("<path d='M13 5H5.5A2.5 2.5 0 0 0 3 7.5v9A2.5 2.5 0 0 0 5.5 19H11M16 5h2.5A2.5 2.5 0 0 1 21 7.5v9a2.5 2.5 0 0 1-2.5 2.5H14'/>"
                        "<path d='M13 5l-2 5 3 3-3 6'/><circle cx='7.5' cy='9.5' r='1.4'/>")},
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
        {QStringLiteral("eye"),
         QStringLiteral("<path d='M2.5 12s3.5-6.5 9.5-6.5 9.5 6.5 9.5 6.5-3.5 6.5-9.5 6.5S2.5 12 2.5 12z'/><circle cx='12' cy='12' r='3'/>")},
        {QStringLiteral("link"),
         QStringLiteral("<path d='M10 14a4 4 0 0 0 5.7 0l3-3a4 4 0 0 0-5.7-5.7l-1 1M14 10a4 4 0 0 0-5.7 0l-3 3a4 4 0 0 0 5.7 5.7l1-1'/>")},
        {QStringLiteral("back"),
         QStringLiteral("<path d='M15 5l-7 7 7 7'/>")},
        {QStringLiteral("more"),
         QStringLiteral("<g fill='C' stroke='none'><circle cx='12' cy='5.5' r='1.7'/><circle cx='12' cy='12' r='1.7'/><circle cx='12' cy='18.5' r='1.7'/></g>")},
        {QStringLiteral("moreH"),
         QStringLiteral("<g fill='C' stroke='none'><circle cx='5.5' cy='12' r='1.7'/><circle cx='12' cy='12' r='1.7'/><circle cx='18.5' cy='12' r='1.7'/></g>")},
        {QStringLiteral("refresh"),
         QStringLiteral("<path d='M19.5 12a7.5 7.5 0 1 1-2.2-5.3M19.5 4v4.5H15'/>")},
        {QStringLiteral("globe"),
         QStringLiteral("<circle cx='12' cy='12' r='9'/><path d='M3 12h18M12 3c2.4 2.5 3.6 5.5 3.6 9s-1.2 6.5-3.6 9c-2.4-2.5-3.6-5.5-3.6-9S9.6 5.5 12 3z'/>")},
        {QStringLiteral("fire"),
         QStringLiteral("<path d='M12 21c-3.9 0-6.5-2.6-6.5-6.2 0-3.3 2.3-5.3 3.6-7.6.4 1.7 1.3 2.8 2.4 3.3.2-3 1.5-5.6 3.5-7 .3 3 4.5 5.2 4.5 10.6 0 4-3 6.9-7.5 6.9z'/>")},
        {QStringLiteral("sweep"),
         QStringLiteral("<path d='M15.5 3l-4 8.5M6.5 11.5h10l2 9h-14zM9.5 15.5v5M13.5 15.5v5'/>")},
        {QStringLiteral("clock"),
         QStringLiteral("<circle cx='12' cy='12' r='9'/><path d='M12 7v5l3.2 2'/>")},
        {QStringLiteral("mail"),
         QStringLiteral("<rect x='3' y='5.5' width='18' height='13' rx='2'/><path d='M3.5 7l8.5 6 8.5-6'/>")},
        {QStringLiteral("mobile"),
         QStringLiteral("<rect x='6.5' y='2.5' width='11' height='19' rx='2.2'/><path d='M10.5 18.5h3'/>")},
        {QStringLiteral("key"),
         QStringLiteral("<circle cx='8' cy='15.5' r='4'/><path d='M11 12.5l8.5-8.5M16.5 7l2.5 2.5M14 9.5l2 2'/>")},
        {QStringLiteral("shieldCheck"),
         QStringLiteral("<path d='M12 3l7.5 3v5.5c0 4.6-3.2 8.3-7.5 9.5-4.3-1.2-7.5-4.9-7.5-9.5V6z'/><path d='M8.5 12l2.5 2.5 4.5-5'/>")},
        {QStringLiteral("shield"),
         QStringLiteral("<path d='M12 3l7.5 3v5.5c0 4.6-3.2 8.3-7.5 9.5-4.3-1.2-7.5-4.9-7.5-9.5V6z'/>")},
        {QStringLiteral("lock"),
         QStringLiteral("<rect x='5' y='10.5' width='14' height='10' rx='2'/><path d='M8 10.5V7.5a4 4 0 0 1 8 0v3M12 14.5v2'/>")},
        {QStringLiteral("laptop"),
         QStringLiteral("<rect x='4.5' y='5' width='15' height='10.5' rx='1.5'/><path d='M2.5 19h19'/>")},
        {QStringLiteral("bell"),
         QStringLiteral("<path d='M6 16.5V11a6 6 0 0 1 12 0v5.5l1.5 2h-15z'/><path d='M10 20.5a2.2 2.2 0 0 0 4 0'/>")},
        {QStringLiteral("music"),
         QStringLiteral("<path d='M9 18V5.5l11-2V16'/><circle cx='6.5' cy='18' r='2.5'/><circle cx='17.5' cy='16' r='2.5'/>")},
        {QStringLiteral("at"),
         QStringLiteral("<circle cx='12' cy='12' r='3.5'/><path d='M15.5 12v1.5a2.5 2.5 0 0 0 5 0V12a8.5 8.5 0 1 0-3.5 6.9'/>")},
        {QStringLiteral("block"),
         QStringLiteral("<circle cx='12' cy='12' r='9'/><path d='M5.6 5.6l12.8 12.8'/>")},
        {QStringLiteral("grid"),
         QStringLiteral("<rect x='3.5' y='3.5' width='17' height='17' rx='3'/><path d='M3.5 12h17M12 3.5v17'/>")},
        {QStringLiteral("aperture"),
         QStringLiteral("<circle cx='12' cy='12' r='9'/><circle cx='12' cy='12' r='3.5'/>")},
        {QStringLiteral("hand"),
         QStringLiteral("<path d='M8 13V6.5a1.5 1.5 0 0 1 3 0V12M11 11V5a1.5 1.5 0 0 1 3 0v6M14 11V6.5a1.5 1.5 0 0 1 3 0V14a7 7 0 0 1-7 7h-.5a6 6 0 0 1-4.8-2.4L4 16a1.5 1.5 0 0 1 2.3-1.9L8 16'/>")},
        {QStringLiteral("swap"),
         QStringLiteral("<path d='M4 8h15M15.5 4.5L19 8l-3.5 3.5M20 16H5M8.5 12.5L5 16l3.5 3.5'/>")},
        {QStringLiteral("sparkle"),
         QStringLiteral("<path d='M11 3.5l1.8 5.2L18 10.5l-5.2 1.8L11 17.5l-1.8-5.2L4 10.5l5.2-1.8z'/><path d='M18.5 15.5v5M16 18h5'/>")},
        {QStringLiteral("book"),
         QStringLiteral("<path d='M12 6.5C10 5 7 4.5 3.5 5v13.5c3.5-.5 6.5 0 8.5 1.5 2-1.5 5-2 8.5-1.5V5c-3.5-.5-6.5 0-8.5 1.5zM12 6.5V20'/>")},
        {QStringLiteral("heart"),
         QStringLiteral("<path d='M12 20s-7.5-4.6-7.5-10A4.3 4.3 0 0 1 12 7.4 4.3 4.3 0 0 1 19.5 10c0 5.4-7.5 10-7.5 10z'/>")},
        {QStringLiteral("person"),
         QStringLiteral("<circle cx='12' cy='8' r='4'/><path d='M4.5 20.5a7.5 7.5 0 0 1 15 0'/>")},
        {QStringLiteral("people"),
         QStringLiteral("<circle cx='9' cy='8.5' r='3.5'/><path d='M2.5 20a6.5 6.5 0 0 1 13 0M15.5 5.2a3.5 3.5 0 0 1 0 6.6M17.5 14.2a6.5 6.5 0 0 1 4 5.8'/>")},
        {QStringLiteral("chat"),
         QStringLiteral("<path d='M5 4.5h14a1.5 1.5 0 0 1 1.5 1.5v9.5A1.5 1.5 0 0 1 19 17h-9l-4.5 3.5V17H5a1.5 1.5 0 0 1-1.5-1.5V6A1.5 1.5 0 0 1 5 4.5z'/>")},
        {QStringLiteral("tabs"),
         QStringLiteral("<rect x='3' y='4.5' width='18' height='15' rx='2'/><path d='M3 15.5h18M9 15.5v4M15 15.5v4'/>")},
        {QStringLiteral("headset"),
         QStringLiteral("<path d='M4.5 15v-3a7.5 7.5 0 0 1 15 0v3'/><rect x='3.5' y='13' width='4' height='6.5' rx='1.5'/><rect x='16.5' y='13' width='4' height='6.5' rx='1.5'/>")},
        {QStringLiteral("info"),
         QStringLiteral("<circle cx='12' cy='12' r='9'/><path d='M12 11v5.5M12 7.8v.01'/>")},
        {QStringLiteral("folder"),
         QStringLiteral("<path d='M3 7.5a2 2 0 0 1 2-2h4l2 2h8a2 2 0 0 1 2 2v8a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2z'/>")},
        {QStringLiteral("toolbar"),
         QStringLiteral("<rect x='3' y='7' width='18' height='10' rx='2'/><path d='M7 12h.01M10.5 12h.01M14 12h3'/>")},
        {QStringLiteral("bulb"),
         QStringLiteral("<path d='M9 17.5h6M10 20.5h4M12 3.5a6 6 0 0 0-3.5 10.9v3.1h7v-3.1A6 6 0 0 0 12 3.5z'/>")},
        {QStringLiteral("bug"),
         QStringLiteral("<rect x='7.5' y='7.5' width='9' height='12' rx='4.5'/><path d='M9.5 7.5a2.5 2.5 0 0 1 5 0M3.5 13h4M16.5 13h4M4.5 8.5l3 2M19.5 8.5l-3 2M4.5 18.5l3-2M19.5 18.5l-3-2M12 11v8'/>")},
        {QStringLiteral("copy"),
         QStringLiteral("<rect x='8.5' y='8.5' width='12' height='12' rx='2'/><path d='M15.5 8.5V5.5a2 2 0 0 0-2-2h-8a2 2 0 0 0-2 2v8a2 2 0 0 0 2 2h3'/>")},
        {QStringLiteral("forward"),
         QStringLiteral("<path d='M14 7.5l5 4.5-5 4.5M18.5 12H10a5 5 0 0 0-5 5v1.5'/>")},
        {QStringLiteral("addNote"),
         QStringLiteral("<rect x='5' y='3' width='14' height='18' rx='2.5'/><path d='M12 9v6M9 12h6'/>")},
        {QStringLiteral("pin"),
         QStringLiteral("<path d='M9 3.5h6M10 3.5v6L6.5 14h11L14 9.5v-6M12 14v6.5'/>")},
        {QStringLiteral("unpin"),
         QStringLiteral("<path d='M9 3.5h6M10 3.5v6L6.5 14h11L14 9.5v-6M12 14v6.5M3.5 3.5l17 17'/>")},
        {QStringLiteral("keep"),
         QStringLiteral("<path d='M6.5 3.5h11v17l-5.5-4-5.5 4z'/>")},
        {QStringLiteral("unkeep"),
         QStringLiteral("<path d='M6.5 3.5h11v17l-5.5-4-5.5 4zM3.5 3.5l17 17'/>")},
        {QStringLiteral("readers"),
         QStringLiteral("<path d='M2.5 12.5l4 4 8-9M11 15.5l1 1 8-9'/>")},
        {QStringLiteral("undo"),
         QStringLiteral("<path d='M9 14L4.5 9.5 9 5M5 9.5h9.5a5 5 0 0 1 0 10H11'/>")},
        {QStringLiteral("select"),
         QStringLiteral("<circle cx='12' cy='12' r='9'/><path d='M8 12.2l2.8 2.8 5.2-5.6'/>")},
        {QStringLiteral("check"),
         QStringLiteral("<path d='M5 12.5l4.5 4.5L19 7.5'/>")},
        {QStringLiteral("delete"),
         QStringLiteral("<path d='M4 6.5h16M9.5 6.5V4h5v2.5M6.5 6.5l1 13.5h9l1-13.5M10 10.5v6M14 10.5v6'/>")},
        {QStringLiteral("chevronUp"), QStringLiteral("<path d='M7 14l5-5 5 5'/>")},
        {QStringLiteral("chevronRight"), QStringLiteral("<path d='M10 6.5l5.5 5.5-5.5 5.5'/>")},
        {QStringLiteral("qr"),
         QStringLiteral("<rect x='3.5' y='3.5' width='6.5' height='6.5' rx='1'/><rect x='14' y='3.5' width='6.5' height='6.5' rx='1'/>"
                        "<rect x='3.5' y='14' width='6.5' height='6.5' rx='1'/><path d='M14 14h2.5v2.5H14zM18 18h2.5v2.5H18zM14 20.5h1M20.5 14v1'/>")},
        {QStringLiteral("scan"),
         QStringLiteral("<path d='M3.5 8.5v-3a2 2 0 0 1 2-2h3M15.5 3.5h3a2 2 0 0 1 2 2v3M20.5 15.5v3a2 2 0 0 1-2 2h-3"
                        "M8.5 20.5h-3a2 2 0 0 1-2-2v-3M6.5 12h11'/>")},
        {QStringLiteral("flag"),
         QStringLiteral("<path d='M5.5 21V4M5.5 4.5h12l-2.5 4 2.5 4h-12'/>")},
        {QStringLiteral("plus"), QStringLiteral("<path d='M12 5v14M5 12h14'/>")},
        {QStringLiteral("send"), QStringLiteral("<path d='M4 11.5L20 4l-6 16-2.8-6.6zM11.2 13.4L20 4'/>")},
        {QStringLiteral("star"), QStringLiteral("<path d='M12 3.8l2.5 5.1 5.6.8-4.1 3.9 1 5.6-5-2.7-5 2.7 1-5.6-4.1-3.9 5.6-.8z'/>")},
        {QStringLiteral("starFilled"), QStringLiteral("<path d='M12 3.8l2.5 5.1 5.6.8-4.1 3.9 1 5.6-5-2.7-5 2.7 1-5.6-4.1-3.9 5.6-.8z' fill='C'/>")},
        {QStringLiteral("heartFilled"), QStringLiteral("<path d='M12 20s-7.5-4.6-7.5-10A4.3 4.3 0 0 1 12 7.4 4.3 4.3 0 0 1 19.5 10c0 5.4-7.5 10-7.5 10z' fill='C'/>")},
        {QStringLiteral("play"), QStringLiteral("<path d='M8 5.5v13l10.5-6.5z'/>")},
        {QStringLiteral("stop"), QStringLiteral("<rect x='6.5' y='6.5' width='11' height='11' rx='1.5'/>")},
        {QStringLiteral("speakerOff"), QStringLiteral("<path d='M4 9.5h3.5L12 5.5v13l-4.5-4H4z'/><path d='M16 9.5l5 5M21 9.5l-5 5'/>")},
        {QStringLiteral("leave"),
         QStringLiteral("<path d='M13.5 4.5h-7A1.5 1.5 0 0 0 5 6v12a1.5 1.5 0 0 0 1.5 1.5h7M10.5 12h10M17 8.5l3.5 3.5-3.5 3.5'/>")},
        {QStringLiteral("bot"),
         QStringLiteral("<rect x='4.5' y='8' width='15' height='11' rx='3'/><path d='M12 8V5M2.5 12.5v3M21.5 12.5v3'/><circle cx='12' cy='4' r='1.1' fill='C' stroke='none'/><circle cx='9' cy='13.5' r='1.1' fill='C' stroke='none'/><circle cx='15' cy='13.5' r='1.1' fill='C' stroke='none'/>")},
        {QStringLiteral("warning"),
         QStringLiteral("<path d='M12 4L2.8 19.5h18.4z'/><path d='M12 10v4.5M12 17v.01'/>")},
        {QStringLiteral("megaphone"),
         QStringLiteral("<path d='M4 10v4a1 1 0 0 0 1 1h2.5l7.5 4.5v-15L7.5 9H5a1 1 0 0 0-1 1zM18 9a4 4 0 0 1 0 6M8 15l1.2 4.5'/>")},
        {QStringLiteral("share"),
         QStringLiteral("<path d='M12 14.5v-11M7.5 8L12 3.5 16.5 8M5 12.5v6A1.5 1.5 0 0 0 6.5 20h11a1.5 1.5 0 0 0 1.5-1.5v-6'/>")},
    };
    // Some names share one drawing, such as "clock" with "schedule", "mic" with "voice" and "file"
    // with "folder", and "starFilled" repeats the outline of "star"; to keep such a pair alike,
    // edit both entries. The keys are plain strings, so renaming one here compiles without
    // complaint and callers of the old name get the placeholder circle from linePixmap().
    return s;
}

} // namespace

// The match is exact and case-sensitive: "chevronDown" is found, "chevrondown" is not. Since
// linePixmap() draws a placeholder for an unknown name instead of failing, this is how a caller
// can tell the two cases apart beforehand.
bool hasLineIcon(const QString& name) { return lineShapes().contains(name); }

// Takes shapes by value because the colour is substituted into that copy, which leaves the
// caller's string and the shared table untouched. The side is in logical pixels and dpr is the
// number of device pixels to each of them, so side 22 at dpr 2 gives a 44 by 44 bitmap that still
// lays out as 22 by 22. The stroke scales with the side: 1.7 units of 24 become about 1.56 logical
// pixels at side 22.
QPixmap renderLineShapes(QString shapes, const QColor& color, int side, qreal dpr)
{
    // The colour is split in two. The hex form here holds red, green and blue only, and the alpha
    // travels separately as an opacity, because plain SVG colours have no #AARRGGBB form. For
    // QColor(255, 0, 0, 128) the markup gets "#ff0000" with an opacity of about 0.502.
    const QString c = color.name(QColor::HexRgb);
    // The quotes are part of the search text on purpose. A capital C is also the SVG command for
    // an absolute curve, as in the "book" path that begins "M12 6.5C10 5", and replacing a bare C
    // would put a colour into the middle of the coordinates. With the quotes, only a whole
    // attribute value matches, so fill='C' becomes fill='#ff0000'. Markup from other callers must
    // use single quotes around the C too; fill="C" would be left as it is.
    shapes.replace(QStringLiteral("'C'"), QLatin1Char('\'') + c + QLatin1Char('\''));
    // Each arg() call fills the lowest-numbered marker left in the text, in every place it occurs:
    // first the colour, then the alpha for both stroke-opacity and fill-opacity, then the shapes.
    // The shapes go in last so that a percent sign followed by a digit inside them is not taken
    // for a marker by a later call. Sharing one opacity between stroke and fill keeps outlined and
    // solid parts equally faint under a translucent colour. The viewBox is what ties the 24-unit
    // grid to whatever size is painted below.
    const QString svg = QStringLiteral("<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 24 24' fill='none' "
                                       "stroke='%1' stroke-opacity='%2' fill-opacity='%2' stroke-width='1.7' "
                                       "stroke-linecap='round' stroke-linejoin='round'>%3</svg>")
                            .arg(c)
                            .arg(color.alphaF())
                            .arg(shapes);
    // The parse result is not checked. Markup that is not well-formed XML raises no error to the
    // caller; it leaves nothing to draw, and the pixmap comes back transparent. An icon that shows
    // as blank is a reason to look at its fragment first.
    QSvgRenderer renderer(svg.toUtf8());
    // Multiplying a QSize by a real number rounds to whole pixels, so a fractional ratio still
    // gives a valid bitmap: 22 at 1.25 is 27.5 and becomes 28.
    QPixmap pm(QSize(side, side) * dpr);
    // Set before the painter starts, so that the painter works in logical units. The target
    // rectangle below can then be given as side by side whatever the density; without this the
    // icon would fill only the top left quarter of a bitmap at dpr 2.
    pm.setDevicePixelRatio(dpr);
    // A new QPixmap holds undefined pixels. Filling it with transparency clears them and gives it
    // an alpha channel, so the icon can lie over any background.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // The explicit rectangle scales the whole viewBox to the full side, so one grid unit is side /
    // 24 logical pixels, or half a pixel at side 12.
    renderer.render(&p, QRectF(0, 0, side, side));
    return pm;
}

// Looks in the cache first and draws only on a miss. The key holds everything the drawing depends
// on: name, colour, side and density. The colour is written with its alpha here, unlike in the
// markup, since two colours that differ only in alpha must not share an entry. For example,
// "close" in half-transparent black at side 22 and dpr 2 is stored under
// "lineIcon/close/#80000000/22/2". If another input is ever added to the drawing, it has to go
// into the key as well, or stale pixmaps will be returned.
QPixmap linePixmap(const QString& name, const QColor& color, int side, qreal dpr)
{
    // Painted rows ask for the same few icons on every paint.
    const QString key = QStringLiteral("lineIcon/%1/%2/%3/%4").arg(name, color.name(QColor::HexArgb)).arg(side).arg(dpr);
    QPixmap pm;
    if (QPixmapCache::find(key, &pm))
        return pm;
    // An unknown name gets a plain circle of radius 8, so a mistyped icon shows up as a ring
    // instead of an empty space. The ring is cached under the unknown name like any other icon.
    pm = renderLineShapes(lineShapes().value(name, QStringLiteral("<circle cx='12' cy='12' r='8'/>")), color, side, dpr);
    // The cache has a size limit and may drop entries at any time, or decline to store one.
    // Nothing relies on the entry being there later: the local pixmap is returned either way, and
    // a dropped icon is simply drawn again.
    QPixmapCache::insert(key, pm);
    return pm;
}

// The colour is baked into the pixmaps, so an icon does not follow a later theme change; the
// caller has to ask for a new one in the new colour. Only the normal state is supplied, which
// leaves it to QIcon and the widget style to derive the look of a disabled button.
QIcon lineIcon(const QString& name, const QColor& color, int side)
{
    QIcon icon;
    // Both pixmaps have the same logical size and differ in density: for side 22 they are 22 and
    // 44 device pixels wide. QIcon chooses between them by the screen it paints on, so the icon
    // stays sharp on a double-density display without being enlarged.
    icon.addPixmap(linePixmap(name, color, side, 1.0));
    icon.addPixmap(linePixmap(name, color, side, 2.0));
    return icon;
}

} // namespace kesh::ui
