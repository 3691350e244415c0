#pragma once

#include <QList>
#include <QPoint>
#include <QString>

class QWidget;

namespace kesh::ui::home {

struct NewChatEntry {
    QString page;  // the page it opens, by name
    QString label;
};

// The new-chat menu's entries; the channel entry only with channels switched on.
QList<NewChatEntry> newChatEntries(bool channels);
// Shows the menu at a global position; a choice opens its page from context.
void showNewChatMenu(QWidget* context, QPoint at);

} // namespace kesh::ui::home
