/*
 * Keeps the message list in the shared ChatPageState in step with its sources and writes it back
 * to the cache. Cached rows come first, the first history page replaces them, later pages go in
 * front, and live events change single rows, mostly through upsert(). A row whose look changes has
 * its id put into s_.dirty before a rebuild call, which is how the redraw learns what to update.
 * The coroutines can outlive the timeline, so they test a QPointer after a wait before touching
 * members.
 */
#include "src/ui/chat/chat_timeline.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>

#include <algorithm>

#include "src/i18n/i18n.h"
#include "src/im/burn/burn_messages.h"
#include "src/im/local_cache.h"
#include "src/im/msg/conversation_id.h"
#include "src/im/msg/edit_rules.h"
#include "src/im/msg/message_kinds.h"
#include "src/ui/chat/chat_jump.h"
#include "src/ui/chat/chat_page_draft.h"
#include "src/ui/chat/chat_page_state.h"
#include "src/ui/chat/chat_read.h"
#include "src/ui/widgets/err_text.h"

namespace kesh::ui::chat {

namespace {

// Messages without an id share the empty string, so indexOf() takes them for one and the same row.
QString idOf(const openim::Message& m) { return m.clientMsgID.value_or(QString()); }

// The send time decides the order, the creation time stands in for it, and a message with neither
// gets 0 and sorts to the front.
qint64 timeOf(const openim::Message& m) { return m.sendTime.value_or(m.createTime.value_or(0)); }

// A missing status counts as sent, so such a row goes along with the sent ones when the cached
// copy is replaced or the history is cleared.
bool sentRow(const openim::Message& m) { return m.status.value_or(im::msg::MsgStatus::sent) == im::msg::MsgStatus::sent; }

} // namespace

ChatTimeline::ChatTimeline(ChatPageState& state) : QObject(&state), s_(state), cacheTimer_(state.makeTimer()) {}

ChatTimeline::~ChatTimeline() = default;

QCoro::Task<> ChatTimeline::start()
{
    // Turns null when the timeline is destroyed during the wait below; without the test the next
    // line would read a dangling s_.
    QPointer<ChatTimeline> self(this);
    loadCached();
    auto loading = loadMore();
    co_await std::move(loading);
    if (!self || !s_.shown())
        co_return;
    // Taken only after the first page has been waited for, so the jump starts from a list that
    // already holds that page if it loaded.
    s_.jump().takeJump();
}

void ChatTimeline::loadCached()
{
    QList<openim::Message> cachedCopy;
    if (s_.deps().cachedMessages)
        cachedCopy = s_.deps().cachedMessages(s_.cid());
    // Only an empty list takes the cached copy; rows that are already there are newer and must not
    // be mixed with it.
    if (!s_.shown() || cachedCopy.isEmpty() || !s_.messages.isEmpty())
        return;
    for (const openim::Message& m : std::as_const(cachedCopy)) {
        s_.messages.append(ed(m));
        s_.dirty.insert(idOf(m));
    }
    // Tells loadMore() to replace these rows instead of adding to them, and keeps the cache timer
    // and close() from writing the copy back.
    s_.cached = true;
    s_.firstLoad = false;
    s_.rebuild();
}

// Returns whether older messages remain and whether this call did the fetching. Failures do not
// leave the coroutine as exceptions from the fetch; they end in loadFailed and a message on the
// page.
QCoro::Task<PageStep> ChatTimeline::loadMore(int count)
{
    QPointer<ChatTimeline> self(this);
    if (s_.deps().untilReady) {
        auto ready = s_.deps().untilReady();
        co_await std::move(ready);
        if (!self)
            co_return PageStep{false, false};
    }
    // Two loads at once would ask for the same start id, so a second caller waits on the result of
    // the first and then reports only what atEnd says.
    if (s_.loading && running_) {
        // Waits for the running load; that load is the page.
        auto waiting = running_->wait();
        co_await std::move(waiting);
        if (!self)
            co_return PageStep{false, false};
        co_return PageStep{!s_.atEnd, false};
    }
    if (s_.atEnd)
        co_return PageStep{false, false};
    s_.loading = true;
    s_.loadFailed = false;
    // The local copy shares its result with running_, so waiters can still be released when the
    // timeline, and running_ with it, is gone.
    OneShot<bool> done;
    running_ = done;
    const bool wasCached = s_.cached;
    // The start id is empty while the list is empty or holds only the cached copy, whose rows get
    // replaced; otherwise it is the oldest loaded message, from which the next older page
    // continues.
    const QString start = s_.messages.isEmpty() || wasCached ? QString() : idOf(s_.messages.first());
    try {
        auto fetching = s_.deps().history(s_.cid(), start, count);
        const openim::AdvancedMessage page = co_await std::move(fetching);
        // Each way out from here on completes done, because a caller waiting on it would otherwise
        // never resume.
        if (!self) {
            done.complete(false);
            co_return PageStep{false, true};
        }
        if (!s_.shown()) {
            // Must be cleared on this early return too, or later calls would take the load for a
            // running one.
            s_.loading = false;
            done.complete(false);
            co_return PageStep{false, true};
        }
        const QList<openim::Message> list = page.messageList.value_or(QList<openim::Message>());
        qsizetype frontCount = -1; // messages put in front; -1: the list was replaced
        if (wasCached) {
            // Rows still sending or failed exist only on this side, so they are set aside before
            // the cached copy is dropped and put back by upsert() at the place their time gives
            // them.
            QList<openim::Message> unsent;
            for (const openim::Message& m : std::as_const(s_.messages))
                if (!sentRow(m))
                    unsent.append(m);
            s_.messages.clear();
            for (const openim::Message& m : list)
                s_.messages.append(ed(m));
            for (const openim::Message& m : std::as_const(unsent))
                upsert(m);
            s_.cached = false;
            // The new rows may differ from the cached ones drawn under the same ids, so all of
            // them are marked for redrawing.
            for (const openim::Message& m : std::as_const(s_.messages))
                s_.dirty.insert(idOf(m));
        } else {
            // The page's messages not yet loaded go in front, in the page's order.
            QSet<QString> fresh;
            for (const openim::Message& m : list)
                fresh.insert(idOf(m));
            // Strikes out the ids that are already loaded. With a page A, B, C and a list C, D,
            // only A and B remain and the list becomes A, B, C, D. The walk stops as soon as
            // nothing new is left.
            for (const openim::Message& m : std::as_const(s_.messages))
                if (fresh.remove(idOf(m)) && fresh.isEmpty())
                    break;
            QList<openim::Message> front;
            front.reserve(fresh.size());
            // Removing the id while testing it also means that a message listed twice in the page
            // is taken once.
            for (const openim::Message& m : list)
                if (fresh.remove(idOf(m))) {
                    front.append(ed(m));
                    s_.dirty.insert(idOf(m));
                }
            // Prepending from the last to the first keeps the page's order: for A, B first B goes
            // in front, then A before it.
            for (qsizetype i = front.size() - 1; i >= 0; --i)
                s_.messages.prepend(std::move(front[i]));
            frontCount = front.size();
        }
        // An empty page ends the history even without the end flag; otherwise scrolling near the
        // top would go on requesting it.
        if (page.isEnd.value_or(false) || list.isEmpty())
            s_.atEnd = true;
        s_.firstLoad = false;
        if (frontCount >= 0)
            s_.rebuildFront(frontCount);
        else
            s_.rebuild();
        // Runs on its own; the load does not wait for the edits, so the page is drawn with the
        // ones known so far.
        auto edits = s_.read().fetchEdits();
        Q_UNUSED(edits);
        cacheSoon();
        s_.read().readsSoon();
        s_.hook(s_.hooks.rowsChanged);
    } catch (const std::exception& e) {
        if (!self) {
            done.complete(false);
            co_return PageStep{false, true};
        }
        // A failed fetch leaves atEnd and the loaded rows as they were, so a later call tries the
        // same page again.
        s_.loadFailed = true;
        if (s_.shown()) {
            s_.firstLoad = false;
            s_.rebuild();
            s_.say(t(QStringLiteral("app.chat.chatPage.loadFailed"), {{QStringLiteral("err"), errText(e)}}));
        }
    }
    // Cleared before the waiters are released, so that one resumed by complete() does not find a
    // load still running. This is reached after a failure as well, and the step then counts as
    // fetched.
    s_.loading = false;
    done.complete(true);
    co_return PageStep{!s_.atEnd, true};
}

// Gives the message with its edited text when the edits map has an entry for its id, and unchanged
// otherwise. Revoke notices are left out, since an old edit must not bring text back into them.
openim::Message ChatTimeline::ed(const openim::Message& message) const
{
    if (message.contentType.value_or(0) == im::msg::ContentType::revoke || !s_.deps().edits)
        return message;
    const auto found = s_.deps().edits->constFind(idOf(message));
    if (found == s_.deps().edits->cend())
        return message;
    return im::msg::withEditedText(message, *found);
}

// A linear search through the whole list, hidden rows included; -1 when the id is not loaded.
int ChatTimeline::indexOf(const QString& clientMsgID) const
{
    for (qsizetype i = 0; i < s_.messages.size(); ++i)
        if (idOf(s_.messages[i]) == clientMsgID)
            return int(i);
    return -1;
}

// True for a message that is in this list, whoever sent it; the sender plays no part.
bool ChatTimeline::mine(const openim::Message& message) const { return indexOf(idOf(message)) >= 0; }

void ChatTimeline::upsert(const openim::Message& message)
{
    const openim::Message copy = ed(message);
    const QString id = idOf(copy);
    // Marked in both cases below, so callers need only ask for a rebuild afterwards.
    s_.dirty.insert(id);
    // A known id is replaced where it stands, even if the copy carries another time, so a row does
    // not jump when its send completes.
    if (const int at = indexOf(id); at >= 0) {
        s_.messages[at] = copy;
        return;
    }
    const auto earlier = [](const openim::Message& a, const openim::Message& b) { return timeOf(a) < timeOf(b); };
    // A sorted list keeps its order with the copy after the rows of its time,
    // as appending and sorting would place it.
    if (std::is_sorted(s_.messages.cbegin(), s_.messages.cend(), earlier)) {
        // The first row with a later time marks the place: with times 10, 20, 20, 30 a copy of
        // time 20 goes in at index 3.
        s_.messages.insert(std::upper_bound(s_.messages.cbegin(), s_.messages.cend(), copy, earlier) - s_.messages.cbegin(),
                           copy);
        return;
    }
    // Replacing in place and taking pages in their own order can leave the times unsorted, and a
    // binary search would then find a wrong place. The stable sort keeps rows of equal time in
    // their present order.
    s_.messages.append(copy);
    std::stable_sort(s_.messages.begin(), s_.messages.end(), earlier);
}

openim::Message ChatTimeline::revokeNotice(const openim::Message& row, const QString& revokerID,
                                           const QString& revokerNickname) const
{
    // Going through JSON carries over the other fields of the row, such as its id, so the notice
    // takes the place of the original.
    QJsonObject json = row.toJson();
    json.insert(QStringLiteral("contentType"), im::msg::ContentType::revoke);
    // The content is set to null so that the notice no longer carries what was revoked, nor a
    // quote of another message.
    for (const char* key : {"textElem", "pictureElem", "soundElem", "videoElem", "fileElem", "atTextElem", "quoteElem"})
        json.insert(QLatin1String(key), QJsonValue::Null);
    // The detail is stored as JSON text inside a string field, not as a nested object.
    const QJsonObject detail{{QStringLiteral("revokerID"), revokerID},
                             {QStringLiteral("revokerNickname"), revokerNickname}};
    json.insert(QStringLiteral("notificationElem"),
                QJsonObject{{QStringLiteral("detail"),
                             QString::fromUtf8(QJsonDocument(detail).toJson(QJsonDocument::Compact))}});
    return openim::Message::fromJson(json);
}

// Adds up the UTF-16 units of the name and takes the remainder by the number of colours, so a name
// keeps its colour between runs. "Al" gives 65 + 108 = 173, and 173 % 7 = 5 picks the sixth
// colour; an empty name gets the first.
QColor ChatTimeline::nameColor(const QString& name)
{
    static const QRgb colors[] = {0xFFD04B52, 0xFFD9822B, 0xFF8E62D6, 0xFF3F9D3A, 0xFF2B9AA6, 0xFF2E7EC2, 0xFFC94F8C};
    quint64 sum = 0;
    for (const QChar c : name)
        sum += c.unicode();
    // The divisor must stay equal to the length of the table above.
    return QColor::fromRgba(colors[sum % 7]);
}

bool ChatTimeline::isShown(const openim::Message& m) const
{
    const QString id = idOf(m);
    if (s_.deps().burnDue && s_.deps().burnDue(id))
        return false;
    // An opened view-once message is hidden only from its receiver; the sender's own row stays.
    // Without the callbacks nothing is hidden.
    return !(im::isOnce(m) && s_.deps().onceOpened && m.sendID.value_or(QString()) != s_.myID() &&
             s_.deps().onceOpened(id));
}

// Hidden rows remain in s_.messages, so a position in this result is not an index for indexOf() or
// the list.
QList<openim::Message> ChatTimeline::shownMessages() const
{
    QList<openim::Message> out;
    out.reserve(s_.messages.size());
    for (const openim::Message& m : std::as_const(s_.messages))
        if (isShown(m))
            out.append(m);
    return out;
}

void ChatTimeline::cacheSoon()
{
    // The cached flag is tested when the timer fires, not when it starts, since the first page may
    // replace the cached copy in between.
    cacheTimer_->start(kCacheDelayMs, [this] {
        if (!s_.cached)
            writeCache();
    });
}

void ChatTimeline::writeCache()
{
    if (!s_.deps().cacheMessages)
        return;
    // Burn-after-reading and view-once rows never go into the plain cache,
    // which keeps the newest sent rows: the list's tail that holds them.
    QList<openim::Message> plain;
    // Only sent rows count towards the limit, while unsent ones met on the way are written too.
    // With a limit of 2 and the rows sent, failed, sent, failed, sent, the last three are kept.
    int sent = 0;
    for (qsizetype i = s_.messages.size() - 1; i >= 0 && sent < im::LocalCache::kMaxMessages; --i) {
        const openim::Message& m = s_.messages[i];
        if (im::isBurn(m) || im::isOnce(m))
            continue;
        plain.append(m);
        sent += m.status.value_or(0) == im::msg::MsgStatus::sent ? 1 : 0;
    }
    // Collected from the newest backwards, but loadCached() appends the rows as it gets them, so
    // they are stored oldest first.
    std::reverse(plain.begin(), plain.end());
    s_.deps().cacheMessages(s_.cid(), plain);
}

// Each event source is optional and skipped when null. The conversation id is copied into the
// listeners that filter by it.
void ChatTimeline::subscribe()
{
    ChatDeps& d = s_.deps();
    QObject* ctx = s_.subscriptions();
    const QString cid = s_.cid();
    if (d.newMessages)
        d.newMessages->listen(ctx, [this, cid](const openim::Message& m) {
            if (im::msg::conversationIdOf(m) == cid)
                onNew(m);
        });
    // Not filtered by conversation: markRevoked() changes only rows that have the id or quote it.
    if (d.revoked)
        d.revoked->listen(ctx, [this](const openim::RevokedInfo& info) { onRevoked(info); });
    if (d.deletedMessages)
        d.deletedMessages->listen(ctx, [this, cid](const im::msg::DeleteNotice& notice) {
            if (notice.conversationID != cid)
                return;
            const qsizetype before = s_.messages.size();
            // Deletions name sequence numbers, not ids; a row without one counts as 0 and so
            // normally stays.
            s_.messages.removeIf([&](const openim::Message& m) { return notice.seqs.contains(m.seq.value_or(0)); });
            if (s_.messages.size() != before)
                s_.rebuild();
            cacheSoon();
        });
    if (d.readReceipts)
        d.readReceipts->listen(ctx, [this](const QList<openim::ReadReceiptInfo>& list) { s_.read().onReceipts(list); });
    if (d.sent)
        d.sent->listen(ctx, [this, cid](const openim::Message& m) {
            if (!s_.shown())
                return;
            // Sent from elsewhere in the app (a note card, a favourite, a
            // forward) while this chat stays open underneath: it joins the list.
            if (!mine(m)) {
                if (im::msg::conversationIdOf(m) == cid)
                    onNew(m);
                return;
            }
            // The message already has a row here, so the sent version replaces it in place.
            upsert(m);
            s_.rebuildChanged();
            cacheSoon();
            s_.read().readsSoon();
        });
    if (d.failed)
        d.failed->listen(ctx, [this](const std::pair<openim::Message, std::optional<QString>>& failed) {
            if (!s_.shown() || !mine(failed.first))
                return;
            openim::Message m = failed.first;
            // Set here whatever status the event's message carries, so the row is drawn as failed.
            m.status = im::msg::MsgStatus::failed;
            if (failed.second && !failed.second->isEmpty())
                s_.failureReasons.insert(idOf(m), s_.deps().serverText ? s_.deps().serverText(*failed.second)
                                                                       : *failed.second);
            upsert(m);
            s_.rebuildChanged();
        });
    if (d.replaced)
        d.replaced->listen(ctx, [this](const std::pair<QString, openim::Message>& r) {
            if (!s_.shown() || indexOf(r.first) < 0)
                return;
            // The replacement may have a new id, and upsert() alone would then leave the old row
            // beside it. A row leaves the list, hence the full rebuild.
            s_.messages.removeIf([&](const openim::Message& m) { return idOf(m) == r.first; });
            s_.failureReasons.remove(r.first);
            upsert(r.second);
            s_.rebuild();
        });
    if (d.sendProgress)
        d.sendProgress->listen(ctx, [this](const std::pair<QString, qint64>& p) {
            if (indexOf(p.first) < 0)
                return;
            s_.sendProgress.insert(p.first, int(p.second));
            // The message itself is unchanged, but its row shows the percentage and must be drawn
            // again.
            s_.dirty.insert(p.first);
            s_.rebuildChanged();
        });
    if (d.editNotices)
        d.editNotices->listen(ctx, [this, cid](const im::msg::EditNotice& notice) {
            if (notice.conversationID == cid)
                applyEdit(notice.clientMsgID);
        });
    if (d.conversations)
        d.conversations->listen(ctx, [this](const QList<openim::ConversationInfo>& list) { onConversations(list); });
}

void ChatTimeline::onNew(const openim::Message& message)
{
    upsert(message);
    const bool fromOther = message.sendID.value_or(QString()) != s_.myID();
    // Own messages do not count as unseen, and neither do those that arrive while the newest rows
    // are in view; onScroll() resets the count.
    if (s_.away && fromOther)
        ++s_.unseen;
    s_.rebuildChanged();
    if (fromOther)
        s_.read().markRead();
    if (s_.deps().isPinTip && s_.deps().isPinTip(message))
        s_.hook(s_.hooks.pinNotice);
    cacheSoon();
    s_.read().readsSoon();
    s_.hook(s_.hooks.rowsChanged);
}

void ChatTimeline::onRevoked(const openim::RevokedInfo& info)
{
    markRevoked(info.clientMsgID.value_or(QString()), info.revokerID.value_or(QString()),
                info.revokerNickname.value_or(QString()));
}

void ChatTimeline::markRevoked(const QString& clientMsgID, const QString& revokerID, const QString& revokerNickname)
{
    // Remembered even when the message is not loaded.
    s_.revoked.insert(clientMsgID);
    for (openim::Message& m : s_.messages) {
        const QString id = m.clientMsgID.value_or(QString());
        if (id == clientMsgID) {
            m = revokeNotice(m, revokerID, revokerNickname);
            s_.dirty.insert(id);
        } else if (const openim::Message* quoted = quotedIn(m);
                   quoted && quoted->clientMsgID.value_or(QString()) == clientMsgID) {
            // A quoting row keeps its message as it is; it is only marked so that the quote gets
            // redrawn.
            s_.dirty.insert(id);
        }
    }
    s_.rebuild();
}

// The pointer leads into the given message and is valid only as long as that message is neither
// changed nor destroyed.
openim::Message* ChatTimeline::quotedIn(openim::Message& message)
{
    const qint64 type = message.contentType.value_or(0);
    if (type == im::msg::ContentType::quote && message.quoteElem && message.quoteElem->quoteMessage)
        return &*message.quoteElem->quoteMessage;
    if (type == im::msg::ContentType::atText && message.atTextElem && message.atTextElem->quoteMessage)
        return &*message.atTextElem->quoteMessage;
    return nullptr;
}

void ChatTimeline::applyEdit(const QString& clientMsgID)
{
    const int at = indexOf(clientMsgID);
    if (at < 0 || !s_.shown())
        return;
    // The new text comes from the edits map, not from the notice, so the map must hold it before
    // this call.
    s_.messages[at] = ed(s_.messages[at]);
    s_.dirty.insert(clientMsgID);
    s_.rebuild();
    cacheSoon();
}

void ChatTimeline::onConversations(const QList<openim::ConversationInfo>& list)
{
    const auto found = std::find_if(list.cbegin(), list.cend(), [&](const openim::ConversationInfo& c) {
        return c.conversationID.value_or(QString()) == s_.cid();
    });
    const bool present = found != list.cend();
    if (present && found->groupAtType.value_or(0) != 0)
        s_.read().markRead();
    // A clearing shows as a change from having a latest message to having none. Two lists in a row
    // without one do nothing, and a chat missing from the list resets the flag without counting as
    // cleared.
    const bool had = s_.hadLatest;
    const bool hasLatest = present && found->latestMsg.has_value();
    s_.hadLatest = hasLatest;
    if (!present || hasLatest || !had)
        return;
    // The history was cleared, here or on another device: sent rows go,
    // rows still sending or failed stay.
    const qsizetype before = s_.messages.size();
    s_.messages.removeIf([](const openim::Message& m) { return sentRow(m); });
    if (s_.messages.size() == before)
        return;
    // Nothing older is left to fetch, so scrolling must not start another load.
    s_.atEnd = true;
    s_.rebuild();
    // Written at once rather than through the timer, so the cleared rows do not come back from the
    // cache at the next opening.
    writeCache();
}

void ChatTimeline::onScroll(int offset, int maxExtent)
{
    // The offset grows towards older rows: with a largest offset of 2000, loading starts above
    // 1400. When the largest offset is under 600, offset 0 is enough.
    if (offset > maxExtent - kNearTopPx && !s_.atEnd && !s_.loading) {
        auto loading = loadMore();
        Q_UNUSED(loading);
    }
    const bool away = offset > kAwayPx;
    // Scrolling calls this often, so a redraw is asked for only when the away state flips or the
    // unseen count is cleared.
    bool redraw = away != s_.away;
    s_.away = away;
    if (!away && s_.unseen > 0) {
        s_.unseen = 0;
        redraw = true;
    }
    if (redraw)
        s_.rebuildChanged();
}

void ChatTimeline::close()
{
    // Stopping the timer would lose a pending write, so it is done now, unless the list is still
    // the cached copy.
    if (cacheTimer_->isActive() && !s_.cached)
        writeCache();
    cacheTimer_->stop();
    storeDraft();
}

void ChatTimeline::storeDraft()
{
    // Both texts are compared trimmed, so a change in outer spaces stores nothing, while emptying
    // the composer stores an empty draft over the former one.
    const QString text = s_.composerText.trimmed();
    const QString former = s_.conv().draftText.value_or(QString()).trimmed();
    if (text == former || !s_.deps().setDraft)
        return;
    ChatDeps& d = s_.deps();
    if (d.ready && d.ready->value()) {
        // Gets all it needs as arguments and is not waited for, so close() can return at once.
        auto storing = storeDraftNow(d.setDraft, s_.cid(), text);
        Q_UNUSED(storing);
        return;
    }
    // Not ready yet: kept for the same account until its session is ready.
    if (d.ready && d.userID && d.userID->value())
        keepDraft(*d.ready, *d.userID, *d.userID->value(), s_.cid(), text, d.setDraft);
}

} // namespace kesh::ui::chat

#include "moc_chat_timeline.cpp"
