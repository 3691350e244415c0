/*
 * Drives a one-to-one call from dialing or ringing to its end; phase changes here go through
 * apply(), which reduces the state, stores the call's ID and emits changed(). The user's requests
 * enter through start(), accept(), decline() and hangup(), the server's through onNotice(), and
 * restore() deals with a call the server still holds. They finish in ended() or takenElsewhere(),
 * which tear down the media and start the close timer. Coroutines can outlive the service or the
 * call, so they check a QPointer, and often the call ID or phase, after an await.
 */
#include "src/calls/call_service.h"

#include <QDateTime>
#include <QPointer>

#include "src/api/app_config.h"
#include "src/api/biz_exception.h"
#include "src/calls/call_send_chain.h"
#include "src/calls/ringer.h"
#include "src/calls/ringtones.h"
#include "src/i18n/i18n.h"
#include "src/platform/preferences.h"
#include "src/util/caught.h"
#include "src/util/json_values.h"

namespace kesh::calls {

namespace {

CallService*& testService()
{
    static CallService* service = nullptr;
    return service;
}

const QJsonObject kNoBody;

// An ended call that is still shown counts as at rest, so a new one may begin before the close
// timer fires.
bool atRest(CallPhase p) { return p == CallPhase::idle || p == CallPhase::ended; }

QString kindOf(const QString& media) { return media == QLatin1String("video") ? media : QStringLiteral("voice"); }

// The reason a refused call request names, or fallback.
QString reasonOf(const api::BizException& e, const QString& fallback)
{
    const QString reason = json::textForm(e.dataObject().value_or(QJsonObject()), "reason");
    return reason.isEmpty() ? fallback : reason;
}

} // namespace

CallService& CallService::I()
{
    if (testService())
        return *testService();
    static CallService* service = new CallService();
    return *service;
}

void CallService::setInstanceForTesting(CallService* service) { testService() = service; }

CallService::CallService(CallEnv env, QObject* parent)
    : QObject(parent), env_(std::move(env)), state_(initialCallState()), sendChain_(std::make_shared<SendChain>())
{
    if (!env_.timers)
        env_.timers = im::qtTimers();
}

CallService::~CallService()
{
    // The callbacks are cleared first so that the connection cannot call into a destroyed service
    // while it closes. A destructor cannot suspend, so the closing is not awaited.
    if (pc_) {
        pc_->onIceCandidate = nullptr;
        pc_->onTrack = nullptr;
        pc_->onConnectionState = nullptr;
        QCoro::Task<> closing = pc_->close();
    }
}

void CallService::setDeps(CallDeps deps) { deps_ = std::move(deps); }

bool CallService::inCall() const { return !atRest(state_->phase); }

int CallService::lostAfterMs() const
{
    const int secs = env_.lostSeconds ? env_.lostSeconds() : api::AppConfig::I().c().callLostSeconds;
    // Bounds the seconds to 10 through 120 before converting: 5 gives 10000 ms, 30 gives 30000 and
    // 300 gives 120000.
    return qBound(10, secs, 120) * 1000;
}

std::unique_ptr<im::Timer> CallService::makeTimer() const { return env_.timers(); }

qint64 CallService::nowMs() const
{
    return env_.nowMs ? env_.nowMs() : QDateTime::currentMSecsSinceEpoch();
}

QCoro::Task<RingtonePrefs*> CallService::prefs()
{
    // Made again when the preferences store was replaced (the old one may be gone).
    Preferences& store = env_.prefs ? *env_.prefs : Preferences::I();
    // ringtoneStore_ is a QPointer and turns null when its store is destroyed, so a new store at
    // the old address is still noticed. The service owns the returned object, which a later call
    // may replace.
    if (!ringtonePrefs_ || ringtoneStore_ != &store) {
        auto made = std::make_unique<RingtonePrefs>(store);
        made->dropRetired();
        ringtonePrefs_ = std::move(made);
        ringtoneStore_ = &store;
    }
    co_return ringtonePrefs_.get();
}

// ---- state ----

void CallService::apply(const CallAction& action)
{
    state_ = reduceCall(state_, action);
    remember();
    emit changed();
}

void CallService::remember()
{
    const CallPhase p = state_->phase;
    // A call still ringing here is not stored, only one placed or taken up on this device;
    // wasMine() relies on that.
    const bool mine = p == CallPhase::outgoing || p == CallPhase::connecting || p == CallPhase::active;
    const QString id = mine ? state_->callID : QString();
    // rememberedID_ starts out empty, so a state without an own call leaves a key from an earlier
    // run in place for restore(). The next own call overwrites it.
    if (id == rememberedID_)
        return;
    rememberedID_ = id;
    Preferences& store = env_.prefs ? *env_.prefs : Preferences::I();
    try {
        if (id.isEmpty())
            store.remove(kMineKey);
        else
            store.setString(kMineKey, id);
    } catch (const std::exception& e) {
        qWarning("remembering the call failed: %s", e.what());
    }
}

QString CallService::errText(const std::exception& failure) const
{
    const auto* e = dynamic_cast<const api::BizException*>(&failure);
    if (!e)
        return t(QStringLiteral("call.err.failed"));
    // The server's code picks a translated text first: "self_busy" is looked up as
    // "call.err.self_busy". Getting the key itself back counts as no translation, and the server's
    // message is used.
    const QString code = json::textForm(e->dataObject().value_or(QJsonObject()), "code");
    if (!code.isEmpty()) {
        const QString key = QStringLiteral("call.err.") + code;
        const QString text = t(key);
        if (text != key)
            return text;
    }
    return tServer(e->message());
}

// ---- placing, answering, ending ----

QCoro::Task<std::optional<QString>> CallService::start(QString peer, QString kind)
{
    if (!deps_)
        co_return t(QStringLiteral("call.err.failed"));
    if (!atRest(state_->phase) || starting_ || busyElsewhere())
        co_return t(QStringLiteral("call.err.self_busy"));
    QPointer<CallService> self(this);
    // Set before the first await because the phase stays at rest until DialA; without it a second
    // start() could pass the check above while the media opens. Clear resets it on each way out.
    starting_ = true;
    struct Clear {
        QPointer<CallService> self;
        ~Clear()
        {
            if (self)
                self->starting_ = false;
        }
    } clear{self};

    rtc::StreamPtr stream;
    try {
        stream = co_await media(kind == QLatin1String("video"));
    } catch (const std::exception& e) {
        qWarning("opening the call media failed: %s", e.what());
        co_return self ? t(QStringLiteral("call.err.media")) : QString();
    }
    if (!self)
        co_return std::nullopt;
    const CallDeps deps = *deps_;
    // (Arguments of an awaited call are plain values: GCC 12 mis-destroys conditional
    // expressions and braced temporaries in a co_await.)
    const QString device = deps.device ? deps.device() : QString();
    QJsonObject reply;
    try {
        reply = co_await deps.api->dial(peer, kind, device);
    } catch (const std::exception& e) {
        // The stream is not in localStream_ yet, so teardown() would not find it and its tracks
        // must be stopped here.
        for (const rtc::TrackPtr& track : stream->getTracks())
            track->stop();
        co_return self ? errText(e) : QString();
    }
    if (!self)
        co_return std::nullopt;
    // Must run before the new values are stored, because teardown() empties serverConfig_ and
    // localStream_.
    co_await resetLocal();
    if (!self)
        co_return std::nullopt;
    serverConfig_ = reply;
    hasServerConfig_ = true;
    localStream_ = stream;
    QString name = peer;
    if (deps.nameOf)  // (no co_await inside a conditional expression: GCC 12 miscompiles it)
        name = co_await deps.nameOf(peer);
    if (!self)
        co_return std::nullopt;
    peerName_ = name;
    apply(DialA{json::textForm(reply, "callID"), peer, kind});
    QCoro::Task<> ringing = (env_.ringer ? *env_.ringer : Ringer::I()).ringback(kind == QLatin1String("video"));
    // startPing() and foreground() read the call ID and the video flag from the state, so they
    // must follow DialA.
    startPing();
    foreground(true);
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> CallService::accept()
{
    if (state_->phase != CallPhase::incoming || !deps_)
        co_return std::nullopt;
    QPointer<CallService> self(this);
    const QString callID = state_->callID;
    const CallDeps deps = *deps_;
    stopAlerting();
    bool opened = false;
    try {
        localStream_ = co_await media(state_->video());
        opened = true;
    } catch (const std::exception& e) {
        qWarning("opening the call media failed: %s", e.what());
    }
    if (!self)
        co_return std::nullopt;
    if (!opened) {
        // decline() also sends the refusal to the server, which ended() alone would not.
        co_await decline();
        co_return self ? t(QStringLiteral("call.err.media")) : QString();
    }
    const QString device = deps.device ? deps.device() : QString();
    QJsonObject reply;
    try {
        reply = co_await deps.api->accept(callID, device);
    } catch (const api::BizException& e) {
        if (!self)
            co_return std::nullopt;
        // 410 and 409 are ordinary outcomes of a race: the call is already over, or it was taken.
        // They end it with that reason and return no error text; other failures return one.
        if (e.status() == 410) {
            ended(callID, reasonOf(e, QStringLiteral("canceled")));
            co_return std::nullopt;
        }
        if (e.status() == 409) {
            ended(callID, QStringLiteral("taken"));
            co_return std::nullopt;
        }
        ended(callID, QStringLiteral("failed"));
        co_return errText(e);
    } catch (const std::exception& e) {
        if (!self)
            co_return std::nullopt;
        ended(callID, QStringLiteral("failed"));
        co_return errText(e);
    }
    // The call may have ended or been replaced during the request; the reply then no longer
    // applies.
    if (!self || state_->callID != callID || state_->phase != CallPhase::incoming)
        co_return std::nullopt;
    serverConfig_ = reply;
    hasServerConfig_ = true;
    apply(AcceptA{callID});
    co_await makePC();
    if (!self)
        co_return std::nullopt;
    startPing();
    foreground(true);
    // The queue is moved out first, so the loop runs over its own list even if pendingSignals_
    // changes during an await.
    const QList<CallEvent> queued = std::exchange(pendingSignals_, {});
    for (const CallEvent& event : queued) {
        co_await onSignal(event);
        if (!self)
            co_return std::nullopt;
    }
    co_return std::nullopt;
}

QCoro::Task<> CallService::decline()
{
    if (state_->callID.isEmpty())
        co_return;
    QPointer<CallService> self(this);
    const QString callID = state_->callID;
    stopAlerting();
    if (deps_) {
        // The copied pointer keeps the api alive during the await even if setDeps() replaces
        // deps_. A failed request is only logged, and the call still ends on this side.
        const auto api = deps_->api;
        try {
            co_await api->op(callID, QStringLiteral("decline"), kNoBody);
        } catch (const std::exception&) {
            logCaught(lcImCaught(), "a call step");
        }
    }
    if (self)
        ended(callID, QStringLiteral("declined"));
}

QCoro::Task<> CallService::hangup()
{
    if (state_->callID.isEmpty() || atRest(state_->phase))
        co_return;
    QPointer<CallService> self(this);
    const QString callID = state_->callID;
    // Read before the request, since the phase may change while it runs. An outgoing call is sent
    // "cancel" and ends as "canceled"; any other is sent "hangup" and ends as "done".
    const bool unanswered = state_->phase == CallPhase::outgoing;
    const QString op = unanswered ? QStringLiteral("cancel") : QStringLiteral("hangup");
    if (deps_) {
        const auto api = deps_->api;
        try {
            co_await api->op(callID, op, kNoBody);
        } catch (const std::exception&) {
            logCaught(lcImCaught(), "a call step");
        }
    }
    if (self)
        ended(callID, unanswered ? QStringLiteral("canceled") : QStringLiteral("done"));
}

void CallService::ended(const QString& callID, const QString& reason)
{
    // Makes ending repeatable: if the server's "ended" notice arrives during hangup()'s request,
    // hangup()'s own call to ended() stops here. A late notice about another call does too.
    if (callID != state_->callID || atRest(state_->phase))
        return;
    stopAlerting();
    apply(EndedA{callID, reason});
    // QCoro tasks start at once, so the call's members are already taken out when scheduleClose()
    // runs; only the closing of the connection may still go on.
    QCoro::Task<> tearing = teardown();
    scheduleClose();
}

void CallService::scheduleClose()
{
    closeTimer_ = makeTimer();
    QPointer<CallService> self(this);
    closeTimer_->start(kCloseDelayMs, [self] {
        if (!self)
            return;
        // Empties the member but keeps the timer alive until its own callback has finished.
        const auto done = std::move(self->closeTimer_);
        if (self->state_->phase != CallPhase::ended)
            return;
        self->minimized_ = false;
        self->apply(ResetA{});
    });
}

QCoro::Task<> CallService::teardown()
{
    QPointer<CallService> self(this);
    pingTimer_.reset();
    giveUpTimer_.reset();
    foreground(false);
    // Everything of the call is taken out first: a call that begins while the
    // connection closes keeps its own.
    const rtc::PeerConnectionPtr pc = std::exchange(pc_, nullptr);
    const rtc::StreamPtr local = std::exchange(localStream_, nullptr);
    remoteStream_.reset();
    serverConfig_ = {};
    hasServerConfig_ = false;
    pendingSignals_.clear();
    pendingIce_.clear();
    remoteSet_ = false;
    if (pc) {
        // A closing connection must not call back, as it would act on whatever call is current by
        // then.
        pc->onIceCandidate = nullptr;
        pc->onTrack = nullptr;
        pc->onConnectionState = nullptr;
        try {
            co_await pc->close();
        } catch (const std::exception&) {
            logCaught(lcImCaught(), "a call step");
        }
    }
    if (local) {
        for (const rtc::TrackPtr& track : local->getTracks())
            track->stop();
        local->dispose();
    }
    if (self)
        emit self->changed();
}

QCoro::Task<> CallService::resetLocal()
{
    QPointer<CallService> self(this);
    // The previous call's ResetA must not hit the call about to begin. The phase is left alone, so
    // callers check it again after awaiting this.
    closeTimer_.reset();
    co_await teardown();
    if (!self)
        co_return;
    muted_ = cameraOff_ = peerMuted_ = peerCameraOff_ = speakerOn_ = minimized_ = false;
    error_.clear();
}

void CallService::foreground(bool on)
{
    if (env_.foreground)
        env_.foreground(on, state_->video());
}

void CallService::setMinimized(bool minimized)
{
    minimized_ = minimized;
    emit changed();
}

// ---- ringing ----

void CallService::alert(const QString& fromUserID)
{
    watchRinging();
    // The lambda captures nothing: a coroutine copies its parameters into its frame, whereas
    // captures would die with the temporary closure at the end of this statement.
    [](QPointer<CallService> self, QString from, QString callID) -> QCoro::Task<> {
        RingtonePrefs* prefs = co_await self->prefs();
        // The call may have been answered or ended while the preferences loaded; the ringtone
        // would then start after stopAlerting() had already run.
        if (!self || self->state_->callID != callID || self->state_->phase != CallPhase::incoming)
            co_return;
        Ringer& ringer = self->env_.ringer ? *self->env_.ringer : Ringer::I();
        co_await ringer.play(prefs->toneFor(from));
    }(QPointer<CallService>(this), fromUserID, state_->callID);
}

void CallService::stopAlerting()
{
    ringWatch_.reset();
    QCoro::Task<> stopping = (env_.ringer ? *env_.ringer : Ringer::I()).stop();
}

// Asks the server every 10 seconds whether the call still rings, so that a lost "ended" or "taken"
// notice does not leave it ringing.
void CallService::watchRinging()
{
    ringWatch_ = makeTimer();
    QPointer<CallService> self(this);
    const QString callID = state_->callID;
    auto tick = std::make_shared<std::function<void()>>();
    *tick = [self, callID, weak = std::weak_ptr<std::function<void()>>(tick)] {
        if (!self)
            return;
        if (self->state_->callID != callID || self->state_->phase != CallPhase::incoming) {
            const auto done = std::move(self->ringWatch_);
            return;
        }
        // Re-armed before the check, because watchTick() can end the call and destroy ringWatch_.
        // The tick holds itself weakly, since a strong reference would be a cycle that is never
        // freed.
        if (const auto again = weak.lock())
            self->ringWatch_->start(kWatchEveryMs, [again] { (*again)(); });
        QCoro::Task<> checking = self->watchTick(callID);
    };
    // The timer holds the only strong reference to its own tick.
    ringWatch_->start(kWatchEveryMs, [tick] { (*tick)(); });
}

QCoro::Task<> CallService::watchTick(QString callID)
{
    QPointer<CallService> self(this);
    std::optional<QJsonObject> active;
    if (deps_) {
        const auto api = deps_->api;
        try {
            active = co_await api->active();
        } catch (const std::exception&) {
            co_return;  // the server cannot be asked: keep ringing
        }
    }
    if (!self || self->state_->callID != callID || self->state_->phase != CallPhase::incoming)
        co_return;
    // Without deps active stays empty too, so the ring is ended in the same way as when the server
    // has no call.
    if (!active) {
        ended(callID, QStringLiteral("canceled"));
        co_return;
    }
    if (json::textForm(*active, "callID") != callID) {
        ended(callID, QStringLiteral("canceled"));
        co_return;
    }
    // The same call past ringing, while still incoming here, is taken to mean that another device
    // answered.
    if (json::textForm(*active, "state") != QLatin1String("ringing"))
        co_await takenElsewhere(callID);
}

QCoro::Task<> CallService::takenElsewhere(QString callID)
{
    QPointer<CallService> self(this);
    stopAlerting();
    apply(TakenA{callID});
    co_await teardown();
    if (self)
        scheduleClose();
}

// ---- ping ----

void CallService::startPing()
{
    pingTimer_ = makeTimer();
    QPointer<CallService> self(this);
    const QString callID = state_->callID;
    auto beat = std::make_shared<std::function<void()>>();
    *beat = [self, callID, weak = std::weak_ptr<std::function<void()>>(beat)] {
        if (!self || !self->pingTimer_)
            return;
        // Re-armed before the ping, since a 404 or 410 reply leads through ended() to teardown(),
        // which destroys pingTimer_.
        if (const auto again = weak.lock())
            self->pingTimer_->start(kPingEveryMs, [again] { (*again)(); });
        QCoro::Task<> pinging = self->pingBeat(callID);
    };
    pingTimer_->start(kPingEveryMs, [beat] { (*beat)(); });
    QCoro::Task<> first = pingBeat(callID);
}

QCoro::Task<> CallService::pingBeat(QString callID)
{
    if (!deps_)
        co_return;
    QPointer<CallService> self(this);
    const auto api = deps_->api;
    try {
        co_await api->op(callID, QStringLiteral("ping"), kNoBody);
    } catch (const api::BizException& e) {
        // The server no longer has the call. Other failures are left to the next beat, and the ID
        // keeps a late reply for an old call from ending a newer one.
        if (self && (e.status() == 410 || e.status() == 404))
            ended(callID, reasonOf(e, QStringLiteral("done")));
    } catch (const std::exception&) {
        logCaught(lcImCaught(), "a call step");
    }
}

// ---- notices and restore ----

QCoro::Task<> CallService::onNotice(CallEvent event)
{
    // Drops a notice addressed to another user. One that names no user passes, as does any notice
    // while nobody is signed in.
    if (deps_ && deps_->me) {
        const std::optional<QString> me = deps_->me();
        if (me && !event.forUser.isEmpty() && event.forUser != *me)
            co_return;
    }
    QPointer<CallService> self(this);
    if (event.kind == QLatin1String("ring")) {
        if (!atRest(state_->phase) || busyElsewhere())
            co_return;
        co_await resetLocal();
        // Another call can begin during each await, so the phase is checked again before the ring
        // is applied.
        if (!self || !atRest(state_->phase))
            co_return;
        QString name = event.from;
        if (deps_ && deps_->nameOf)
            name = co_await deps_->nameOf(event.from);
        if (!self || !atRest(state_->phase))
            co_return;
        peerName_ = name;
        apply(RingA{event.callID, event.from, kindOf(event.media)});
        if (state_->callID == event.callID && state_->phase == CallPhase::incoming)
            alert(event.from);
    } else if (event.kind == QLatin1String("accepted")) {
        if (event.callID != state_->callID || !state_->mine)
            co_return;
        QCoro::Task<> stopping = (env_.ringer ? *env_.ringer : Ringer::I()).stop();
        apply(AcceptedA{event.callID});
        co_await makePC();
        if (!self || event.callID != state_->callID)
            co_return;
        // The side that placed the call makes the offer, once the other has accepted.
        co_await offer();
    } else if (event.kind == QLatin1String("taken")) {
        const QString device = deps_ && deps_->device ? deps_->device() : QString();
        // A notice naming this device is ignored, as accept() carries that call on.
        if (event.callID == state_->callID && event.device != device && state_->phase == CallPhase::incoming)
            co_await takenElsewhere(event.callID);
    } else if (event.kind == QLatin1String("ended")) {
        ended(event.callID, event.reason.isEmpty() ? QStringLiteral("done") : event.reason);
    } else if (event.kind == QLatin1String("signal")) {
        co_await onSignal(event);
    }
}

QCoro::Task<> CallService::restore()
{
    if (!deps_ || !atRest(state_->phase) || busyElsewhere())
        co_return;
    QPointer<CallService> self(this);
    const CallDeps deps = *deps_;
    std::optional<QJsonObject> active;
    try {
        active = co_await deps.api->active();
    } catch (const std::exception&) {
        co_return;
    }
    if (!self || !active)
        co_return;
    const QString callID = json::textForm(*active, "callID");
    // start() or a ring may have got in during the request. An equal ID means the call that just
    // ended here, which must not ring again.
    if (!atRest(state_->phase) || starting_ || callID == state_->callID)
        co_return;
    const QString peer = json::textForm(*active, "peer");
    const bool ringing = json::textForm(*active, "state") == QLatin1String("ringing");
    if (ringing && json::textForm(*active, "role") == QLatin1String("callee")) {
        QString name = peer;
        if (deps.nameOf)
            name = co_await deps.nameOf(peer);
        if (!self || !atRest(state_->phase))
            co_return;
        peerName_ = name;
        apply(RingA{callID, peer, kindOf(json::textForm(*active, "kind"))});
        if (state_->callID == callID && state_->phase == CallPhase::incoming)
            alert(peer);
        co_return;
    }
    // A call this device was in, but no longer has in its state, is ended on the server and not
    // resumed: "cancel" while it rings, "hangup" afterwards. One held by another device is left
    // alone.
    if (wasMine(callID, json::textForm(*active, "device"))) {
        try {
            const QString op = ringing ? QStringLiteral("cancel") : QStringLiteral("hangup");
            co_await deps.api->op(callID, op, kNoBody);
        } catch (const std::exception&) {
            logCaught(lcImCaught(), "a call step");
        }
    }
}

bool CallService::wasMine(const QString& callID, const QString& device) const
{
    // A device named by the server settles the question alone; only without one does the ID stored
    // by remember() decide.
    if (!device.isEmpty())
        return deps_ && deps_->device && device == deps_->device();
    try {
        const Preferences& store = env_.prefs ? *env_.prefs : Preferences::I();
        return store.getString(kMineKey).value_or(QString()) == callID;
    } catch (const std::exception&) {
        // An unreadable store counts as not mine, so restore() leaves the call running.
        return false;
    }
}

} // namespace kesh::calls
