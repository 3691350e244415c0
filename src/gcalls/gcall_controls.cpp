// The connection to the media server, its rebuilds, the ICE refresh, the
// ping, speaker detection and the media controls.
#include "src/gcalls/gcall_service.h"

#include <QJsonArray>
#include <QPointer>

#include "src/gcalls/gcall_errors.h"
#include "src/i18n/i18n.h"
#include "src/util/caught.h"

namespace kesh::gcalls {

namespace {

// A missing or mistyped server list becomes an empty array, so the parser finds an array under
// "iceServers" in every case.
rtc::RtcConfiguration configOf(const QJsonValue& iceServers)
{
    return rtc::RtcConfiguration::fromJson(
        QJsonObject{{"iceServers", iceServers.isArray() ? iceServers : QJsonArray()}});
}

} // namespace

// The total time reconnect() may spend before the call is given up. A setting of 5 seconds gives
// 10000, 45 gives 45000 and 300 gives 120000; without a setting it is 30000.
int GcallService::reconnectForMs() const
{
    if (!deps_ || !deps_->lostSeconds)
        return 30000;
    return qBound(10, deps_->lostSeconds(), 120) * 1000;
}

void GcallService::setMinimized(bool minimized)
{
    minimized_ = minimized;
    emit changed();
}

void GcallService::setReconnecting(bool on)
{
    if (reconnecting_ == on)
        return;
    reconnecting_ = on;
    emit changed();
}

// ---- the connection --------------------------------------------------------

QCoro::Task<> GcallService::makePC(QJsonValue iceServers, int forEpoch)
{
    QPointer<GcallService> self(this);
    rtc::PeerConnectionPtr pc = co_await deps_->rtc.rtc().createPeerConnection(configOf(iceServers));
    // The service may be destroyed or the call replaced while the connection is being created. The
    // new connection then has no owner, so it is closed here, and the exception keeps the caller
    // from carrying on as if pc_ were set.
    if (!self || epoch_ != forEpoch) {
        try {
            co_await pc->close();
        } catch (const std::exception&) {
            logCaught(lcImCaught(), "a group-call step");
        }
        throw std::runtime_error("gone");
    }
    // Each connection gets its own number, which its callbacks capture. A late event from a
    // replaced connection no longer matches pcGen_ and is dropped; rebuild() also raises the
    // number at teardown, before a new connection exists.
    const int gen = ++pcGen_;
    pc_ = pc;
    connected_ = false;
    pc->onConnectionState = [self, gen](rtc::PeerConnectionState state) {
        if (self && self->pcGen_ == gen)
            self->onState(state);
    };
    pc->onTrack = [self, gen](const rtc::TrackEvent& event) {
        if (self && self->pcGen_ == gen)
            self->onTrack(event);
    };
}

// Disconnected may heal by itself and gets a grace period, Failed starts a rebuild at once, and
// Connected releases whoever waits. While a reconnect runs (reconnectEpoch_ equals epoch_), these
// events update the state but start no second one.
void GcallService::onState(rtc::PeerConnectionState state)
{
    QPointer<GcallService> self(this);
    switch (state) {
    case rtc::PeerConnectionState::Disconnected:
        connected_ = false;
        // A running grace timer is left alone, so repeated Disconnected events can't keep
        // postponing the rebuild.
        if (reconnectEpoch_ != epoch_ && !(graceTimer_ && graceTimer_->isActive())) {
            graceTimer_ = makeTimer();
            graceTimer_->start(kGraceMs, [self] {
                if (!self)
                    return;
                // QCoro coroutines start at once and keep running after their task object is
                // dropped, so this is a detached start.
                QCoro::Task<> again = self->reconnect();
            });
        }
        break;
    case rtc::PeerConnectionState::Failed:
        connected_ = false;
        graceTimer_.reset();
        // Answers a pending waitUp() now, letting the reconnect loop move to its next attempt
        // without sitting out kWaitUpMs.
        completeWaiter(false);
        if (reconnectEpoch_ != epoch_)
            QCoro::Task<> again = reconnect();
        break;
    case rtc::PeerConnectionState::Connected:
        connected_ = true;
        // Reported once per connection: one that drops and recovers by itself keeps its number and
        // sends nothing again.
        if (liveGen_ != pcGen_) {
            liveGen_ = pcGen_;
            QCoro::Task<> live = sendLive();
        }
        // Set by rebuild() when it finished before the connection was up; the pulls are
        // synchronised again now that it is.
        if (resyncPulls_) {
            resyncPulls_ = false;
            syncPulls();
        }
        graceTimer_.reset();
        completeWaiter(true);
        // A running reconnect() clears the flag itself once its wait succeeds, so it is left alone
        // here in that case.
        if (reconnecting_ && reconnectEpoch_ != epoch_)
            setReconnecting(false);
        break;
    default:
        break;
    }
}

QCoro::Task<> GcallService::sendLive()
{
    if (!deps_ || !deps_->api || callID_.isEmpty())
        co_return;
    QPointer<GcallService> self(this);
    const QString id = callID_;
    try {
        const std::optional<GcallView> view = co_await deps_->api->state(id, {}, {}, {}, true);
        // The id is compared again after the wait, so a late reply can't put an earlier call's
        // view over the current one.
        if (self && view && callID_ == id)
            setView(*view);
    } catch (const std::exception&) {
        logCaught(lcImCaught(), "a group-call step");
    }
}

void GcallService::completeWaiter(bool up)
{
    waitTimer_.reset();
    // The member is emptied before completion, so code woken by it doesn't find the old waiter
    // still in place.
    if (waiter_)
        std::exchange(waiter_, std::nullopt)->complete(up);
}

// Waits until the connection is up. The answer is true on Connected and false on Failed, on
// timeout or when a newer wait takes over; there is room for one waiter, so an earlier one is
// answered false first.
QCoro::Task<bool> GcallService::waitUp()
{
    if (connected_)
        co_return true;
    completeWaiter(false);
    OneShot<bool> waiter;
    waiter_ = waiter;
    waitTimer_ = makeTimer();
    QPointer<GcallService> self(this);
    waitTimer_->start(kWaitUpMs, [waiter]() mutable { waiter.complete(false); });
    const bool up = co_await waiter.wait();
    // After a timeout the finished waiter is still stored and has to be cleared. One that isn't
    // done belongs to a newer waitUp() and must stay, along with its timer.
    if (self && waiter_ && waiter_->isDone()) {
        waiter_.reset();
        waitTimer_.reset();
    }
    co_return up;
}

// ---- ICE refresh -----------------------------------------------------------

void GcallService::scheduleIce(const QJsonValue& ttl)
{
    // A missing, non-numeric or non-positive lifetime counts as one hour.
    const qint64 secs = ttl.isDouble() && ttl.toDouble() > 0 ? qint64(ttl.toDouble()) : 3600;
    iceTimer_ = makeTimer();
    QPointer<GcallService> self(this);
    // Refreshes ten minutes before expiry, but no sooner than a minute from now: 3600 seconds
    // gives a delay of 3000, and 300 gives 60.
    iceTimer_->start(int(qMax<qint64>(secs - 600, 60) * 1000), [self] {
        if (self)
            QCoro::Task<> refreshing = self->refreshIce();
    });
}

QCoro::Task<> GcallService::refreshIce()
{
    if (!deps_ || !deps_->api)
        co_return;
    QPointer<GcallService> self(this);
    const int myEpoch = epoch_;
    const QString id = callID_;
    QJsonObject reply;
    try {
        reply = co_await deps_->api->ice(id);
    } catch (const std::exception& e) {
        if (!self || epoch_ != myEpoch)
            co_return;
        // An ended call is closed down. Any other failure is tried again after kIceRetryMs;
        // without that timer the refresh chain would stop here, since the next round is otherwise
        // scheduled only on success.
        if (gcallErrCode(e) == QLatin1String("ended")) {
            ended();
        } else {
            iceTimer_ = makeTimer();
            iceTimer_->start(kIceRetryMs, [self] {
                if (self)
                    QCoro::Task<> refreshing = self->refreshIce();
            });
        }
        co_return;
    }
    if (!self || epoch_ != myEpoch)
        co_return;
    // The next round is scheduled before the early returns below, so skipping the update this time
    // doesn't break the chain.
    scheduleIce(reply.value(QLatin1String("iceTTL")));
    rtc::PeerConnectionPtr pc = pc_;
    // During a reconnect the new servers come with the reply to rebuild()'s own join, so there is
    // nothing to update here.
    if (!pc || reconnectEpoch_ == epoch_)
        co_return;
    try {
        pc->setConfiguration(configOf(reply.value(QLatin1String("iceServers"))));
    } catch (const std::exception&) {
        logCaught(lcImCaught(), "a group-call step");
    }
    // A new configuration serves later candidate gathering, not the relay already in use. A
    // connection running over a relay is therefore rebuilt in a planned way, while a direct one is
    // kept.
    const bool viaRelay = co_await relayed(pc);
    // Reading the stats suspends, so the epoch, the connection and the reconnect mark are all
    // checked again.
    if (self && viaRelay && epoch_ == myEpoch && pc_ == pc && reconnectEpoch_ != epoch_)
        co_await reconnect(true);
}

// Follows the stats from transport to selected pair to local candidate and tests that candidate's
// type. A missing link yields an empty object and so counts as not relayed, as does a failed stats
// request. Only the local side matters; a relay used by the remote end doesn't count.
QCoro::Task<bool> GcallService::relayed(rtc::PeerConnectionPtr pc)
{
    QList<QJsonObject> reports;
    try {
        reports = co_await pc->getStats();
    } catch (const std::exception&) {
        co_return false;
    }
    QHash<QString, QJsonObject> byId;
    for (const QJsonObject& r : reports)
        byId.insert(readStr(r.value(QLatin1String("id"))), r);
    QStringList pairs;
    for (const QJsonObject& r : reports)
        if (r.value(QLatin1String("type")) == QLatin1String("transport")) {
            const QString pair = readStr(r.value(QLatin1String("selectedCandidatePairId")));
            if (!pair.isEmpty())
                pairs << pair;
        }
    // Used when no transport report names its pair: a pair counts if it is marked selected, or is
    // both nominated and succeeded.
    if (pairs.isEmpty())
        for (const QJsonObject& r : reports)
            if (r.value(QLatin1String("type")) == QLatin1String("candidate-pair") &&
                (r.value(QLatin1String("selected")) == QJsonValue(true) ||
                 (r.value(QLatin1String("nominated")) == QJsonValue(true) &&
                  r.value(QLatin1String("state")) == QLatin1String("succeeded"))))
                pairs << readStr(r.value(QLatin1String("id")));
    for (const QString& pair : pairs) {
        const QString local = readStr(byId.value(pair).value(QLatin1String("localCandidateId")));
        if (byId.value(local).value(QLatin1String("candidateType")) == QLatin1String("relay"))
            co_return true;
    }
    co_return false;
}

// ---- reconnection ----------------------------------------------------------

QCoro::Task<> GcallService::reconnect(bool planned)
{
    // reconnectEpoch_ works as the lock: it is set to the current epoch before the first
    // suspension, so a second call for the same call returns here. It goes back to -1 on success.
    if (reconnectEpoch_ == epoch_ || callID_.isEmpty() ||
        (phase_ != GcallPhase::joining && phase_ != GcallPhase::active))
        co_return;
    QPointer<GcallService> self(this);
    const int myEpoch = epoch_;
    reconnectEpoch_ = myEpoch;
    graceTimer_.reset();
    // A planned rebuild starts without showing the reconnecting state; the first failed attempt
    // below shows it after all.
    if (!planned)
        setReconnecting(true);
    // This timer spans all attempts together, not each one. It ends the call unless a successful
    // attempt resets it first.
    giveUpTimer_ = makeTimer();
    giveUpTimer_->start(reconnectForMs(), [self, myEpoch] {
        if (self && self->epoch_ == myEpoch && self->reconnectEpoch_ == myEpoch)
            self->quit(t(QStringLiteral("gcall.err.failed")));
    });
    int pauseMs = 1000;
    while (self && epoch_ == myEpoch) {
        // Three results: true means joined again, false means try again, and no value means stop,
        // because the call is over or no longer this one. It is shared so that the work can write
        // it even if this loop has gone.
        auto outcome = std::make_shared<std::optional<bool>>();
        try {
            const std::function<QCoro::Task<>()> work = [self, myEpoch, outcome]() -> QCoro::Task<> {
                if (self)
                    *outcome = co_await self->rebuild(myEpoch);
            };
            // The rebuild runs on the serial chain, so it doesn't interleave with a camera or
            // screen being published there. The work is a named local because its captures must
            // outlive the suspended coroutine.
            co_await serial(work);
        } catch (const std::exception&) {
            *outcome = false;
        }
        if (!self || epoch_ != myEpoch || !outcome->has_value())
            co_return;
        if (**outcome) {
            // A successful join only sets up the exchange; the attempt counts once the media
            // connection itself is up.
            const bool up = co_await waitUp();
            if (!self)
                co_return;
            if (up && epoch_ == myEpoch) {
                giveUpTimer_.reset();
                reconnectEpoch_ = -1;
                setReconnecting(false);
                co_return;
            }
        }
        if (epoch_ != myEpoch)
            co_return;
        reconnecting_ = true;
        emit changed();
        co_await pause(pauseMs);
        // The pauses are 1, 2, 4 and then 4 seconds again, until an attempt succeeds or the
        // give-up timer fires.
        pauseMs = qMin(pauseMs * 2, 4000);
    }
}

QCoro::Task<std::optional<bool>> GcallService::rebuild(int forEpoch)
{
    if (epoch_ != forEpoch || !deps_ || !deps_->api)
        co_return std::nullopt;
    QPointer<GcallService> self(this);
    std::shared_ptr<GcallApi> api = deps_->api;
    // The old connection is detached and its number outdated before anything suspends, so code
    // that compares pc_ or pcGen_ after a wait notices the change.
    rtc::PeerConnectionPtr old = std::exchange(pc_, nullptr);
    ++pcGen_;
    resyncPulls_ = false;
    connected_ = false;
    // Senders, maps and remote streams belong to the old connection. A leftover sender would make
    // sendVideo() replace a track on it instead of publishing anew. The local microphone, camera
    // and screen streams are kept and pushed again below.
    cameraSender_.reset();
    screenSender_.reset();
    midMap_.clear();
    trackMap_.clear();
    pulled_.clear();
    lastHeard_.clear();
    remoteStreams_.clear();
    emit changed();
    if (old) {
        old->onTrack = nullptr;
        old->onConnectionState = nullptr;
        try {
            co_await old->close();
        } catch (const std::exception&) {
            logCaught(lcImCaught(), "a group-call step");
        }
        if (!self)
            co_return std::nullopt;
    }
    QJsonObject reply;
    try {
        reply = co_await api->join(callID_, true);
    } catch (const std::exception& e) {
        if (!self || epoch_ != forEpoch)
            co_return std::nullopt;
        const QString code = gcallErrCode(e);
        if (code == QLatin1String("ended")) {
            ended();
            co_return std::nullopt;
        }
        // Repeating the join wouldn't help against these refusals, so the call is left with the
        // reason shown; other errors return false and are retried.
        if (code == QLatin1String("not_member") || code == QLatin1String("full")) {
            quit(gcallErrText(e, maxPeople_, maxVideo_));
            co_return std::nullopt;
        }
        co_return false;
    }
    if (!self || epoch_ != forEpoch)
        co_return std::nullopt;
    try {
        // Throws if the epoch has changed meanwhile; the handler below turns that into no value,
        // which stops the loop.
        co_await makePC(reply.value(QLatin1String("iceServers")), forEpoch);
        if (!self)
            co_return std::nullopt;
        scheduleIce(reply.value(QLatin1String("iceTTL")));
        QList<PushItem> items;
        const auto firstOf = [](const rtc::StreamPtr& s, bool audio) -> rtc::TrackPtr {
            if (!s)
                return nullptr;
            const QList<rtc::TrackPtr> tracks = audio ? s->getAudioTracks() : s->getVideoTracks();
            return tracks.isEmpty() ? nullptr : tracks.first();
        };
        // The microphone is pushed even while muted, since muting just disables its track. Camera
        // and screen go along only while their flags are on.
        if (rtc::TrackPtr a = firstOf(micStream_, true))
            items << PushItem{a, QStringLiteral("audio"), micStream_};
        if (rtc::TrackPtr v = cameraOn_ ? firstOf(cameraStream_, false) : nullptr)
            items << PushItem{v, QStringLiteral("video"), cameraStream_};
        if (rtc::TrackPtr s = sharing_ ? firstOf(screenStream_, false) : nullptr)
            items << PushItem{s, QStringLiteral("screen"), screenStream_};
        co_await push(items);
    } catch (const std::exception&) {
        if (!self || epoch_ != forEpoch)
            co_return std::nullopt;
        co_return false;
    }
    if (!self || epoch_ != forEpoch)
        co_return std::nullopt;
    // The pulls started below may come before the connection is up; the Connected event then
    // repeats them.
    if (!connected_)
        resyncPulls_ = true;
    const std::optional<GcallView> view = GcallView::fromJson(reply.value(QLatin1String("call")));
    // setView() is given a view of this very call only. Without one the pulls are synchronised
    // directly, so remote media still returns.
    if (view && view->callID == callID_)
        setView(*view);
    else
        syncPulls();
    co_return true;
}

// ---- ping and speakers -----------------------------------------------------

void GcallService::startPing()
{
    pingTimer_ = makeTimer();
    const QString id = callID_;
    QPointer<GcallService> self(this);
    // The beat starts itself again through a weak pointer, because a strong one would be a cycle
    // that keeps it alive for good. pingBeat_ holds the owning reference, so the beat lasts as
    // long as that member does.
    auto beat = std::make_shared<std::function<void()>>();
    *beat = [self, id, weak = std::weak_ptr<std::function<void()>>(beat)] {
        if (!self || !self->pingTimer_)
            return;
        // Set again before the request goes out, so a slow or failed ping doesn't delay the next.
        if (auto again = weak.lock())
            self->pingTimer_->start(kPingEveryMs, *again);
        if (!self->deps_ || !self->deps_->api)
            return;
        // Everything is passed as parameters, which are copied into the coroutine frame; captures
        // would vanish with this temporary lambda at the first suspension.
        [](QPointer<GcallService> self, std::shared_ptr<GcallApi> api, QString id) -> QCoro::Task<> {
            try {
                co_await api->op(id, QStringLiteral("ping"));
            } catch (const std::exception& e) {
                // Other ping errors are ignored. The id check keeps a late "ended" for an earlier
                // call from closing the current one.
                if (self && self->callID_ == id && gcallErrCode(e) == QLatin1String("ended"))
                    self->ended();
            }
        }(self, self->deps_->api, id);
    };
    pingBeat_ = beat;
    pingTimer_->start(kPingEveryMs, *beat);
}

QCoro::Task<> GcallService::readLevels()
{
    QPointer<GcallService> self(this);
    // Set again before any early return, so a missing connection or failed stats request skips one
    // reading without ending the polling.
    if (levelTimer_)
        levelTimer_->start(kLevelEveryMs, [self] {
            if (self)
                QCoro::Task<> reading = self->readLevels();
        });
    rtc::PeerConnectionPtr pc = pc_;
    if (!pc || phase_ != GcallPhase::active)
        co_return;
    const qint64 now = nowMs();
    QList<QJsonObject> reports;
    try {
        reports = co_await pc->getStats();
    } catch (const std::exception&) {
        co_return;
    }
    // Stats of a connection replaced during the wait are dropped, since midMap_ and trackMap_ now
    // describe another.
    if (!self || pc_ != pc)
        co_return;
    const QString mine = me().value_or(QString());
    for (const QJsonObject& r : reports) {
        const QJsonValue level = r.value(QLatin1String("audioLevel"));
        if (!level.isDouble() || level.toDouble() < kSpeakingLevel)
            continue;
        const QString type = readStr(r.value(QLatin1String("type")));
        QString kind = readStr(r.value(QLatin1String("kind")));
        if (type == QLatin1String("inbound-rtp")) {
            if (kind.isEmpty())
                kind = readStr(r.value(QLatin1String("mediaType")));
            if (kind != QLatin1String("audio"))
                continue;
            // The track is looked up by mid first, then by track identifier. The key's part before
            // the first "/" is the user, so "42/audio" marks "42" as heard.
            QString key = midMap_.value(readStr(r.value(QLatin1String("mid"))));
            if (key.isEmpty())
                key = trackMap_.value(readStr(r.value(QLatin1String("trackIdentifier"))));
            if (!key.isEmpty())
                lastHeard_.insert(key.section(QLatin1Char('/'), 0, 0), now);
        } else if (type == QLatin1String("media-source") && kind == QLatin1String("audio") && !muted_ &&
                   !mine.isEmpty()) {
            // One's own voice is measured at the source, as it isn't among the received tracks,
            // and is left out while muted.
            lastHeard_.insert(mine, now);
        }
    }
    // A person stays a speaker for kSpeakingWindowMs after the last loud reading, so short pauses
    // don't make the mark flicker.
    QSet<QString> speaking;
    for (auto it = lastHeard_.cbegin(); it != lastHeard_.cend(); ++it)
        if (now - it.value() < kSpeakingWindowMs)
            speaking.insert(it.key());
    if (speaking != speakers_) {
        speakers_ = speaking;
        emit changed();
    }
}

// ---- media controls --------------------------------------------------------

void GcallService::stopStream(const rtc::StreamPtr& stream)
{
    if (!stream)
        return;
    // Tracks are stopped before the stream is disposed of, while it can still list them.
    for (const rtc::TrackPtr& track : stream->getTracks())
        track->stop();
    stream->dispose();
}

// On the serial chain: the kind's sender takes the stream's video track, or
// the track is published when there is no sender yet.
QCoro::Task<bool> GcallService::sendVideo(rtc::StreamPtr stream, QString kind)
{
    QPointer<GcallService> self(this);
    const QList<rtc::TrackPtr> tracks = stream->getVideoTracks();
    if (tracks.isEmpty())
        co_return false;
    const rtc::TrackPtr track = tracks.first();
    const std::function<QCoro::Task<>()> work = [self, track, stream, kind]() -> QCoro::Task<> {
        if (!self)
            co_return;
        // The sender is looked up when the work runs, not when it is queued: an earlier rebuild on
        // the chain may have cleared it or published the track and created one.
        const rtc::SenderPtr sender = kind == QLatin1String("screen") ? self->screenSender_ : self->cameraSender_;
        if (sender) {
            co_await sender->replaceTrack(track);
        } else {
            QList<PushItem> items;
            items << PushItem{track, kind, stream};
            co_await self->push(items);
        }
    };
    bool published = false;
    try {
        co_await serial(work);
        published = true;
    } catch (const std::exception&) {
        logCaught(lcImCaught(), "a group-call step");
    }
    co_return published;
}

QCoro::Task<> GcallService::toggleMute()
{
    // The local state changes first and stays even if the server can't be told. The track is
    // disabled, not removed, so unmuting needs no new negotiation.
    muted_ = !muted_;
    if (micStream_)
        for (const rtc::TrackPtr& track : micStream_->getAudioTracks())
            track->setEnabled(!muted_);
    // Removed at once, or one would show as speaking until the window ran out.
    if (muted_)
        if (const std::optional<QString> mine = me()) {
            speakers_.remove(*mine);
            lastHeard_.remove(*mine);
        }
    emit changed();
    if (!deps_ || !deps_->api || callID_.isEmpty())
        co_return;
    QPointer<GcallService> self(this);
    try {
        // The request carries the microphone state, the opposite of muted.
        const std::optional<GcallView> view = co_await deps_->api->state(callID_, !muted_);
        if (self && view)
            setView(*view);
    } catch (const std::exception&) {
        logCaught(lcImCaught(), "a group-call step");
    }
}

void GcallService::limit(const rtc::SenderPtr& sender, const QString& kind)
{
    if (!sender)
        return;
    rtc::RtpParameters params = sender->parameters();
    if (params.encodings.isEmpty())
        return;
    const bool screen = kind == QLatin1String("screen");
    // The screen gets more bits for fewer frames: 1,200,000 bits over 15 frames is 80,000 each,
    // against 25,000 for the camera at 24.
    for (rtc::RtpEncoding& e : params.encodings) {
        e.maxBitrate = screen ? 1'200'000 : 600'000;
        e.maxFramerate = screen ? 15 : 24;
    }
    // Runs detached: a refused limit is logged and the track goes on being sent without it.
    [](rtc::SenderPtr sender, rtc::RtpParameters params) -> QCoro::Task<> {
        try {
            co_await sender->setParameters(params);
        } catch (const std::exception&) {
            logCaught(lcImCaught(), "a group-call step");
        }
    }(sender, params);
}

QCoro::Task<std::optional<QString>> GcallService::toggleCamera()
{
    // The returned text is an error to show; no value means success or nothing to do.
    if (phase_ != GcallPhase::active || !deps_ || !deps_->api)
        co_return std::nullopt;
    QPointer<GcallService> self(this);
    std::shared_ptr<GcallApi> api = deps_->api;
    const QString id = callID_;
    const int myEpoch = epoch_;
    // Holds its own copies of the client and the id, so the server can be told even after the
    // service is gone. A failure here becomes no value and doesn't hide the error being handled.
    const auto camOff = [api, id]() -> QCoro::Task<std::optional<GcallView>> {
        try {
            co_return co_await api->state(id, {}, false);
        } catch (const std::exception&) {
            co_return std::nullopt;
        }
    };
    if (cameraOn_) {
        // Cleared before the first suspension, so a rebuild in the meantime doesn't publish the
        // camera again.
        cameraOn_ = false;
        emit changed();
        if (rtc::SenderPtr sender = cameraSender_) {
            try {
                // The sender is emptied but kept, so turning the camera on again can reuse it
                // through replaceTrack().
                co_await sender->replaceTrack(nullptr);
            } catch (const std::exception&) {
                logCaught(lcImCaught(), "a group-call step");
            }
            if (!self)
                co_return std::nullopt;
        }
        stopStream(std::exchange(cameraStream_, nullptr));
        const std::optional<GcallView> view = co_await camOff();
        if (self && view)
            setView(*view);
        if (self)
            emit changed();
        co_return std::nullopt;
    }
    try {
        // The server is asked before the camera is opened, so a refusal never switches the device
        // on.
        const std::optional<GcallView> view = co_await api->state(id, {}, true);
        if (!self)
            co_return std::nullopt;
        if (view)
            setView(*view);
    } catch (const std::exception& e) {
        if (!self)
            co_return std::nullopt;
        co_return gcallErrText(e, maxPeople_, maxVideo_);
    }
    rtc::StreamPtr stream;
    try {
        rtc::MediaConstraints constraints;
        constraints.video = rtc::VideoConstraints{QStringLiteral("user"), 640, 360, 24, {}};
        stream = co_await deps_->rtc.rtc().getUserMedia(constraints);
    } catch (const std::exception&) {
        logCaught(lcImCaught(), "a group-call step");
    }
    if (!stream) {
        // The server already counts the camera as on, so that is taken back before the error is
        // returned.
        co_await camOff();
        co_return t(QStringLiteral("gcall.err.media"));
    }
    // The call may have ended or changed while the camera was opening; the stream then belongs to
    // no call and must be released here.
    if (!self || phase_ != GcallPhase::active || epoch_ != myEpoch) {
        stopStream(stream);
        co_return std::nullopt;
    }
    cameraStream_ = stream;
    cameraOn_ = true;
    emit changed();
    const bool published = co_await sendVideo(stream, QStringLiteral("video"));
    if (!self)
        co_return std::nullopt;
    if (!published) {
        cameraOn_ = false;
        // Only this attempt's stream is stopped; if the member has changed during publishing, the
        // newer stream is left running.
        if (cameraStream_ == stream) {
            cameraStream_.reset();
            stopStream(stream);
        }
        co_await camOff();
        if (self)
            emit changed();
        co_return t(QStringLiteral("gcall.err.failed"));
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> GcallService::toggleScreen()
{
    if (phase_ != GcallPhase::active || !deps_ || !deps_->api)
        co_return std::nullopt;
    if (sharing_) {
        // Turning off reports no error: stopScreen() logs its failures, and the local sharing has
        // ended by then in any case.
        co_await stopScreen();
        co_return std::nullopt;
    }
    QPointer<GcallService> self(this);
    std::shared_ptr<GcallApi> api = deps_->api;
    const QString id = callID_;
    const int myEpoch = epoch_;
    try {
        const std::optional<GcallView> view = co_await api->state(id, {}, {}, true);
        if (!self)
            co_return std::nullopt;
        if (view)
            setView(*view);
    } catch (const std::exception& e) {
        if (!self)
            co_return std::nullopt;
        co_return gcallErrText(e, maxPeople_, maxVideo_);
    }
    rtc::StreamPtr stream;
    bool cancelled = false;
    try {
        // A supplied screen source takes precedence over the library's own display capture.
        if (deps_->rtc.screen)
            stream = co_await deps_->rtc.screen();
        else
            stream = co_await deps_->rtc.rtc().getDisplayMedia();
    } catch (const rtc::CaptureCancelled&) {
        cancelled = true;
    } catch (const std::exception&) {
        logCaught(lcImCaught(), "a group-call step");
    }
    if (!stream) {
        try {
            // Withdraws the announced sharing after a failure and a cancellation alike. It uses
            // the local client and id, as the service may be gone by now.
            co_await api->state(id, {}, {}, false);
        } catch (const std::exception&) {
            logCaught(lcImCaught(), "a group-call step");
        }
        // Cancelled in the system's picker: no failure to show.
        if (!self || cancelled)
            co_return std::nullopt;
        co_return t(QStringLiteral("gcall.err.screen"));
    }
    if (!self || phase_ != GcallPhase::active || epoch_ != myEpoch) {
        stopStream(stream);
        co_return std::nullopt;
    }
    screenStream_ = stream;
    sharing_ = true;
    emit changed();
    const bool published = co_await sendVideo(stream, QStringLiteral("screen"));
    if (!self)
        co_return std::nullopt;
    if (!published) {
        // The flag and stream are already set, so stopScreen() can undo everything: sender,
        // capture and the state on the server.
        co_await stopScreen();
        co_return t(QStringLiteral("gcall.err.failed"));
    }
    co_return std::nullopt;
}

QCoro::Task<> GcallService::stopScreen()
{
    if (!sharing_)
        co_return;
    QPointer<GcallService> self(this);
    // Cleared before anything suspends: a second call returns at the top, and a rebuild doesn't
    // push the screen again.
    sharing_ = false;
    emit changed();
    if (rtc::SenderPtr sender = screenSender_) {
        try {
            co_await sender->replaceTrack(nullptr);
        } catch (const std::exception&) {
            logCaught(lcImCaught(), "a group-call step");
        }
        if (!self)
            co_return;
    }
    // Taking the stream out of the member first means no one else finds it there once it is
    // disposed of.
    stopStream(std::exchange(screenStream_, nullptr));
    // Checked here because waiting for the sender may have outlasted the call; the local capture
    // has been stopped either way.
    if (deps_ && deps_->api && !callID_.isEmpty()) {
        try {
            const std::optional<GcallView> view = co_await deps_->api->state(callID_, {}, {}, false);
            if (self && view)
                setView(*view);
        } catch (const std::exception&) {
            logCaught(lcImCaught(), "a group-call step");
        }
    }
    if (self)
        emit changed();
}

} // namespace kesh::gcalls
