#pragma once

#include <QList>
#include <QString>

#include <optional>

#include "openim/client/conversation_records.h"
#include "src/ui/home/home_icons.h"

namespace kesh::ui::home {

struct TileMenuEntry {
    QString value;
    Glyph glyph;
    QString label;
    bool danger = false;
};

// The tile menu's entries for a conversation, in order; selectedFolder is the
// name of the folder chosen on the chats tab, if any.
QList<TileMenuEntry> tileMenuEntries(const openim::ConversationInfo& c, bool usShown,
                                     const std::optional<QString>& selectedFolder);

} // namespace kesh::ui::home
