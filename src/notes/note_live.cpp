/*
 * Keeps one note in step with a server over an event stream. connectNow opens the stream, onData
 * sorts each parsed event to its handler, and local changes pass through ot_, which lets one out
 * at a time and holds later ones until its echo returns. A lost stream ends in dropped, which
 * plans a retry after a delay; onHello marks the session live and resends what still waits. start
 * makes the first connection, and dispose ends the session for good.
 */
#include "src/notes/note_live.h"

#include "src/notes/collab.h"
#include "src/util/caught.h"

#include <QPointer>

namespace kesh::notes {

namespace {

// Joins the call operators of several lambdas, so std::visit picks one by the type held; an auto
// lambda takes what no exact one matches.
template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};

// Holds the task in its own frame, so callers can drop the returned Task: QCoro starts it at once
// and lets it run on, and a failure is logged instead of lost.
QCoro::Task<> ignoringFailure(QCoro::Task<> task)
{
    try {
        co_await std::move(task);
    } catch (...) {
        logCaught(lcImCaught(), "a live note step");
    }
}

} // namespace

int reconnectDelay(int attempt)
{
    static constexpr int delays[] = {1000, 2000, 5000};
    return attempt >= 0 && attempt < 3 ? delays[attempt] : 10000;
}

NoteLive::NoteLive(QString cid, QString noteId, Callbacks callbacks, std::unique_ptr<LiveTransport> transport,
                   im::TimerFactory timers, QObject* parent)
    : QObject(parent), cid_(std::move(cid)), noteId_(std::move(noteId)), cb_(std::move(callbacks)),
      transport_(std::move(transport)), ot_(cid_), reconnectTimer_(timers()), selectTimer_(timers()),
      presenceTimer_(timers())
{
}

NoteLive::~NoteLive()
{
    dispose();
}

void NoteLive::start()
{
    if (started_ || disposed_)
        return;
    started_ = true;
    armHeartbeat();
    connectNow();
}

void NoteLive::armHeartbeat()
{
    presenceTimer_->start(kHeartbeatMs, [this] {
        // Armed again before sending, so the beat goes on even when sendPresence turns back
        // because the session is not live.
        armHeartbeat();
        sendPresence(true);
    });
}

void NoteLive::local(const delta::Delta& change)
{
    if (disposed_ || change.isEmpty())
        return;
    shiftUsers(change);
    if (auto send = ot_.local(change))
        post(*send);
}

void NoteLive::select(std::optional<api::NoteSel> sel)
{
    if (disposed_ || sel == sel_)
        return;
    sel_ = sel;
    presenceDue_ = true;
    // A running timer is left alone: changes within its 200 ms only replace sel_, and the timer
    // sends the latest one.
    if (!selectTimer_->isActive())
        selectTimer_->start(kPresenceThrottleMs, [this] { sendPresence(false); });
}

void NoteLive::reload()
{
    reconnectNow(true);
}

void NoteLive::pause()
{
    if (paused_ || disposed_)
        return;
    paused_ = true;
    reconnectTimer_->stop();
    subscription_.reset();
    if (status.value() != LiveStatus::gone)
        status.set(LiveStatus::connecting);
}

void NoteLive::resume()
{
    if (!paused_ || disposed_)
        return;
    paused_ = false;
    // A post still under way reports itself: resending it now could make the
    // server take the change twice.
    if (ot_.outstanding() && postsInFlight_ == 0)
        resendPending_ = true;
    reconnectNow(false);
}

void NoteLive::dispose()
{
    if (disposed_)
        return;
    if (status.value() == LiveStatus::live)
        ignoringFailure(transport_->presence(noteId_, cid_, std::nullopt));
    // Set before the teardown below, so a retry or reconnect reached from it does nothing.
    disposed_ = true;
    reconnectTimer_->stop();
    selectTimer_->stop();
    presenceTimer_->stop();
    subscription_.reset();
}

void NoteLive::connectNow()
{
    if (disposed_ || paused_)
        return;
    subscription_.reset();
    reconnectTimer_->stop();
    if (status.value() != LiveStatus::gone)
        status.set(LiveStatus::connecting);
    const quint64 gen = ++generation_;
    // A session that had no hello yet, or that wants a full load, asks from 0; otherwise it goes
    // on from the last revision.
    const bool resume = hadHello_ && !wantFull_;
    // The server may have taken the outstanding change although its post failed, so the version is
    // asked first. With rev 7 and version 9 the stream reopens from 7 and resendAtRev_ is 9: if
    // change 8 is our echo, onOp cancels the resend; if 8 and 9 are both from others, the change
    // goes out after 9.
    if (resume && resendPending_ && ot_.outstanding()) {
        fetchVersionThenOpen(gen);
        return;
    }
    open(resume ? ot_.rev() : 0);
}

