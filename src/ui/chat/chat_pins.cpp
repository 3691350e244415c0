/*
 * Keeps a conversation's pinned messages in step with the server and decides which of them the pin
 * bar shows. refresh() fetches the list and hands a changed one to resolve(), which looks up
 * pinned messages the page has not loaded and records their summaries; rebuild() then signals the
 * change and redraws the page. pin(), unpin() and unpinAll() send their change first and then call
 * refresh(true), so the server's list has the last word. The coroutines hold a QPointer to the
 * object and test it before using it after a wait, since the page may close meanwhile.
 */
#include "src/ui/chat/chat_pins.h"

#include <QPointer>
#include <QWidget>

#include <algorithm>

#include "src/api/messages/messages_client.h"
#include "src/api/biz_exception.h"
#include "src/i18n/i18n.h"
#include "src/im/burn/burn.h"
#include "src/im/im.h"
#include "src/im/msg/edit_rules.h"
#include "src/im/msg/message_texts.h"
#include "src/platform/preferences.h"
#include "src/ui/chat/chat_jump.h"
#include "src/ui/chat/chat_page_state.h"
#include "src/ui/widgets/dialogs.h"
#include "src/ui/widgets/err_text.h"

namespace kesh::ui::chat {

namespace {

// A pinned message that turns out to have this content type hides its pin and gets neither edited
// text nor a summary.
constexpr qint64 kPinsRevokeNotice = 2101;

QCoro::Task<> pinsReadyWait(std::function<QCoro::Task<>()> untilReady)
{
    if (untilReady) {
        auto waiting = untilReady();
        co_await std::move(waiting);
    }
}

// The strings are taken by value, so they live in the coroutine's frame until the request has
// finished.
QCoro::Task<> pinViaBiz(im::Im* im, QString cid, QString id, qint64 seq, bool forAll)
{
    auto asking = im->biz().messages().pinMessage(cid, id, seq, forAll);
    co_await std::move(asking);
}

// With all set the scope alone selects the pins and unpinAll() passes an empty id; unpin() passes
// false and one id.
QCoro::Task<> unpinViaBiz(im::Im* im, QString cid, QString scope, bool all, QString id)
{
    auto asking = im->biz().messages().unpinMessage(cid, scope, all, id);
    co_await std::move(asking);
}

// A page that has gone counts as a "no", so the change is not made.
QCoro::Task<bool> confirmPinChange(QPointer<QWidget> page, QString title, QString button, bool danger)
{
    if (!page)
        co_return false;
    ConfirmOptions options;
    options.ok = button;
    options.danger = danger;
    auto asking = confirm(page, title, options);
    co_return co_await std::move(asking);
}

// Null means that no scope was chosen, which pin() takes as a cancel. It differs from false, which
// pins for oneself only.
QCoro::Task<std::optional<bool>> askScopeOn(QPointer<QWidget> page, QString hint, message::PinScopeOptions options)
{
    if (!page)
        co_return std::nullopt;
    auto asking = message::askPinScope(page, hint, options);
    co_return co_await std::move(asking);
}

} // namespace

// The dialogs get a guarded page pointer because they may be asked for after the page has gone.
// forBothOffered and openList are not filled in here; their callers test them before use.
ChatPinsDeps ChatPinsDeps::fromIm(im::Im* im, QWidget* page)
{
    ChatPinsDeps d;
    QPointer<QWidget> guard(page);
    d.query = [im](QString cid, QString version) { return im->biz().messages().queryMsgPins(cid, version); };
    d.pin = [im](QString cid, QString id, qint64 seq, bool forAll) { return pinViaBiz(im, cid, id, seq, forAll); };
    d.unpin = [im](QString cid, QString scope, bool all, QString id) { return unpinViaBiz(im, cid, scope, all, id); };
    d.askScope = [guard](QString hint, message::PinScopeOptions options) { return askScopeOn(guard, hint, options); };
    d.confirm = [guard](QString title, QString button, bool danger) {
        return confirmPinChange(guard, title, button, danger);
    };
    d.readHide = [](QString key) { return Preferences::I().getInt(key); };
    // A failed write is only logged. The bar stays hidden through hiddenAt_, but the stored mark
    // is then not updated.
    d.writeHide = [](QString key, qint64 at) {
        try {
            Preferences::I().setInt(key, at);
        } catch (const std::exception& e) {
            qWarning("pin bar: %s", e.what());
        }
    };
    d.burnDue = [im](const openim::Message& m) {
        return im->stores.burn && im->burn().isDue(m.clientMsgID.value_or(QString()));
    };
    return d;
}

ChatPins::ChatPins(ChatPageState& state, ChatPinsDeps deps, QObject* parent)
    : QObject(parent), s_(state), deps_(std::move(deps))
{
}

// Listeners of changed() run before the page redraws itself. Nothing happens while the page is not
// shown.
void ChatPins::rebuild()
{
    if (!s_.shown())
        return;
    emit changed();
    s_.rebuild();
}

// Only one query runs at a time. A call made during a run sets again_ and returns at once, so its
// caller does not wait for the new list; three such calls still lead to a single extra pass.
// Leaving the loop with the object alive must clear busy_, or later calls would never query again.
QCoro::Task<> ChatPins::refresh(bool full)
{
    if (!s_.shown())
        co_return;
    if (busy_) {
        again_ = true;
        co_return;
    }
    QPointer<ChatPins> self(this);
    busy_ = true;
    for (;;) {
        try {
            auto waiting = pinsReadyWait(s_.deps().untilReady);
            co_await std::move(waiting);
            if (!self)
                co_return;
            if (!deps_.query)
                break;
            // An empty version asks for the whole list; version_ lets the reply say "same"
            // instead, and pins_ is then kept.
            auto asking = deps_.query(s_.cid(), full ? QString() : version_);
            const QJsonObject reply = co_await std::move(asking);
            if (!self || !s_.shown())
                break;
            const std::optional<im::PinQuery> q = im::PinQuery::fromJson(reply);
            if (q) {
                version_ = q->version;
                if (!q->same) {
                    // Compared before pins_ is overwritten. If the newest pin time grows from 100
                    // to 120, the bar goes back to its first pin; after a mere removal it does not
                    // grow and the bar keeps its place.
                    const bool newer = im::newestPinAt(q->pins) > im::newestPinAt(pins_);
                    pins_ = q->pins;
                    canPinAll_ = q->canPinAll;
                    if (newer)
                        barIndex_ = 0;
                    // Shows the new list without waiting for the message lookup; resolve()
                    // rebuilds once more when it is done.
                    rebuild();
                    auto resolving = resolve();
                    co_await std::move(resolving);
                    if (!self)
                        co_return;
                }
            }
        } catch (const std::exception& e) {
            qWarning("pins: %s", e.what());
        }
        // Checked outside the handler: a co_return inside one is miscompiled.
        if (!self)
            co_return;
        if (!again_ || !s_.shown())
            break;
        again_ = false;
        full = false;
    }
    // The loop also ends when the pins went away during the query.
    if (self)
        busy_ = false;
}

// Looks up only pins whose message is in neither the page's list nor cache_. If the service is not
// ready or the lookup fails, the summaries are still written for the messages at hand and the page
// is rebuilt.
QCoro::Task<> ChatPins::resolve()
{
    QPointer<ChatPins> self(this);
    QStringList missing;
    for (const im::Pin& p : pins_)
        if (!pinMsg(p.clientMsgID) && !missing.contains(p.clientMsgID))
            missing << p.clientMsgID;
    const bool ready = s_.deps().ready && s_.deps().ready->value();
    if (!missing.isEmpty() && ready && s_.deps().findMessages) {
        try {
            auto finding = s_.deps().findMessages(s_.cid(), missing);
            const QList<openim::Message> found = co_await std::move(finding);
            if (!self)
                co_return;
            const QHash<QString, QString>* edits = s_.deps().edits;
            for (const openim::Message& m : found) {
                const QString id = m.clientMsgID.value_or(QString());
                if (id.isEmpty())
                    continue;
                // A revoke notice is cached as it is, since an old edit must not put text back on
                // it; pinShown() recognises it by its type.
                const bool revoke = m.contentType.value_or(0) == kPinsRevokeNotice;
                if (edits && edits->contains(id) && !revoke)
                    cache_.insert(id, im::msg::withEditedText(m, edits->value(id)));
                else
                    cache_.insert(id, m);
            }
        } catch (const std::exception& e) {
            qWarning("pinned messages: %s", e.what());
        }
        if (!self)
            co_return;
    }
    for (const im::Pin& p : pins_) {
        const std::optional<openim::Message> m = pinMsg(p.clientMsgID);
        if (m && m->contentType.value_or(0) != kPinsRevokeNotice)
            im::pinSummaries().insert(p.clientMsgID, im::msg::summaryOf(*m, s_.myID()));
    }
    rebuild();
}

void ChatPins::loadHide()
{
    const QString me = s_.myID();
    if (me.isEmpty() || !deps_.readHide)
        return;
    const std::optional<qint64> at = deps_.readHide(im::pinHideKey(me, s_.cid()));
    if (at && s_.shown()) {
        hiddenAt_ = at;
        rebuild();
    }
}

// The page's own messages go before cache_, so a row that has changed since the lookup wins over
// the fetched copy. The search runs from the back of the list.
std::optional<openim::Message> ChatPins::pinMsg(const QString& id) const
{
    for (auto it = s_.messages.crbegin(); it != s_.messages.crend(); ++it)
        if (it->clientMsgID.value_or(QString()) == id)
            return *it;
    const auto cached = cache_.constFind(id);
    if (cached != cache_.constEnd())
        return *cached;
    return std::nullopt;
}

std::optional<im::Pin> ChatPins::pinOf(const QString& id) const
{
    for (const im::Pin& p : pins_)
        if (p.clientMsgID == id)
            return p;
    return std::nullopt;
}

// Holds the IDs of all pins, including those that pinShown() keeps off the bar.
QSet<QString> ChatPins::pinnedIDs() const
{
    QSet<QString> ids;
    for (const im::Pin& p : pins_)
        ids.insert(p.clientMsgID);
    return ids;
}

bool ChatPins::pinShown(const im::Pin& pin) const
{
    if (dropped_.contains(pin.clientMsgID) || s_.revoked.contains(pin.clientMsgID))
        return false;
    // A message at hand settles the matter by its type and burn state. The checks below are only
    // for pins whose message is unknown.
    if (const std::optional<openim::Message> m = pinMsg(pin.clientMsgID))
        return m->contentType.value_or(0) != kPinsRevokeNotice && !(deps_.burnDue && deps_.burnDue(*m));
    if (s_.atEnd && !s_.cached)
        return false;
    // Gone when the loaded history already reaches back past its seq.
    if (pin.seq <= 0)
        return true;
    // The first loaded message with a real seq decides. For a pin at seq 40, a first seq of 30
    // means the history already covers that place without the message, so the pin is hidden; with
    // 50 it may lie further back and stays. Messages without a seq are skipped.
    for (const openim::Message& m : s_.messages) {
        const qint64 seq = m.seq.value_or(0);
        if (seq > 0)
            return !(seq < pin.seq);
    }
    return true;
}

QList<im::Pin> ChatPins::shownPins() const
{
    QList<im::Pin> out;
    for (const im::Pin& p : pins_)
        if (pinShown(p))
            out << p;
    return out;
}

bool ChatPins::barOn() const
{
    return !im::pinBarHidden(hiddenAt_, pins_) && !shownPins().isEmpty();
}

// The server's answer wins once there is one. Until then groups are refused, and a one-to-one chat
// depends on forBothOffered, with no as the answer when that is unset.
bool ChatPins::mayPinAll() const
{
    if (canPinAll_)
        return *canPinAll_;
    if (s_.isGroup())
        return false;
    return deps_.forBothOffered && deps_.forBothOffered();
}

// One's own pin can always be removed, a pin for everyone only with the right to pin for all. An
// unknown ID gives false.
bool ChatPins::canUnpin(const QString& id) const
{
    const std::optional<im::Pin> p = pinOf(id);
    if (!p)
        return false;
    return p->forAll ? mayPinAll() : true;
}

void ChatPins::tapBar()
{
    const QList<im::Pin> shown = shownPins();
    if (shown.isEmpty())
        return;
    // The index may be stale after the list has shrunk, hence the clamp: index 2 with one pin left
    // becomes 0. With three pins and index 2, the tap jumps to the third and the bar moves on to
    // (2 + 1) % 3 = 0.
    const int i = std::clamp(barIndex_, 0, int(shown.size()) - 1);
    barIndex_ = (i + 1) % int(shown.size());
    rebuild();
    jumpToPin(shown[i]);
}

QCoro::Task<> ChatPins::closeBar()
{
    const QList<im::Pin> shown = shownPins();
    if (shown.size() != 1)
        co_return;
    const im::Pin p = shown.first();
    // A pin for everyone that this user may not remove is only hidden on this side, without a
    // question.
    if (p.forAll && !mayPinAll()) {
        hideBar();
        co_return;
    }
    if (!deps_.confirm)
        co_return;
    QPointer<ChatPins> self(this);
    const QString title = t(QStringLiteral("chat.pin.unpin"));
    auto asking = deps_.confirm(title, title, false);
    const bool yes = co_await std::move(asking);
    if (!self || !yes)
        co_return;
    auto unpinning = unpin(p.clientMsgID);
    co_await std::move(unpinning);
}

void ChatPins::hideBar()
{
    // The mark is the time of the newest pin, not the current time. It takes effect in memory
    // first and is stored only when the own ID is known, as the key is built from it.
    const qint64 at = im::newestPinAt(pins_);
    hiddenAt_ = at;
    rebuild();
    const QString me = s_.myID();
    if (!me.isEmpty() && deps_.writeHide)
        deps_.writeHide(im::pinHideKey(me, s_.cid()), at);
}

void ChatPins::openList()
{
    if (deps_.openList)
        deps_.openList(shownPins());
}

void ChatPins::jumpToPin(const im::Pin& pin)
{
    if (closeSearch)
        closeSearch();
    const QString id = pin.clientMsgID;
    const qint64 seq = pin.seq;
    // Everything is passed as a parameter, not captured: parameters are kept in the coroutine's
    // frame, while captures would die with this temporary lambda at the end of the statement. The
    // first part runs at once, so self is still valid when the jump starts.
    [](QPointer<ChatPins> self, Jump jump, QString id, qint64 seq) -> QCoro::Task<> {
        auto jumping = jump ? jump(id, seq)
                            : self->s_.jump().jumpTo(id, seq > 0 ? std::optional<qint64>(seq) : std::nullopt);
        const std::optional<bool> shown = co_await std::move(jumping);
        if (!self || !self->s_.shown())
            co_return;
        // Only a definite false drops the pin; a null result leaves it alone. The pin stays in
        // pins_, but pinShown() hides it through dropped_, which a refresh does not clear.
        if (shown && !*shown) {
            self->dropped_.insert(id);
            self->rebuild();
        }
    }(QPointer<ChatPins>(this), jump_, id, seq);
}

QCoro::Task<> ChatPins::pin(openim::Message message)
{
    QPointer<ChatPins> self(this);
    const bool group = s_.isGroup();
    QString hint;
    if (group) {
        hint = t(QStringLiteral("chat.pin.forAllHintGroup"));
    } else {
        QString name = s_.conv().showName.value_or(QString());
        if (name.isEmpty())
            name = t(QStringLiteral("im.serviceText.other"));
        hint = t(QStringLiteral("chat.pin.forAllHintDm"), {{QStringLiteral("name"), name}});
    }
    const bool mayAll = mayPinAll();
    message::PinScopeOptions options;
    // With the right to pin for all, the choice is shown and preselected. A group member without
    // it still sees the choice, while in a one-to-one chat it is left out.
    options.mayPinForAll = mayAll;
    options.forAllPreselected = mayAll;
    options.forAllShown = mayAll || group;
    if (!deps_.askScope || !deps_.pin)
        co_return;
    auto asking = deps_.askScope(hint, options);
    const std::optional<bool> forAll = co_await std::move(asking);
    if (!self || !forAll || !s_.shown())
        co_return;
    const QString id = message.clientMsgID.value_or(QString());
    try {
        auto pinning = deps_.pin(s_.cid(), id, message.seq.value_or(0), *forAll);
        co_await std::move(pinning);
        if (!self)
            co_return;
        // Recorded only after the server has accepted the pin, and before the refresh, so the text
        // is there when the bar is redrawn.
        im::pinSummaries().insert(id, im::msg::summaryOf(message, s_.myID()));
        barIndex_ = 0;
        auto refreshing = refresh(true);
        co_await std::move(refreshing);
    } catch (const api::PinLimitException& e) {
        if (self)
            s_.say(t(QStringLiteral("chat.pin.tooMany"), {{QStringLiteral("n"), QString::number(e.max())}}));
    } catch (const std::exception& e) {
        if (self)
            s_.say(errText(e));
    }
}

QCoro::Task<> ChatPins::unpin(QString id)
{
    QPointer<ChatPins> self(this);
    if (!deps_.unpin)
        co_return;
    std::optional<im::Pin> held = pinOf(id);
    if (!held) {
        // The list may be behind the server: ask again before choosing a scope.
        auto refreshing = refresh(true);
        co_await std::move(refreshing);
        if (!self)
            co_return;
        held = pinOf(id);
        if (!held)
            co_return;
    }
    // The scope follows from how the pin is held, so the caller need not know whether it was for
    // everyone.
    const QString scope = held->forAll ? QStringLiteral("all") : QStringLiteral("self");
    try {
        auto unpinning = deps_.unpin(s_.cid(), scope, false, id);
        co_await std::move(unpinning);
        if (!self)
            co_return;
        if (s_.shown()) {
            // Taken out locally first so that the bar changes at once; the full refresh then
            // replaces the list if the server sees it differently.
            pins_.erase(std::remove_if(pins_.begin(), pins_.end(), [&](const im::Pin& p) { return p.clientMsgID == id; }),
                        pins_.end());
            rebuild();
        }
        auto refreshing = refresh(true);
        co_await std::move(refreshing);
    } catch (const std::exception& e) {
        if (self)
            s_.say(errText(e));
    }
}

// True means the server accepted the request. A declined question, an unset dependency, a closed
// page or an error gives false, the error also with a message to the user.
QCoro::Task<bool> ChatPins::unpinAll(QString scope)
{
    QPointer<ChatPins> self(this);
    if (!deps_.confirm || !deps_.unpin)
        co_return false;
    // The counts cover the shown pins and serve only the question's title; the request itself
    // names just the scope.
    const auto [forAllCount, selfCount] = im::unpinAllChoices(shownPins(), mayPinAll());
    const bool mine = scope == QLatin1String("self");
    const QString title = mine
        ? t(QStringLiteral("chat.pin.unpinMineConfirm"), {{QStringLiteral("n"), QString::number(selfCount)}})
        : t(QStringLiteral("chat.pin.unpinEveryoneConfirm"), {{QStringLiteral("n"), QString::number(forAllCount)}});
    const QString button = t(mine ? QStringLiteral("chat.pin.unpinMine") : QStringLiteral("chat.pin.unpinEveryone"));
    auto asking = deps_.confirm(title, button, true);
    const bool yes = co_await std::move(asking);
    if (!self || !yes)
        co_return false;
    // The error text is carried out of the handler so that the co_return comes after it, for the
    // reason noted in refresh().
    QString failure;
    try {
        auto unpinning = deps_.unpin(s_.cid(), scope, true, QString());
        co_await std::move(unpinning);
    } catch (const std::exception& e) {
        failure = errText(e);
    }
    if (!self)
        co_return false;
    if (!failure.isEmpty()) {
        s_.say(failure);
        co_return false;
    }
    // Not awaited: the caller gets true before the new list has arrived.
    refresh(true);
    co_return true;
}

} // namespace kesh::ui::chat

#include "moc_chat_pins.cpp"
