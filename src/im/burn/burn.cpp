/*
 * Starts a countdown when a burn message is read and deletes the message once its deadline has
 * passed. Burn times come from the server, a notice or a local change, and tag() stamps them on
 * outgoing messages; the timer then uses the seconds the message itself carries. Timers, kept ids,
 * opened ids and burn times live in memory and are saved under keys per user, so a countdown can
 * start only after attach(). Coroutines hold a QPointer and test it after an await, because the
 * object may be destroyed meanwhile.
 */
#include "src/im/burn/burn.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>

#include "src/im/burn/burn_messages.h"
#include "src/im/msg/conversation_id.h"
#include "src/im/msg/message_kinds.h"
#include "src/platform/preferences.h"
#include "src/util/caught.h"

namespace kesh::im {

// ---- BurnTimer ----

QJsonObject BurnTimer::toJson() const
{
    QJsonObject o;
    o.insert(QStringLiteral("conversationID"), conversationID);
    o.insert(QStringLiteral("seq"), seq);
    o.insert(QStringLiteral("deadline"), deadline);
    if (!media.isEmpty())
        o.insert(QStringLiteral("media"), QJsonArray::fromStringList(media));
    return o;
}

std::optional<BurnTimer> BurnTimer::fromJson(const QJsonValue& v)
{
    if (!v.isObject())
        return std::nullopt;
    const QJsonObject o = v.toObject();
    const QJsonValue c = o.value(QLatin1String("conversationID"));
    const QJsonValue d = o.value(QLatin1String("deadline"));
    // Without a conversation or a deadline the timer could not be carried out, so the entry is
    // dropped.
    if (!c.isString() || !d.isDouble())
        return std::nullopt;
    BurnTimer t;
    t.conversationID = c.toString();
    t.deadline = qint64(d.toDouble());
    const QJsonValue s = o.value(QLatin1String("seq"));
    // Zero stands for a number not known yet; burnOne() then looks the message up before it calls
    // the server.
    t.seq = s.isDouble() ? qint64(s.toDouble()) : 0;
    for (const QJsonValue& m : o.value(QLatin1String("media")).toArray())
        if (m.isString())
            t.media << m.toString();
    return t;
}

// ---- OrderedIds ----

bool OrderedIds::add(const QString& id)
{
    if (set_.contains(id))
        return false;
    // Both containers must hold the same ids: the set answers contains(), the list keeps the order
    // dropOldest() relies on.
    set_.insert(id);
    order_ << id;
    return true;
}

bool OrderedIds::remove(const QString& id)
{
    if (!set_.remove(id))
        return false;
    order_.removeOne(id);
    return true;
}

void OrderedIds::clear()
{
    order_.clear();
    set_.clear();
}

void OrderedIds::dropOldest(qsizetype keep)
{
    // With keep at 1000 and 1001 ids, the one added first leaves both containers.
    while (order_.size() > keep)
        set_.remove(order_.takeFirst());
}

// ---- Burn ----

namespace {

OrderedIds loadSet(const Preferences* prefs, const QString& key)
{
    OrderedIds out;
    if (!prefs)
        return out;
    try {
        // A preferences error leaves the set empty, and add() removes duplicates from the stored
        // list.
        for (const QString& id : prefs->getStringList(key).value_or(QStringList()))
            out.add(id);
    } catch (const PreferencesError&) {
    }
    return out;
}

QJsonObject loadObject(const Preferences* prefs, const QString& key)
{
    if (!prefs)
        return {};
    try {
        const auto text = prefs->getString(key);
        // Malformed JSON gives a null document, whose object() is empty, so damaged text counts as
        // nothing stored.
        if (text)
            return QJsonDocument::fromJson(text->toUtf8()).object();
    } catch (const PreferencesError&) {
    }
    return {};
}

} // namespace

Burn::Burn(Deps deps, QObject* parent) : QObject(parent), deps_(std::move(deps))
{
    sweepTimer_.setInterval(kSweepMs);
    // The timer does not wait for the coroutine, so a pass that takes longer than a second
    // overlaps the next one; busy_ and the checks in burnOne() keep them apart.
    QObject::connect(&sweepTimer_, &QTimer::timeout, this, [this] { sweep(); });
}

Burn::~Burn() = default;

qint64 Burn::now() const
{
    return deps_.clock ? deps_.clock() : QDateTime::currentMSecsSinceEpoch();
}

QString Burn::key(const QString& name) const
{
    // Name "timers" and user "u1" give "burn.timers.u1".
    return QStringLiteral("burn.") + name + QLatin1Char('.') + user_.value_or(QString());
}

void Burn::attach(const QString& userID)
{
    if (user_ == userID && sweepTimer_.isActive())
        return;
    // What arrived before the attach (a notice, an opened message) stays.
    auto memTimers = timers_;
    auto memOrder = order_;
    auto memKept = kept_;
    auto memOpened = opened_;
    auto memSeconds = seconds_;
    // Empties the members, so it has to come after the copies above.
    detach();
    user_ = userID;

    OrderedIds kept = loadSet(prefs(), key(QStringLiteral("kept")));
    OrderedIds opened = loadSet(prefs(), key(QStringLiteral("opened")));
    const QJsonObject timers = loadObject(prefs(), key(QStringLiteral("timers")));
    const QJsonObject seconds = loadObject(prefs(), key(QStringLiteral("seconds")));

    // QJsonObject iterates by key, so restored timers are ordered by id and not by the time they
    // started.
    for (auto it = timers.begin(); it != timers.end(); ++it)
        if (const auto t = BurnTimer::fromJson(it.value()))
            putTimer(it.key(), *t);
    // Runs after the stored timers, so for an id in both, the timer from memory wins.
    for (const QString& id : memOrder)
        putTimer(id, memTimers.value(id));
    for (const QString& id : memKept.list())
        kept.add(id);
    for (const QString& id : memOpened.list())
        opened.add(id);
    kept_ = kept;
    opened_ = opened;
    // A kept message must have no timer. This waits until both sources are merged, since either
    // one may bring the timer or the keep.
    for (const QString& id : kept_.list())
        dropTimer(id);
    for (auto it = seconds.begin(); it != seconds.end(); ++it)
        if (it.value().isDouble() && it.value().toDouble() >= 0)
            seconds_.insert(it.key(), qint64(it.value().toDouble()));
    // Written last so that a burn time learned before the attach replaces the stored one.
    for (auto it = memSeconds.begin(); it != memSeconds.end(); ++it)
        seconds_.insert(it.key(), it.value());
    sweepTimer_.start();
}

void Burn::detach()
{
    sweepTimer_.stop();
    user_.reset();
    timers_.clear();
    order_.clear();
    kept_.clear();
    opened_.clear();
    seconds_.clear();
    retryAfter_.clear();
    busy_.clear();
}

// ---- burn times ----

qint64 Burn::secondsFor(const QString& conversationID) const
{
    // Turning the feature off hides the remembered times without erasing them. Zero is also the
    // answer for an unknown conversation; knows() tells the two apart.
    if (deps_.featureOn && !deps_.featureOn())
        return 0;
    return seconds_.value(conversationID, 0);
}

std::optional<QString> Burn::cid(const QString& peerID) const
{
    const auto me = deps_.currentUserID ? deps_.currentUserID() : std::nullopt;
    // Both users are needed for a conversation id, so callers get none and skip their work while
    // nobody is signed in.
    if (!me || me->isEmpty() || peerID.isEmpty())
        return std::nullopt;
    return msg::singleConversationId(*me, peerID);
}

void Burn::set(const QString& conversationID, qint64 seconds)
{
    // A first value counts as a difference even when it is 0. It is then saved, and
    // secondsForSend() need not ask the server again about a chat without a burn time.
    const bool differs = !seconds_.contains(conversationID) || seconds_.value(conversationID) != seconds;
    seconds_.insert(conversationID, seconds);
    if (!differs)
        return;
    persistSeconds();
    emit changed();
}

QCoro::Task<> Burn::load(QString peerID)
{
    if ((deps_.featureOn && !deps_.featureOn()) || !deps_.fetchSeconds)
        co_return;
    QPointer<Burn> self(this);
    try {
        const qint64 seconds = co_await deps_.fetchSeconds(peerID);
        if (!self)
            co_return;
        if (const auto c = cid(peerID))
            set(*c, std::max<qint64>(seconds, 0));
    } catch (...) {
        // A failed fetch leaves the remembered time as it was; if there was none, secondsForSend()
        // still asks.
        logCaught(lcImCaught(), "fetching the burn time");
    }
}

QCoro::Task<> Burn::change(QString peerID, qint64 seconds)
{
    QPointer<Burn> self(this);
    // The server comes first: if it throws, the exception reaches the caller before set(), and the
    // local time stays unchanged.
    if (deps_.putSeconds)
        co_await deps_.putSeconds(peerID, seconds);
    if (!self)
        co_return;
    if (const auto c = cid(peerID))
        set(*c, seconds);
}

QCoro::Task<qint64> Burn::secondsForSend(QString peerID)
{
    QPointer<Burn> self(this);
    const auto c = cid(peerID);
    if (!c || (deps_.featureOn && !deps_.featureOn()))
        co_return 0;
    // The test is knows() and not a positive time, because a known 0 is a valid answer. An
    // exception from the fetch is passed on rather than read as 0, which would send the message
    // without its burn time.
    if (!knows(*c) && deps_.fetchSeconds) {
        const qint64 seconds = co_await deps_.fetchSeconds(peerID);
        if (!self)
            co_return 0;
        // The user may have changed meanwhile: only the asker's chat learns it.
        if (cid(peerID) == c)
            set(*c, std::max<qint64>(seconds, 0));
        // Returns the fetched value itself, since secondsFor() would not have it when set() was
        // skipped.
        co_return std::max<qint64>(seconds, 0);
    }
    co_return secondsFor(*c);
}

void Burn::tag(openim::Message& message, const QString& userID, const QString& groupID) const
{
    if (!groupID.isEmpty())
        return;
    const auto c = cid(userID);
    if (!c)
        return;
    const qint64 seconds = secondsFor(*c);
    // Messages that isBurnTip() recognizes go out without the mark, even in a chat with a burn
    // time.
    if (seconds > 0 && !isBurnTip(message))
        message.ex = exWithBurn(message.ex.value_or(QString()), seconds);
}

// ---- received messages ----

void Burn::noteMessage(const openim::Message& message)
{
    if (burnKeepOf(message)) {
        // The coroutine takes its own copy of the tip, so the caller's message need not outlive
        // the lookup.
        applyKeepTip(message);
        return;
    }
    const auto seconds = burnNoticeOf(message);
    if (!seconds || message.sessionType.value_or(0) != msg::SessionType::single)
        return;
    // The conversation id is built from the two users in the message, not from the signed-in one,
    // so a notice can be noted before attach().
    const QString from = message.sendID.value_or(QString());
    const QString to = message.recvID.value_or(QString());
    if (from.isEmpty() || to.isEmpty())
        return;
    set(msg::singleConversationId(from, to), *seconds);
}

QCoro::Task<> Burn::onReceipts(QList<openim::ReadReceiptInfo> receipts)
{
    QPointer<Burn> self(this);
    for (const auto& r : receipts) {
        const QString peer = r.userID.value_or(QString());
        const QStringList ids = r.msgIDList.value_or(QList<QString>());
        // Group receipts are skipped, as burn times exist only in one-to-one chats.
        if (peer.isEmpty() || !r.groupID.value_or(QString()).isEmpty() || ids.isEmpty() || !deps_.findMessages)
            continue;
        const auto c = cid(peer);
        if (!c)
            continue;
        try {
            auto found = co_await deps_.findMessages(*c, ids);
            if (!self)
                co_return;
            const auto me = deps_.currentUserID ? deps_.currentUserID() : std::nullopt;
            for (auto& m : found) {
                m.isRead = true;
                // A receipt says that the peer has read my messages, so only those start here;
                // received ones start through seen().
                if (me && m.sendID == *me)
                    start(m);
            }
        } catch (...) {
            // A failed lookup gives up this receipt only; the loop goes on with the next.
            if (!self)
                co_return;
        }
    }
}

bool Burn::peerRead(const openim::Message& message)
{
    const auto me = deps_.currentUserID ? deps_.currentUserID() : std::nullopt;
    if (!me || message.sendID.value_or(QString()) != *me || !message.isRead.value_or(false))
        return false;
    return start(message);
}

bool Burn::seen(const openim::Message& message)
{
    const auto me = deps_.currentUserID ? deps_.currentUserID() : std::nullopt;
    // View-once messages are left out because their timer starts in openedOnce(), not when they
    // come into view.
    if (!me || message.sendID.value_or(QString()) == *me || isOnce(message))
        return false;
    return start(message);
}

bool Burn::start(const openim::Message& message)
{
    const QString id = message.clientMsgID.value_or(QString());
    const qint64 seconds = burnSecondsOf(message);
    // A message not yet sent must not count down, whatever burn time it carries.
    if (id.isEmpty() || seconds <= 0 || message.status.value_or(0) != msg::MsgStatus::sent)
        return false;
    // A repeated read event must not push the deadline back, so a running timer is left alone.
    if (timers_.contains(id) || kept_.contains(id) || !user_)
        return false;
    // A message with 30 seconds read at 1,000,000 ms is due at 1,030,000.
    putTimer(id, {msg::conversationIdOf(message), message.seq.value_or(0), now() + seconds * 1000, mediaUrlsOf(message)});
    persist();
    tick.set(tick() + 1);
    return true;
}

// ---- keep and view-once ----

bool Burn::keep(const openim::Message& message, bool keepIt)
{
    const QString id = message.clientMsgID.value_or(QString());
    // A due message can no longer be kept, since its deletion may already be running.
    if (id.isEmpty() || !isBurn(message) || isDue(id) || !user_)
        return false;
    if (keepIt) {
        kept_.add(id);
        // Without a timer the sweep passes the message by; the timers are saved only if one was
        // removed.
        if (dropTimer(id))
            persist();
    } else {
        // Has to come before start(), which refuses kept ids. The countdown begins anew: a
        // 30-second message kept with 5 seconds left gets 30 again.
        kept_.remove(id);
        if (message.isRead.value_or(false))
            start(message);
    }
    persistSet(QStringLiteral("kept"), kept_);
    tick.set(tick() + 1);
    emit changed();
    return true;
}

QCoro::Task<> Burn::applyKeepTip(openim::Message tip)
{
    const auto k = burnKeepOf(tip);
    const QString from = tip.sendID.value_or(QString());
    const QString to = tip.recvID.value_or(QString());
    if (!k || tip.sessionType.value_or(0) != msg::SessionType::single || from.isEmpty() || to.isEmpty()
        || isDue(k->first) || !deps_.findMessages)
        co_return;
    QPointer<Burn> self(this);
    try {
        // The tip names the message only by id, while keep() needs the message itself for its burn
        // time and read state.
        const auto found = co_await deps_.findMessages(msg::singleConversationId(from, to), QStringList(k->first));
        if (!self || found.isEmpty())
            co_return;
        // keep() tests isDue() again, as the deadline may have passed during the lookup.
        keep(found.first(), k->second);
    } catch (...) {
        logCaught(lcImCaught(), "keeping a burn message");
    }
}

bool Burn::canOpenOnce(const openim::Message& message) const
{
    const auto me = deps_.currentUserID ? deps_.currentUserID() : std::nullopt;
    const QString id = message.clientMsgID.value_or(QString());
    // The sender cannot open their own view-once message, and an id in opened_ cannot be opened a
    // second time.
    return isOnce(message) && me && message.sendID.value_or(QString()) != *me && !id.isEmpty()
        && !opened_.contains(id);
}

bool Burn::openedOnce(const openim::Message& message)
{
    if (!canOpenOnce(message) || !user_)
        return false;
    const QString id = message.clientMsgID.value_or(QString());
    opened_.add(id);
    // Bounds the saved list: the 1001st id pushes out the oldest.
    opened_.dropOldest(kMaxOpened);
    persistSet(QStringLiteral("opened"), opened_);
    // Opening ends a keep; otherwise the next attach() would find the id in kept_ and drop its
    // timer.
    if (kept_.remove(id))
        persistSet(QStringLiteral("kept"), kept_);
    // The deadline is the present moment, so the next sweep deletes the message. An earlier timer
    // for the id is replaced.
    putTimer(id, {msg::conversationIdOf(message), message.seq.value_or(0), now(), mediaUrlsOf(message)});
    // A wait left by an earlier failed deletion would delay this one.
    retryAfter_.remove(id);
    persist();
    tick.set(tick() + 1);
    return true;
}

bool Burn::isDue(const QString& clientMsgID) const
{
    const auto it = timers_.constFind(clientMsgID);
    return it != timers_.constEnd() && it->deadline <= now();
}

std::optional<qint64> Burn::remaining(const QString& clientMsgID) const
{
    const auto it = timers_.constFind(clientMsgID);
    if (it == timers_.constEnd())
        return std::nullopt;
    const qint64 left = it->deadline - now();
    // Rounds up, so 1 ms left shows as 1 second and 1001 ms as 2; zero appears only once the
    // message is due.
    return left <= 0 ? 0 : (left + 999) / 1000;
}

std::optional<BurnTimer> Burn::timerOf(const QString& clientMsgID) const
{
    const auto it = timers_.constFind(clientMsgID);
    if (it == timers_.constEnd())
        return std::nullopt;
    return *it;
}

openim::OfflinePushInfo Burn::pushInfo(const openim::Message& message) const
{
    return burnPushInfo(message);
}

// ---- the sweep ----

QCoro::Task<> Burn::sweep()
{
    if (order_.isEmpty())
        co_return;
    // Raised even when nothing is due, because remaining() changes with time alone.
    tick.set(tick() + 1);
    const qint64 at = now();
    // The ids are collected first, since burnOne() removes entries from order_ and other calls may
    // change it during an await.
    QStringList due;
    for (const QString& id : std::as_const(order_)) {
        const BurnTimer& t = timers_[id];
        if (t.deadline <= at && !busy_.contains(id) && at >= retryAfter_.value(id, 0))
            due.append(id);
    }
    if (due.isEmpty())
        co_return;
    QPointer<Burn> self(this);
    // Remembered so that burnOne() can tell when the account has changed between two deletions.
    const QString user = user_.value_or(QString());
    for (const QString& id : std::as_const(due)) {
        co_await burnOne(id, user);
        if (!self)
            co_return;
    }
}

QCoro::Task<> Burn::burnOne(QString id, QString user)
{
    QPointer<Burn> self(this);
    // The list was taken before earlier deletions were awaited: an overlapping
    // sweep may have deleted this one, or failed and set its next attempt.
    const auto current = timers_.constFind(id);
    if (user_ != user || current == timers_.constEnd() || busy_.contains(id) || current->deadline > now()
        || now() < retryAfter_.value(id, 0))
        co_return;
    // A copy, because the iterator may not survive changes to timers_ during the awaits below.
    const BurnTimer timer = *current;
    // Set before the first await, so an overlapping sweep skips this id until the deletion has
    // ended.
    busy_.insert(id);
    // Published before the server is called, so listeners hear of it even if the deletion fails,
    // and again with each new attempt.
    burned.publish(std::make_pair(timer.conversationID, id));
    bool deleted = false;
    try {
        qint64 seq = timer.seq;
        if (seq < 1 && deps_.findMessages) {
            const auto found = co_await deps_.findMessages(timer.conversationID, QStringList(id));
            if (!self)
                co_return;
            seq = found.isEmpty() ? 0 : found.first().seq.value_or(0);
        }
        // Jumps to the handler below: the timer stays, and the lookup is repeated after the retry
        // wait.
        if (seq < 1)
            throw std::runtime_error("no seq yet");
        QList<qint64> seqs;
        seqs.append(seq);
        if (deps_.deleteOnServer)
            co_await deps_.deleteOnServer(timer.conversationID, seqs);
        if (!self)
            co_return;
        deleted = true;
    } catch (...) {
        logCaught(lcImCaught(), "deleting a burned message on the server");
    }
    if (!self)
        co_return;
    // Once the server has deleted the message, the remaining steps are not retried: their errors
    // are logged and the timer is still removed.
    if (deleted) {
        try {
            if (deps_.deleteLocally)
                co_await deps_.deleteLocally(timer.conversationID, id);
        } catch (...) {
            logCaught(lcImCaught(), "deleting a burned message locally");
        }
        if (!self)
            co_return;
        try {
            if (!timer.media.isEmpty() && deps_.forgetMedia)
                co_await deps_.forgetMedia(timer.media);
        } catch (...) {
            logCaught(lcImCaught(), "forgetting a burned message's media");
        }
        if (!self)
            co_return;
        // After a change of account timers_ belongs to someone else, so it is neither changed nor
        // saved here.
        if (user_ == user) {
            dropTimer(id);
            retryAfter_.remove(id);
            persist();
        }
    } else if (user_ == user) {
        // A failure at 50,000 ms allows the next attempt from 65,000. The wait is not saved, so a
        // new attach() tries at once.
        retryAfter_.insert(id, now() + kRetryMs);
    }
    busy_.remove(id);
}

// ---- storage ----

void Burn::putTimer(const QString& id, BurnTimer timer)
{
    // A replaced timer keeps its place in order_. The list and the hash must hold the same ids, as
    // sweep() and persist() look up each listed id in timers_.
    if (!timers_.contains(id))
        order_ << id;
    timers_.insert(id, std::move(timer));
}

bool Burn::dropTimer(const QString& id)
{
    if (!timers_.remove(id))
        return false;
    order_.removeOne(id);
    return true;
}

void Burn::persist()
{
    auto* store = prefs();
    // Before attach() there is no user to complete the key, so changes stay in memory until
    // attach() merges them.
    if (!user_ || !store)
        return;
    QJsonObject o;
    // The whole set of timers is written each time, so a save that fails is made good by the next
    // one that succeeds.
    for (const QString& id : std::as_const(order_))
        o.insert(id, timers_.value(id).toJson());
    try {
        store->setString(key(QStringLiteral("timers")), QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)));
    } catch (const PreferencesError&) {
    }
}

void Burn::persistSet(const QString& name, const OrderedIds& set)
{
    auto* store = prefs();
    if (!user_ || !store)
        return;
    try {
        // The name has to be one that attach() loads, "kept" or "opened", or the list would not
        // come back.
        store->setStringList(key(name), set.list());
    } catch (const PreferencesError&) {
    }
}

void Burn::persistSeconds()
{
    auto* store = prefs();
    if (!user_ || !store)
        return;
    QJsonObject o;
    // Saves the raw times and not those of secondsFor(), which would store zeros while the feature
    // is off.
    for (auto it = seconds_.begin(); it != seconds_.end(); ++it)
        o.insert(it.key(), it.value());
    try {
        store->setString(key(QStringLiteral("seconds")), QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)));
    } catch (const PreferencesError&) {
    }
}

} // namespace kesh::im

#include "moc_burn.cpp"
