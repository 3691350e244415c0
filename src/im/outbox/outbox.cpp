/*
 * Takes chat messages through submit(), which either delivers them at once or appends them to
 * queue_; run() then works the queue off from its head, one run at a time. Both use send(), which
 * turns to recover() when the core reports a repeated id. queue_, inFlight_ and preparing_
 * together tell whether an id is already being handled, and replacements_ maps an old id to its
 * recreated message. The outbox can be destroyed while a coroutine is suspended, so those that
 * touch members after a co_await hold a QPointer and test it first.
 */
#include "src/im/outbox/outbox.h"

#include <QPointer>
#include <QTimer>

#include "kesh/runtime/codec.h"
#include "openim/client/openim_error.h"
#include "src/im/msg/message_kinds.h"
#include "src/util/next_timeout.h"

namespace kesh::im {

namespace {

// The code text and message text of a core failure, when it is one.
struct CoreFailure {
    QString code;
    QString message;
};

std::optional<CoreFailure> coreFailureOf(const std::exception_ptr& error)
{
    // Rethrowing is how the stored error's type is found, and std::rethrow_exception must not be
    // given a null pointer.
    if (!error)
        return std::nullopt;
    try {
        std::rethrow_exception(error);
    } catch (const openim::OpenIMError& e) {
        return CoreFailure{e.codeText(), e.message()};
    } catch (const rt::PlatformException& e) {
        return CoreFailure{e.code, e.message};
    } catch (...) {
    }
    return std::nullopt;
}

} // namespace

Outbox::Outbox(Hooks hooks, QObject* parent) : QObject(parent), hooks_(std::move(hooks))
{
    // Only a true value starts a run; going offline needs no action, because run() stops by itself
    // at the first offline failure.
    if (hooks_.online) {
        hooks_.online->listen(this, [this](const bool& online) {
            if (online)
                startFlush();
        });
    }
}

Outbox::~Outbox()
{
    // Whoever waits for the run hears that it ended.
    if (running_)
        running_->complete(true);
}

// ---- error classes ----

std::optional<qint64> Outbox::codeOf(const std::exception_ptr& error)
{
    const auto failure = coreFailureOf(error);
    if (!failure)
        return std::nullopt;
    bool ok = false;
    // The whole text must be a decimal number; a code such as "abc" gives none and so counts as
    // neither a refusal nor an offline code.
    const qint64 code = failure->code.toLongLong(&ok, 10);
    return ok ? std::optional<qint64>(code) : std::nullopt;
}

bool Outbox::isRefusal(const std::exception_ptr& error)
{
    const auto code = codeOf(error);
    // The range 10000 to 19999 is left out: 9999 and 20000 are refusals, while 10001 (offline) and
    // 10204 (repeated) are not.
    return code && ((*code >= 1000 && *code < 10000) || *code >= 20000);
}

bool Outbox::isRepeated(const std::exception_ptr& error)
{
    const auto failure = coreFailureOf(error);
    return failure && failure->code == QLatin1String("10204");
}

bool Outbox::isOffline(const std::exception_ptr& error) const
{
    const auto code = codeOf(error);
    if (code && (*code == 10000 || *code == 10001 || *code == 10003 || *code == 10004))
        return true;
    // With no connection any error counts as offline, even one without a code.
    return !isOnline();
}

bool Outbox::isUploadMessage(const openim::Message& message)
{
    const qint64 type = message.contentType.value_or(0);
    return type == msg::ContentType::picture || type == msg::ContentType::voice || type == msg::ContentType::video
           || type == msg::ContentType::file;
}

std::optional<QString> Outbox::failReasonOf(const std::exception_ptr& error)
{
    if (!isRefusal(error))
        return std::nullopt;
    // A refusal has a parsed code, so coreFailureOf() surely holds a value here.
    const QString reason = coreFailureOf(error)->message.trimmed();
    return reason.isEmpty() ? std::nullopt : std::optional<QString>(reason);
}

// ---- state ----

bool Outbox::has(const QString& clientMsgID) const
{
    // Queued messages without an id compare as empty text, so an empty id would otherwise match
    // them.
    if (clientMsgID.isEmpty())
        return false;
    for (const Entry& e : queue_)
        if (e.message.clientMsgID.value_or(QString()) == clientMsgID)
            return true;
    return false;
}

openim::Message Outbox::current(const openim::Message& message) const
{
    const QString id = message.clientMsgID.value_or(QString());
    const auto it = replacements_.constFind(id);
    // The empty-id test matters because recover() files a replacement even for a message that had
    // no id.
    return id.isEmpty() || it == replacements_.constEnd() ? message : *it;
}

bool Outbox::isOneToOne(const Target& peer, const Target& group)
{
    return (!group || group->isEmpty()) && peer && !peer->isEmpty();
}

void Outbox::start(const openim::Message& m, const Target& peer, const Target& group)
{
    if (hooks_.onStart)
        hooks_.onStart(m, peer, group);
    // onBusy fires only on the step from 0 to 1, so overlapping uploads report busy once.
    if (++busy_ == 1 && hooks_.onBusy)
        hooks_.onBusy(true);
}

void Outbox::end(const openim::Message& m)
{
    if (hooks_.onEnd)
        hooks_.onEnd(m);
    // The mirror of start(): onBusy(false) comes when the last upload ends, and the count cannot
    // drop below zero.
    if (busy_ > 0 && --busy_ == 0 && hooks_.onBusy)
        hooks_.onBusy(false);
}

QCoro::Task<> Outbox::wait(int ms)
{
    if (hooks_.wait) {
        QCoro::Task<> waiting = hooks_.wait(ms);
        co_await std::move(waiting);
        co_return;
    }
    // The timer lives in the coroutine frame and has no parent, so it still fires if the outbox is
    // destroyed during the wait.
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(ms);
    QCoro::Task<> fired = nextTimeout(&timer);
    co_await std::move(fired);
}

// ---- submit ----

QCoro::Task<std::optional<openim::Message>> Outbox::submit(openim::Message message, Target peer, Target groupID)
{
    QPointer<Outbox> self(this);
    openim::Message m = current(message);
    const QString id = m.clientMsgID.value_or(QString());
    // The three checks cover a message that is queued, being sent, or still learning its burn
    // time. A second submit of it sends nothing new but may start the queue run.
    if (!id.isEmpty() && (has(id) || inFlight_.contains(id) || preparing_.contains(id))) {
        if (isOnline())
            startFlush();
        co_return std::nullopt;
    }

    // A one-to-one send carries the chat's burn time: one not known yet is
    // learnt first; when that fails now, the message waits in the queue and
    // is stamped before the run sends it.
    bool stamped = true;
    if (isOneToOne(peer, groupID) && hooks_.learnBurn) {
        if (!id.isEmpty())
            preparing_.insert(id);
        try {
            QCoro::Task<> learning = hooks_.learnBurn(m, *peer);
            co_await std::move(learning);
        } catch (...) {
            stamped = false;
        }
        if (!self)
            co_return std::nullopt;
        // Reached after success and failure alike; an id left behind would make later submits of
        // this message return none.
        preparing_.remove(id);
    }
    if (stamped && hooks_.tag)
        hooks_.tag(m, peer, groupID);

    const bool upload = isUploadMessage(m);
    // Starts an upload before it is known whether it will be sent or queued. The matching end()
    // comes from this method, or from run() once the message leaves the queue.
    if (upload)
        start(m, peer, groupID);

    // No run is started here; the entry waits for a flush(), an online signal or another submit
    // that starts one.
    if (!stamped) {
        enqueue({m, peer, groupID, false});
        co_return std::nullopt;
    }
    if (!queue_.isEmpty()) {
        // A new message never overtakes queued ones.
        enqueue({m, peer, groupID, true});
        if (isOnline())
            startFlush();
        co_return std::nullopt;
    }

    // An upload that keeps failing while online is sent up to four times, with waits of 3, 10 and
    // 30 seconds between; at retries == 3 it falls through to the checks below. Other messages get
    // one try.
    for (int retries = 0;; ++retries) {
        std::exception_ptr error;
        try {
            QCoro::Task<openim::Message> sending = send(m, peer, groupID);
            openim::Message result = co_await std::move(sending);
            if (self && upload)
                end(m);
            co_return result;
        } catch (...) {
            // A catch handler may not contain co_await, so the error is carried out of it before
            // any waiting.
            error = std::current_exception();
        }
        if (!self)
            std::rethrow_exception(error);
        // Must come before the retry: a refused upload goes back to the caller at once instead of
        // being sent again.
        if (isRefusal(error)) {
            if (upload)
                end(m);
            std::rethrow_exception(error);
        }
        if (upload && isOnline() && retries < 3) {
            QCoro::Task<> waiting = wait(kRetryMs[retries]);
            co_await std::move(waiting);
            if (!self)
                std::rethrow_exception(error);
            continue;
        }
        if (isOffline(error)) {
            // The upload stays started; the run ends it.
            enqueue({m, peer, groupID, true});
            co_return std::nullopt;
        }
        if (upload)
            end(m);
        std::rethrow_exception(error);
    }
}

// ---- one send ----

QCoro::Task<openim::Message> Outbox::send(openim::Message message, Target peer, Target group)
{
    QPointer<Outbox> self(this);
    const QString sender = message.sendID.value_or(QString());
    const std::optional<QString> me = hooks_.userID ? hooks_.userID() : std::nullopt;
    // With no signed-in user, me is empty and any named sender is turned down; a message without a
    // sender passes. Throwing before the insert below leaves no id behind in inFlight_.
    if (!sender.isEmpty() && sender != me)
        throw OutboxError(QStringLiteral("the message belongs to another account"));

    const QString id = message.clientMsgID.value_or(QString());
    if (!id.isEmpty())
        inFlight_.insert(id);
    std::exception_ptr error;
    std::optional<openim::Message> result;
    try {
        QCoro::Task<openim::Message> delivering = hooks_.deliver(message, peer, group);
        result = co_await std::move(delivering);
    } catch (...) {
        error = std::current_exception();
    }
    // The repeated-id error is cleared because recover() decides the outcome now; left set, it
    // would be rethrown below even after a successful recovery.
    if (self && error && isRepeated(error)) {
        error = nullptr;
        try {
            QCoro::Task<openim::Message> recovering = recover(message, peer, group);
            result = co_await std::move(recovering);
        } catch (...) {
            error = std::current_exception();
        }
    }
    // Errors are held until here so that the id is released on success and failure alike.
    if (self && !id.isEmpty())
        inFlight_.remove(id);
    if (error)
        std::rethrow_exception(error);
    co_return *result;
}

QCoro::Task<openim::Message> Outbox::recover(openim::Message message, Target peer, Target group)
{
    QPointer<Outbox> self(this);
    // Looks up to four times, pausing 1, 2 and 3 seconds while the stored copy is still sending. A
    // sent copy is the result; a missing one, or one still sending at the fourth look, leads to
    // the recreation below.
    for (int waits = 0;; ++waits) {
        std::optional<openim::Message> found;
        try {
            QCoro::Task<std::optional<openim::Message>> looking = hooks_.lookUp(message, peer, group);
            found = co_await std::move(looking);
        } catch (...) {
            found.reset(); // a failed look-up counts as not found
        }
        if (!self)
            throw OutboxError(QStringLiteral("the outbox is gone"));
        const qint64 status = found ? found->status.value_or(0) : 0;
        if (status == msg::MsgStatus::sent) {
            openim::Message stored = *found;
            co_return stored;
        }
        // The stored copy failed, so the same message is delivered again under its own id.
        if (status == msg::MsgStatus::failed) {
            QCoro::Task<openim::Message> again = hooks_.deliver(message, peer, group);
            openim::Message result = co_await std::move(again);
            co_return result;
        }
        if (status != msg::MsgStatus::sending || waits >= 3)
            break;
        QCoro::Task<> waiting = wait(kLookMs[waits]);
        co_await std::move(waiting);
        if (!self)
            throw OutboxError(QStringLiteral("the outbox is gone"));
    }

    QCoro::Task<openim::Message> making = hooks_.recreate(message, peer, group);
    openim::Message fresh = co_await std::move(making);
    if (!self)
        throw OutboxError(QStringLiteral("the outbox is gone"));
    fresh.status = msg::MsgStatus::sending;
    const QString oldID = message.clientMsgID.value_or(QString());
    // Filed before publishing, so a listener that calls current() with the old message already
    // gets the new one. The entry stays even if the delivery below fails.
    replacements_.insert(oldID, fresh);
    replaced.publish({oldID, fresh});
    QCoro::Task<openim::Message> delivering = hooks_.deliver(fresh, peer, group);
    openim::Message result = co_await std::move(delivering);
    co_return result;
}

// ---- the queue run ----

QCoro::Task<> Outbox::flush()
{
    startFlush();
    // QCoro tasks start running at once, so a run over an empty queue has already finished and
    // reset running_.
    if (!running_)
        co_return;
    // Waits on a copy, because run() resets running_ before it completes the signal.
    const OneShot<bool> done = *running_;
    QCoro::Task<bool> waiting = done.wait();
    co_await std::move(waiting);
}

void Outbox::startFlush()
{
    if (running_)
        return;
    OneShot<bool> done;
    // Must be set before run() is called: a run that finishes without suspending resets it, and
    // setting it afterwards would block every later run.
    running_ = done;
    run(done);
}

void Outbox::enqueue(Entry entry)
{
    queue_.append(std::move(entry));
    emit queueChanged();
}

QList<Outbox::Queued> Outbox::queuedMessages() const
{
    QList<Queued> out;
    // Entries keep the message as submitted; current() swaps in its replacement, if there is one.
    for (const Entry& e : queue_)
        out.append({current(e.message), e.peer, e.group});
    return out;
}

QCoro::Task<> Outbox::run(OneShot<bool> done)
{
    QPointer<Outbox> self(this);
    while (self && !queue_.isEmpty()) {
        if (!queue_.first().stamped) {
            bool learnt = true;
            try {
                // Neither the hook nor the peer is checked, since submit() queues an unstamped
                // entry only for a one-to-one send with learnBurn set.
                QCoro::Task<> learning = hooks_.learnBurn(queue_.first().message, *queue_.first().peer);
                co_await std::move(learning);
            } catch (...) {
                learnt = false;
            }
            if (!self || queue_.isEmpty())
                break;
            if (!learnt)
                break; // it waits at the head, unstamped, for the next run
            Entry& head = queue_.first();
            head.stamped = true;
            if (hooks_.tag)
                hooks_.tag(head.message, head.peer, head.group);
        }

        // Works on a copy, as submit() may append to queue_ during the send. The entry itself
        // stays at the head until the outcome is known, so has() still finds it and new messages
        // line up behind it.
        const Entry entry = queue_.first();
        std::exception_ptr error;
        openim::Message result;
        try {
            QCoro::Task<openim::Message> sending = send(entry.message, entry.peer, entry.group);
            result = co_await std::move(sending);
        } catch (...) {
            error = std::current_exception();
        }
        if (!self)
            break;
        if (!error) {
            sent.publish(result);
        } else if (isOffline(error)) {
            // The head stays queued and its upload stays started; the next run tries it again.
            break;
        } else {
            // A failure for good does not stop the run: the entry is dropped and the next one
            // follows. current() is needed because recover() may have replaced the message during
            // the send.
            failed.publish({current(entry.message), failReasonOf(error)});
        }
        if (!queue_.isEmpty()) {
            queue_.removeFirst();
            emit queueChanged();
        }
        if (isUploadMessage(entry.message))
            end(entry.message);
    }
    // Reset before completing, so a waiter that resumes sees flushing() as false and can start a
    // new run.
    if (self)
        running_.reset();
    done.complete(true);
}

} // namespace kesh::im

#include "moc_outbox.cpp"
