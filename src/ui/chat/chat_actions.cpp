/*
 * Carries out what a user can do with messages of a chat page: open the menu, run the chosen
 * entry, delete, revoke, select and forward. openMenu() gathers facts, waits for a choice and
 * hands it to run(), which calls dispatch() and turns an escaping exception into a toast. The page
 * state is shared with the other chat parts, so rows, selection and toasts go through it, and
 * changed rows need a rebuild. Most work is done in coroutines, and since this object may be
 * destroyed during any wait, they keep a QPointer to it and test that before using members again.
 */
#include "src/ui/chat/chat_actions.h"

#include <QSet>
#include <QTimer>

#include <algorithm>

#include <exception>
#include <vector>

#include "src/i18n/i18n.h"
#include "src/im/bots/bot_payload.h"
#include "src/im/burn/burn_messages.h"
#include "src/im/channels/forward_origin.h"
#include "src/im/msg/captions.h"
#include "src/im/msg/edit_rules.h"
#include "src/im/msg/message_texts.h"
#include "src/im/msg/portable.h"
#include "src/ui/chat/chat_edit.h"
#include "src/ui/viewer/copy_media.h"
#include "src/ui/chat/chat_page_state.h"
#include "src/ui/chat/chat_timeline.h"
#include "src/ui/pick/mention_sheet.h"
#include "src/ui/widgets/err_text.h"
#include "src/util/caught.h"

