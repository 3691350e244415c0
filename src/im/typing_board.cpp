/*
 * Holds at most one typing entry per conversation, each paired with a timer that removes it
 * through the same stop() that outside callers use. Entry and timer are added and removed
 * together, and changed() follows each change.
 */
#include "src/im/typing_board.h"

namespace kesh::im {

TypingBoard::TypingBoard(TimerFactory timers, QObject* parent) : QObject(parent), timers_(std::move(timers)) {}

TypingBoard::~TypingBoard()
{
    for (const auto& t : std::as_const(expiry_))
        t->stop();
}

void TypingBoard::show(const QString& conversationID, Typing typing)
{
    // The old timer must not end the new entry: shown at 0 s and again at 3 s, it lasts until 8 s.
    if (auto old = expiry_.take(conversationID))
        old->stop();
    entries_.insert(conversationID, std::move(typing));
    std::shared_ptr<Timer> timer(timers_());
    QPointer<TypingBoard> self(this);
    timer->start(kExpiryMs, [self, conversationID] {
        if (self)
            self->stop(conversationID);
    });
    expiry_.insert(conversationID, std::move(timer));
    emit changed();
}

void TypingBoard::stop(const QString& conversationID, const std::optional<QString>& userID)
{
    const auto it = entries_.constFind(conversationID);
    if (it == entries_.constEnd())
        return;
    // One member's notice must not remove the entry of another who typed later.
    if (userID && *userID != it->userID)
        return;
    entries_.erase(it);
    if (auto timer = expiry_.take(conversationID))
        timer->stop();
    emit changed();
}

std::optional<Typing> TypingBoard::of(const QString& conversationID) const
{
    const auto it = entries_.constFind(conversationID);
    if (it == entries_.constEnd())
        return std::nullopt;
    return *it;
}

void TypingBoard::clear()
{
    for (const auto& t : std::as_const(expiry_))
        t->stop();
    expiry_.clear();
    // Nothing was shown, so no signal is due.
    if (entries_.isEmpty())
        return;
    entries_.clear();
    emit changed();
}

QString TypingBoard::label(const Typing& typing) const
{
    if (!label_)
        return {};
    // The nickname is passed only for a group.
    return label_(typing.action, typing.inGroup ? std::optional<QString>(typing.nickname) : std::nullopt);
}

} // namespace kesh::im

#include "moc_typing_board.cpp"
