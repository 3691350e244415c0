#pragma once

#include "openim/client/message_records.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

namespace kesh::im {
class Pairs;
}

namespace kesh::ui::chat {

// The height a pair invitation tip keeps in the list while it can still be
// answered (its line with the buttons); none for any other message.
std::optional<int> coupleAnswerHeight(const openim::Message& message, const QString& me, const im::Pairs* pairs);

// The row of such a tip: its line, centred, over the accept and decline
// buttons; answer gets true for accept.
QWidget* coupleAnswerRow(const QString& key, const QString& text, std::function<void(bool accept)> answer);

} // namespace kesh::ui::chat
