/*
 * Brings the chat to a given message, loading further pages until its row is present, then
 * highlights it for a while. Requests arrive through the shared pendingChatJump value or by a
 * direct jumpTo call. The page state's jumpGeneration ties the steps together: a new jump, cancel
 * and close each raise it, and a running jump that sees another number gives up without a message.
 */
#include "src/ui/chat/chat_jump.h"

#include <QPointer>

#include "src/i18n/i18n.h"
#include "src/ui/chat/chat_page_state.h"
#include "src/ui/chat/chat_timeline.h"

namespace kesh::ui::chat {

ChatJump::ChatJump(ChatPageState& state) : QObject(&state), s_(state), highlightTimer_(state.makeTimer()) {}

ChatJump::~ChatJump() = default;

void ChatJump::listen()
{
    pendingChatJump().listen(s_.subscriptions(), [this](const std::optional<ChatJumpRequest>&) { takeJump(); });
}

bool ChatJump::passed(std::optional<qint64> seq) const
{
    if (!seq || *seq <= 0)
        return false;
    // The first row with a positive seq decides, which relies on the oldest rows standing first.
    // For a target of 50, leading rows of 0 and 42 give true, while 0 and 60 give false and paging
    // goes on.
    for (const openim::Message& m : std::as_const(s_.messages)) {
        const qint64 rowSeq = m.seq.value_or(0);
        if (rowSeq > 0)
            return rowSeq < *seq;
    }
    return false;
}

void ChatJump::takeJump()
{
    const std::optional<ChatJumpRequest> request = pendingChatJump().value();
    // A request that cannot be served yet stays pending, so a later call can still take it.
    if (!request || request->conversationID != s_.cid() || s_.firstLoad || !s_.shown())
        return;
    if (current_ && !current_())
        return;
    // Cleared before the jump starts, so the same request is not taken twice.
    pendingChatJump().set(std::nullopt);
    // A QCoro task starts at once and runs on after its handle is dropped, so the result can be
    // ignored.
    auto jumping = jumpTo(request->clientMsgID, request->seq);
    Q_UNUSED(jumping);
}

void ChatJump::cancel()
{
    ++s_.jumpGeneration;
    s_.locating = false;
    s_.rebuild();
}

QCoro::Task<std::optional<bool>> ChatJump::jumpTo(std::optional<QString> clientMsgID, std::optional<qint64> seq)
{
    QPointer<ChatJump> self(this);
    if (!clientMsgID || clientMsgID->isEmpty())
        co_return false;
    const QString id = *clientMsgID;
    const quint64 generation = ++s_.jumpGeneration;
    const QString failure = seq ? QStringLiteral("chatSearch.cannotLoad") : QStringLiteral("chat.quoteGone");
    s_.loadFailed = false;
    const auto found = [this, id] { return s_.timeline().indexOf(id) >= 0; };
    if (!found() && s_.shown()) {
        s_.locating = true;
        s_.rebuild();
    }
    const int pageSize = seq ? kPageWithSeq : kPageWithoutSeq;
    // The page, not this controller, keeps the callbacks alive: both end together.
    auto loadPage = [self, pageSize]() -> QCoro::Task<PageStep> {
        if (!self)
            return []() -> QCoro::Task<PageStep> { co_return PageStep{false, false}; }();
        return self->s_.timeline().loadMore(pageSize);
    };
    auto stop = [self, generation, seq] {
        return !self || self->s_.jumpGeneration != generation || !self->s_.shown() || self->s_.loadFailed ||
               self->passed(seq);
    };
    // found holds a bare this, so self has to be tested first.
    auto foundNow = [self, found] { return self && found(); };
    auto paging = loadUntil(foundNow, loadPage, jumpPageLimit(seq), stop);
    const bool loaded = co_await std::move(paging);
    // self is tested before s_ is touched, since the controller may have gone during the wait. An
    // empty result means the jump was abandoned, as opposed to false for a failed one.
    if (!self || !s_.shown() || s_.jumpGeneration != generation)
        co_return std::nullopt;
    s_.locating = false;
    s_.rebuild();
    if (!loaded || s_.revoked.contains(id)) {
        s_.say(t(failure));
        co_return false;
    }
    s_.highlighted = id;
    s_.highlight = true;
    // The list holds every row once drawn: the row's index is known at once.
    s_.flush();
    // Without a scroller the jump counts as failed, even though the row is loaded.
    const bool shownRow = scroller_ && scroller_(id);
    highlightTimer_->start(kHighlightMs, [this] {
        s_.highlight = false;
        // The row is marked dirty so that the rebuild redraws it without the highlight.
        if (s_.highlighted)
            s_.dirty.insert(*s_.highlighted);
        s_.rebuild();
    });
    if (!shownRow) {
        s_.say(t(failure));
        co_return false;
    }
    co_return true;
}

void ChatJump::close()
{
    // Makes the stop check of a running jump true, so its paging ends; unlike cancel, nothing is
    // redrawn.
    ++s_.jumpGeneration;
    highlightTimer_->stop();
}

} // namespace kesh::ui::chat

#include "moc_chat_jump.cpp"
