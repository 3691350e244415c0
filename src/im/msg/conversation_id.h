#pragma once

#include <QString>

#include <optional>

#include "openim/client/message_records.h"

namespace kesh::im::msg {

// "si_" + the two user ids sorted and joined by "_" for a one-to-one message,
// else "sg_" + the group id. Both sides of a chat get the same identifier.
QString conversationIdOf(const openim::Message& message);
// The one-to-one conversation identifier of two users.
QString singleConversationId(const QString& a, const QString& b);

// The group of a member-invited or member-entered notification that the
// server merged from several joins (its detail carries an integer
// "renkaTotal" and a "group" with a non-empty "groupID"), else nothing.
std::optional<QString> mergedJoinGroup(const openim::Message& message);

} // namespace kesh::im::msg