QCoro::Task<> NoteLive::fetchVersionThenOpen(quint64 gen)
{
    QPointer self(this);
    const auto current = [&] { return self && !self->disposed_ && !self->paused_ && self->generation_ == gen; };
    bool isGone = false;
    try {
        const qint64 v = co_await transport_->version(noteId_);
        // A newer connect, a pause or a dispose during the wait makes this answer outdated;
        // opening now would replace the newer stream.
        if (!current())
            co_return;
        resendAtRev_ = v;
        open(ot_.rev());
        co_return;
    } catch (const LiveGone&) {
        isGone = true;
    } catch (...) {
        logCaught(lcImCaught(), "a live note step");
    }
    if (!current())
        co_return;
    if (isGone)
        gone();
    else
        dropped();
}

void NoteLive::open(qint64 since)
{
    LiveStreamHandlers handlers;
    handlers.onData = [this](const QString& text) { onData(text); };
    handlers.onError = [this](std::exception_ptr error) { onError(std::move(error)); };
    handlers.onEnd = [this] { dropped(); };
    subscription_ = transport_->connect(noteId_, cid_, since, std::move(handlers));
}

void NoteLive::onData(const QString& text)
{
    const std::optional<LiveEvent> event = parseLiveEvent(text);
    if (!event || disposed_)
        return;
    std::visit(Overloaded{[&](const LiveHello& h) { onHello(h, *event); },
                          [&](const LiveOp& op) { onOp(op); },
                          [&](const LivePresence& p) { onPresence(p, *event); },
                          [&](const LiveBye&) {
                              gone();
                              cb_.onEvent(*event);
                          },
                          [&](const auto&) { cb_.onEvent(*event); }},
               *event);
}

void NoteLive::onHello(const LiveHello& hello, const LiveEvent& event)
{
    QPointer self(this);
    attempts_ = 0;
    const bool first = !hadHello_;
    // A full load replaces the document, so pending local changes and the plan to resend them go
    // with it. The session's first hello is treated this way even when it claims to resume.
    if (!hello.resume || first) {
        const bool lost = ot_.reset(hello.v);
        resendPending_ = false;
        resendAtRev_ = 0;
        cb_.onDoc(hello.delta.value_or(delta::Delta().insert(QStringLiteral("\n"))), first);
        // The callback may have disposed or deleted this object; self turns null on deletion, so
        // it is tested before a member is read.
        if (!self || disposed_)
            return;
        if (lost && !first)
            cb_.onReloaded();
        if (!self || disposed_)
            return;
    } else {
        ot_.setRev(hello.v);
    }
    hadHello_ = true;
    // Cleared only here, so a wish for a full load outlives failed attempts.
    wantFull_ = false;
    QMap<QString, LiveUser> present;
    for (const LiveUser& u : hello.users) {
        if (u.cid != cid_)
            present.insert(u.cid, u);
    }
    users.set(present);
    status.set(LiveStatus::live);
    if (!self || disposed_)
        return;
    presenceDue_ = true;
    sendPresence(false);
    cb_.onEvent(event);
    // Comes last because resendIfDue needs the live status set above.
    if (self && !disposed_)
        resendIfDue();
}

void NoteLive::onOp(const LiveOp& op)
{
    if (!hadHello_)
        return;
    const OtStep step = ot_.receive(op.v, op.delta, op.cid);
    std::visit(Overloaded{[&](const OtAck& ack) {
                              // Our echo shows that the server took the change: a resend would
                              // apply it twice, and the buffered change, if there is one, takes
                              // its turn.
                              resendPending_ = false;
                              resendAtRev_ = 0;
                              if (ack.next)
                                  post(*ack.next);
                          },
                          [&](const OtRemote& remote) {
                              QPointer self(this);
                              shiftUsers(remote.change);
                              cb_.onRemote(remote.change, op);
                              if (self && !disposed_)
                                  resendIfDue();
                          },
                          [&](const OtGap&) { reconnectNow(false); },
                          [](const OtStale&) {}},
               step);
}

