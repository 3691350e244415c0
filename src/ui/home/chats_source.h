#pragma once

#include <QObject>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

#include "src/api/channels/channel_records.h"
#include "src/api/support/support_records.h"
#include "src/im/home/chat_list.h"
#include "src/im/home/group_reads.h"
#include "src/ui/home/us_space.h"
#include "src/util/observable.h"

class QAbstractScrollArea;

namespace kesh::ui::home {

// What the chats tab reads and calls; fromIm() is the signed-in IM service,
// tests pass their own.
struct ChatsSource {
    Observable<QList<openim::ConversationInfo>>* conversations = nullptr;
    Observable<std::optional<QString>>* userID = nullptr;
    Observable<bool>* ready = nullptr;
    // Repaints: any change of typing or edited texts.
    QObject* typingNotifier = nullptr;
    Observable<qint64>* editsTick = nullptr;
    std::function<std::optional<QString>(const QString& conversationID)> typing;
    std::function<std::optional<QString>(const QString& clientMsgID)> editedText;
    // The newest message of a conversation still waiting in the outbox, and
    // what repaints the rows when the queue changes (its queueChanged()).
    std::function<std::optional<openim::Message>(const QString& conversationID)> queued;
    QObject* queueNotifier = nullptr;

    // Marks of the tiles and what repaints them (each notifier's changed()).
    std::function<bool(const QString& groupID)> isChannel;
    std::function<std::optional<api::ChannelInfo>(const QString& groupID)> channelInfo;
    std::function<bool(const QString& userID)> isCouple;
    std::function<bool(const QString& userID)> sharingLive;
    std::function<std::optional<QString>(const QString& userID)> streakBadge;
    QList<QObject*> markNotifiers;
    Observable<int>* channelTick = nullptr;

    // The couple space: its chats leave the list while it stands apart.
    UsSpace us;

    // Tile menu actions.
    std::function<QCoro::Task<>(QString conversationID, bool pinned)> pin;
    std::function<QCoro::Task<>(QString conversationID, qint64 recvMsgOpt)> setRecvOpt;
    std::function<QCoro::Task<>(openim::ConversationInfo conversation)> markRead;
    std::function<QCoro::Task<>(QString conversationID)> hide;
    std::function<QCoro::Task<>()> refresh;
    // The stories row above the list (none: no row), and whether a pull at the
    // list's top opens that row instead of refreshing.
    std::function<QWidget*()> storiesRow;
    std::function<bool()> storyPullOpensRow;
    // Watches the list for the pull that opens the stories row (none: no pull).
    std::function<void(QAbstractScrollArea* list)> storiesPull;
    // Puts a chat into the couple space (none: the menu offers nothing to do).
    std::function<QCoro::Task<>(QWidget* context, QString conversationID)> moveToUs;
    // The server's current announcement, shown over the list when set.
    std::function<QCoro::Task<std::optional<api::Announcement>>()> announcement;
    // Chat folders of the signed-in user (loaded at start and on a user change).
    std::function<QCoro::Task<>()> loadFolders;
    // Group read receipts.
    kesh::home::GroupReads::Fetch fetchReads;
    // Sequence numbers of messages by (conversation, clientMsgID).
    std::function<QCoro::Task<QHash<QString, qint64>>(QList<std::pair<QString, QString>> messages)> findSeqs;

    static ChatsSource fromIm();
};

} // namespace kesh::ui::home
