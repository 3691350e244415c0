// The media half of the call service: user media, the peer connection, the
// offer, answer and candidates relayed as signals, and the controls.
#include <QJsonDocument>
#include <QPointer>

#include "src/calls/call_send_chain.h"
#include "src/calls/call_service.h"
#include "src/i18n/i18n.h"
#include "src/util/caught.h"
#include "src/util/json_values.h"

namespace kesh::calls {

namespace {

QString compact(const QJsonObject& o) { return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)); }

// A failed parse leaves a document that is not an object, so malformed text and JSON arrays both
// give none.
std::optional<QJsonObject> objectOf(const QString& text)
{
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
    if (!doc.isObject())
        return std::nullopt;
    return doc.object();
}

// Sends the queued requests one by one, awaiting each before the next, which keeps signals in
// order. The frame owns the chain, so sending goes on even if the service is destroyed. Requests
// pushed during an await are taken up by the same loop.
QCoro::Task<> drain(std::shared_ptr<SendChain> chain)
{
    chain->running = true;
    while (!chain->queue.empty()) {
        SendChain::Request request = std::move(chain->queue.front());
        chain->queue.pop_front();
        // A failure is logged and the loop goes on. If it escaped, running would stay true and no
        // later push would start a drain.
        try {
            co_await request.api->op(request.callID, request.op, request.body);
        } catch (const std::exception& e) {
            qWarning("a call signal was not sent: %s", e.what());
        }
    }
    chain->running = false;
}

} // namespace

void SendChain::push(const std::shared_ptr<SendChain>& chain, Request request)
{
    chain->queue.push_back(std::move(request));
    // The task runs at once to its first suspension, so running is already set when this returns
    // and a second push starts no second loop. Dropping the task does not stop it.
    if (!chain->running)
        drain(chain);
}

QCoro::Task<rtc::StreamPtr> CallService::media(bool video)
{
    rtc::MediaConstraints constraints;
    constraints.audio = rtc::AudioConstraints{};
    if (video)
        constraints.video = rtc::VideoConstraints{};
    // An engine set in env_ takes the place of the shared one.
    rtc::Engine& engine = env_.rtc ? *env_.rtc : rtc::Engine::I();
    co_return co_await engine.getUserMedia(constraints);
}

void CallService::startGiveUp(int ms)
{
    // Replaces an earlier timer, so there is one deadline at a time.
    giveUpTimer_ = makeTimer();
    QPointer<CallService> self(this);
    giveUpTimer_->start(ms, [self] {
        if (self)
            self->giveUp();
    });
}

