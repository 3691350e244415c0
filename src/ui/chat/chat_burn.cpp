/*
 * Connects the burn countdowns with the rows of one chat page. New rows and a resumed page both
 * lead to seen(), which starts countdowns; when one runs out, onBurned() clears the message from
 * the page. The menu seams lead to keep(), which changes the local state first and then tells the
 * peer. The burn time itself is loaded at most once, through start() and load().
 */
#include "src/ui/chat/chat_burn.h"

#include <QWidget>

#include "src/im/bots/bot_peers.h"
#include "src/im/burn/burn.h"
#include "src/im/burn/burn_messages.h"
#include "src/im/im.h"
#include "src/ui/chat/chat_actions.h"
#include "src/ui/chat/chat_page_state.h"
#include "src/ui/chat/chat_timeline.h"

namespace kesh::ui::chat {

ChatBurn::ChatBurn(QWidget* page, ChatPageState& state, im::Im& im, ChatActions& actions, Ports ports,
                   QObject* parent)
    : QObject(parent), page_(page), s_(state), im_(im), actions_(actions), ports_(std::move(ports))
{
    im::Burn& burn = im_.burn();
    // The title's banner, the burn sheet and the protected screen follow the chat's time.
    connect(&burn, &im::Burn::changed, this, [this] { s_.rebuild(); });
    burn.burned.listen(s_.subscriptions(), [this](const std::pair<QString, QString>& gone) {
        onBurned(gone.first, gone.second);
    });

    ChatHooks& hooks = s_.hooks;
    hooks.rowsChanged = [this, before = hooks.rowsChanged](ChatPageState& st) {
        if (before)
            before(st);
        seen();
    };
    hooks.resumed = [this, before = hooks.resumed](ChatPageState& st) {
        if (before)
            before(st);
        seen();
    };

    // Keep and unkeep in the message menu, offered while the message is not due.
    QPointer<im::Burn> guard(&burn);
    // The menu asks through a guarded pointer, so a missing burn service or a message already due
    // simply yields no entry.
    ChatActionSeams& seams = actions_.seams();
    seams.keepMenuId = [guard](const openim::Message& m) -> std::optional<QString> {
        const QString id = m.clientMsgID.value_or(QString());
        if (!guard || guard->isDue(id))
            return std::nullopt;
        return im::keepMenuId(m, guard->isKept(id));
    };
    seams.keep = [this](const openim::Message& m, bool keepIt) { keep(m, keepIt); };
}

void ChatBurn::start(bots::BotPeers* peers)
{
    const std::optional<QString> peer = s_.peer();
    if (!peer || peer->isEmpty())
        return;
    // With no bot lookup, or an answer already there, no later signal can be counted on, so
    // loading happens now.
    if (!peers || peers->known(*peer)) {
        load();
        return;
    }
    connect(peers, &bots::BotPeers::answered, this, [this, id = *peer](const QString& userID) {
        if (userID == id)
            load();
    });
}

void ChatBurn::load()
{
    // The flag is set only after the shown check, so a call on a hidden page does not use up the
    // single load.
    if (loaded_ || !s_.shown())
        return;
    loaded_ = true;
    if (ports_.offered && ports_.offered()) {
        auto loading = im_.burn().load(s_.peer().value_or(QString()));
        Q_UNUSED(loading);
    }
    s_.rebuild();
}

bool ChatBurn::seen()
{
    if (!s_.shown() || s_.cached || s_.isGroup())
        return false;
    im::Burn& burn = im_.burn();
    const QString me = s_.myID();
    // With an empty own ID the user's own rows would pass for the peer's, so nothing received
    // counts as seen then.
    const bool onScreen = s_.inFront() && !me.isEmpty();
    bool started = false;
    for (const openim::Message& m : std::as_const(s_.messages)) {
        if (im::burnSecondsOf(m) < 1)
            continue;
        if (m.sendID.value_or(QString()) == me)
            started = burn.peerRead(m) || started;
        else if (onScreen)
            started = burn.seen(m) || started;
    }
    if (started)
        s_.rebuild();
    return started;
}

void ChatBurn::onBurned(const QString& conversationID, const QString& clientMsgID)
{
    // Burns are reported for other conversations too; those, and messages without a row here, are
    // ignored. The check must precede forget(), which removes the row.
    if (conversationID != s_.cid() || s_.timeline().indexOf(clientMsgID) < 0)
        return;
    const std::optional<openim::Message> reply = ports_.reply ? ports_.reply() : std::nullopt;
    if (reply && reply->clientMsgID.value_or(QString()) == clientMsgID && ports_.clearReply)
        ports_.clearReply();
    actions_.forget(clientMsgID);
    s_.timeline().cacheSoon();
}

void ChatBurn::keep(const openim::Message& message, bool keepIt)
{
    // A refused change ends here, so the peer is told only of changes that took effect locally.
    if (!im_.burn().keep(message, keepIt))
        return;
    // An unkept row on screen counts down again at once (the page's copy of a
    // received message does not carry its read flag).
    if (!keepIt)
        seen();
    s_.rebuild();
    // The peer's copy follows through the tip.
    if (ports_.sendTip) {
        // The task is not awaited: dropping it does not stop the send, and a failed send leaves
        // the local change in place.
        auto sending = ports_.sendTip(im::burnKeepData(message.clientMsgID.value_or(QString()), keepIt));
        Q_UNUSED(sending);
    }
}

} // namespace kesh::ui::chat

#include "moc_chat_burn.cpp"
