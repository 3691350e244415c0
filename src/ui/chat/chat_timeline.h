#pragma once

#include <QColor>
#include <QList>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

#include "openim/client/conversation_records.h"
#include "openim/client/message_records.h"
#include "src/im/im_timer.h"
#include "src/ui/chat/chat_jump_request.h"
#include "src/util/one_shot.h"

namespace kesh::ui::chat {

class ChatPageState;

// The loaded messages of a chat: the cached copy, paged history, the live
// events of the IM service and the outbox, the cache writes and the draft.
class ChatTimeline : public QObject {
    Q_OBJECT
public:
    static constexpr int kPageSize = 40;
    static constexpr int kCacheDelayMs = 1000;
    static constexpr int kAwayPx = 400;
    static constexpr int kNearTopPx = 600;

    explicit ChatTimeline(ChatPageState& state);
    ~ChatTimeline() override;

    // The cached copy, then one history page; then the pending jump.
    QCoro::Task<> start();
    void subscribe();
    void loadCached();
    // One page of older history. A call made while a load runs waits for
    // that load and fetches nothing (fetched false).
    QCoro::Task<PageStep> loadMore(int count = kPageSize);

    void upsert(const openim::Message& message);
    openim::Message ed(const openim::Message& message) const;
    bool mine(const openim::Message& message) const;
    int indexOf(const QString& clientMsgID) const;
    openim::Message revokeNotice(const openim::Message& row, const QString& revokerID,
                                 const QString& revokerNickname) const;
    // Shows a message as revoked: its row becomes the notice and the rows
    // quoting it are drawn again.
    void markRevoked(const QString& clientMsgID, const QString& revokerID, const QString& revokerNickname);
    // The message a quote or a text with mentions quotes; none for others.
    static openim::Message* quotedIn(openim::Message& message);
    static QColor nameColor(const QString& name);

    // The rows drawn: none that burned or were opened once here.
    QList<openim::Message> shownMessages() const;

    void cacheSoon();
    // The scroll position: distance from the newest row and the largest one.
    void onScroll(int offset, int maxExtent);
    void onConversations(const QList<openim::ConversationInfo>& list);
    void applyEdit(const QString& clientMsgID);
    // Writes a pending cache and stores a changed draft.
    void close();

private:
    void writeCache();
    void onNew(const openim::Message& message);
    void onRevoked(const openim::RevokedInfo& info);
    void storeDraft();

    ChatPageState& s_;
    std::unique_ptr<im::Timer> cacheTimer_;
    std::optional<OneShot<bool>> running_;
};

} // namespace kesh::ui::chat
