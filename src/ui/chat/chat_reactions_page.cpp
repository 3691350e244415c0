/*
 * Joins one chat page to its reaction store: loaded messages go to the store for polling, a user's
 * pick becomes a store call, and the rows get their chips back. The store's changed signal closes
 * the loop by rebuilding the page's rows. Rows read from here once feedRows has installed its two
 * callbacks.
 */
#include "src/ui/chat/chat_reactions_page.h"

#include "src/api/messages/messages_client.h"
#include "src/i18n/i18n.h"
#include "src/im/im.h"
#include "src/ui/chat/chat_menu.h"
#include "src/ui/chat/chat_page_state.h"
#include "src/ui/chat/chat_rows.h"
#include "src/ui/widgets/err_text.h"

namespace kesh::ui::chat {

ChatReactionsPage::ChatReactionsPage(ChatPageState& state, reactions::ChatReactions::Api api, Facts facts,
                                     QObject* parent)
    : QObject(parent), s_(state), facts_(std::move(facts)),
      store_(new reactions::ChatReactions(state.cid(), std::move(api), this))
{
    // Rebuilding comes before the signal, so a listener that looks at the page finds the rows
    // already rebuilt.
    connect(store_, &reactions::ChatReactions::changed, this, [this] {
        s_.rebuild();
        emit changed();
    });
}

reactions::ChatReactions::Api ChatReactionsPage::imApi(im::Im& im)
{
    // The callbacks hold im by reference, so it has to outlive the store that receives them.
    reactions::ChatReactions::Api a;
    a.query = [&im](QString cid, QStringList ids, bool mine, QString version) {
        return im.biz().messages().queryMsgReactions(std::move(cid), std::move(ids), mine, std::move(version));
    };
    a.react = [&im](QString cid, QString id, qint64 seq, QString emoji) {
        return im.biz().messages().reactToMessage(std::move(cid), std::move(id), seq, std::move(emoji));
    };
    return a;
}

bool ChatReactionsPage::canReact(const openim::Message& message) const
{
    ReactFacts f;
    f.message = message;
    // A callback that was not supplied counts as false here and for the channel flag.
    f.disabled = facts_.disabled && facts_.disabled();
    f.selecting = s_.selecting;
    f.channel = facts_.isChannel && facts_.isChannel();
    return canReactTo(f);
}

QString ChatReactionsPage::myEmoji(const openim::Message& message) const
{
    const std::optional<api::Reactions> r = store_->of(message.clientMsgID.value_or(QString()));
    return r ? r->mine : QString();
}

QCoro::Task<> ChatReactionsPage::refresh()
{
    if (!s_.shown() || (facts_.isChannel && facts_.isChannel()))
        co_return;
    QList<reactions::RxMessage> loaded;
    for (const openim::Message& m : s_.messages)
        loaded << reactions::RxMessage{m.clientMsgID.value_or(QString()), m.seq.value_or(0), m.status.value_or(0),
                                       m.contentType.value_or(0)};
    auto refreshing = store_->refresh(std::move(loaded));
    co_await std::move(refreshing);
}

QCoro::Task<> ChatReactionsPage::pick(openim::Message message, QString emoji)
{
    // This object may be gone when the store's answer arrives, and s_ is reached through it, so
    // the guard is tested before the error is shown.
    QPointer<ChatReactionsPage> self(this);
    if (!canReact(message))
        co_return;
    try {
        auto picking = store_->pick(message.clientMsgID.value_or(QString()), message.seq.value_or(0), emoji);
        co_await std::move(picking);
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        if (self)
            s_.say(errText(failure));
    }
}

QList<message::ReactionCount> ChatReactionsPage::countsOf(const openim::Message& message) const
{
    // If shown() gives A 3 and B 1 and the user's own is B, the chips are A 3 unmarked and B 1
    // marked. No stored reactions give an empty list.
    QList<message::ReactionCount> counts;
    if (const std::optional<api::Reactions> r = store_->of(message.clientMsgID.value_or(QString())))
        for (const auto& [emoji, n] : r->shown())
            counts << message::ReactionCount{emoji, int(n), emoji == r->mine};
    return counts;
}

void ChatReactionsPage::feedRows()
{
    ChatRows& rows = ChatRows::of(s_);
    // Changing a copy keeps the other sources as they were when it is set back.
    ChatRows::Sources sources = rows.sources();
    QPointer<ChatReactionsPage> self(this);
    sources.reactions = [self](const openim::Message& m) {
        return self ? self->countsOf(m) : QList<message::ReactionCount>();
    };
    sources.canReact = [self](const openim::Message& m) { return self && self->canReact(m); };
    rows.setSources(std::move(sources));
}

} // namespace kesh::ui::chat

#include "moc_chat_reactions_page.cpp"
