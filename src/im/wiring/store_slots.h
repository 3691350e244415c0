#pragma once

#include <memory>

#include "src/im/im_slots.h"

namespace kesh::bots {
class BotPeers;
}
namespace kesh::channels {
class ChannelBook;
}

namespace kesh::im {

class Pairs;
class Streaks;
class LiveShares;
class LiveReporter;

// Each store as an account store of Im's slots. The slot owns its store.

// Started after each sign-in; nothing to detach (the book is process-wide).
std::shared_ptr<AccountStore> channelBookSlot(channels::ChannelBook& book);
// Attached and detached with the account.
std::shared_ptr<AccountStore> pairsSlot(std::unique_ptr<Pairs> pairs);
std::shared_ptr<AccountStore> streaksSlot(std::unique_ptr<Streaks> streaks);
// Attached at login, reset at pause.
std::shared_ptr<AccountStore> liveSlot(std::unique_ptr<LiveShares> live);
// Started at login, stopped at pause. The reporter reads shares that must
// outlive it: give it the live slot.
std::shared_ptr<AccountStore> liveReporterSlot(std::unique_ptr<LiveReporter> reporter,
                                               std::shared_ptr<AccountStore> liveSlot);
// The profile cache, emptied at pause.
std::shared_ptr<AccountStore> botsSlot(std::unique_ptr<bots::BotPeers> bots);

} // namespace kesh::im
