#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

namespace kesh::ui {

// The application's drawn line icons: one stroke width on a 24-unit grid, in
// one colour, for the chrome of every page (back, more, close, refresh,
// settings rows, menus). Emoji are kept for content only.
//
// Names: "back", "more", "moreH", "close", "refresh", "search", "globe", "fire",
// "sweep", "clock", "mail", "mobile", "key", "shieldCheck", "shield", "lock",
// "laptop", "bell", "music", "at", "block", "grid", "aperture", "hand", "swap",
// "sparkle", "book", "heart", "person", "chat", "tabs", "headset", "info",
// "folder", "toolbar", "bulb", "bug", "copy", "forward", "addNote", "pin",
// "unpin", "keep", "unkeep", "readers", "undo", "select", "delete", "flag",
// "check", "qr", "chevronUp", "chevronRight", "people", "leave", "bot", "warning", "megaphone", "share", and the composer's (see composer_icons.h).
bool hasLineIcon(const QString& name);
QPixmap linePixmap(const QString& name, const QColor& color, int side, qreal dpr = 1.0);
QIcon lineIcon(const QString& name, const QColor& color, int side = 22);

// Draws SVG shapes on the 24-unit grid with the set's stroke; "C" in the
// shapes stands for the colour (for filled parts).
QPixmap renderLineShapes(QString shapes, const QColor& color, int side, qreal dpr = 1.0);

} // namespace kesh::ui
