#pragma once

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <optional>
#include <utility>

#include "openim/client/message_records.h"
#include "src/util/app_error.h"
#include "src/util/observable.h"
#include "src/util/one_shot.h"

namespace kesh::im {

// A send the outbox refuses before it reaches the core: it has no code.
class OutboxError : public AppError {
public:
    explicit OutboxError(const QString& message) : AppError(0, message) {}
};

// The single send path of chat messages: stamps burn times, retries uploads,
// queues what fails while offline and sends it in order when the connection
// is back, and recovers from the core's duplicate-id error.
class Outbox : public QObject {
    Q_OBJECT
public:
    static constexpr int kRetryMs[3] = {3000, 10000, 30000};
    static constexpr int kLookMs[3] = {1000, 2000, 3000};

    using Target = std::optional<QString>;
    struct Hooks {
        // Sends through the core and gives the server's copy.
        std::function<QCoro::Task<openim::Message>(openim::Message, Target peer, Target group)> deliver;
        // The core's stored copy, or none.
        std::function<QCoro::Task<std::optional<openim::Message>>(openim::Message, Target peer, Target group)> lookUp;
        // A new message with the same content and a new id.
        std::function<QCoro::Task<openim::Message>(openim::Message, Target peer, Target group)> recreate;
        // Learns the burn time of a one-to-one chat when it is not known yet;
        // fails when it cannot be learnt now.
        std::function<QCoro::Task<>(openim::Message, QString peer)> learnBurn;
        // Stamps the burn time into an outgoing message.
        std::function<void(openim::Message&, const Target& peer, const Target& group)> tag;
        std::function<void(const openim::Message&, const Target& peer, const Target& group)> onStart;
        std::function<void(const openim::Message&)> onEnd;
        std::function<void(bool busy)> onBusy;
        Observable<bool>* online = nullptr;  // none: always online
        std::function<std::optional<QString>()> userID;
        std::function<QCoro::Task<>(int ms)> wait;  // none: a plain timer
    };

    explicit Outbox(Hooks hooks, QObject* parent = nullptr);
    ~Outbox() override;

    // The server's copy when sent now; none when queued (or already queued or
    // in flight). Fails with the core's error when the send failed for good.
    QCoro::Task<std::optional<openim::Message>> submit(openim::Message message, Target peer, Target groupID);
    // Completes when the queue run ends; starts one unless one is running.
    QCoro::Task<> flush();

    bool has(const QString& clientMsgID) const;
    openim::Message current(const openim::Message& message) const;
    int busyCount() const { return busy_; }
    qsizetype queued() const { return queue_.size(); }
    bool flushing() const { return running_.has_value(); }
    // The queued messages, oldest first (changes: queueChanged).
    struct Queued {
        openim::Message message;
        Target peer;
        Target group;
    };
    QList<Queued> queuedMessages() const;

    Broadcast<openim::Message> sent;
    Broadcast<std::pair<openim::Message, std::optional<QString>>> failed;
    Broadcast<std::pair<QString, openim::Message>> replaced;

    // Error classes of core failures.
    static std::optional<qint64> codeOf(const std::exception_ptr& error);
    static bool isRefusal(const std::exception_ptr& error);
    static bool isRepeated(const std::exception_ptr& error);
    static bool isUploadMessage(const openim::Message& message);
    static std::optional<QString> failReasonOf(const std::exception_ptr& error);

signals:
    void queueChanged();

private:
    struct Entry {
        openim::Message message;
        Target peer;
        Target group;
        bool stamped = true;
    };

    bool isOnline() const { return !hooks_.online || hooks_.online->value(); }
    bool isOffline(const std::exception_ptr& error) const;
    void start(const openim::Message& m, const Target& peer, const Target& group);
    void end(const openim::Message& m);
    void startFlush();
    void enqueue(Entry entry);
    QCoro::Task<> wait(int ms);
    QCoro::Task<openim::Message> send(openim::Message message, Target peer, Target group);
    QCoro::Task<openim::Message> recover(openim::Message message, Target peer, Target group);
    QCoro::Task<> run(OneShot<bool> done);
    static bool isOneToOne(const Target& peer, const Target& group);

    Hooks hooks_;
    QList<Entry> queue_;
    QSet<QString> inFlight_;
    QSet<QString> preparing_;
    QHash<QString, openim::Message> replacements_;
    int busy_ = 0;
    std::optional<OneShot<bool>> running_;
};

} // namespace kesh::im