// Creates the connection for the current call, installs its handlers and adds the local tracks. It
// sends no offer and does not replay pendingSignals_.
QCoro::Task<> CallService::makePC()
{
    if (pc_ || !hasServerConfig_)
        co_return;
    QPointer<CallService> self(this);
    const QString callID = state_->callID;
    rtc::RtcConfiguration configuration = rtc::RtcConfiguration::fromJson(
        QJsonObject{{"iceServers", serverConfig_.value(QLatin1String("iceServers")).toArray()}});
    // Anything but "all", including a missing policy, becomes "relay", which limits the call to
    // relayed candidates.
    configuration.iceTransportPolicy = serverConfig_.value(QLatin1String("policy")).toString() == QLatin1String("all")
                                           ? QStringLiteral("all")
                                           : QStringLiteral("relay");
    configuration.sdpSemantics = QStringLiteral("unified-plan");
    rtc::Engine& engine = env_.rtc ? *env_.rtc : rtc::Engine::I();
    const rtc::PeerConnectionPtr pc = co_await engine.createPeerConnection(configuration);
    // While the engine worked, the service may have gone, the call changed or another connection
    // been made; the new connection is then surplus. self is tested first because the other tests
    // read members.
    if (!self || pc_ || state_->callID != callID || !hasServerConfig_) {
        QCoro::Task<> closing = pc->close();
        co_return;
    }
    pc_ = pc;
    // The handlers are stored in the connection itself, so a strong pointer in them would form a
    // cycle and keep it alive.
    const std::weak_ptr<rtc::PeerConnection> weak = pc;
    // Yields the service while this connection is still its current one, so late events from a
    // replaced connection are ignored. pc_ is tested for null because an empty pc_ would equal an
    // expired weak pointer.
    auto current = [self, weak]() -> CallService* {
        return self && self->pc_ && self->pc_ == weak.lock() ? self.data() : nullptr;
    };
    pc->onIceCandidate = [current](const rtc::IceCandidate& candidate) {
        // WebRTC marks the end of gathering with an empty candidate, which is not relayed.
        if (CallService* s = current(); s && !candidate.candidate.isEmpty())
            s->send(QStringLiteral("ice"), compact(candidate.toJson()));
    };
    pc->onTrack = [current](const rtc::TrackEvent& event) {
        CallService* s = current();
        if (!s)
            return;
        if (!event.streams.isEmpty())
            s->remoteStream_ = event.streams.first();
        emit s->changed();
    };
    pc->onConnectionState = [current](rtc::PeerConnectionState state) {
        if (CallService* s = current())
            s->onConnectionState(state);
    };
    // The local pointer keeps the stream alive across the awaits, even if localStream_ is replaced
    // meanwhile.
    if (const rtc::StreamPtr local = localStream_) {
        for (const rtc::TrackPtr& track : local->getTracks()) {
            try {
                co_await pc->addTrack(track, local);
            } catch (const std::exception& e) {
                qWarning("a track was not added to the call: %s", e.what());
            }
            // Checked after failures as well, since the await may have let the call end either
            // way.
            if (!self || pc_ != pc)
                co_return;
        }
    }
    // Setting up gets twice the allowance: a lostAfterMs() of 10000 would give 20000 ms.
    startGiveUp(2 * lostAfterMs());
}

void CallService::onConnectionState(rtc::PeerConnectionState state)
{
    using S = rtc::PeerConnectionState;
    if (state == S::Connected) {
        giveUpTimer_.reset();
        apply(ConnectedA{state_->callID, nowMs()});
        return;
    }
    if (state != S::Disconnected && state != S::Failed)
        return;
    apply(ReconnectingA{state_->callID});
    // Just the side with mine set makes the new offer, so the two sides do not offer at once.
    // Disconnected can recover unaided, so it prompts no offer.
    if (state_->mine && state == S::Failed)
        QCoro::Task<> restarting = offer(true);
    // A running deadline is kept, so repeated drops do not extend it. An active call gets the
    // single allowance, one not yet active the double.
    if (!giveUpTimer_ || !giveUpTimer_->isActive())
        startGiveUp(state_->phase == CallPhase::active ? lostAfterMs() : 2 * lostAfterMs());
}

void CallService::giveUp()
{
    // Empties the member but keeps the timer alive until this function returns, since the timer's
    // own callback is what called it.
    const auto done = std::move(giveUpTimer_);
    // An active call that is no longer reconnecting has recovered, so the deadline has lost its
    // purpose.
    if (state_->phase == CallPhase::active && !state_->reconnecting)
        return;
    error_ = t(QStringLiteral("call.err.failed"));
    QCoro::Task<> hanging = hangup();
}

// After each await, both the service and the connection are checked again, so an offer made for a
// replaced connection is never sent. Failures are logged and do not reach the caller.
QCoro::Task<> CallService::offer(bool restart)
{
    const rtc::PeerConnectionPtr pc = pc_;
    if (!pc)
        co_return;
    QPointer<CallService> self(this);
    try {
        const rtc::SessionDescription description = co_await pc->createOffer(restart);
        if (!self || pc_ != pc)
            co_return;
        co_await pc->setLocalDescription(description);
        if (!self || pc_ != pc)
            co_return;
        send(QStringLiteral("offer"), compact(description.toJson()));
    } catch (const std::exception& e) {
        qWarning("the call offer failed: %s", e.what());
    }
}

