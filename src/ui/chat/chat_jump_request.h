#pragma once

#include <QString>

#include <optional>

#include "src/util/observable.h"

namespace kesh::ui::chat {

// A request to show one message in the chat page of its conversation.
struct ChatJumpRequest {
    QString conversationID;
    QString clientMsgID;
    qint64 seq = 0; // 0 when not known
    bool operator==(const ChatJumpRequest&) const = default;
};

// The process-wide pending jump: set by screens that open a chat at a message,
// taken (reset to none) by the chat page of that conversation.
inline Observable<std::optional<ChatJumpRequest>>& pendingChatJump()
{
    static Observable<std::optional<ChatJumpRequest>> request;
    return request;
}

} // namespace kesh::ui::chat
