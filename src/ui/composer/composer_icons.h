#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

namespace kesh::ui::composer {

// Line icons of the composer, its tools and the tool-bar dialog, from the
// application's line set (src/ui/widgets/line_icons.h): the tool ids, and
// "keyboard", "menu", "addCircle", "tune", "reply", "edit", "close",
// "backspace", "drag", "arrowUp", "arrowDown", "phone", "video",
// "chevronDown", "mic". Any other name gives a plain circle.
QPixmap composerPixmap(const QString& name, const QColor& color, int side, qreal dpr = 1.0);
QIcon composerIcon(const QString& name, const QColor& color, int side = 22);

// The icon of a tool of the tool bar.
QIcon toolbarIcon(const QString& id, const QColor& color, int side = 22);

} // namespace kesh::ui::composer
