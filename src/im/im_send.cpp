/*
 * Connects the outbox and the pending-upload list to the IM service through sets of hooks. A
 * message goes from sendToConversation() to the outbox, which calls back into the helpers here to
 * learn the burn time, tag, deliver, look up or recreate it. The start and end hooks add and
 * remove the message in the pending-upload list, which resumeUploads() works through once the
 * service is ready. The outbox and the list are made on first use and live as long as the process,
 * so the hooks hold the service by QPointer and test it when called.
 */
#include "src/im/im_send.h"

#include <QList>
#include <QPointer>

#include "src/api/app_config.h"
#include "src/im/burn/burn.h"
#include "src/im/burn/burn_messages.h"
#include "src/im/im.h"
#include "src/im/msg/message_kinds.h"
#include "src/im/outbox/send_entry.h"
#include "src/session/session_store.h"
#include "src/util/caught.h"

namespace kesh::im {

namespace {

using Target = Outbox::Target;

// Turns a vanished service into an OutboxError. The reference is good until the next suspension,
// so callers ask again after a co_await instead of keeping it.
Im& require(const QPointer<Im>& im)
{
    if (!im)
        throw OutboxError(QStringLiteral("the IM service is gone"));
    return *im;
}

// The side that is absent goes to the SDK as an empty string: peer "u1" without a group is sent
// with user "u1" and an empty group id. As this is a coroutine, the error of require() reaches
// whoever awaits the task.
QCoro::Task<openim::Message> deliver(QPointer<Im> im, openim::Message m, Target peer, Target group)
{
    const openim::OfflinePushInfo push = require(im).burn().pushInfo(m);
    const QString user = peer.value_or(QString());
    const QString groupID = group.value_or(QString());
    QCoro::Task<openim::Message> sending = require(im).sdk().messageManager().sendMessage(m, push, user, groupID);
    openim::Message sent = co_await std::move(sending);
    co_return sent;
}

// Gives nullopt when the search ran and found nothing; a failed search throws instead, so the
// caller can tell the two apart.
QCoro::Task<std::optional<openim::Message>> findOne(QPointer<Im> im, QString conversationID, QString clientMsgID)
{
    openim::SearchParams params;
    params.conversationID = conversationID;
    params.clientMsgIDList = QList<QString>{clientMsgID};
    QList<openim::SearchParams> search{params};
    QCoro::Task<openim::SearchResult> finding = require(im).sdk().messageManager().findMessageList(search);
    const openim::SearchResult result = co_await std::move(finding);
    // One SearchParams went in, so the first item is the one that matters. Both lists are optional
    // in the SDK records, and an absent one counts as empty.
    const auto items = result.findResultItems.value_or(QList<openim::SearchResultItems>());
    if (items.isEmpty())
        co_return std::nullopt;
    const auto messages = items.first().messageList.value_or(QList<openim::Message>());
    if (messages.isEmpty())
        co_return std::nullopt;
    co_return messages.first();
}

// Works in two steps because the search needs a conversation id, while the outbox knows just the
// peer or group.
QCoro::Task<std::optional<openim::Message>> lookUp(QPointer<Im> im, openim::Message m, Target peer, Target group)
{
    QCoro::Task<QString> asking = conversationIdFor(im, group, peer);
    const QString conversationID = co_await std::move(asking);
    QCoro::Task<std::optional<openim::Message>> finding = findOne(im, conversationID, m.clientMsgID.value_or(QString()));
    std::optional<openim::Message> found = co_await std::move(finding);
    co_return found;
}

QCoro::Task<openim::Message> recreate(QPointer<Im> im, openim::Message m, Target peer, Target group)
{
    openim::Message copy = m;
    // The status is changed on a copy, so m keeps its own status and the old id, which is needed
    // below for the delete.
    copy.status = msg::MsgStatus::sent;
    QCoro::Task<openim::Message> making = require(im).sdk().messageManager().createForwardMessage(copy);
    openim::Message fresh = co_await std::move(making);
    // The old copy is deleted after the new message exists, so a failed creation loses nothing.
    // From here a failure must not reach the caller, who would otherwise lose the fresh message;
    // that includes require() throwing because the service went away meanwhile.
    try {
        QCoro::Task<QString> asking = conversationIdFor(im, group, peer);
        const QString conversationID = co_await std::move(asking);
        const QString oldID = m.clientMsgID.value_or(QString());
        QCoro::Task<> deleting = require(im).sdk().messageManager().deleteMessageFromLocalStorage(conversationID, oldID);
        co_await std::move(deleting);
    } catch (...) {
        // the stale local copy stays
    }
    co_return fresh;
}

// A one-to-one send waits until the burn store knows the chat's burn time;
// it fails while that cannot be learnt.
QCoro::Task<> learnBurn(QPointer<Im> im, openim::Message m, QString peer)
{
    // Burn tips skip the wait, and so does everything while the feature is switched off in the
    // configuration.
    if (isBurnTip(m) || !api::AppConfig::I().c().burn)
        co_return;
    Burn& burn = require(im).burn();
    if (!burn.attachedUser())
        throw OutboxError(QStringLiteral("burn times are not known yet"));
    // The number of seconds is dropped: what counts is that the task finished, or threw and so
    // stopped the send.
    QCoro::Task<qint64> learning = burn.secondsForSend(peer);
    co_await std::move(learning);
}

// A finished task, for a hook that must return one but has nothing to do.
QCoro::Task<> nothing()
{
    co_return;
}

// Callers drop the returned task. QCoro starts a coroutine at once and lets it run on without its
// Task object, so the step still completes; the catch keeps its failure from going unlogged.
QCoro::Task<> ignoreFailure(QCoro::Task<> task)
{
    try {
        co_await std::move(task);
    } catch (...) {
        logCaught(lcImCaught(), "a background send step");
    }
}

} // namespace

QCoro::Task<QString> conversationIdFor(Im* im, std::optional<QString> group, std::optional<QString> peer)
{
    // Made before the first suspension, while the raw pointer is still good. A null service is
    // accepted here and throws in require(), when the task is awaited.
    QPointer<Im> service(im);
    // An empty group id counts as no group: group "" with peer "u7" asks for the single chat with
    // "u7", while group "g1" wins even if a peer is given too.
    const bool isGroup = group && !group->isEmpty();
    const QString source = isGroup ? *group : peer.value_or(QString());
    QCoro::Task<QString> asking = require(service).sdk().conversationManager().getConversationIDBySessionType(
        source, isGroup ? msg::SessionType::group : msg::SessionType::single);
    const QString id = co_await std::move(asking);
    co_return id;
}

// The uploads pointer is captured as it is, so the list must outlive the hooks; null switches the
// upload bookkeeping off.
Outbox::Hooks outboxHooksFor(Im* service, PendingUploads* uploads)
{
    const QPointer<Im> im(service);
    Outbox::Hooks h;
    // The lambda is not a coroutine itself: deliver() takes its own copy of im, so a running send
    // does not depend on the closure.
    h.deliver = [im](openim::Message m, Target peer, Target group) {
        return deliver(im, std::move(m), std::move(peer), std::move(group));
    };
    h.lookUp = [im](openim::Message m, Target peer, Target group) {
        return lookUp(im, std::move(m), std::move(peer), std::move(group));
    };
    h.recreate = [im](openim::Message m, Target peer, Target group) {
        return recreate(im, std::move(m), std::move(peer), std::move(group));
    };
    h.learnBurn = [im](openim::Message m, QString peer) { return learnBurn(im, std::move(m), std::move(peer)); };
    // Changes the message in place. Without a service it leaves the message untagged and does not
    // throw; the later deliver hook is the one that reports the loss.
    h.tag = [im](openim::Message& m, const Target& peer, const Target& group) {
        if (im)
            im->burn().tag(m, peer.value_or(QString()), group.value_or(QString()));
    };
    h.onStart = [im, uploads](const openim::Message& m, const Target& peer, const Target& group) {
        const QString id = m.clientMsgID.value_or(QString());
        const auto user = im ? im->userID() : std::nullopt;
        // A record needs both a user and a message id, as remove() finds it by these two. Note the
        // order: add() takes the group before the peer.
        if (uploads && user && !id.isEmpty())
            ignoreFailure(uploads->add(*user, id, group, peer));
    };
    h.onEnd = [im, uploads](const openim::Message& m) {
        const QString id = m.clientMsgID.value_or(QString());
        const auto user = im ? im->userID() : std::nullopt;
        if (uploads && user && !id.isEmpty())
            ignoreFailure(uploads->remove(*user, id));
    };
    h.onBusy = [im](bool busy) {
        // Looked up at each call, so the notifier may fill it after the hooks were made.
        if (!sendingHold())
            return;
        // The conditional covers the whole "im && im->store()" test: without a service or a store
        // the preference counts as true.
        const bool keepAlive = im && im->store() ? im->store()->getBool(QStringLiteral("keepAlive"), true) : true;
        try {
            sendingHold()(busy, keepAlive);
        } catch (...) {
            logCaught(lcImCaught(), "holding the connection while sending");
        }
    };
    // Taken once, when the hooks are made, unlike the lambdas, which look at the service at each
    // call.
    h.online = im ? &im->online() : nullptr;
    h.userID = [im]() -> std::optional<QString> { return im ? im->userID() : std::nullopt; };
    return h;
}

PendingUploads::Hooks pendingUploadsHooksFor(Im* service)
{
    const QPointer<Im> im(service);
    PendingUploads::Hooks h;
    // Without a service or store the list reads as a null string.
    h.read = [im](const QString& key) { return im && im->store() ? im->store()->getString(key) : QString(); };
    // Not a coroutine: it hands on the store's task or a finished one, and the declared return
    // type makes both branches agree.
    h.write = [im](QString key, QString text) -> QCoro::Task<> {
        if (im && im->store())
            return im->store()->setString(std::move(key), std::move(text));
        return nothing();
    };
    return h;
}

QCoro::Task<> resumeUploadsOf(Im* service, Outbox* box, PendingUploads* uploads)
{
    const QPointer<Im> im(service);
    ResumeDeps deps;
    // Asked through a function, so the user is the one signed in when resuming gets that far, not
    // when it was requested.
    deps.userID = [im]() -> std::optional<QString> { return im ? im->userID() : std::nullopt; };
    deps.uploads = uploads;
    deps.conversationID = [im](std::optional<QString> group, std::optional<QString> peer) {
        return conversationIdFor(im, std::move(group), std::move(peer));
    };
    deps.find = [im](QString conversationID, QString clientMsgID) {
        return findOne(im, std::move(conversationID), std::move(clientMsgID));
    };
    deps.outbox = box;
    // The wait comes first because the lookups and sends need a ready SDK. The require() call is
    // inside the try too, so a missing service is logged like other failures.
    try {
        QCoro::Task<> ready = require(im).untilReady();
        co_await std::move(ready);
        QCoro::Task<> resuming = resumeUploadsWith(std::move(deps));
        co_await std::move(resuming);
    } catch (...) {
        logCaught(lcImCaught(), "resuming uploads");
    }
}

// Returns a reference to the one function object, so assigning to the result installs the hold for
// later callers.
std::function<void(bool busy, bool keepAlive)>& sendingHold()
{
    static std::function<void(bool, bool)> hold;
    return hold;
}

PendingUploads& pendingUploads()
{
    // Made once and not deleted, so no destructor runs at process exit while hooks or uploads may
    // still use it.
    static PendingUploads* uploads = new PendingUploads(pendingUploadsHooksFor(&Im::I()));
    return *uploads;
}

namespace {
// Gives a reference to the pointer itself, so outbox() can fill the slot and
// renewOutboxForTesting() can empty it.
Outbox*& outboxSlot()
{
    static Outbox* box = nullptr;
    return box;
}
} // namespace

Outbox& outbox()
{
    // Lives for the process, also across sign-outs and account switches.
    Outbox*& box = outboxSlot();
    // Built on first use, which also creates the pending-upload list that its hooks refer to.
    if (!box)
        box = new Outbox(outboxHooksFor(&Im::I(), &pendingUploads()));
    return *box;
}

void renewOutboxForTesting()
{
    // The former outbox may still finish sends under way: it stays alive and
    // reachable for the rest of the process.
    static auto* retired = new QList<Outbox*>;
    // Nothing is retired when no outbox was made yet. The reference lets the branch empty the
    // slot, and the next outbox() call fills it again.
    if (Outbox*& box = outboxSlot()) {
        retired->append(box);
        box = nullptr;
    }
}

QCoro::Task<bool> sendToConversation(openim::ConversationInfo conversation, openim::Message message)
{
    try {
        QCoro::Task<> ready = Im::I().untilReady();
        co_await std::move(ready);
    } catch (...) {
        // Nothing has been submitted at this point, so the message is not in the outbox when the
        // wait fails.
        co_return false;
    }
    QCoro::Task<bool> submitting = submitToConversation(outbox(), std::move(conversation), std::move(message));
    const bool ok = co_await std::move(submitting);
    co_return ok;
}

QCoro::Task<> sendTypingNotice(Im* im, QString peerID, QString groupID, bool typing)
{
    QPointer<Im> self(im);
    if (!self || !self->ready())
        co_return;
    // With typing true the text is {"type":"kesh.typing","action":"typing"}; with false the action
    // is "cancel".
    const QString data = QStringLiteral(R"({"type":"kesh.typing","action":"%1"})")
                             .arg(typing ? QStringLiteral("typing") : QStringLiteral("cancel"));
    try {
        auto making = self->sdk().messageManager().createCustomMessage(data, QString(), QString());
        const openim::Message message = co_await std::move(making);
        // Checked again because the service may have gone or been paused while the message was
        // being created.
        if (!self || !self->ready())
            co_return;
        auto sending = self->sdk().messageManager().sendMessage(message, openim::OfflinePushInfo{}, peerID, groupID, true);
        co_await std::move(sending);
    } catch (const std::exception& e) {
        qDebug("typing notice not sent: %s", e.what());
    }
}

QCoro::Task<> resumeUploads()
{
    QCoro::Task<> resuming = resumeUploadsOf(&Im::I(), &outbox(), &pendingUploads());
    co_await std::move(resuming);
}

} // namespace kesh::im