namespace kesh::ui::chat {
namespace {

// A message without an id gives an empty string.
QString actionIdOf(const openim::Message& m) { return m.clientMsgID.value_or(QString()); }

// The toast key of a failed entry.
QString actionFailureKey(const QString& id)
{
    // Ids not listed, such as "addNote" or "resend", get the general failure text below.
    static const QHash<QString, QString> keys{
        {QStringLiteral("revoke"), QStringLiteral("chat.revokeFailed")},
        {QStringLiteral("forward"), QStringLiteral("chat.forwardFailed")},
        {QStringLiteral("favorite"), QStringLiteral("chat.favoriteFailed")},
        {QStringLiteral("delete"), QStringLiteral("chat.deleteFailed")},
        {QStringLiteral("copyMedia"), QStringLiteral("chat.copyFailed")},
    };
    return keys.value(id, QStringLiteral("app.chat.chatPage.opFailed"));
}

// Decides whether revokeOne() passes the text on to rememberRevoked. A missing type counts as 0
// and does not match.
bool revokedTextKind(const openim::Message& m)
{
    const qint64 type = m.contentType.value_or(0);
    return type == 101 || type == 106 || type == 114;
}

// A failure that carries a display text of its own.
struct NotDeliveredError : std::exception {
    // askDelete() recognises this failure by its type and shows a translated text, so this string
    // does not reach the toast.
    const char* what() const noexcept override { return "not delivered"; }
};

} // namespace

// state and edit are held by reference and must outlive this object. Seams are tested before use
// and may be left empty. Of the api, revoke, reload, deleteOnServer, deleteLocal, createText,
// createForward and sendTo are called without a test and must be set.
ChatActions::ChatActions(ChatPageState& state, ChatEdit& edit, ChatActionApi api, ChatActionSeams seams,
                         QObject* parent)
    : QObject(parent), s_(state), edit_(edit), api_(std::move(api)), seams_(std::move(seams))
{
}

QString ChatActions::me() const { return s_.myID(); }

std::optional<openim::Message> ChatActions::find(const QString& clientMsgID) const
{
    const int at = s_.timeline().indexOf(clientMsgID);
    if (at < 0)
        return std::nullopt;
    return s_.timeline().ed(s_.messages.at(at));
}

std::function<QCoro::Task<bool>(QWidget* context, QList<openim::Message> messages)>& addToNoteHook()
{
    // One slot for the whole process, created at the first call and empty until somebody assigns
    // to the returned reference.
    static std::function<QCoro::Task<bool>(QWidget*, QList<openim::Message>)> hook;
    return hook;
}

// Collects what the menu rules need to know about one message. A missing seam switches its feature
// off, with one exception: without disabledReason the composer counts as enabled.
MenuFacts ChatActions::factsFor(const openim::Message& message) const
{
    MenuFacts f;
    f.message = message;
    const QString my = me();
    // Without the first test, a message lacking a sender would count as mine while my own id is
    // still empty.
    f.mine = !my.isEmpty() && message.sendID.value_or(QString()) == my;
    f.groupChat = s_.isGroup();
    f.channel = seams_.isChannel && seams_.isChannel();
    const qint64 role = seams_.role ? seams_.role() : 0;
    f.admin = role >= 60;
    f.composerEnabled = !(seams_.disabledReason && seams_.disabledReason());
    f.selection = seams_.selectedText ? seams_.selectedText() : QString();
    f.copyText = im::msg::copyTextOf(message);
    f.copySource = viewer::copySource(message, f.mine).has_value();
    f.canEdit = edit_.canEditNow(message);
    f.canRevoke = canRevoke(message);
    pick::MentionFacts mf;
    mf.groupChat = f.groupChat;
    mf.channel = f.channel;
    mf.senderID = message.sendID.value_or(QString());
    mf.selfID = my;
    mf.shownAsChannel = seams_.asChannel && seams_.asChannel(message);
    mf.status = message.status.value_or(0);
    mf.composerEnabled = f.composerEnabled;
    mf.editing = s_.editing.has_value();
    f.canMention = pick::canMention(mf);
    // The entry needs both seams: one names it, the other carries it out. Otherwise the menu would
    // offer something dispatch() could not do. Pin and keep follow the same rule.
    if (seams_.translateMenuId && seams_.translate)
        f.translateID = seams_.translateMenuId(message);
    if (seams_.pinMenuId && seams_.pin)
        f.pinID = seams_.pinMenuId(message);
    if (seams_.keepMenuId && seams_.keep)
        f.keepID = seams_.keepMenuId(message);
    if (s_.deps().burnDue)
        f.burnDue = s_.deps().burnDue(actionIdOf(message));
    f.nudge = seams_.canNudge && seams_.nudge && seams_.canNudge(message);
    f.clip = seams_.canClip && seams_.addToNote && seams_.canClip(message);
    f.favorite = api_.addFavorite && favoriteOf(message).has_value();
    return f;
}

std::optional<im::msg::FavoriteInput> ChatActions::favoriteOf(const openim::Message& message) const
{
    // Only a message the server holds can be saved.
    if (message.status.value_or(0) != 2)
        return std::nullopt;
    const QString my = me();
    // An empty id is passed as no id at all, so it isn't compared as if it were a real user.
    return im::msg::favoriteFrom(message, im::msg::summaryOf(message, my.isEmpty() ? std::nullopt : std::optional<QString>(my)));
}

QList<im::MenuEntry> ChatActions::entriesFor(const openim::Message& message) const
{
    return messageMenuEntries(factsFor(message));
}

QCoro::Task<> ChatActions::openMenu(QString clientMsgID, std::optional<QPoint> at)
{
    QPointer<ChatActions> self(this);
    const std::optional<openim::Message> found = find(clientMsgID);
    if (!found || !menuOpensFor(*found) || s_.selecting || !seams_.pickAction)
        co_return;
    if (s_.notReady())
        co_return;
    // Everything after the choice works on this copy, so the action applies to the message as it
    // was when the menu opened, even if the list changes meanwhile.
    const openim::Message message = *found;
    const QList<im::MenuEntry> entries = entriesFor(message);
    const bool react = seams_.canReact && seams_.canReact(message);
    const QStringList emojis = react ? im::menuEmojis() : QStringList();
    const QString mine = react && seams_.myEmoji ? seams_.myEmoji(message) : QString();
    // Set before the wait so that forget() can close the menu if this message disappears while it
    // is open.
    menuFor_ = clientMsgID;
    auto picking = seams_.pickAction(entries, at, emojis, mine);
    const std::optional<QString> chosen = co_await std::move(picking);
    if (!self)
        co_return;
    menuFor_.reset();
    // No choice means the menu was dismissed. A choice is also dropped when the page is no longer
    // shown.
    if (!chosen || !s_.shown())
        co_return;
    if (*chosen == QLatin1String("customize")) {
        if (seams_.customizeMenu)
            seams_.customizeMenu();
        co_return;
    }
    if (chosen->startsWith(QLatin1String("react:"))) {
        // Cuts off the six characters of the prefix: "react:ok" passes "ok".
        if (seams_.react)
            seams_.react(message, chosen->mid(6));
        co_return;
    }
    auto running = run(message, *chosen);
    co_await std::move(running);
}

QCoro::Task<> ChatActions::openPersonMenu(QString clientMsgID, std::optional<QPoint> at)
{
    QPointer<ChatActions> self(this);
    const std::optional<openim::Message> found = find(clientMsgID);
    if (!found || s_.selecting || found->sendID.value_or(QString()).isEmpty() || !seams_.pickAction)
        co_return;
    // A copy for the time after the wait; its sender was checked above, so the id used below is
    // not empty.
    const openim::Message message = *found;
    const bool mention = factsFor(message).canMention;
    // Entries whose page has not joined yet are left out.
    QList<im::MenuEntry> entries = personMenuEntries(mention);
    entries.removeIf([this](const im::MenuEntry& e) {
        return (e.id == QLatin1String("profile") && !seams_.openProfile) ||
               (e.id == QLatin1String("message") && !seams_.openChat);
    });
    auto picking = seams_.pickAction(entries, at, {}, QString());
    const std::optional<QString> chosen = co_await std::move(picking);
    // Unlike openMenu(), the chosen entry is handled right here, without run() and its failure
    // toast.
    if (!self || !chosen || !s_.shown())
        co_return;
    const QString sender = message.sendID.value_or(QString());
    if (*chosen == QLatin1String("profile") && seams_.openProfile)
        seams_.openProfile(sender);
    else if (*chosen == QLatin1String("message") && seams_.openChat)
        seams_.openChat(sender);
    else if (*chosen == QLatin1String("mention") && seams_.mentionSender)
        seams_.mentionSender(message);
}

// Both arguments are taken by value because the coroutine still needs them after the caller's
// statement has ended. Failures that revokeAll(), askDelete() or forwardOne() report themselves do
// not arrive here.
QCoro::Task<> ChatActions::run(openim::Message message, QString id)
{
    QPointer<ChatActions> self(this);
    try {
        auto dispatching = dispatch(message, id);
        co_await std::move(dispatching);
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        if (self)
            s_.say(t(actionFailureKey(id), {{QStringLiteral("err"), errText(failure)}}));
    }
}

// Maps an entry's id to its action; an unknown id does nothing. Exceptions are left to run(),
// which picks the toast by the same id, so a new entry that can fail needs a line in
// actionFailureKey() to get a text of its own.
QCoro::Task<> ChatActions::dispatch(openim::Message message, QString id)
{
    const QString cid = actionIdOf(message);
    if (id == QLatin1String("resend")) {
        if (seams_.sendHere) {
            auto sending = seams_.sendHere(message);
            co_await std::move(sending);
        }
    } else if (id == QLatin1String("reply")) {
        // A selected excerpt that the text holds is quoted alone.
        const QString excerpt = seams_.selectedText ? seams_.selectedText().trimmed() : QString();
        // A selection that does not occur in this message's text, for instance one made in another
        // message, is ignored and the whole message is quoted.
        const openim::Message target = !excerpt.isEmpty() && im::msg::textOf(message).contains(excerpt)
                                           ? im::msg::quoteExcerpt(message, excerpt)
                                           : message;
        edit_.replying();
        if (seams_.setReply)
            seams_.setReply(target);
    } else if (id == QLatin1String("mention")) {
        if (seams_.mentionSender)
            seams_.mentionSender(message);
    } else if (id == QLatin1String("edit")) {
        // Captions are edited in a step that is awaited, so its failure reaches run(); plain text
        // just starts the editor.
        if (im::msg::captionKind(message)) {
            auto editing = edit_.editCaption(message);
            co_await std::move(editing);
        } else {
            edit_.start(message);
        }
    } else if (id == QLatin1String("copySel")) {
        // The seam that copies the selection itself goes first; the plain selected text is the
        // fallback.
        if (seams_.copySelection)
            seams_.copySelection();
        else if (seams_.setClipboard && seams_.selectedText)
            seams_.setClipboard(seams_.selectedText());
        s_.say(t(QStringLiteral("common.copied")));
    } else if (id == QLatin1String("copy")) {
        if (seams_.setClipboard)
            seams_.setClipboard(im::msg::copyTextOf(message));
        s_.say(t(QStringLiteral("common.copied")));
    } else if (id == QLatin1String("copyMedia")) {
        QPointer<ChatActions> self(this);
        const std::optional<viewer::CopySource> source = viewer::copySource(message, factsFor(message).mine);
        if (!source)
            co_return;
        // A slow copy (a download first) says so after 600 ms.
        QTimer slow;
        slow.setSingleShot(true);
        connect(&slow, &QTimer::timeout, this, [this] { s_.say(t(QStringLiteral("chat.copyPreparing"))); });
        slow.start(600);
        // The failure is held back until the timer has stopped, so the "preparing" toast cannot
        // follow the failure toast. It is then thrown again for run() to report.
        std::exception_ptr failure;
        try {
            auto copying = seams_.copyMedia ? seams_.copyMedia(*source) : viewer::copyMedia(*source);
            co_await std::move(copying);
        } catch (...) {
            failure = std::current_exception();
        }
        slow.stop();
        if (failure)
            std::rethrow_exception(failure);
        if (self)
            s_.say(t(QStringLiteral("common.copied")));
    } else if (id == QLatin1String("translate") || id == QLatin1String("untranslate")) {
        if (seams_.translate)
            seams_.translate(message, id);
    } else if (id == QLatin1String("forward")) {
        auto forwarding = forward(message);
        co_await std::move(forwarding);
    } else if (id == QLatin1String("favorite")) {
        // Checked again here, since favoriteOf() gives nothing for a message that is not on the
        // server.
        const std::optional<im::msg::FavoriteInput> favorite = favoriteOf(message);
        if (!favorite || !api_.addFavorite)
            co_return;
        QPointer<ChatActions> self(this);
        auto saving = api_.addFavorite(favorite->toJson());
        co_await std::move(saving);
        if (self && s_.shown())
            s_.say(t(QStringLiteral("chat.favorited")));
    } else if (id == QLatin1String("pin")) {
        if (seams_.pin)
            seams_.pin(message);
    } else if (id == QLatin1String("unpin")) {
        if (seams_.unpin)
            seams_.unpin(cid);
    } else if (id == QLatin1String("keep") || id == QLatin1String("unkeep")) {
        // One seam serves both directions; the flag is true for keep and false for unkeep.
        if (seams_.keep)
            seams_.keep(message, id == QLatin1String("keep"));
    } else if (id == QLatin1String("nudge")) {
        if (seams_.nudge && s_.shown())
            seams_.nudge(message);
    } else if (id == QLatin1String("readers")) {
        if (seams_.showReaders && s_.shown())
            seams_.showReaders(message);
    } else if (id == QLatin1String("revoke")) {
        auto revoking = revokeOne(message);
        co_await std::move(revoking);
    } else if (id == QLatin1String("select")) {
        select(cid);
    } else if (id == QLatin1String("delete")) {
        QList<openim::Message> one{message};
        auto deleting = askDelete(std::move(one));
        co_await std::move(deleting);
    } else if (id == QLatin1String("report")) {
        if (seams_.report && s_.shown())
            seams_.report(message);
    } else if (id == QLatin1String("addNote")) {
        if (seams_.addToNote && s_.shown()) {
            auto adding = seams_.addToNote({message});
            co_await std::move(adding);
        }
    }
}

// ---- deleting and revoking ----

qint64 ChatActions::levelForOthers() const
{
    const std::optional<QString> group = s_.groupID();
    if (!group || group->isEmpty())
        return 0;
    const qint64 role = seams_.role ? seams_.role() : 0;
    if (role < 60)
        return 0;
    if (role > 99)
        return role;
    // Roles from 60 to 99 need the consent of mayDeleteMessages: role 80 counts as 80 with it and
    // as 0 without it or when the callback is missing. Role 100 has already returned above.
    return api_.mayDeleteMessages && api_.mayDeleteMessages(*group, role, me()) ? role : 0;
}

bool ChatActions::canRevoke(const openim::Message& message) const
{
    const api::PublicConfig c = api_.config ? api_.config() : api::PublicConfig{};
    const qint64 now = api_.now ? api_.now() : im::msg::nowMs();
    const QString my = me();
    // The cast comes before the multiplication so that it is done in 64 bits: 24 hours give
    // 86400000 ms, but 600 hours give 2160000000, more than a 32-bit int holds.
    return im::msg::canRevoke(message, my.isEmpty() ? std::nullopt : std::optional<QString>(my), levelForOthers(),
                              qint64(c.revokeHours) * 3600000, now);
}

// True when at least one message has been sent and every sent one can be revoked. Unsent messages
// are passed over, so two revocable ones and a failed one still give true, while a list of failed
// ones gives false.
bool ChatActions::canRevokeAll(const QList<openim::Message>& messages) const
{
    if (seams_.isChannel && seams_.isChannel() && (seams_.role ? seams_.role() : 0) < 60)
        return false;
    bool any = false;
    for (const openim::Message& m : messages) {
        if (m.status.value_or(0) != 2)
            continue;
        any = true;
        if (!canRevoke(m))
            return false;
    }
    return any;
}

DeleteFacts ChatActions::deleteFacts(const QList<openim::Message>& messages) const
{
    DeleteFacts f;
    f.count = int(messages.size());
    f.anySent = std::any_of(messages.cbegin(), messages.cend(),
                            [](const openim::Message& m) { return m.status.value_or(0) == 2; });
    f.groupChat = s_.isGroup();
    f.forBoth = api_.config ? api_.config().deleteForBoth : true;
    // Revoking for all is offered in groups only; in a single chat the "both" choice takes its
    // place, and without a config that one counts as allowed.
    f.mayRevokeAll = f.groupChat && canRevokeAll(messages);
    f.peerName = s_.conv().showName.value_or(QString());
    return f;
}

// Asks how to delete and follows the answer: "all" revokes, "both" deletes for the other side too,
// and any other id deletes for me alone.
QCoro::Task<> ChatActions::askDelete(QList<openim::Message> messages)
{
    QPointer<ChatActions> self(this);
    if (messages.isEmpty() || !seams_.askDelete)
        co_return;
    const DeleteFacts facts = deleteFacts(messages);
    auto asking = seams_.askDelete(deleteTitle(facts.count), deleteOptions(facts));
    const std::optional<QString> choice = co_await std::move(asking);
    if (!self || !choice)
        co_return;
    if (*choice == QLatin1String("all")) {
        auto revoking = revokeAll(messages);
        co_await std::move(revoking);
        co_return;
    }
    // "both" has an effect in single chats only; in a group it is treated as deleting for me.
    const bool both = *choice == QLatin1String("both") && !s_.isGroup();
    std::exception_ptr failure;
    try {
        auto deleting = deleteForMe(messages, both);
        co_await std::move(deleting);
    } catch (...) {
        failure = std::current_exception();
    }
    // Handled outside the handler: a co_return inside one is miscompiled.
    if (!failure || !self)
        co_return;
    QString err;
    try {
        std::rethrow_exception(failure);
    } catch (const NotDeliveredError&) {
        err = t(QStringLiteral("chat.notDeliveredYet"));
    } catch (...) {
        err = errText(failure);
    }
    s_.say(t(QStringLiteral("chat.deleteFailed"), {{QStringLiteral("err"), err}}));
}

// Deletes on the server first and locally afterwards. If the server part throws, the local copies
// and the rows are untouched and the user can try again.
QCoro::Task<> ChatActions::deleteForMe(QList<openim::Message> messages, bool both)
{
    QPointer<ChatActions> self(this);
    const QString cid = s_.cid();
    QList<openim::Message> sent;
    for (const openim::Message& m : messages)
        if (m.status.value_or(0) == 2)
            sent << m;
    if (!sent.isEmpty()) {
        // The seq look-ups run together.
        std::vector<QCoro::Task<qint64>> lookups;
        for (const openim::Message& m : sent) {
            // The callback, the conversation and the message id are copied into the closure, so a
            // look-up that is still running does not depend on this object.
            im::msg::Reload reload = [reloadFn = api_.reload, cid, id = actionIdOf(m)]() { return reloadFn(cid, id); };
            im::msg::Wait wait = api_.wait ? api_.wait : im::msg::Wait(im::msg::waitMs);
            lookups.push_back(im::msg::serverSeq(m, std::move(reload), std::move(wait)));
        }
        QList<qint64> seqs;
        for (auto& lookup : lookups) {
            // QCoro tasks start when created, so all look-ups are already under way; awaiting them
            // in turn takes about as long as the slowest. A result of 0 or less means that no
            // number was found.
            const qint64 seq = co_await std::move(lookup);
            if (seq > 0)
                seqs << seq;
        }
        if (!self)
            co_return;
        // All or nothing: if three messages were sent and one has no number, the two others are
        // not deleted either.
        if (seqs.size() < sent.size())
            throw NotDeliveredError();
        auto deleting = api_.deleteOnServer(cid, seqs, both);
        co_await std::move(deleting);
        if (!self)
            co_return;
    }
    for (const openim::Message& m : messages) {
        try {
            auto local = api_.deleteLocal(cid, actionIdOf(m));
            co_await std::move(local);
        } catch (...) {
            // Local deletions never fail the operation.
        }
        if (!self)
            co_return;
    }
    // The deletion is done by now; a page that is no longer shown just keeps its rows and
    // selection unchanged.
    if (!s_.shown())
        co_return;
    removeRows(messages);
    stopSelect();
    s_.timeline().cacheSoon();
}

void ChatActions::removeRows(const QList<openim::Message>& messages)
{
    // The ids are gathered first so that the list is filtered in one pass and rebuilt once.
    QSet<QString> ids;
    for (const openim::Message& m : messages)
        ids.insert(actionIdOf(m));
    s_.messages.removeIf([&](const openim::Message& m) { return ids.contains(actionIdOf(m)); });
    s_.rebuild();
}

// Works through the messages one after the other: sent ones are revoked, unsent ones deleted
// locally. The first failed revocation ends it. If the second of three sent messages fails, the
// first stays revoked, the third is not tried, and the selection remains for another attempt.
QCoro::Task<> ChatActions::revokeAll(QList<openim::Message> messages)
{
    QPointer<ChatActions> self(this);
    const QString cid = s_.cid();
    std::exception_ptr failure;
    try {
        for (const openim::Message& m : messages) {
            if (m.status.value_or(0) == 2) {
                auto revoking = revokeOne(m);
                co_await std::move(revoking);
            } else {
                try {
                    auto local = api_.deleteLocal(cid, actionIdOf(m));
                    co_await std::move(local);
                } catch (...) {
                    // A failed local deletion is logged and the row is still removed; it does not
                    // stop the remaining messages.
                    logCaught(lcUiCaught(), "deleting a message locally");
                }
                if (self && s_.shown())
                    removeRows({m});
            }
            if (!self)
                co_return;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (self)
            s_.say(t(QStringLiteral("chat.revokeFailed"), {{QStringLiteral("err"), errText(failure)}}));
        co_return;
    }
    stopSelect();
    s_.timeline().cacheSoon();
}

// Nothing changes on the page until the server has accepted: an exception from api_.revoke leaves
// the row as it is and goes to the caller, run() for a single message and revokeAll() for several.
QCoro::Task<> ChatActions::revokeOne(openim::Message message)
{
    QPointer<ChatActions> self(this);
    const QString id = actionIdOf(message);
    auto revoking = api_.revoke(s_.cid(), id);
    co_await std::move(revoking);
    if (!self)
        co_return;
    // The text comes from this coroutine's own copy, so it is still there whatever happened to the
    // row during the wait.
    const QString text = im::msg::textOf(message);
    if (revokedTextKind(message) && !text.isEmpty() && api_.rememberRevoked)
        api_.rememberRevoked(id, text);
    // The notice shows at once, before the server's own.
    s_.timeline().markRevoked(id, me(), t(QStringLiteral("im.serviceText.you")));
    edit_.revoked(id);
}

// ---- selection ----

void ChatActions::select(const QString& clientMsgID)
{
    s_.selecting = true;
    // Starts over with this one message; earlier picks are dropped.
    s_.picked = {clientMsgID};
    s_.rebuild();
    emit selectionChanged();
}

void ChatActions::togglePick(const QString& clientMsgID)
{
    if (!s_.selecting)
        return;
    // remove() returns false when the id was not picked, and then it is added. Taking away the
    // last pick leaves selection mode on with nothing picked.
    if (!s_.picked.remove(clientMsgID))
        s_.picked.insert(clientMsgID);
    s_.rebuild();
    emit selectionChanged();
}

// Drops a message from the page along with whatever still refers to it: an open menu, its row and
// its pick. Selection mode itself stays on.
void ChatActions::forget(const QString& clientMsgID)
{
    if (menuFor_ == clientMsgID) {
        menuFor_.reset();
        if (seams_.closeMenu)
            seams_.closeMenu();
    }
    s_.messages.removeIf([&](const openim::Message& m) { return actionIdOf(m) == clientMsgID; });
    if (s_.picked.remove(clientMsgID))
        emit selectionChanged();
    s_.rebuild();
}

void ChatActions::stopSelect()
{
    // Makes the call harmless when nothing is selected, as after deleting a single message from
    // its menu: no rebuild and no signal.
    if (!s_.selecting && s_.picked.isEmpty())
        return;
    s_.selecting = false;
    s_.picked.clear();
    s_.rebuild();
    emit selectionChanged();
}

// Walks the page's messages and not the picked set, so the result is in page order however the
// user tapped, and a pick whose message is gone drops out.
QList<openim::Message> ChatActions::pickedMessages() const
{
    QList<openim::Message> out;
    for (const openim::Message& m : s_.messages)
        if (s_.picked.contains(actionIdOf(m)))
            out << s_.timeline().ed(m);
    return out;
}

// ---- forwarding ----

QCoro::Task<> ChatActions::forward(openim::Message message)
{
    QPointer<ChatActions> self(this);
    if (!s_.shown() || !seams_.pickConversation)
        co_return;
    const std::optional<channels::ForwardUser> author = channels::authorToKeep(message, me());
    // Lives in the coroutine's frame, so the pointer given to the picker stays valid during the
    // wait. The picker gets null when there is neither an origin nor an author to name.
    Observable<bool> showAuthor{true};
    const bool offer = channels::forwardedFrom(message).has_value() || author.has_value();
    auto picking = seams_.pickConversation(t(QStringLiteral("chat.forwardTo")), offer ? &showAuthor : nullptr);
    const std::optional<openim::ConversationInfo> to = co_await std::move(picking);
    if (!self || !to)
        co_return;
    auto sending = forwardOne(message, *to, showAuthor.value());
    co_await std::move(sending);
}

// Builds a copy of the message and sends it. Exceptions from building it, or from sending into the
// open conversation, go to the caller; a failed sendTo is turned into false and a toast here. A
// false result can also mean that this object was destroyed on the way.
QCoro::Task<bool> ChatActions::forwardOne(openim::Message message, openim::ConversationInfo to, bool showAuthor)
{
    QPointer<ChatActions> self(this);
    openim::Message out;
    // A message with a bot payload is forwarded as its plain text and not as a copy of the
    // message.
    if (bots::botPayloadOf(message)) {
        auto building = api_.createText(im::msg::textOf(message));
        out = co_await std::move(building);
    } else {
        const openim::Message portable = im::msg::forwardable(message);
        auto building = api_.createForward(portable);
        out = co_await std::move(building);
    }
    if (!self)
        co_return false;
    // The caption goes in first, and the forward data is then added to that same ex, so neither
    // replaces the other.
    if (const std::optional<QString> ex = im::msg::withCaptionOf(out.ex, message))
        out.ex = *ex;
    if (showAuthor) {
        // An origin already recorded in the message wins over its sender: passing on a forwarded
        // message names where it came from, not who forwarded it last.
        const std::optional<channels::ForwardedFrom> origin = channels::forwardedFrom(message);
        if (origin) {
            out.ex = channels::exWithForward(out.ex, *origin);
        } else if (const std::optional<channels::ForwardUser> author = channels::authorToKeep(message, me())) {
            channels::NameCheck check = api_.nameShown;
            auto checking = channels::withForwardPrivacy(*author, std::move(check));
            const channels::ForwardUser shown = co_await std::move(checking);
            if (!self)
                co_return false;
            out.ex = channels::exWithForwardUser(out.ex, shown);
        }
    }
    // Sending into the open conversation goes through the page's own seam and shows no toast.
    if (to.conversationID == s_.conv().conversationID) {
        if (seams_.sendHere) {
            auto sending = seams_.sendHere(out);
            co_await std::move(sending);
        }
        co_return true;
    }
    bool ok = false;
    try {
        auto sending = api_.sendTo(to, out);
        ok = co_await std::move(sending);
    } catch (...) {
        ok = false;
    }
    // The toast needs the page, but the result is returned either way.
    if (self && s_.shown())
        s_.say(ok ? t(QStringLiteral("chat.forwardedTo"), {{QStringLiteral("name"), to.showName.value_or(QString())}})
                  : t(QStringLiteral("chat.forwardFailedShort")));
    co_return ok;
}

QCoro::Task<> ChatActions::addPickedToNote()
{
    QPointer<ChatActions> self(this);
    if (!seams_.addToNote || !seams_.canClip)
        co_return;
    // Messages that cannot go into a note are left out without notice, unless none remains.
    QList<openim::Message> kept;
    for (const openim::Message& m : pickedMessages())
        if (seams_.canClip(m))
            kept << m;
    if (kept.isEmpty()) {
        s_.say(t(QStringLiteral("noteShare.nothingToAdd")));
        co_return;
    }
    const auto sentAt = [](const openim::Message& m) { return m.sendTime.value_or(0); };
    // Oldest first. Messages with equal times keep their page order, and one without a time counts
    // as 0 and goes to the front.
    std::stable_sort(kept.begin(), kept.end(),
                     [&](const openim::Message& a, const openim::Message& b) { return sentAt(a) < sentAt(b); });
    auto adding = seams_.addToNote(std::move(kept));
    const bool stored = co_await std::move(adding);
    // If nothing was stored, the selection stays so that the user can try again.
    if (self && stored)
        stopSelect();
}

QCoro::Task<> ChatActions::forwardPicked()
{
    QPointer<ChatActions> self(this);
    // Taken before the picker opens, so changes to the selection during the wait do not alter what
    // is sent.
    const QList<openim::Message> picked = pickedMessages();
    if (picked.isEmpty() || !seams_.pickConversation)
        co_return;
    auto picking = seams_.pickConversation(t(QStringLiteral("chat.forwardTo")), nullptr);
    const std::optional<openim::ConversationInfo> to = co_await std::move(picking);
    if (!self || !to)
        co_return;
    for (const openim::Message& m : picked) {
        // Messages that are not on the server, and those that isBurn() or isOnce() recognises, are
        // skipped without a toast.
        if (m.status.value_or(0) != 2 || im::isBurn(m) || im::isOnce(m))
            continue;
        std::exception_ptr failure;
        try {
            auto sending = forwardOne(m, *to, true);
            // The result is not needed: after a failed sendTo, forwardOne() has shown its toast
            // and the loop goes on with the next message. Only an exception ends the loop, and it
            // leaves the selection in place.
            co_await std::move(sending);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            if (self)
                s_.say(t(QStringLiteral("chat.forwardFailed"), {{QStringLiteral("err"), errText(failure)}}));
            co_return;
        }
        if (!self)
            co_return;
    }
    stopSelect();
}

} // namespace kesh::ui::chat

#include "moc_chat_actions.cpp"