QCoro::Task<> CallService::onSignal(CallEvent event)
{
    if (event.callID != state_->callID)
        co_return;
    QPointer<CallService> self(this);
    // Controls need no connection, so they are handled before the pc_ test and take effect while
    // it is still being made.
    if (event.type == QLatin1String("control")) {
        const std::optional<QJsonObject> data = objectOf(event.data);
        if (!data)
            co_return;
        const QString op = json::textForm(*data, "op");
        const bool on = json::isTrue(data->value(QLatin1String("on")));
        if (op == QLatin1String("mute")) {
            peerMuted_ = on;
        } else if (op == QLatin1String("cam")) {
            peerCameraOff_ = on;
        } else if (op == QLatin1String("voice")) {
            // Does what toVoice() does but sends no control back, which would otherwise bounce
            // between the two sides.
            dropVideo();
            apply(ToVoiceA{state_->callID});
        }
        emit changed();
        co_return;
    }
    const rtc::PeerConnectionPtr pc = pc_;
    // An offer, answer or candidate that comes before the connection exists is kept in order of
    // arrival.
    if (!pc) {
        pendingSignals_ << event;
        co_return;
    }
    const std::optional<QJsonObject> data = objectOf(event.data);
    if (!data)
        co_return;
    try {
        if (event.type == QLatin1String("offer") || event.type == QLatin1String("answer")) {
            const rtc::SessionDescription remote{json::textForm(*data, "sdp"), json::textForm(*data, "type")};
            co_await pc->setRemoteDescription(remote);
            if (!self || pc_ != pc)
                co_return;
            // Set before the flush, so candidates arriving during its awaits go straight to the
            // connection and not into a queue that has already been taken.
            remoteSet_ = true;
            co_await flushIce();
            // An answer is finished here; an offer still needs one in return.
            if (!self || pc_ != pc || event.type != QLatin1String("offer"))
                co_return;
            const rtc::SessionDescription answer = co_await pc->createAnswer();
            if (!self || pc_ != pc)
                co_return;
            co_await pc->setLocalDescription(answer);
            if (!self || pc_ != pc)
                co_return;
            send(QStringLiteral("answer"), compact(answer.toJson()));
        } else if (event.type == QLatin1String("ice")) {
            rtc::IceCandidate candidate;
            candidate.candidate = json::textForm(*data, "candidate");
            const QJsonValue mid = data->value(QLatin1String("sdpMid"));
            if (!mid.isUndefined() && !mid.isNull())
                candidate.sdpMid = json::textForm(mid);
            const QJsonValue index = data->value(QLatin1String("sdpMLineIndex"));
            if (index.isDouble())
                candidate.sdpMLineIndex = int(index.toDouble());
            // WebRTC refuses candidates until a remote description is set, so early ones wait for
            // flushIce().
            if (remoteSet_)
                co_await pc->addCandidate(candidate);
            else
                pendingIce_ << candidate;
        }
    } catch (const std::exception& e) {
        qWarning("a call signal was not applied: %s", e.what());
    }
}

QCoro::Task<> CallService::flushIce()
{
    const rtc::PeerConnectionPtr pc = pc_;
    // Taking the whole queue before the first await means that each candidate is tried once.
    const QList<rtc::IceCandidate> queued = std::exchange(pendingIce_, {});
    QPointer<CallService> self(this);
    for (const rtc::IceCandidate& candidate : queued) {
        if (!pc)
            co_return;
        // A candidate that fails is skipped, as the others may still connect the call.
        try {
            co_await pc->addCandidate(candidate);
        } catch (const std::exception& e) {
            qWarning("a call candidate was not added: %s", e.what());
        }
        if (!self)
            co_return;
    }
}

