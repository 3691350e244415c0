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

class Im;

// The send module: the process's one outbox and pending-upload list, wired to
// Im::I(), and the two entry points around them.
Outbox& outbox();
PendingUploads& pendingUploads();
// Tests that make one service after another: the next outbox() is made anew
// over the Im::I() of then (the former one is left to finish on its own).
void renewOutboxForTesting();

// The notifier's hold while uploads are in flight (busy true, then false),
// given the "keepAlive" preference (default true); empty until the notifier
// fills it. Its failures are ignored.
std::function<void(bool busy, bool keepAlive)>& sendingHold();

// Waits until Im is ready, then submits the message into the conversation.
// True when it was sent now or queued; false on any failure.
QCoro::Task<bool> sendToConversation(openim::ConversationInfo conversation, openim::Message message);
// Finishes the signed-in user's interrupted uploads once Im is ready; never fails.
QCoro::Task<> resumeUploads();

// Tells the peer (or the group) that the user is typing (true) or stopped
// (false): an online-only "kesh.typing" message, never stored or queued.
// Does nothing while im is not ready; failures are ignored.
QCoro::Task<> sendTypingNotice(Im* im, QString peerID, QString groupID, bool typing);

// The same wired to a given service (tests build their own).
Outbox::Hooks outboxHooksFor(Im* im, PendingUploads* uploads);
PendingUploads::Hooks pendingUploadsHooksFor(Im* im);
QCoro::Task<> resumeUploadsOf(Im* im, Outbox* outbox, PendingUploads* uploads);
// The core's conversation id: the group's (session type 3) when a non-empty
// group id is given, else the peer's (session type 1).
QCoro::Task<QString> conversationIdFor(Im* im, std::optional<QString> group, std::optional<QString> peer);

} // namespace kesh::im
