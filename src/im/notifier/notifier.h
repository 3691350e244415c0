#pragma once

#include <QHash>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

#include "openim/client/conversation_records.h"
#include "openim/client/message_records.h"
#include "src/im/notifier/notice_book.h"
#include "src/im/notifier/notification_rules.h"
#include "src/util/observable.h"

namespace kesh::im {

// Raises the desktop's notifications through the desktop channel: one per
// conversation for new messages (rewritten or withdrawn when they are
// revoked), one for a ringing call and one after a sign-out in the
// background; chimes at most every 1.5 s and opens the chat of a clicked one.
class Notifier : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kChimeGapMs = 1500;
    static inline const QString kCallID = QStringLiteral("call");
    static inline const QString kSignedOutID = QStringLiteral("signedOut");
    static inline const QString kHidePreviewKey = QStringLiteral("hidePreview");
    static inline const QString kChimeKey = QStringLiteral("chime");

    // Where messages, conversations and the signed-in state come from, and the
    // neighbours asked; the IM service fills it at start-up.
    struct Deps {
        Broadcast<openim::Message>* newMessages = nullptr;
        Broadcast<openim::RevokedInfo>* revoked = nullptr;
        std::function<std::optional<openim::ConversationInfo>(const QString& conversationID)> conversation;
        std::function<std::optional<QString>()> openConversationID;
        std::function<QString()> userID;
        SummaryOf summaryOf;
        // Whether a group is a channel, after the channel book has learnt it.
        std::function<QCoro::Task<>(QString groupID)> ensureChannel;  // none: ChannelBook
        std::function<bool(const std::optional<QString>& groupID)> isChannel;  // none: ChannelBook
        std::function<bool()> inFront;  // none: the application is active
        std::function<qint64()> nowMs;  // none: the system clock
    };

    // The call service's state as the notifier reads it.
    struct CallNotice {
        QString callID;
        bool incoming = false;  // one-to-one call ringing here
        bool video = false;
        QString peerName;
    };

    static Notifier& I();
    explicit Notifier(QObject* parent = nullptr);

    // Installs the click handler on the desktop channel, subscribes to the
    // message streams and reads the two flags from the preferences.
    void init(Deps deps);

    QCoro::Task<bool> requestPermission();
    // The outbox's busy hook; nothing to hold on the desktop.
    void holdSending(bool busy, bool keepAlive);
    void stopKeepAlive();
    QCoro::Task<> clear(QString conversationID);
    QCoro::Task<> clearAll();
    // Posts "signedOut" with the reason when the application is not in front.
    QCoro::Task<> signedOut(QString reason);
    // Opens the conversation of a click that came before the open target.
    void flushPending();

    void setOpener(std::function<void(const QString&)> opener);
    // True hides sender and text of a conversation (conversation id, one-to-one sender).
    void setMaskRule(std::function<bool(const QString&, const std::optional<QString>&)> rule);
    void setPreviewHidden(bool hidden) { previewHidden_ = hidden; }
    void setChime(bool on) { chime_ = on; }
    bool previewHidden() const { return previewHidden_; }
    bool chimeOn() const { return chime_; }
    std::optional<QString> pendingOpen() const { return pending_; }

    // The call service reports every change of its state here.
    void callChanged(const CallNotice& call);

    // Handlers of messages, revokes and calls not finished yet.
    int handling() const { return handling_; }

private:
    bool inFront() const;
    qint64 nowMs() const;
    void open(const QString& id);
    void run(QCoro::Task<> handler);
    QCoro::Task<> onMessage(openim::Message message);
    QCoro::Task<> onRevoked(openim::RevokedInfo info);
    QCoro::Task<> onCall(CallNotice call);
    QCoro::Task<> post(QString conversationID, QString body, bool alert);

    Deps deps_;
    bool previewHidden_ = false;
    bool chime_ = true;
    qint64 lastChimeMs_ = 0;
    QString lastCallID_;
    std::function<bool(const QString&, const std::optional<QString>&)> isMasked_;
    std::function<void(const QString&)> opener_;
    std::optional<QString> pending_;
    NoticeBook book_;
    QHash<QString, QString> titles_;
    int handling_ = 0;
};

} // namespace kesh::im
