#pragma once

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

#include "openim/client/message_records.h"
#include "src/api/messages/message_records.h"
#include "src/ui/message/message_row.h"

namespace kesh::ui::chat {

class ChatPageState;

// What the rows of a timeline are drawn with besides the messages.
struct RowContext {
    QString myID;
    bool group = false;
    QDateTime now;
    const QHash<QString, int>* progress = nullptr;
    const api::ReadCounts* reads = nullptr;
    // The page whose decorations (ChatRows) the rows get, when it has them.
    const ChatPageState* page = nullptr;
};

// The drawn rows of the shown messages, oldest first: date items where the
// day changes, service lines, and messages with their run and mine flags.
QList<message::MessageRow> timelineRows(const QList<openim::Message>& shown, const RowContext& context);

} // namespace kesh::ui::chat
