#pragma once

#include "openim/client/conversation_records.h"
#include "src/api/couple/circle_records.h"

#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace kesh::im {

// Which chats belong to the couple space: the circle's chats and the
// one-to-one chats with pair partners.
struct UsMembers {
    QList<kesh::api::CircleGroup> groups;
    QSet<QString> peers;

    UsMembers() = default;
    UsMembers(QList<kesh::api::CircleGroup> groups, const QStringList& peers);

    bool has(const openim::ConversationInfo& conversation) const;
    bool hasChat(const QString& conversationID, const std::optional<QString>& userID) const;

private:
    bool listed(const QString& conversationID) const { return chats_.contains(conversationID); }
    QSet<QString> chats_;
};

// The chat list without the space's chats when the space stands apart.
QList<openim::ConversationInfo> chatListChats(const QList<openim::ConversationInfo>& conversations,
                                              const UsMembers& members, bool apart);
// Unread messages of the space's chats that are not muted.
qint64 usUnread(const QList<openim::ConversationInfo>& conversations, const UsMembers& members);
// The chats tab's count: the total without the space's unread, never below 0.
qint64 chatsUnread(qint64 total, const QList<openim::ConversationInfo>& conversations, const UsMembers& members,
                   bool apart);

} // namespace kesh::im
