/*
 * Feeds the outbox from two sides: a message meant for a conversation record, and uploads that an
 * earlier session left unfinished. Both end in Outbox::submit(), the first waiting for its outcome
 * and the second not. Neither lets an ordinary send failure reach its caller.
 */
#include "src/im/outbox/send_entry.h"

#include "src/im/msg/message_kinds.h"
#include "src/util/caught.h"

namespace kesh::im {

namespace {

// A submit nobody waits for: its result and failure are dropped.
QCoro::Task<> unawaited(QCoro::Task<std::optional<openim::Message>> task)
{
    // No caller will look at this task, so a failure is logged here or it would go unnoticed.
    try {
        co_await std::move(task);
    } catch (...) {
        logCaught(lcImCaught(), "a send");
    }
}

std::optional<QString> nonEmpty(const std::optional<QString>& text)
{
    return text && !text->isEmpty() ? text : std::nullopt;
}

} // namespace

QCoro::Task<bool> submitToConversation(Outbox& outbox, openim::ConversationInfo conversation,
                                       openim::Message message)
{
    const bool group = conversation.conversationType.value_or(0) == msg::SessionType::group;
    const Outbox::Target peer = group ? std::nullopt : conversation.userID;
    const Outbox::Target groupID = group ? conversation.groupID : std::nullopt;
    try {
        QCoro::Task<std::optional<openim::Message>> submitting = outbox.submit(message, peer, groupID);
        // The result is ignored on purpose: none means queued or already under way, which counts
        // as success too.
        co_await std::move(submitting);
    } catch (...) {
        co_return false;
    }
    co_return true;
}

QCoro::Task<> resumeUploadsWith(ResumeDeps deps)
{
    const std::optional<QString> user = deps.userID ? deps.userID() : std::nullopt;
    if (!user || user->isEmpty() || !deps.uploads)
        co_return;
    // A copy of the list, so the remove() calls below can rewrite the stored one without
    // disturbing the loop.
    const QList<PendingUpload> records = deps.uploads->list(*user);
    for (const PendingUpload& record : records) {
        try {
            // An empty group id must become none, or the conversation would be looked up by it
            // instead of by the peer.
            const std::optional<QString> group = nonEmpty(record.group);
            QCoro::Task<QString> asking = deps.conversationID(group, group ? std::nullopt : record.peer);
            const QString conversationID = co_await std::move(asking);
            QCoro::Task<std::optional<openim::Message>> finding = deps.find(conversationID, record.id);
            const std::optional<openim::Message> stored = co_await std::move(finding);
            const qint64 status = stored ? stored->status.value_or(0) : 0;
            // Only a look-up that succeeded can remove a record; one that throws skips to the next
            // and leaves it listed.
            if (!stored || status == msg::MsgStatus::sent) {
                QCoro::Task<> removing = deps.uploads->remove(*user, record.id);
                co_await std::move(removing);
            } else if (status == msg::MsgStatus::failed && deps.outbox) {
                // The record is not removed here, so a later pass can check how the new attempt
                // ended.
                unawaited(deps.outbox->submit(*stored, record.peer, record.group));
            }
        } catch (...) {
            // the next record
        }
    }
}

} // namespace kesh::im
