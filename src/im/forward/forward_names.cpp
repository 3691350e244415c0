/*
 * Builds the line drawn above a forwarded message from the id its origin claims and the name
 * looked up for that id. lineFor hands the claim to channelLine or userLine, which answer at once
 * from a hash of entries by id. The first sight of an id inserts a pending entry and starts a
 * coroutine that runs on by itself; when it finishes, it marks the entry done and emits resolved,
 * after which the same call gives the final line.
 */
#include "src/im/forward/forward_names.h"

#include <exception>

namespace kesh::forward {

using channels::ForwardedFrom;
using channels::ForwardUser;

ForwardNames::ForwardNames(Sources sources, QObject* parent) : QObject(parent), sources_(std::move(sources)) {}

ForwardNames::~ForwardNames() = default;

std::optional<ForwardLine> ForwardNames::lineFor(const openim::Message& message)
{
    // A message that carries both origins is shown as forwarded from the channel.
    if (const auto from = channels::forwardedFrom(message))
        return channelLine(*from);
    if (const auto user = channels::forwardedUser(message))
        return userLine(*user);
    return std::nullopt;
}

ForwardLine ForwardNames::userLine(const ForwardUser& claimed)
{
    if (claimed.hidden())
        return {};
    auto it = users_.find(claimed.id);
    if (it == users_.end()) {
        // The pending entry goes in before the request, so further draws of the same id find it
        // and do not ask again.
        users_.insert(claimed.id, UserEntry{});
        askUser(QPointer<ForwardNames>(this), sources_, claimed.id);
        return {};
    }
    if (!it->done || !it->name)
        return {};
    return ForwardLine{ForwardLine::Kind::User, *it->name, ForwardUser{claimed.id, *it->name}, std::nullopt};
}

ForwardLine ForwardNames::channelLine(const ForwardedFrom& claimed)
{
    if (claimed.id.isEmpty())
        return {};
    auto it = channels_.find(claimed.id);
    if (it == channels_.end()) {
        channels_.insert(claimed.id, ChannelEntry{});
        askChannel(QPointer<ForwardNames>(this), sources_, claimed.id);
        return {};
    }
    if (!it->done)
        return {};
    // The claimed public name is left out: the tap asks the server by id.
    if (!it->name)
        return ForwardLine{ForwardLine::Kind::Hidden, {}, std::nullopt, ForwardedFrom{claimed.id, {}, {}}};
    return ForwardLine{ForwardLine::Kind::Channel, *it->name, std::nullopt, ForwardedFrom{claimed.id, *it->name, {}}};
}

bool ForwardNames::userKnown(const QString& userID) const
{
    const auto it = users_.constFind(userID);
    return it != users_.constEnd() && it->done;
}

bool ForwardNames::channelKnown(const QString& groupID) const
{
    const auto it = channels_.constFind(groupID);
    return it != channels_.constEnd() && it->done;
}

// Static, with its arguments by value: the object may be destroyed during an await, and the
// coroutine's frame then still owns what it reads.
QCoro::Task<> ForwardNames::askUser(QPointer<ForwardNames> self, Sources sources, QString userID)
{
    std::optional<QString> name;
    try {
        if (sources.userName) {
            auto lookup = sources.userName(userID);
            name = co_await std::move(lookup);
        }
        if (name && !name->isEmpty() && sources.nameShown) {
            auto allowed = sources.nameShown(userID);
            if (!co_await std::move(allowed))
                name.reset();
        } else {
            name.reset();
        }
    } catch (const std::exception&) {
        // A failing nameShown arrives here with the name already set, so it has to be cleared.
        name.reset();
    }
    if (!self)
        co_return;
    // Looked up only now, since inserts for other ids during the awaits could have moved the
    // entry.
    UserEntry& entry = self->users_[userID];
    entry.done = true;
    entry.name = name;
    emit self->resolved(userID);
}

QCoro::Task<> ForwardNames::askChannel(QPointer<ForwardNames> self, Sources sources, QString groupID)
{
    std::optional<QString> name;
    try {
        if (sources.channelName) {
            auto lookup = sources.channelName(groupID);
            name = co_await std::move(lookup);
        }
    } catch (const std::exception&) {
        name.reset();
    }
    if (name && name->isEmpty())
        name.reset();
    if (!self)
        co_return;
    ChannelEntry& entry = self->channels_[groupID];
    // Stored before the signal so that a redraw in a slot finds the answer. A failed lookup ends
    // as done too and is not repeated.
    entry.done = true;
    entry.name = name;
    emit self->resolved(groupID);
}

} // namespace kesh::forward

#include "moc_forward_names.cpp"
