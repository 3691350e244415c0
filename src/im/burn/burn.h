#pragma once

#include <QHash>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "openim/client/message_records.h"
#include "src/im/im_slots.h"
#include "src/util/observable.h"

namespace kesh {
class Preferences;
}

namespace kesh::im {

// A running deletion timer of a burn message.
struct BurnTimer {
    QString conversationID;
    qint64 seq = 0;
    qint64 deadline = 0;
    QStringList media;

    QJsonObject toJson() const;
    static std::optional<BurnTimer> fromJson(const QJsonValue& v);
    friend bool operator==(const BurnTimer&, const BurnTimer&) = default;
};

// Texts in insertion order without duplicates.
class OrderedIds {
public:
    bool contains(const QString& id) const { return set_.contains(id); }
    bool add(const QString& id);
    bool remove(const QString& id);
    void clear();
    qsizetype size() const { return order_.size(); }
    const QStringList& list() const { return order_; }
    void dropOldest(qsizetype keep);

private:
    QStringList order_;
    QSet<QString> set_;
};

// The per-account store of burn-after-reading and view-once: burn times of
// one-to-one chats, deletion timers, kept and opened messages, persisted per
// user in the preferences store, and a sweep every second that deletes due
// messages on the server, locally and from the media cache.
class Burn : public QObject, public AccountStore {
    Q_OBJECT
public:
    static constexpr int kSweepMs = 1000;
    static constexpr qint64 kRetryMs = 15000;
    static constexpr qsizetype kMaxOpened = 1000;

    struct Deps {
        std::function<Preferences*()> prefs;                                       // none or null: nothing persists
        std::function<std::optional<QString>()> currentUserID;
        std::function<bool()> featureOn;                                           // none: on
        std::function<QCoro::Task<qint64>(QString peerID)> fetchSeconds;
        std::function<QCoro::Task<>(QString peerID, qint64 seconds)> putSeconds;
        std::function<QCoro::Task<>(QString conversationID, QList<qint64> seqs)> deleteOnServer;
        std::function<QCoro::Task<>(QString conversationID, QString clientMsgID)> deleteLocally;
        std::function<QCoro::Task<QList<openim::Message>>(QString conversationID, QStringList ids)> findMessages;
        std::function<QCoro::Task<>(QStringList urls)> forgetMedia;
        std::function<qint64()> clock;                                             // none: the system clock
    };

    explicit Burn(Deps deps, QObject* parent = nullptr);
    ~Burn() override;

    // ---- lifecycle ----
    void attach(const QString& userID) override;
    void detach() override;
    std::optional<QString> attachedUser() const { return user_; }
    bool sweeping() const { return sweepTimer_.isActive(); }

    // ---- burn times ----
    qint64 secondsFor(const QString& conversationID) const;
    // Whether the burn time of the conversation is known since attach (loaded,
    // changed, announced or remembered from an earlier session).
    bool knows(const QString& conversationID) const { return seconds_.contains(conversationID); }
    QCoro::Task<> load(QString peerID);
    QCoro::Task<> change(QString peerID, qint64 seconds);
    // The burn time a send to the peer must carry: a time not known yet is
    // asked from the server first; that failure reaches the caller, whose send
    // stays queued.
    QCoro::Task<qint64> secondsForSend(QString peerID);
    void tag(openim::Message& message, const QString& userID, const QString& groupID) const;

    // ---- received messages and receipts ----
    void noteMessage(const openim::Message& message);
    QCoro::Task<> onReceipts(QList<openim::ReadReceiptInfo> receipts);
    bool peerRead(const openim::Message& message);
    bool seen(const openim::Message& message);

    // ---- keep and view-once ----
    bool keep(const openim::Message& message, bool keep);
    QCoro::Task<> applyKeepTip(openim::Message tip);
    bool canOpenOnce(const openim::Message& message) const;
    bool isOpened(const QString& clientMsgID) const { return opened_.contains(clientMsgID); }
    bool openedOnce(const openim::Message& message);

    bool isDue(const QString& clientMsgID) const;
    bool isKept(const QString& clientMsgID) const { return kept_.contains(clientMsgID); }
    std::optional<qint64> remaining(const QString& clientMsgID) const;
    std::optional<BurnTimer> timerOf(const QString& clientMsgID) const;
    QStringList timerIds() const { return order_; }

    openim::OfflinePushInfo pushInfo(const openim::Message& message) const;

    // One pass of the sweep; the timer runs it every second.
    QCoro::Task<> sweep();

    Observable<qint64> tick{0};
    Broadcast<std::pair<QString, QString>> burned;

signals:
    // A conversation's burn time changed or a keep applied.
    void changed();

private:
    qint64 now() const;
    Preferences* prefs() const { return deps_.prefs ? deps_.prefs() : nullptr; }
    bool start(const openim::Message& message);
    void set(const QString& conversationID, qint64 seconds);
    std::optional<QString> cid(const QString& peerID) const;
    void putTimer(const QString& id, BurnTimer timer);
    bool dropTimer(const QString& id);
    void persist();
    void persistSet(const QString& name, const OrderedIds& set);
    void persistSeconds();
    QString key(const QString& name) const;
    QCoro::Task<> burnOne(QString id, QString user);

    Deps deps_;
    QHash<QString, qint64> seconds_;
    QHash<QString, BurnTimer> timers_;
    QStringList order_;
    QHash<QString, qint64> retryAfter_;
    QSet<QString> busy_;
    std::optional<QString> user_;
    QTimer sweepTimer_;
    OrderedIds kept_;
    OrderedIds opened_;
};

} // namespace kesh::im
