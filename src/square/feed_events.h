#pragma once

#include "src/api/square/feed_events.h"
#include "src/im/im_timer.h"

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace kesh::square {

// Who events go out for: the account that recorded them and a send bound to
// that account's token, so a later account never sends them.
struct FeedSender {
    QString account;
    std::function<QCoro::Task<>(QList<OrderedJsonObject> events)> send;
};

// The process-wide buffer of the square's feed events: collected as they
// come, sent in slices of 50 ten seconds after the first one, or earlier on
// a flush (pane and tab changes, leaving the screen). Events are kept per
// account: a switch or sign-out flushes what the previous account recorded
// with that account's sender before anything of the next one is kept.
class FeedEvents : public QObject {
    Q_OBJECT
public:
    struct Seams {
        // The signed-in account's sender; none while signed out (events are dropped).
        std::function<std::optional<FeedSender>()> sender;
        std::function<QCoro::Task<bool>()> personalized;
        kesh::im::TimerFactory timers;
    };

    static constexpr int kSendDelayMs = 10000;

    static FeedEvents& I();
    explicit FeedEvents(Seams seams = {}, QObject* parent = nullptr);
    ~FeedEvents() override;

    void setSeams(Seams seams);

    void add(const QString& t, const QString& p, const QString& page, kesh::api::FeedEventMeasures measures = {});
    // Sends everything pending now; a slice is tried twice, then dropped.
    // Never fails.
    QCoro::Task<> flush();
    // The account changed (switch or sign-out): what the previous one
    // recorded goes out under its own token.
    void accountChanged();
    // Reads the personalisation setting; a failure keeps the old value.
    QCoro::Task<> loadSettings();

    bool personalized() const { return personalized_; }
    void setPersonalized(bool on) { personalized_ = on; }
    qsizetype pendingCount() const { return pending_.size(); }

private:
    Seams seams_;
    bool personalized_ = true;
    QList<OrderedJsonObject> pending_;
    std::optional<FeedSender> owner_; // the account pending_ was recorded for
    std::unique_ptr<kesh::im::Timer> timer_;
};

} // namespace kesh::square
