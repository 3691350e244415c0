/*
 * Caches for each user whether they are a bot, in front of an asynchronous fetch. Both prefetch()
 * and profile() look for a fresh entry, then for a running request, and only then start run(),
 * which stores the answer, wakes the waiting coroutines and emits answered(). A request and its
 * waiters share one Pending object, so a wait can end even after the cache object is gone.
 */
#include "src/im/bots/bot_peers.h"

#include <QDateTime>
#include <QPointer>

#include <qcoro/qcorosignal.h>

namespace kesh::bots {

class BotPeers::Pending : public QObject {
    Q_OBJECT
public:
    bool done = false;
    std::optional<api::BotProfile> result;

    void finish(std::optional<api::BotProfile> value)
    {
        // The result and the flag are set before the signal, so a coroutine resumed by finished()
        // reads the final value.
        result = std::move(value);
        done = true;
        emit finished();
    }

signals:
    void finished();
};

BotPeers::BotPeers(Fetch fetch, Clock clock, QObject* parent)
    : QObject(parent), fetch_(std::move(fetch)), clock_(std::move(clock))
{
    if (!clock_)
        clock_ = [] { return QDateTime::currentMSecsSinceEpoch(); };
}

BotPeers::~BotPeers() = default;

const BotPeers::Entry* BotPeers::fresh(const QString& userID) const
{
    const auto it = entries_.constFind(userID);
    // An entry fetched at 1,000 ms is fresh until 300,999 and stale from 301,000; it then stays in
    // the hash until a new answer replaces it or clear() runs.
    if (it == entries_.constEnd() || clock_() - it->fetchedMs >= kTtlMs)
        return nullptr;
    return &*it;
}

std::optional<api::BotProfile> BotPeers::cached(const QString& userID) const
{
    const Entry* e = fresh(userID);
    return e ? e->profile : std::nullopt;
}

bool BotPeers::known(const QString& userID) const
{
    return fresh(userID) != nullptr;
}

void BotPeers::clear()
{
    entries_.clear();
}

QCoro::Task<> BotPeers::run(QPointer<BotPeers> self, Fetch fetch, QString userID, std::shared_ptr<Pending> pending)
{
    std::optional<api::BotProfile> result;
    try {
        result = co_await fetch(userID);
    } catch (...) {
        // The empty result is cached like a real answer, so a failed request is not repeated until
        // it expires.
        result = std::nullopt;
    }
    if (self) {
        self->entries_.insert(userID, Entry{self->clock_(), result});
        if (self->inFlight_.value(userID) == pending)
            self->inFlight_.remove(userID);
    }
    pending->finish(result);
    // Checked again because finish() may resume code that destroys the object.
    if (self)
        emit self->answered(userID);
}

void BotPeers::prefetch(const QString& userID)
{
    if (userID.isEmpty() || known(userID) || inFlight_.contains(userID))
        return;
    auto pending = std::make_shared<Pending>();
    // Registered before run(), which may finish without suspending and then has to find the entry
    // to remove it.
    inFlight_.insert(userID, pending);
    run(QPointer<BotPeers>(this), fetch_, userID, pending);
}

QCoro::Task<std::optional<api::BotProfile>> BotPeers::profile(QString userID)
{
    if (userID.isEmpty())
        co_return std::nullopt;
    if (const Entry* e = fresh(userID))
        co_return e->profile;
    std::shared_ptr<Pending> pending = inFlight_.value(userID);
    if (!pending) {
        pending = std::make_shared<Pending>();
        inFlight_.insert(userID, pending);
        run(QPointer<BotPeers>(this), fetch_, userID, pending);
    }
    // A fetch that ended at once has already emitted finished(); waiting for it now would never
    // end.
    if (!pending->done)
        co_await qCoro(pending.get(), &Pending::finished);
    co_return std::optional<api::BotProfile>(pending->result);
}

} // namespace kesh::bots

#include "bot_peers.moc"

#include "moc_bot_peers.cpp"
