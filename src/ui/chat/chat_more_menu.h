#pragma once

#include <QList>
#include <QString>

class QMenu;
class QWidget;

namespace kesh::ui::chat {

// What the more menu's entries depend on.
struct MoreMenuFacts {
    bool translationAvailable = false;
    bool channel = false;
    bool autoTranslating = false; // the chat is on automatic translation
    bool burnOffered = false;
    bool channelAdmin = false;
};

struct MoreMenuEntry {
    QString value;   // "search", "autoTranslate", "burn", "scheduled" or "clear"
    QString textKey;
    QString icon;    // a line icon (line_icons.h)
};

// The entries in their order, built each time the menu opens.
QList<MoreMenuEntry> moreMenuEntries(const MoreMenuFacts& facts);

// The clear dialog's answer: none when cancelled, else whether the box to
// clear for both sides was ticked.
struct ClearChoice {
    bool forBoth = false;
};

} // namespace kesh::ui::chat
