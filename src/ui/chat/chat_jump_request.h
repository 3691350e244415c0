#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

#include "src/util/observable.h"

namespace kesh::ui::chat {

// A request to show one message in the chat page of its conversation.
struct ChatJumpRequest {
    QString conversationID;
    QString clientMsgID;
    qint64 seq = 0; // 0: not known
    bool operator==(const ChatJumpRequest&) const = default;
};

// The process-wide slot: set by a screen after opening the chat, emptied by
// the chat page of that conversation when it takes the request.
Observable<std::optional<ChatJumpRequest>>& pendingChatJump();

// History pages a jump may load: 30 without a sequence number, else 20000.
int jumpPageLimit(std::optional<qint64> seq);

// One history call made for a jump: whether more history may exist, and
// whether it fetched a page or only waited for a load already running.
struct PageStep {
    bool more = false;
    bool fetched = true;
};

// Loads pages until found() holds, limit fetched pages were loaded, stop()
// holds or the history ends; gives found() at the end. A call that only
// waited for another load is not counted as a page.
QCoro::Task<bool> loadUntil(std::function<bool()> found, std::function<QCoro::Task<PageStep>()> loadPage, int limit,
                            std::function<bool()> stop);

} // namespace kesh::ui::chat
