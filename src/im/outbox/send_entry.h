#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

#include "openim/client/conversation_records.h"
#include "openim/client/message_records.h"
#include "src/im/outbox/outbox.h"
#include "src/im/outbox/pending_uploads.h"

namespace kesh::im {

// Submits a ready-made message into a conversation record: a group
// conversation by its group id, any other by its peer. True when it was sent
// now or queued; false on any failure.
QCoro::Task<bool> submitToConversation(Outbox& outbox, openim::ConversationInfo conversation,
                                       openim::Message message);

// What finishing interrupted uploads needs.
struct ResumeDeps {
    std::function<std::optional<QString>()> userID;
    PendingUploads* uploads = nullptr;
    // The core's conversation id: the group's when one is given, else the peer's.
    std::function<QCoro::Task<QString>(std::optional<QString> group, std::optional<QString> peer)> conversationID;
    // The core's stored copy of one message, or none.
    std::function<QCoro::Task<std::optional<openim::Message>>(QString conversationID, QString clientMsgID)> find;
    Outbox* outbox = nullptr;
};

// Goes through the signed-in user's pending uploads: a message the core no
// longer has, or has sent, is forgotten; a failed one is submitted again
// without waiting; one still sending is left for the next time. A failure of
// one record is skipped.
QCoro::Task<> resumeUploadsWith(ResumeDeps deps);

} // namespace kesh::im
