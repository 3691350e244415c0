#pragma once

#include <QStringList>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

#include "openim/client/conversation_records.h"

namespace kesh::ui::pick {

// A dialog ticking several of the conversations the pickers offer
// (pickableChats), searchable by name: the chosen identifiers in the order
// they were ticked, nothing when cancelled. Chosen identifiers that are not
// among the candidates stay chosen.
QCoro::Task<std::optional<QStringList>> pickChats(QWidget* context, QString title, QStringList initial,
                                                  QList<openim::ConversationInfo> conversations);

} // namespace kesh::ui::pick
