/*
 * Wraps the feature stores as AccountStore objects, so that Im can attach and detach them all
 * alike. Each slot turns these two calls into what its own store offers, in some cases into
 * nothing. Except for the channel book, which is only referred to, a slot owns its store, and the
 * store lives until the last share of the slot is gone.
 */
#include "src/im/wiring/store_slots.h"

#include "src/im/bots/bot_peers.h"
#include "src/im/channels/channel_book.h"
#include "src/im/live/live_reporter.h"
#include "src/im/live/live_shares.h"
#include "src/im/pairs/pairs_store.h"
#include "src/im/streaks/streaks.h"

namespace kesh::im {

namespace {

// Does not own the book, which must outlive the slot. Detaching leaves the book as it is; the next
// attach starts it again.
class BookSlot final : public AccountStore {
public:
    explicit BookSlot(channels::ChannelBook& book) : book_(book) {}
    void attach(const QString&) override { book_.start(); }
    void detach() override {}

private:
    channels::ChannelBook& book_;
};

// attach() and detach() of the store itself.
template <typename Store>
class PlainSlot final : public AccountStore {
public:
    explicit PlainSlot(std::unique_ptr<Store> store) : store_(std::move(store)) {}
    void attach(const QString&) override { store_->attach(); }
    void detach() override { store_->detach(); }

private:
    std::unique_ptr<Store> store_;
};

// Not a PlainSlot, because leaving the account has to call reset() on the shares, where PlainSlot
// would call detach().
class LiveSlot final : public AccountStore {
public:
    explicit LiveSlot(std::unique_ptr<LiveShares> live) : live_(std::move(live)) {}
    void attach(const QString&) override { live_->attach(); }
    void detach() override { live_->reset(); }

private:
    std::unique_ptr<LiveShares> live_;
};

// Holds a share of the live slot besides its own store, because the reporter works on the shares
// that slot owns.
class ReporterSlot final : public AccountStore {
public:
    ReporterSlot(std::unique_ptr<LiveReporter> reporter, std::shared_ptr<AccountStore> live)
        : live_(std::move(live)), reporter_(std::move(reporter))
    {
    }
    void attach(const QString&) override { reporter_->start(); }
    void detach() override { reporter_->stop(); }

private:
    std::shared_ptr<AccountStore> live_; // declared first: destroyed after the reporter
    std::unique_ptr<LiveReporter> reporter_;
};

// Nothing is prepared at login; clearing at detach keeps one account's entries from being carried
// over to the next.
class BotsSlot final : public AccountStore {
public:
    explicit BotsSlot(std::unique_ptr<bots::BotPeers> bots) : bots_(std::move(bots)) {}
    void attach(const QString&) override {}
    void detach() override { bots_->clear(); }

private:
    std::unique_ptr<bots::BotPeers> bots_;
};

} // namespace

std::shared_ptr<AccountStore> channelBookSlot(channels::ChannelBook& book)
{
    return std::make_shared<BookSlot>(book);
}

std::shared_ptr<AccountStore> pairsSlot(std::unique_ptr<Pairs> pairs)
{
    return std::make_shared<PlainSlot<Pairs>>(std::move(pairs));
}

std::shared_ptr<AccountStore> streaksSlot(std::unique_ptr<Streaks> streaks)
{
    return std::make_shared<PlainSlot<Streaks>>(std::move(streaks));
}

std::shared_ptr<AccountStore> liveSlot(std::unique_ptr<LiveShares> live)
{
    return std::make_shared<LiveSlot>(std::move(live));
}

std::shared_ptr<AccountStore> liveReporterSlot(std::unique_ptr<LiveReporter> reporter,
                                               std::shared_ptr<AccountStore> liveSlot)
{
    return std::make_shared<ReporterSlot>(std::move(reporter), std::move(liveSlot));
}

std::shared_ptr<AccountStore> botsSlot(std::unique_ptr<bots::BotPeers> bots)
{
    return std::make_shared<BotsSlot>(std::move(bots));
}

} // namespace kesh::im