void CallService::send(const QString& type, const QString& data)
{
    if (!deps_)
        return;
    // The call id is fixed when the signal is queued, so one sent late still belongs to its own
    // call.
    SendChain::push(sendChain_, {deps_->api, state_->callID, QStringLiteral("signal"),
                                 QJsonObject{{"type", type}, {"data", data}}});
}

void CallService::control(const QString& op, bool on)
{
    // The payload travels as JSON text inside the signal: mute on gives {"on":true,"op":"mute"},
    // which the peer's onSignal parses again.
    send(QStringLiteral("control"), compact(QJsonObject{{"op", op}, {"on", on}}));
}

void CallService::dropVideo()
{
    if (pc_) {
        // Replacing the track with null stops sending without a new offer. The lambda takes the
        // sender as a parameter, so its frame owns it, and the replacements are not awaited before
        // the tracks are stopped below.
        for (const rtc::SenderPtr& sender : pc_->getSenders())
            if (sender->track() && sender->track()->isVideo())
                [](rtc::SenderPtr s) -> QCoro::Task<> {
                    try {
                        co_await s->replaceTrack(nullptr);
                    } catch (const std::exception&) {
                        logCaught(lcImCaught(), "a call step");
                    }
                }(sender);
    }
    if (localStream_) {
        // Loops over a separate list because removeTrack changes the stream.
        const QList<rtc::TrackPtr> video = localStream_->getVideoTracks();
        for (const rtc::TrackPtr& track : video) {
            track->stop();
            localStream_->removeTrack(track);
        }
    }
}

// ---- controls ----

void CallService::toggleMute()
{
    // Disabling a track silences it but leaves it in the connection, so no new offer is needed.
    // Without a local stream the flag still flips and the peer is told.
    muted_ = !muted_;
    if (localStream_)
        for (const rtc::TrackPtr& track : localStream_->getAudioTracks())
            track->setEnabled(!muted_);
    control(QStringLiteral("mute"), muted_);
    emit changed();
}

void CallService::toggleCamera()
{
    // The camera track is disabled and not stopped, so it can be enabled again without asking for
    // media anew.
    cameraOff_ = !cameraOff_;
    if (localStream_)
        for (const rtc::TrackPtr& track : localStream_->getVideoTracks())
            track->setEnabled(!cameraOff_);
    control(QStringLiteral("cam"), cameraOff_);
    emit changed();
}

void CallService::toggleSpeaker()
{
    speakerOn_ = !speakerOn_;
    rtc::Engine& engine = env_.rtc ? *env_.rtc : rtc::Engine::I();
    // Pointer and flag are parameters and not captures, because the temporary closure is gone once
    // the coroutine suspends. The peer is not told of this change.
    [](rtc::Engine* e, bool on) -> QCoro::Task<> {
        try {
            co_await e->setSpeakerphoneOn(on);
        } catch (const std::exception&) {
            logCaught(lcImCaught(), "a call step");
        }
    }(&engine, speakerOn_);
    emit changed();
}

void CallService::flipCamera()
{
    // A voice call has no video track to switch, so nothing happens.
    if (!localStream_ || localStream_->getVideoTracks().isEmpty())
        return;
    rtc::Engine& engine = env_.rtc ? *env_.rtc : rtc::Engine::I();
    [](rtc::Engine* e, rtc::TrackPtr track) -> QCoro::Task<> {
        try {
            co_await e->switchCamera(track);
        } catch (const std::exception&) {
            logCaught(lcImCaught(), "a call step");
        }
    }(&engine, localStream_->getVideoTracks().first());
}

void CallService::toVoice()
{
    // Local video ends before the peer is told; the "voice" control then makes its onSignal drop
    // video there too.
    dropVideo();
    apply(ToVoiceA{state_->callID});
    control(QStringLiteral("voice"), true);
}

} // namespace kesh::calls
