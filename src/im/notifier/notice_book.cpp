/*
 * Keeps the posted message notices by conversation and finds them again by message id. notices_
 * holds the ordered lists and conversationOf_ leads from a message to its list, so a revoke need
 * not search every conversation. Methods that change one map must keep the other in step.
 */
#include "src/im/notifier/notice_book.h"

#include <algorithm>

namespace kesh::im {

void NoticeBook::add(const QString& conversationID, const QString& clientMsgID, const QString& body)
{
    auto& list = notices_[conversationID];
    list.append({clientMsgID, body});
    conversationOf_.insert(clientMsgID, conversationID);
    // One entry is added per call, so dropping one is enough: the 51st pushes out the oldest, and
    // revoking that message later finds nothing.
    if (list.size() > kMaxPerConversation) {
        const QString dropped = list.takeFirst().first;
        // The same id may still be listed later in the list; keep its index then.
        const bool stillListed =
            std::any_of(list.cbegin(), list.cend(), [&](const auto& p) { return p.first == dropped; });
        if (!stillListed)
            conversationOf_.remove(dropped);
    }
}

int NoticeBook::count(const QString& conversationID) const
{
    // constFind() adds no empty list for an unknown conversation, as operator[] would.
    const auto it = notices_.constFind(conversationID);
    return it == notices_.constEnd() ? 0 : int(it->size());
}

std::optional<NoticeBook::Revoked> NoticeBook::revoke(const QString& clientMsgID)
{
    const auto idx = conversationOf_.constFind(clientMsgID);
    if (idx == conversationOf_.constEnd())
        return std::nullopt;
    // Copied before the erase, which makes the iterator invalid.
    const QString conversationID = *idx;
    conversationOf_.erase(idx);
    Revoked out{conversationID, std::nullopt, 0};
    auto it = notices_.find(conversationID);
    if (it != notices_.end()) {
        // Removes every entry with this id, since add() accepts the same id more than once.
        it->removeIf([&](const auto& p) { return p.first == clientMsgID; });
        if (it->isEmpty()) {
            // An emptied list is removed, and the result keeps no body and 0 remaining, which
            // tells the caller to withdraw the notification.
            notices_.erase(it);
        } else {
            out.newestBody = it->last().second;
            out.remaining = int(it->size());
        }
    }
    return out;
}

void NoticeBook::clear(const QString& conversationID)
{
    const auto list = notices_.take(conversationID);
    for (const auto& p : list)
        conversationOf_.remove(p.first);
}

void NoticeBook::clearAll()
{
    notices_.clear();
    conversationOf_.clear();
}

} // namespace kesh::im
