/*
 * Turns messages into cached translations, keyed by message id. Automatic requests queue up, wait
 * for a short timer, are split by conversation and target and go out in runs; manual ones skip the
 * queue. Both ways end in one function that turns a reply into the cached entry, while a busy
 * reply puts an automatic message back in the queue later if it is still on screen. Each request
 * remembers the generation it started in and a reset raises it, so late replies are dropped.
 */
#include "src/im/translator.h"
#include "src/util/caught.h"

#include <QPointer>

namespace kesh::im {

namespace {

const QString kOk = QStringLiteral("ok");
const QString kSame = QStringLiteral("same");
const QString kFailed = QStringLiteral("failed");

} // namespace

Translator::Translator(Deps deps, QObject* parent) : QObject(parent), deps_(std::move(deps))
{
    if (!deps_.timers)
        deps_.timers = qtTimers();
}

Translator::~Translator() = default;

std::optional<TrEntry> Translator::entry(const QString& clientMsgID) const
{
    const auto it = entries_.constFind(clientMsgID);
    if (it == entries_.constEnd())
        return std::nullopt;
    return *it;
}

// An entry for the same text, in whatever state, is enough to skip the request, so the call can be
// repeated freely while a message is on screen. An edited text is asked for again.
void Translator::autoTranslate(const QString& conversationID, const TrMsg& message, const QString& target)
{
    const QString id = message.clientMsgID;
    const Waiting w{conversationID, target, message};
    visible_.insert(id, w);
    const auto it = entries_.constFind(id);
    if (it != entries_.constEnd() && it->source == message.text)
        return;
    entries_.insert(id, TrEntry{message.text, TrState::loading, std::nullopt, false});
    if (!pending_.contains(id))
        pendingOrder_ << id;
    pending_.insert(id, w);
    schedule();
    emit changed();
}

void Translator::schedule()
{
    if (!flushTimer_)
        flushTimer_ = deps_.timers();
    // A running timer is left alone, so a batch goes out 250 ms after its first message: those
    // queued at 0, 100 and 200 ms leave together at 250.
    if (flushTimer_->isActive())
        return;
    QPointer<Translator> self(this);
    flushTimer_->start(kBatchMs, [self] {
        if (self)
            self->flush();
    });
}

void Translator::flush()
{
    // A QHash has no stable order, so the keys are listed as they first appear and the groups go
    // out in the order their first messages came.
    QList<QString> keys;
    QHash<QString, QList<Waiting>> groups;
    for (const QString& id : std::as_const(pendingOrder_)) {
        const Waiting& w = pending_[id];
        const QString key = w.conversationID + QLatin1Char('\n') + w.target;
        if (!groups.contains(key))
            keys << key;
        groups[key] << w;
    }
    pending_.clear();
    pendingOrder_.clear();
    for (const QString& key : keys) {
        const QList<Waiting>& group = groups[key];
        // 45 messages of one group go out as 20, 20 and 5.
        for (qsizetype i = 0; i < group.size(); i += kMaxBatch)
            request(group.mid(i, kMaxBatch));
    }
}

// run must not be empty, and its messages share one conversation and target, since the first one
// speaks for all. It is taken by value because the coroutine outlives the caller's temporary list.
QCoro::Task<> Translator::request(QList<Waiting> run)
{
    QPointer<Translator> self(this);
    const quint64 generation = generation_;
    QList<std::pair<QString, qint64>> items;
    for (const Waiting& w : run)
        items.append({w.message.clientMsgID, w.message.seq});
    QList<QJsonObject> replies;
    bool failed = false;
    try {
        const QString trigger = QStringLiteral("auto");
        auto asking = deps_.translateMessages(run.first().conversationID, run.first().target, trigger, items);
        replies = co_await std::move(asking);
    } catch (...) {
        failed = true;
    }
    // Replies to requests from before a reset belong to another target or user.
    if (!self || generation != self->generation_)
        co_return;
    for (const Waiting& w : run) {
        const QString& id = w.message.clientMsgID;
        if (failed) {
            apply(id, w.message.text, std::nullopt, false);
            continue;
        }
        // Matched by id, not by position; a message the reply leaves out goes to apply() without
        // one.
        std::optional<QJsonObject> item;
        for (const QJsonObject& r : replies)
            if (r.value(QLatin1String("clientMsgID")).toString() == id)
                item = r;
        if (item && item->value(QLatin1String("status")).toString() == QLatin1String("busy")) {
            auto timer = deps_.timers();
            timer->start(kBusyRetryMs, [self, w, generation] {
                if (self && generation == self->generation_)
                    self->retry(w);
            });
            // retries_ keeps each timer alive until it fires; spent ones are cleared when the next
            // is added.
            std::erase_if(retries_, [](const std::unique_ptr<Timer>& t) { return !t->isActive(); });
            retries_.push_back(std::move(timer));
            continue;
        }
        apply(id, w.message.text, item, false);
    }
}

void Translator::retry(const Waiting& w)
{
    const QString& id = w.message.clientMsgID;
    if (visible_.contains(id)) {
        if (!pending_.contains(id))
            pendingOrder_ << id;
        pending_.insert(id, w);
        schedule();
        return;
    }
    // Off screen nothing is asked, and the loading entry must go, or autoTranslate() would take it
    // for a request under way when the message returns.
    const auto it = entries_.constFind(id);
    if (it != entries_.constEnd() && it->state == TrState::loading) {
        entries_.remove(id);
        emit changed();
    }
}

// Without a usable reply a manual request ends as failed, an automatic one as none. Status "ok"
// with via "same" or "skip" drops the text and returns "same"; with another via the text is kept
// and "ok" returned. A "busy" reply to a manual request counts as failed.
QString Translator::apply(const QString& id, const QString& source, const std::optional<QJsonObject>& reply, bool manual)
{
    TrEntry e{source, manual ? TrState::failed : TrState::none, std::nullopt, false};
    QString result = kFailed;
    if (reply) {
        const QString status = reply->value(QLatin1String("status")).toString();
        const QJsonValue text = reply->value(QLatin1String("text"));
        const QString via = reply->value(QLatin1String("via")).toString();
        if (status == kOk && text.isString()) {
            if (via == kSame || via == QLatin1String("skip")) {
                e.state = TrState::none;
                result = kSame;
            } else {
                e.state = TrState::done;
                e.text = text.toString();
                result = kOk;
            }
        } else if (status == QLatin1String("skip")) {
            e.state = TrState::none;
            result = kSame;
        }
    }
    entries_.insert(id, e);
    emit changed();
    return result;
}

QCoro::Task<QString> Translator::manual(QString conversationID, TrMsg message, QString target)
{
    QPointer<Translator> self(this);
    const QString id = message.clientMsgID;
    if (auto it = entries_.find(id); it != entries_.end() && it->source == message.text && it->state == TrState::done) {
        // Already translated: undoing hide() is enough, without a request.
        it->hidden = false;
        emit changed();
        co_return kOk;
    }
    // Taken out of the queue so that the next batch does not ask for it too.
    if (pending_.remove(id))
        pendingOrder_.removeOne(id);
    entries_.insert(id, TrEntry{message.text, TrState::loading, std::nullopt, false});
    emit changed();
    const quint64 generation = generation_;
    QList<std::pair<QString, qint64>> items;
    items.append({id, message.seq});
    std::optional<QJsonObject> item;
    bool failed = false;
    try {
        const QString trigger = QStringLiteral("manual");
        auto asking = deps_.translateMessages(conversationID, target, trigger, items);
        const auto replies = co_await std::move(asking);
        if (!replies.isEmpty())
            item = replies.first();
    } catch (...) {
        failed = true;
    }
    // After a reset the entry is gone and must not be written back.
    if (!self || generation != self->generation_)
        co_return kFailed;
    co_return apply(id, message.text, failed ? std::nullopt : item, true);
}

// Sends the text itself rather than a message id and sequence number, then wraps the reply in the
// shape apply() reads. A reply without a text string, like an exception, leaves made empty and
// ends as failed.
QCoro::Task<QString> Translator::manualText(TrMsg message, QString target)
{
    QPointer<Translator> self(this);
    const QString id = message.clientMsgID;
    if (auto it = entries_.find(id); it != entries_.end() && it->source == message.text && it->state == TrState::done) {
        it->hidden = false;
        emit changed();
        co_return kOk;
    }
    entries_.insert(id, TrEntry{message.text, TrState::loading, std::nullopt, false});
    emit changed();
    const quint64 generation = generation_;
    std::optional<QJsonObject> made;
    try {
        auto asking = deps_.translateDraft(message.text, target);
        const QJsonObject reply = co_await std::move(asking);
        if (reply.value(QLatin1String("text")).isString())
            made = QJsonObject{{QStringLiteral("status"), kOk},
                               {QStringLiteral("text"), reply.value(QLatin1String("text"))},
                               {QStringLiteral("via"), reply.value(QLatin1String("via"))}};
    } catch (...) {
        logCaught(lcImCaught(), "translating");
    }
    if (!self || generation != self->generation_)
        co_return kFailed;
    co_return apply(id, message.text, made, true);
}

void Translator::hide(const QString& clientMsgID)
{
    if (auto it = entries_.find(clientMsgID); it != entries_.end()) {
        // The text stays cached, so manual() can show it again without a request.
        it->hidden = true;
        emit changed();
    }
}

void Translator::leave(const QString& clientMsgID)
{
    visible_.remove(clientMsgID);
    // Only a message still queued is undone; one already asked for keeps its entry, and its reply
    // is still cached.
    if (!pending_.remove(clientMsgID))
        return;
    pendingOrder_.removeOne(clientMsgID);
    const auto it = entries_.constFind(clientMsgID);
    if (it != entries_.constEnd() && it->state == TrState::loading) {
        entries_.remove(clientMsgID);
        emit changed();
    }
}

void Translator::reset()
{
    // Turns away replies still on their way. The flush timer may go on running; it then sends only
    // what was queued since.
    ++generation_;
    pending_.clear();
    pendingOrder_.clear();
    entries_.clear();
    retries_.clear();
    emit changed();
}

void Translator::setText(const QString& clientMsgID, const QString& text)
{
    if (auto it = entries_.find(clientMsgID); it != entries_.end()) {
        it->text = text;
        emit changed();
    }
}

QString composeBody(const QString& draft, const QString& translation, const QString& via, const QString& draftSend)
{
    if (via == kSame || via == QLatin1String("skip"))
        return draft;
    if (draftSend == QLatin1String("translated"))
        return translation;
    // Any other draftSend, "both" included, sends draft and translation: "hi" and "hallo" give
    // "hi", a newline and "hallo".
    return draft + QLatin1Char('\n') + translation;
}

} // namespace kesh::im

#include "moc_translator.cpp"
