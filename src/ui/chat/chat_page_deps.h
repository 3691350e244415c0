#pragma once

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <utility>

#include "openim/client/conversation_records.h"
#include "openim/client/message_records.h"
#include "src/api/messages/message_records.h"
#include "src/im/im_timer.h"
#include "src/im/msg/business_notice.h"
#include "src/util/observable.h"

namespace kesh::im {
class Im;
}
namespace kesh::bots {
class BotPeers;
}

namespace kesh::ui::chat {

class ReadReports;

// What a chat page reads and calls of the IM service, the outbox and the
// business API; fromIm() wires the real ones, tests their own.
struct ChatDeps {
    // ---- the session ----
    Observable<bool>* ready = nullptr;
    Observable<std::optional<QString>>* userID = nullptr;
    Observable<QList<openim::ConversationInfo>>* conversations = nullptr;
    std::function<QCoro::Task<>()> untilReady;
    // The chat in front (no notification is raised for it).
    std::function<std::optional<QString>()> openConversation;
    std::function<void(std::optional<QString>)> setOpenConversation;
    std::function<void(QString conversationID)> clearNotifications;
    std::function<bool()> inFront;

    // ---- the SDK ----
    std::function<QCoro::Task<openim::AdvancedMessage>(QString conversationID, QString startClientMsgID, int count)>
        history;
    std::function<QCoro::Task<>(QString conversationID, QString draft)> setDraft;
    std::function<QCoro::Task<>(QString conversationID)> markConversationRead;
    std::function<QCoro::Task<>(openim::ConversationInfo conversation)> clearAtMark;
    std::function<QCoro::Task<QList<openim::Message>>(QString conversationID, QStringList clientMsgIDs)> findMessages;

    // ---- sending a typed text where no IM service is given ----
    std::function<QCoro::Task<openim::Message>(QString text)> createText;
    // The server's copy when sent now, none when queued; fails when refused.
    std::function<QCoro::Task<std::optional<openim::Message>>(openim::ConversationInfo conversation,
                                                              openim::Message message)>
        submit;

    // ---- the per-user message cache ----
    std::function<QList<openim::Message>(QString conversationID)> cachedMessages;
    std::function<void(QString conversationID, QList<openim::Message> messages)> cacheMessages;

    // ---- edited texts known this session ----
    QHash<QString, QString>* edits = nullptr;
    QSet<QString>* editsAsked = nullptr;

    // ---- burn ----
    std::function<bool(const QString& clientMsgID)> burnDue;
    std::function<bool(const QString& clientMsgID)> onceOpened;
    // View-once media: whether it may be opened here, and recording it opened
    // (true when that changed anything).
    std::function<bool(const openim::Message&)> canOpenOnce;
    std::function<bool(const openim::Message&)> openedOnce;

    // ---- live events ----
    Broadcast<openim::Message>* newMessages = nullptr;
    Broadcast<openim::RevokedInfo>* revoked = nullptr;
    Broadcast<im::msg::DeleteNotice>* deletedMessages = nullptr;
    Broadcast<QList<openim::ReadReceiptInfo>>* readReceipts = nullptr;
    Broadcast<std::pair<QString, qint64>>* sendProgress = nullptr;
    Broadcast<im::msg::EditNotice>* editNotices = nullptr;
    Broadcast<QString>* groupChanged = nullptr;
    Broadcast<openim::Message>* sent = nullptr;
    Broadcast<std::pair<openim::Message, std::optional<QString>>>* failed = nullptr;
    Broadcast<std::pair<QString, openim::Message>>* replaced = nullptr;

    // ---- the business API ----
    std::function<QCoro::Task<>(QString conversationID)> reportRead;
    std::function<QCoro::Task<api::ReadCounts>(QString conversationID, QList<qint64> seqs)> readCounts;
    std::function<QCoro::Task<QHash<QString, QString>>(QString conversationID, QStringList clientMsgIDs)> fetchEdits;

    // ---- the page's surroundings ----
    im::TimerFactory timers;          // none: Qt timers
    // The local time the date rows name their days by; none: the wall clock.
    std::function<QDateTime()> now;
    std::function<int(int bound)> random; // none: the system generator
    ReadReports* reports = nullptr;   // none: the process-wide one
    std::function<void(QString text)> toast;
    // Whether a message is a pin notice.
    std::function<bool(const openim::Message&)> isPinTip;
    // Texts of the server's failure reasons.
    std::function<QString(QString reason)> serverText;

    // Whether the peer is a bot, with its profile; none: no bot pieces.
    bots::BotPeers* bots = nullptr;
    // The IM service behind these, none for test doubles; the composer's
    // send paths need it.
    im::Im* im = nullptr;

    static ChatDeps fromIm(im::Im& im);
};

} // namespace kesh::ui::chat
