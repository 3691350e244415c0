/*
 * Fills the record through which a chat page reaches the IM service, its SDK, the outbox and the
 * business API. Its functions forward to those objects, and its pointers are the addresses of
 * their live values and broadcasts. Apart from reportRead, the functions that use the given
 * service hold it as a plain pointer, so it must outlive their use.
 */
#include "src/ui/chat/chat_page_deps.h"

#include <QPointer>

#include "src/api/messages/messages_client.h"
#include "src/i18n/i18n.h"
#include "src/im/burn/burn.h"
#include "src/im/im.h"
#include "src/im/im_send.h"
#include "src/im/notifier/notifier.h"
#include "src/im/pins/pins.h"
#include "src/ui/widgets/lifecycle.h"

namespace kesh::ui::chat {

ChatDeps ChatDeps::fromIm(im::Im& im)
{
    ChatDeps d;
    im::Im* service = &im;
    d.im = service;
    d.bots = im.storeRefs.bots;
    d.ready = &im.ready;
    d.userID = &im.userID;
    d.conversations = &im.conversations;
    d.untilReady = [service] { return service->untilReady(); };
    d.openConversation = [service] { return service->openConversationID; };
    d.setOpenConversation = [service](std::optional<QString> id) { service->openConversationID = std::move(id); };
    // The task is dropped on purpose: a QCoro task starts at once and runs on without its task
    // object.
    d.clearNotifications = [](QString id) {
        auto clearing = im::Notifier::I().clear(std::move(id));
        Q_UNUSED(clearing);
    };
    // Every other lifecycle state, Paused included, counts as not in front.
    d.inFront = [] { return AppLifecycle::I().value() == Lifecycle::Resumed; };
    d.history = [service](QString cid, QString start, int count) {
        return service->sdk().messageManager().getAdvancedHistoryMessageList(cid, start, count, 0);
    };
    d.setDraft = [service](QString cid, QString draft) {
        return service->sdk().conversationManager().setConversationDraft(cid, draft);
    };
    d.markConversationRead = [service](QString cid) {
        return service->sdk().conversationManager().markConversationMessageAsRead(cid);
    };
    d.clearAtMark = [service](openim::ConversationInfo c) { return service->clearAtMark(std::move(c)); };
    d.findMessages = [service](QString cid, QStringList ids) {
        return service->findMessages(std::move(cid), std::move(ids));
    };
    d.createText = [service](QString text) { return service->sdk().messageManager().createTextMessage(text); };
    // The inner lambda captures nothing and takes its values as parameters, since a coroutine
    // copies parameters into its own frame. Captures would stay in the lambda object, which is
    // gone once this function returns, while the coroutine still waits.
    d.submit = [](openim::ConversationInfo conversation, openim::Message message) {
        return [](openim::ConversationInfo c, openim::Message m) -> QCoro::Task<std::optional<openim::Message>> {
            auto ready = im::Im::I().untilReady();
            co_await std::move(ready);
            // Type 3 is a group, and exactly one kind of target is passed on: type 3 with group
            // "g1" gives no peer and groupID "g1", while type 1 gives the userID and no group. A
            // missing type counts as 0 and so as a single chat.
            const bool group = c.conversationType.value_or(0) == 3;
            const std::optional<QString> peer = group ? std::nullopt : c.userID;
            const std::optional<QString> groupID = group ? c.groupID : std::nullopt;
            auto submitting = im::outbox().submit(m, peer, groupID);
            std::optional<openim::Message> copy = co_await std::move(submitting);
            co_return copy;
        }(std::move(conversation), std::move(message));
    };
    d.cachedMessages = [service](QString cid) { return service->cachedMessages(cid); };
    d.cacheMessages = [service](QString cid, QList<openim::Message> list) { service->cacheMessages(cid, list); };
    // Pages made on the same service share these two, so an edited text stored by one is there for
    // the others.
    d.edits = &im.edits;
    d.editsAsked = &im.editsFetched;
    // Burn's store exists once the service installed it.
    d.burnDue = [service](const QString& id) { return service->stores.burn && service->burn().isDue(id); };
    d.onceOpened = [service](const QString& id) { return service->stores.burn && service->burn().isOpened(id); };
    // Without the store this is false, and ChatOnce::open() then returns before it shows anything.
    d.canOpenOnce = [service](const openim::Message& m) { return service->stores.burn && service->burn().canOpenOnce(m); };
    d.openedOnce = [service](const openim::Message& m) { return service->stores.burn && service->burn().openedOnce(m); };
    d.newMessages = &im.newMessages;
    d.revoked = &im.revoked;
    d.deletedMessages = &im.deletedMessages;
    d.readReceipts = &im.readReceipts;
    d.sendProgress = &im.sendProgress;
    d.editNotices = &im.editNotices;
    d.groupChanged = &im.groupChanged;
    d.isPinTip = [](const openim::Message& m) { return im::isPinTip(m); };
    // These three belong to the process-wide outbox, not to the service passed in.
    d.sent = &im::outbox().sent;
    d.failed = &im::outbox().failed;
    d.replaced = &im::outbox().replaced;
    // A report may go after its page closed: it holds the service weakly.
    d.reportRead = [weak = QPointer<im::Im>(service)](QString cid) -> QCoro::Task<> {
        // The weak pointer travels as a parameter for the same reason as in submit. It is tested
        // when the call starts, and nothing of the service is touched after the await.
        return [](QPointer<im::Im> im, QString id) -> QCoro::Task<> {
            if (!im)
                co_return;
            auto reporting = im->biz().messages().reportRead(id);
            co_await std::move(reporting);
        }(weak, std::move(cid));
    };
    d.readCounts = [service](QString cid, QList<qint64> seqs) { return service->biz().messages().readCounts(cid, seqs); };
    d.fetchEdits = [service](QString cid, QStringList ids) { return service->biz().messages().fetchEdits(cid, ids); };
    d.serverText = [](QString reason) { return tServer(reason); };
    // Timers, clock, random source, read reports and toast stay unset here; ChatPage fills in the
    // toast and ChatPageState the timers.
    return d;
}

} // namespace kesh::ui::chat
