/*
 * Connects the chats tab to the signed-in IM service. fromIm() fills a ChatsSource with pointers
 * to the service's observables, with lookups that read the service afresh on each call, and with
 * the coroutines defined above it for menu actions, folders, read receipts and the announcement.
 * The struct owns none of the objects it points to, so they must outlive every copy of it. A
 * failed call reaches the awaiting caller as an exception, except when loading folders, where it
 * is swallowed.
 */
#include "src/ui/home/chats_source.h"

#include "src/api/messages/messages_client.h"
#include "src/api/support/support_client.h"
#include "src/im/folders/folders.h"
#include "src/im/channels/channel_book.h"
#include "src/im/im.h"
#include "src/im/im_send.h"
#include "src/im/msg/conversation_id.h"
#include "src/im/live/live_shares.h"
#include "src/im/pairs/pairs_store.h"
#include "src/im/streaks/streaks.h"
#include "src/im/us/circle_store.h"
#include "src/im/wiring/im_stores.h"
#include "src/i18n/i18n.h"
#include "src/ui/widgets/err_text.h"
#include "src/ui/widgets/nav.h"
#include "src/ui/widgets/toast.h"

namespace kesh::ui::home {

namespace {

QCoro::Task<> pinChat(QString id, bool pinned)
{
    auto call = im::Im::I().sdk().conversationManager().setConversation(
        id, openim::ValueMap{{QStringLiteral("isPinned"), openim::Value(pinned)}});
    co_await std::move(call);
}

QCoro::Task<> setRecv(QString id, qint64 opt)
{
    auto call = im::Im::I().sdk().conversationManager().setConversation(
        id, openim::ValueMap{{QStringLiteral("recvMsgOpt"), openim::Value(opt)}});
    co_await std::move(call);
}

// Two steps in a fixed order: the service marks the conversation read, then the client's own mark
// for the same conversation is cleared. If the first step throws, the second never runs, so the
// mark stays on the chat.
QCoro::Task<> markChatRead(openim::ConversationInfo c)
{
    auto& im = im::Im::I();
    const QString id = c.conversationID.value_or(QString());
    auto marking = im.sdk().conversationManager().markConversationMessageAsRead(id);
    co_await std::move(marking);
    auto clearing = im.clearAtMark(c);
    co_await std::move(clearing);
}

QCoro::Task<> hideChat(QString id)
{
    auto call = im::Im::I().sdk().conversationManager().hideConversation(id);
    co_await std::move(call);
}

QCoro::Task<> refreshChats()
{
    auto call = im::Im::I().refreshConversations();
    co_await std::move(call);
}

QCoro::Task<QHash<QString, api::GroupRead>> latestReads(kesh::home::ReadItems items)
{
    auto call = im::Im::I().biz().messages().latestReads(items);
    co_return co_await std::move(call);
}

QCoro::Task<> loadChatFolders()
{
    // The tab starts this load without awaiting it, so no caller would be there to handle an
    // exception.
    try {
        auto loading = folders::Folders::I().load();
        co_await std::move(loading);
    } catch (...) {
        // The cached folders stay.
    }
}

QCoro::Task<QHash<QString, qint64>> findSequences(QList<std::pair<QString, QString>> messages)
{
    QList<openim::SearchParams> params;
    // Each message gets its own search entry, because a clientMsgID is looked up within its
    // conversation.
    for (const auto& [conversationID, clientMsgID] : messages) {
        openim::SearchParams p;
        p.conversationID = conversationID;
        p.clientMsgIDList = QList<QString>{clientMsgID};
        params.append(p);
    }
    auto finding = im::Im::I().sdk().messageManager().findMessageList(params);
    const openim::SearchResult result = co_await std::move(finding);
    QHash<QString, qint64> seqs;
    // Results are flattened into one hash keyed by clientMsgID. A message with no sequence number,
    // or one below 1, is left out, so the caller sees it as not found rather than as number 0.
    for (const auto& item : result.findResultItems.value_or(QList<openim::SearchResultItems>{}))
        for (const auto& m : item.messageList.value_or(QList<openim::Message>{}))
            if (m.seq.value_or(0) >= 1)
                seqs.insert(m.clientMsgID.value_or(QString()), *m.seq);
    co_return seqs;
}

QCoro::Task<std::optional<api::Announcement>> currentAnnouncement()
{
    auto call = im::Im::I().biz().support().currentAnnouncement();
    co_return co_await std::move(call);
}

} // namespace

ChatsSource ChatsSource::fromIm()
{
    auto& im = im::Im::I();
    ChatsSource s;
    s.conversations = &im.conversations;
    s.userID = &im.userID;
    s.ready = &im.ready;
    s.typingNotifier = &im.typing;
    s.editsTick = &im.editsTick;
    s.typing = [](const QString& id) -> std::optional<QString> {
        const auto& board = im::Im::I().typing;
        const auto entry = board.of(id);
        if (!entry)
            return std::nullopt;
        return board.label(*entry);
    };
    s.queueNotifier = &im::outbox();
    s.queued = [](const QString& id) -> std::optional<openim::Message> {
        const QString me = im::Im::I().userID().value_or(QString());
        // The queue is copied once and walked from its back, so the first hit is the entry queued
        // last for this conversation.
        const QList<im::Outbox::Queued> queue = im::outbox().queuedMessages();
        for (auto it = queue.crbegin(); it != queue.crend(); ++it) {
            // A queued message carries a group or a peer, not a conversation id, so the id is
            // rebuilt here to compare. Group "42" becomes "sg_42"; without a group the id is made
            // from both user ids.
            const QString cid = it->group && !it->group->isEmpty()
                                    ? QStringLiteral("sg_") + *it->group
                                    : im::msg::singleConversationId(me, it->peer.value_or(QString()));
            if (cid == id)
                return it->message;
        }
        return std::nullopt;
    };
    s.editedText = [](const QString& clientMsgID) -> std::optional<QString> {
        const auto& edits = im::Im::I().edits;
        const auto it = edits.constFind(clientMsgID);
        return it == edits.constEnd() ? std::nullopt : std::optional<QString>(*it);
    };
    s.isChannel = [](const QString& groupID) { return channels::ChannelBook::I().isChannel(groupID); };
    s.channelInfo = [](const QString& groupID) { return channels::ChannelBook::I().infoOf(groupID); };
    // The store pointer is read on each call and may be null, which counts as no mark; the live
    // and streak lookups below work the same way.
    s.isCouple = [](const QString& userID) {
        const auto* pairs = im::Im::I().storeRefs.pairs;
        return pairs && pairs->isCouple(userID);
    };
    s.sharingLive = [](const QString& userID) {
        const auto* live = im::Im::I().storeRefs.live;
        return live && live->activeWith(userID).has_value();
    };
    s.streakBadge = [](const QString& userID) -> std::optional<QString> {
        const auto* streaks = im::Im::I().storeRefs.streaks;
        return streaks ? streaks->badgeFor(userID) : std::nullopt;
    };
    // The casts give the three store types one common type for the loop. Null stores are dropped
    // here because ChatsTab connects to each notifier without checking it.
    for (QObject* store : {static_cast<QObject*>(im.storeRefs.pairs), static_cast<QObject*>(im.storeRefs.live),
                           static_cast<QObject*>(im.storeRefs.streaks)})
        if (store)
            s.markNotifiers.append(store);
    s.channelTick = &channels::ChannelBook::I().tick();
    s.us = UsSpace::fromIm();
    s.pin = &pinChat;
    s.setRecvOpt = &setRecv;
    s.markRead = &markChatRead;
    s.hide = &hideChat;
    s.refresh = &refreshChats;
    // The flow is looked up when the action runs, and with none set the task simply finishes. The
    // lambda captures nothing, so the coroutine depends on no closure object while it is
    // suspended.
    s.moveToUs = [](QWidget* context, QString conversationID) -> QCoro::Task<> {
        if (const auto& flow = moveToUsFlow())
            co_await flow(context, std::move(conversationID));
    };
    s.fetchReads = &latestReads;
    s.loadFolders = &loadChatFolders;
    s.findSeqs = &findSequences;
    s.announcement = &currentAnnouncement;
    return s;
}

} // namespace kesh::ui::home
