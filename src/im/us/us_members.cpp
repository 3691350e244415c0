#include "src/im/us/us_members.h"

namespace kesh::im {

UsMembers::UsMembers(QList<kesh::api::CircleGroup> g, const QStringList& p)
    : groups(std::move(g)), peers(p.begin(), p.end())
{
    for (const auto& group : groups) {
        for (const QString& chat : group.chats)
            chats_.insert(chat);
    }
}

bool UsMembers::has(const openim::ConversationInfo& c) const
{
    if (c.conversationType.value_or(0) != 3 && peers.contains(c.userID.value_or(QString())))
        return true;
    return listed(c.conversationID.value_or(QString()));
}

bool UsMembers::hasChat(const QString& conversationID, const std::optional<QString>& userID) const
{
    if (userID && peers.contains(*userID) && conversationID.startsWith(QLatin1String("si_")))
        return true;
    return listed(conversationID);
}

QList<openim::ConversationInfo> chatListChats(const QList<openim::ConversationInfo>& conversations,
                                              const UsMembers& members, bool apart)
{
    if (!apart)
        return conversations;
    QList<openim::ConversationInfo> out;
    out.reserve(conversations.size());
    for (const auto& c : conversations) {
        if (!members.has(c))
            out.append(c);
    }
    return out;
}

qint64 usUnread(const QList<openim::ConversationInfo>& conversations, const UsMembers& members)
{
    qint64 sum = 0;
    for (const auto& c : conversations) {
        if (c.recvMsgOpt.value_or(0) == 0 && members.has(c))
            sum += c.unreadCount.value_or(0);
    }
    return sum;
}

qint64 chatsUnread(qint64 total, const QList<openim::ConversationInfo>& conversations, const UsMembers& members,
                   bool apart)
{
    if (!apart)
        return total;
    return std::max<qint64>(0, total - usUnread(conversations, members));
}

} // namespace kesh::im
