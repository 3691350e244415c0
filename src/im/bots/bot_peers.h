#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

#include "src/api/bots/bot_records.h"

namespace kesh::bots {

// Whether chat peers are bots, with their public profiles: a five-minute cache
// and one shared request per user. A failed request counts as "no bot".
class BotPeers : public QObject {
    Q_OBJECT
public:
    using Fetch = std::function<QCoro::Task<std::optional<api::BotProfile>>(QString userID)>;
    // Milliseconds since the epoch.
    using Clock = std::function<qint64()>;

    static constexpr qint64 kTtlMs = 300 * 1000;

    explicit BotPeers(Fetch fetch, Clock clock = {}, QObject* parent = nullptr);
    ~BotPeers() override;

    // The user's bot profile or none; callers asking for the same user while a
    // request runs share it.
    QCoro::Task<std::optional<api::BotProfile>> profile(QString userID);
    // The fresh cached profile or none, without a request.
    std::optional<api::BotProfile> cached(const QString& userID) const;
    // Whether a fresh answer (bot or not) is cached for the user.
    bool known(const QString& userID) const;
    // Starts a request for a user with no fresh answer unless one runs; its
    // end is announced by answered().
    void prefetch(const QString& userID);
    // Forgets every entry; requests in flight still store their answers.
    void clear();

signals:
    // A request for the user has ended and its answer is cached.
    void answered(const QString& userID);

private:
    class Pending;
    struct Entry {
        qint64 fetchedMs = 0;
        std::optional<api::BotProfile> profile;
    };
    const Entry* fresh(const QString& userID) const;
    static QCoro::Task<> run(QPointer<BotPeers> self, Fetch fetch, QString userID, std::shared_ptr<Pending> pending);

    Fetch fetch_;
    Clock clock_;
    QHash<QString, Entry> entries_;
    QHash<QString, std::shared_ptr<Pending>> inFlight_;
};

} // namespace kesh::bots
