#pragma once

#include <QHash>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <utility>

#include "openim/client/conversation_records.h"
#include "openim/client/message_records.h"

// Pure rules of the conversation list and of the background sync work.
namespace kesh::im {

// Whether a failure's text names an authentication error: 1501 to 1507 or
// 10006 as a whole word.
bool isAuthErrorText(const QString& text);

// Pinned first, then later time first; the time is "latestMsgSendTime", else
// "draftTextTime", else 0.
void sortConversations(QList<openim::ConversationInfo>& list);
QList<openim::ConversationInfo> sorted(QList<openim::ConversationInfo> list);
// The current list with the changed records replacing those of the same id
// and new ones added, sorted.
QList<openim::ConversationInfo> mergeConversations(const QList<openim::ConversationInfo>& current,
                                                   const QList<openim::ConversationInfo>& changed);

// The read state of one conversation on the IM server.
struct ReadState {
    qint64 hasReadSeq = 0;
    qint64 maxSeq = 0;
    friend bool operator==(const ReadState&, const ReadState&) = default;
};

// The reply of the read-state query: {"errCode": 0, "data": {"seqs": {id:
// {"hasReadSeq", "maxSeq"}}}}; any other shape gives an empty map, and entries
// without two integers are skipped.
QHash<QString, ReadState> parseHasReadSeqs(const QJsonValue& reply);

// The conversations (in the order given) with unread messages that the
// server says were read up to the last message on some device.
QStringList staleUnread(const QList<std::pair<QString, qint64>>& unread, const QHash<QString, ReadState>& states);

enum class MediaKind { voice, image };
struct MediaItem {
    MediaKind kind;
    QString url;
    friend bool operator==(const MediaItem&, const MediaItem&) = default;
};

inline constexpr qint64 kMaxWarmVoiceBytes = 3 * 1024 * 1024;

// The media of the messages worth fetching ahead: voice up to 3 MiB and the
// snapshot (else big, else source) picture, each through the address guard.
QList<MediaItem> mediaToWarm(const QList<openim::Message>& messages);

// The prefetch loop over the 15 most recent conversations, oldest of them
// first, one at a time. A failing chat or item is skipped.
struct PrefetchOps {
    std::function<QCoro::Task<QList<openim::Message>>(QString conversationID)> load;
    std::function<QCoro::Task<>(QString conversationID, QList<openim::Message> messages)> save;
    std::function<QCoro::Task<>(MediaItem item)> warm;
};
inline constexpr int kPrefetchChats = 15;
QCoro::Task<> prefetchRecent(QList<std::pair<QString, qint64>> conversations, PrefetchOps ops);

} // namespace kesh::im