void NoteLive::onPresence(const LivePresence& presence, const LiveEvent& event)
{
    if (presence.cid == cid_)
        return;
    QMap<QString, LiveUser> next = users.value();
    if (presence.gone)
        next.remove(presence.cid);
    else
        next.insert(presence.cid, LiveUser{presence.cid, presence.user, presence.sel});
    users.set(next);
    cb_.onEvent(event);
}

void NoteLive::post(const delta::Delta& change)
{
    if (!hadHello_) {
        resendPending_ = true;
        return;
    }
    postNow(change);
}

QCoro::Task<> NoteLive::postNow(delta::Delta change)
{
    QPointer self(this);
    // The result is acted on only after the checks below, since this object may be deleted during
    // the wait. Success needs no step here: the echo on the stream, not this reply, clears the
    // outstanding change.
    enum class Failure { none, rejected, gone, retry, other } failure = Failure::none;
    ++postsInFlight_;
    try {
        co_await transport_->postOps(noteId_, ot_.rev(), change, cid_);
    } catch (const OpsRejected&) {
        failure = Failure::rejected;
    } catch (const LiveGone&) {
        failure = Failure::gone;
    } catch (const OpsRetry&) {
        failure = Failure::retry;
    } catch (...) {
        failure = Failure::other;
    }
    if (!self)
        co_return;
    --postsInFlight_;
    if (disposed_ || failure == Failure::none)
        co_return;
    switch (failure) {
    case Failure::rejected:
        // The change itself was refused, so a full load drops it with the other pending work.
        reconnectNow(true);
        break;
    case Failure::gone:
        gone();
        break;
    case Failure::retry:
        // Waits for the back-off delay, and the raised generation makes a version answer under way
        // outdated. When paused, dropped turns back, but the flag stays for resume.
        resendPending_ = true;
        subscription_.reset();
        ++generation_;
        dropped();
        break;
    default:
        // It is unknown whether the server took the change, so the reconnect asks for the version
        // before a resend.
        resendPending_ = true;
        reconnectNow(false);
        break;
    }
}

void NoteLive::resendIfDue()
{
    if (!resendPending_)
        return;
    if (!ot_.outstanding()) {
        resendPending_ = false;
        return;
    }
    if (ot_.rev() >= resendAtRev_ && connected()) {
        resendPending_ = false;
        resendAtRev_ = 0;
        post(*ot_.outstanding());
    }
}

void NoteLive::sendPresence(bool force)
{
    if (disposed_ || !connected() || (!presenceDue_ && !force))
        return;
    presenceDue_ = false;
    ignoringFailure(transport_->presence(noteId_, cid_, sel_));
}

void NoteLive::shiftUsers(const delta::Delta& change)
{
    if (users.value().isEmpty())
        return;
    QMap<QString, LiveUser> next;
    for (const LiveUser& u : users.value()) {
        LiveUser moved = u;
        // When no range is left after the shift, a caret stays at the moved start.
        if (u.sel)
            moved.sel = shiftRange(change, *u.sel).value_or(api::NoteSel{shiftPosition(change, u.sel->index), 0});
        next.insert(u.cid, moved);
    }
    users.set(next);
}

void NoteLive::dropped()
{
    subscription_.reset();
    if (disposed_ || paused_ || status.value() == LiveStatus::gone)
        return;
    status.set(LiveStatus::connecting);
    reconnectTimer_->stop();
    // Losses in a row wait 1000, 2000, 5000 and then 10000 ms; a hello or reconnectNow starts the
    // count over.
    reconnectTimer_->start(reconnectDelay(attempts_), [this] { connectNow(); });
    ++attempts_;
}

void NoteLive::onError(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const LiveGone&) {
        gone();
        return;
    } catch (...) {
        logCaught(lcImCaught(), "a live note step");
    }
    dropped();
}

void NoteLive::gone()
{
    status.set(LiveStatus::gone);
    subscription_.reset();
    reconnectTimer_->stop();
}

void NoteLive::reconnectNow(bool full)
{
    // Only raised here, so a later plain reconnect does not cancel a full load still wanted.
    if (full)
        wantFull_ = true;
    attempts_ = 0;
    connectNow();
}

} // namespace kesh::notes

#include "moc_note_live.cpp"
