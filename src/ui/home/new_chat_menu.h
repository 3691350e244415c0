#pragma once

#include <QList>
#include <QPoint>
#include <QString>

#include "src/ui/home/home_icons.h"

class QMenu;
class QWidget;

namespace kesh::ui::home {

struct NewChatEntry {
    QString page;  // the page it opens, by name
    QString label;
    Glyph glyph = Glyph::plus;
};

// The new-chat menu's entries; the channel entry only with channels switched on.
QList<NewChatEntry> newChatEntries(bool channels);
// Shows the menu at a global position; a choice opens its page from context.
void showNewChatMenu(QWidget* context, QPoint at);

// Every item of the menu that many pixels high.
void setMenuItemHeight(QMenu* menu, int height);

// The header's new-group control: a group, and a channel with channels
// switched on.
QList<NewChatEntry> newGroupEntries(bool channels);
// With channels on, a menu of both at a global position; otherwise the new
// group page at once.
void openNewGroupControl(QWidget* context, QPoint at);

} // namespace kesh::ui::home
