#pragma once

#include <QColor>
#include <QIcon>
#include <QRectF>

class QPainter;

namespace kesh::ui::home {

enum class Glyph {
    chats, contacts, person, compass, heart, search, edit, group, megaphone, pin, bellOff, speaker, speakerOff,
    tick, ticks, error, folder, folderOff, bin, markRead, lock, addPerson, plus, tag, robot, block, location,
    scanner, link, globe, clock
};

// Line icons drawn with the painter, filled variants for selected tabs.
void drawGlyph(QPainter& p, Glyph g, const QRectF& box, const QColor& color, bool filled = false);
QIcon glyphIcon(Glyph g, const QColor& color, int side = 20);

} // namespace kesh::ui::home
