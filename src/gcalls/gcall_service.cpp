/*
 * Runs the one group call this client can be in, from the ring or the user's request through
 * joining and the active call to its end. Starting, joining and accepting all go through enter(),
 * which takes the microphone, asks the server, builds the peer connection and publishes the audio.
 * Server notices and the answer to restore() drive the same phase and fields from the other side.
 * Because the coroutines interleave at each co_await, they check a QPointer for the object's life,
 * and an epoch number or the ringing call's id to see whether their work still applies. Listeners
 * are told of new state through changed().
 */
#include "src/gcalls/gcall_service.h"

#include <QDateTime>
#include <QPointer>

#include "src/gcalls/gcall_errors.h"
#include "src/i18n/i18n.h"
#include "src/im/notifier/notifier.h"
#include "src/util/caught.h"

namespace kesh::gcalls {

namespace {

// Holds the replacement service in a function-local static, which is null until a test sets one.
GcallService*& testService()
{
    static GcallService* service = nullptr;
    return service;
}

// The user id of a stream or pull key ("uid/kind[/joinedAt]").
QString uidOfKey(const QString& key) { return key.section(QLatin1Char('/'), 0, 0); }

} // namespace

// The replacement is looked up on each call, so setting it takes effect at once and setting null
// brings back the ordinary service. That one is created on first use and not deleted here.
GcallService& GcallService::I()
{
    if (testService())
        return *testService();
    static GcallService* service = new GcallService();
    return *service;
}

void GcallService::setInstanceForTesting(GcallService* service) { testService() = service; }

GcallService::GcallService(GcallEnv env, QObject* parent) : QObject(parent), env_(std::move(env))
{
    // Timers fall back to the Qt ones when the environment supplies none, so the later makeTimer()
    // users need no check of their own.
    if (!env_.timers)
        env_.timers = im::qtTimers();
    chain_.complete(true);
}

GcallService::~GcallService()
{
    endPauses();
    // The handlers are cleared before closing, so a late track or state change cannot call into a
    // destroyed service. A destructor cannot await, so the close is only started here.
    if (pc_) {
        pc_->onTrack = nullptr;
        pc_->onConnectionState = nullptr;
        QCoro::Task<> closing = pc_->close();
    }
}

void GcallService::attach(GcallDeps deps)
{
    deps_ = std::move(deps);
    if (deps_->api) {
        // The API object is shared and may outlive this service, so the callback holds a QPointer
        // and not a bare this.
        QPointer<GcallService> self(this);
        deps_->api->onOtherDevice = [self] {
            if (self)
                self->otherDevice();
        };
    }
}

std::optional<QString> GcallService::me() const
{
    return deps_ && deps_->me ? deps_->me() : std::nullopt;
}

// Until lookUpName() has stored a result, the uid itself serves as the name and there is no face.
FaceName GcallService::whoIs(const QString& uid) const { return names_.value(uid, FaceName{std::nullopt, uid}); }

qint64 GcallService::nowMs() const
{
    return env_.nowMs ? env_.nowMs() : QDateTime::currentMSecsSinceEpoch();
}

// ---- entry -----------------------------------------------------------------

QCoro::Task<std::optional<QString>> GcallService::start(QString groupID, QString media,
                                                        std::optional<QString> groupFace, QString groupName)
{
    const std::function<QCoro::Task<QJsonObject>(GcallApi&)> request = [groupID, media](GcallApi& api) {
        return api.start(groupID, media);
    };
    co_return co_await enter(groupID, media, groupName, groupFace, request);
}

QCoro::Task<std::optional<QString>> GcallService::join(QString callID, QString groupID, QString media,
                                                       std::optional<QString> groupFace, QString groupName)
{
    const std::function<QCoro::Task<QJsonObject>(GcallApi&)> request = [callID](GcallApi& api) {
        return api.join(callID);
    };
    co_return co_await enter(groupID, media, groupName, groupFace, request);
}

// Answers a ring or an offer to rejoin. The call's details are copied before the first wait,
// because the fields can be reset while the alert is being stopped. A failure to stop the alert is
// logged and does not keep the user out of the call.
QCoro::Task<std::optional<QString>> GcallService::accept()
{
    if (phase_ != GcallPhase::incoming)
        co_return std::nullopt;
    QPointer<GcallService> self(this);
    ringTimer_.reset();
    const QString callID = callID_;
    const QString groupID = groupID_;
    const QString media = media_;
    const QString groupName = groupName_;
    const std::optional<QString> groupFace = groupFace_;
    if (deps_ && deps_->stopAlert) {
        try {
            co_await deps_->stopAlert();
        } catch (const std::exception&) {
            logCaught(lcImCaught(), "a group-call step");
        }
        if (!self)
            co_return std::nullopt;
    }
    // Leaving the incoming phase here keeps enter() from calling quiet(), which would stop the
    // alert a second time and announce the group as if the ring had been dropped.
    phase_ = GcallPhase::idle;
    const std::function<QCoro::Task<QJsonObject>(GcallApi&)> request = [callID](GcallApi& api) {
        return api.join(callID);
    };
    co_return co_await enter(groupID, media, groupName, groupFace, request);
}

// The shared path into a call. The returned text is an error to show; none means success, an entry
// that was overtaken, or a failure already reported through errorText_. Parameters are taken by
// value because they must outlive the caller's variables and the field reset below.
QCoro::Task<std::optional<QString>> GcallService::enter(QString groupID, QString media, QString groupName,
                                                        std::optional<QString> groupFace,
                                                        std::function<QCoro::Task<QJsonObject>(GcallApi&)> request)
{
    if (!deps_ || !deps_->api)
        co_return t(QStringLiteral("gcall.err.failed"));
    if (busy() || (deps_->inOtherCall && deps_->inOtherCall()))
        co_return t(QStringLiteral("gcall.err.self_busy"));
    // Entering some other call while one is ringing silences that ring first and clears its
    // fields.
    if (phase_ == GcallPhase::incoming)
        quiet();
    QPointer<GcallService> self(this);
    std::shared_ptr<GcallApi> api = deps_->api;
    // Marks the entry while phase_ does not yet say joining, so notices and restore() can see that
    // one is under way.
    entering_ = true;
    // This entry's own number. Ending a call or starting another entry raises epoch_, so a
    // mismatch after a wait means that this attempt no longer owns the fields.
    const int myEpoch = ++epoch_;
    endPauses();
    rtc::StreamPtr mic;
    try {
        rtc::MediaConstraints constraints;
        constraints.audio = rtc::AudioConstraints{};
        mic = co_await deps_->rtc.rtc().getUserMedia(constraints);
    } catch (const std::exception&) {
        // The microphone was refused or failed before the phase or the call fields were touched,
        // so only the entry mark has to be undone.
        if (self)
            entering_ = false;
        co_return t(QStringLiteral("gcall.err.media"));
    }
    if (!self)
        co_return std::nullopt;
    lingerTimer_.reset();
    resetFields();
    phase_ = GcallPhase::joining;
    groupID_ = groupID;
    media_ = media == QLatin1String("video") ? media : QStringLiteral("voice");
    groupName_ = groupName;
    groupFace_ = groupFace;
    micStream_ = mic;
    // Looked up only when the caller gave no name. A failed lookup is logged and the entry goes on
    // without one.
    if (groupName.isEmpty() && deps_->groupOf) {
        try {
            const FaceName fn = co_await deps_->groupOf(groupID);
            if (!self)
                co_return std::nullopt;
            if (epoch_ == myEpoch) {
                groupFace_ = fn.first;
                groupName_ = fn.second;
            }
        } catch (const std::exception&) {
            logCaught(lcImCaught(), "a group-call step");
        }
    }
    emit changed();

    QJsonObject reply;
    try {
        reply = co_await request(*api);
    } catch (const std::exception& e) {
        if (!self)
            co_return std::nullopt;
        // The text is made from the limits known so far, which loadRingPeers() or an earlier view
        // may have filled in.
        const QString text = gcallErrText(e, maxPeople_, maxVideo_);
        if (epoch_ != myEpoch) {
            entering_ = false;
            co_return std::nullopt;
        }
        QCoro::Task<> down = teardown();
        phase_ = GcallPhase::idle;
        emit changed();
        entering_ = false;
        co_return text;
    }
    if (!self)
        co_return std::nullopt;
    const std::optional<GcallView> view = GcallView::fromJson(reply.value(QLatin1String("call")));
    if (!view || epoch_ != myEpoch) {
        // The server has already admitted us although this entry was overtaken, so it is told to
        // leave; otherwise the account would remain listed in a call nobody is attending. The
        // coroutine lambda takes its values as parameters, since captures would die with the
        // temporary lambda.
        if (view)
            [](std::shared_ptr<GcallApi> api, QString id) -> QCoro::Task<> {
                try {
                    co_await api->op(id, QStringLiteral("leave"));
                } catch (const std::exception&) {
                    logCaught(lcImCaught(), "a group-call step");
                }
            }(api, view->callID);
        if (epoch_ != myEpoch) {
            // An end or a later entry overtook this one; it owns the state now.
            entering_ = false;
            co_return std::nullopt;
        }
        QCoro::Task<> down = teardown();
        phase_ = GcallPhase::idle;
        emit changed();
        entering_ = false;
        co_return t(QStringLiteral("gcall.err.failed"));
    }
    callID_ = view->callID;
    media_ = view->media;
    view_ = view;
    // A view without a limit reads as 0, which must not wipe out a limit learned earlier.
    if (view->max > 0)
        maxPeople_ = view->max;
    entering_ = false;
    // The call now runs on this device, so the hint about another device goes. The stored id lets
    // restore() recognise the call as ours after a restart.
    elsewhereCallID_.reset();
    remember(callID_);
    if (env_.holdSending)
        env_.holdSending(true, t(QStringLiteral("gcall.notify.title"), {{QStringLiteral("group"), groupName_}}),
                         video());
    else
        im::Notifier::I().holdSending(true, video());
    startPing();

    // Success is carried out of the try block in a flag because C++ does not allow co_await inside
    // a catch handler, and the failure path has to await leave().
    bool published = false;
    try {
        co_await makePC(reply.value(QLatin1String("iceServers")), myEpoch);
        if (!self)
            co_return std::nullopt;
        scheduleIce(reply.value(QLatin1String("iceTTL")));
        // Thrown into the handler just below, so a missing audio track takes the same route as a
        // failed connection.
        if (!micStream_ || micStream_->getAudioTracks().isEmpty())
            throw std::runtime_error("no microphone track");
        QList<PushItem> items;
        items << PushItem{micStream_->getAudioTracks().first(), QStringLiteral("audio"), micStream_};
        // The function object captures self and items, and its coroutine reads them through that
        // object. It is a named local so that it stays alive in this frame until serial() has
        // finished.
        const std::function<QCoro::Task<>()> work = [self, items]() -> QCoro::Task<> {
            if (self)
                co_await self->push(items);
        };
        co_await serial(work);
        published = true;
    } catch (const std::exception&) {
        logCaught(lcImCaught(), "a group-call step");
    }
    if (!self)
        co_return std::nullopt;
    if (!published) {
        if (epoch_ == myEpoch)
            co_await leave(t(QStringLiteral("gcall.err.failed")));
        co_return std::nullopt;
    }
    // A call that ended during publishing must not be turned active again.
    if (epoch_ != myEpoch)
        co_return std::nullopt;

    phase_ = GcallPhase::active;
    // Routing sound to the loudspeaker is started without waiting, and a failure leaves the call
    // running.
    [](rtc::Engine& engine) -> QCoro::Task<> {
        try {
            co_await engine.setSpeakerphoneOn(true);
        } catch (const std::exception&) {
            logCaught(lcImCaught(), "a group-call step");
        }
    }(deps_->rtc.rtc());
    // Applies the stored view again now that the connection exists: absent people are pruned,
    // names are looked up and syncPulls() runs.
    if (view_)
        setView(*view_);
    levelTimer_ = makeTimer();
    levelTimer_->start(kLevelEveryMs, [self] {
        if (self)
            QCoro::Task<> reading = self->readLevels();
    });
    announce(groupID_);
    emit changed();

    if (video()) {
        // Only an explicit false blocks the camera; a missing "camAllowed" lets the attempt go
        // ahead. In both cases the call itself continues, with at most an error text.
        if (reply.value(QLatin1String("camAllowed")) == QJsonValue(false)) {
            errorText_ = gcallCodeText(QStringLiteral("cam_full"), maxVideo_);
            emit changed();
        } else {
            const std::optional<QString> text = co_await toggleCamera();
            if (!self)
                co_return std::nullopt;
            if (text) {
                errorText_ = *text;
                emit changed();
            }
        }
    }
    co_return std::nullopt;
}

// ---- declining, leaving, ending --------------------------------------------

QCoro::Task<> GcallService::decline()
{
    // Works only for a ringing call. For a rejoin offer the server still counts this user as a
    // member, so the operation sent is "leave" and the remembered id is dropped; an ordinary ring
    // is answered with "decline".
    if (phase_ != GcallPhase::incoming || callID_.isEmpty() || !deps_ || !deps_->api)
        co_return;
    // The id first: the quiet step empties it.
    const QString id = callID_;
    const bool wasRejoin = rejoin_;
    std::shared_ptr<GcallApi> api = deps_->api;
    quiet();
    if (wasRejoin)
        remember(std::nullopt);
    try {
        co_await api->op(id, wasRejoin ? QStringLiteral("leave") : QStringLiteral("decline"));
    } catch (const std::exception&) {
        logCaught(lcImCaught(), "a group-call step");
    }
}

// Tells the server first and ends the local call afterwards. A failed request is logged and the
// call still ends here. The error text is set before the wait, so it is in place when ended()
// signals the change.
QCoro::Task<> GcallService::leave(QString error)
{
    if (!busy())
        co_return;
    QPointer<GcallService> self(this);
    if (!error.isEmpty())
        errorText_ = error;
    const int myEpoch = epoch_;
    if (!callID_.isEmpty() && deps_ && deps_->api) {
        std::shared_ptr<GcallApi> api = deps_->api;
        try {
            co_await api->op(callID_, QStringLiteral("leave"));
        } catch (const std::exception&) {
            logCaught(lcImCaught(), "a group-call step");
        }
        // During the request a notice may already have ended this call, and a new one may have
        // begun. The changed epoch keeps this older leave from ending the newer call.
        if (!self || epoch_ != myEpoch)
            co_return;
    }
    if (phase_ == GcallPhase::joining || phase_ == GcallPhase::active) {
        ended();
    } else if (entering_) {
        // An entry still waiting for the microphone or the server: it gives up.
        ++epoch_;
        endPauses();
        entering_ = false;
        emit changed();
    }
}

// Silences the alert in any phase, but clears the fields only while ringing, so an active call is
// not harmed. The group id is copied first because resetFields() empties it before the
// announcement needs it.
void GcallService::quiet()
{
    ringTimer_.reset();
    if (deps_ && deps_->stopAlert)
        [](std::function<QCoro::Task<>()> stop) -> QCoro::Task<> {
            try {
                co_await stop();
            } catch (const std::exception&) {
                logCaught(lcImCaught(), "a group-call step");
            }
        }(deps_->stopAlert);
    if (phase_ != GcallPhase::incoming)
        return;
    const QString group = groupID_;
    resetFields();
    phase_ = GcallPhase::idle;
    emit changed();
    announce(group);
}

// Ends a call locally without telling the server. Calling it again while idle or already ended
// does nothing, so several sources may report the same end.
void GcallService::ended()
{
    if (phase_ == GcallPhase::idle || phase_ == GcallPhase::ended)
        return;
    const QString group = groupID_;
    if (phase_ != GcallPhase::incoming)
        remember(std::nullopt);
    // Raised before any signal or teardown, so that coroutines still waiting on this call find
    // themselves out of date when they resume.
    ++epoch_;
    endPauses();
    entering_ = false;
    phase_ = GcallPhase::ended;
    emit changed();
    QCoro::Task<> down = teardown();
    announce(group);
    // The ended phase and its fields stay for kLingerMs so the result can be shown, then return to
    // idle. A new ring or entry drops this timer, and the phase test inside covers a callback that
    // comes too late.
    lingerTimer_ = makeTimer();
    QPointer<GcallService> self(this);
    lingerTimer_->start(kLingerMs, [self] {
        if (!self || self->phase_ != GcallPhase::ended)
            return;
        self->resetFields();
        self->phase_ = GcallPhase::idle;
        emit self->changed();
    });
}

// Releases timers, media and the connection. QCoro tasks start running at once, so everything up
// to the close has been done by the time a caller that does not await it goes on. It leaves phase_
// and the call's descriptive fields to the caller.
QCoro::Task<> GcallService::teardown()
{
    pingTimer_.reset();
    levelTimer_.reset();
    graceTimer_.reset();
    iceTimer_.reset();
    giveUpTimer_.reset();
    completeWaiter(false);
    if (env_.holdSending)
        env_.holdSending(false, QString(), false);
    else
        im::Notifier::I().holdSending(false, false);
    // Taken out of the member before the wait, so code running meanwhile sees no connection, and a
    // new one can be stored without this close touching it.
    rtc::PeerConnectionPtr old = std::exchange(pc_, nullptr);
    ++pcGen_;
    resyncPulls_ = false;
    connected_ = false;
    cameraSender_.reset();
    screenSender_.reset();
    stopStream(std::exchange(micStream_, nullptr));
    stopStream(std::exchange(cameraStream_, nullptr));
    stopStream(std::exchange(screenStream_, nullptr));
    remoteStreams_.clear();
    midMap_.clear();
    trackMap_.clear();
    pulled_.clear();
    lastHeard_.clear();
    // Replaced by a fresh, already completed link, the same state the constructor sets up, so the
    // next call does not start behind work left over from this one.
    chain_ = OneShot<bool>();
    chain_.complete(true);
    QPointer<GcallService> self(this);
    emit changed();
    if (old) {
        old->onTrack = nullptr;
        old->onConnectionState = nullptr;
        try {
            co_await old->close();
        } catch (const std::exception&) {
            logCaught(lcImCaught(), "a group-call step");
        }
    }
}

// Clears what describes one call. The people and video limits, the cached names, errorText_ and
// elsewhereCallID_ are left alone, since they can matter beyond a single call.
void GcallService::resetFields()
{
    groupName_.clear();
    inviterName_.clear();
    inviterID_.clear();
    groupID_.clear();
    callID_.clear();
    groupFace_.reset();
    media_ = QStringLiteral("voice");
    view_.reset();
    rejoin_ = false;
    ringPeople_.clear();
    ringCount_ = 0;
    reconnecting_ = minimized_ = sharing_ = cameraOn_ = muted_ = false;
    speakers_.clear();
}

void GcallService::remember(const std::optional<QString>& id)
{
    if (!deps_)
        return;
    // A failed write is only logged: losing the stored id affects a later restore() but not the
    // call in progress.
    try {
        deps_->prefs.write(id);
    } catch (const std::exception&) {
        logCaught(lcImCaught(), "a group-call step");
    }
}

// The API reports that the call moved to another device. Nothing is sent to the server, since a
// "leave" could hit the call that now runs there; the id is kept for the hint instead.
void GcallService::otherDevice()
{
    if (!busy())
        return;
    if (!callID_.isEmpty())
        elsewhereCallID_ = callID_;
    errorText_ = t(QStringLiteral("gcall.otherDevice"));
    if (phase_ == GcallPhase::joining || phase_ == GcallPhase::active) {
        ended();
    } else {
        ++epoch_;
        endPauses();
        entering_ = false;
        emit changed();
    }
}

// Unlike leave(), this ends the call locally at once and informs the server in the background, so
// the user does not wait for a network reply. The text is set first so that the signal from
// ended() already finds it.
void GcallService::quit(const QString& text)
{
    const QString id = callID_;
    errorText_ = text;
    ended();
    if (!id.isEmpty() && deps_ && deps_->api)
        [](std::shared_ptr<GcallApi> api, QString id) -> QCoro::Task<> {
            try {
                co_await api->op(id, QStringLiteral("leave"));
            } catch (const std::exception&) {
                logCaught(lcImCaught(), "a group-call step");
            }
        }(deps_->api, id);
}

// ---- the server's view -----------------------------------------------------

void GcallService::setView(const GcallView& view)
{
    // An update for some other call, perhaps one that has just been left, must not replace the
    // current view.
    if (view.callID != callID_)
        return;
    view_ = view;
    if (view.max > 0)
        maxPeople_ = view.max;
    const QStringList ids = view.uids();
    const QSet<QString> present(ids.begin(), ids.end());
    // Drops streams, pulls and speakers of people no longer listed. Stream keys are reduced to
    // their uid: with "u7/video/5" the test is for "u7", so all streams of one person go together.
    // erase() returns the next iterator, which keeps the loop valid.
    for (auto it = remoteStreams_.begin(); it != remoteStreams_.end();)
        it = present.contains(uidOfKey(it.key())) ? std::next(it) : remoteStreams_.erase(it);
    for (auto it = pulled_.begin(); it != pulled_.end();)
        it = present.contains(uidOfKey(*it)) ? std::next(it) : pulled_.erase(it);
    for (auto it = speakers_.begin(); it != speakers_.end();)
        it = present.contains(*it) ? std::next(it) : speakers_.erase(it);
    // The lookups run on their own, and each one signals the change when its name arrives, so a
    // slow one does not hold up the view.
    for (const QString& uid : ids)
        if (!names_.contains(uid))
            QCoro::Task<> looking = lookUpName(uid);
    emit changed();
    // Comes last, after the new view is stored and the stale entries in pulled_ are gone.
    syncPulls();
}

QCoro::Task<> GcallService::lookUpName(QString uid)
{
    if (names_.contains(uid) || !deps_ || !deps_->userOf)
        co_return;
    QPointer<GcallService> self(this);
    try {
        const FaceName fn = co_await deps_->userOf(uid);
        if (!self)
            co_return;
        names_.insert(uid, fn);
        emit changed();
    } catch (const std::exception&) {
        logCaught(lcImCaught(), "a group-call step");
    }
}

// ---- restore and notices ---------------------------------------------------

QCoro::Task<> GcallService::restore()
{
    if (!deps_ || !deps_->api || phase_ != GcallPhase::idle || (deps_->inOtherCall && deps_->inOtherCall()))
        co_return;
    QPointer<GcallService> self(this);
    std::shared_ptr<GcallApi> api = deps_->api;
    GcallApi::Mine mine;
    try {
        mine = co_await api->mine();
    } catch (const std::exception&) {
        co_return;
    }
    if (!self)
        co_return;
    if (!mine.call) {
        remember(std::nullopt);
        if (elsewhereCallID_) {
            elsewhereCallID_.reset();
            emit changed();
        }
        co_return;
    }
    // Checked again because a ring or an entry may have begun while the server was answering; that
    // one takes precedence.
    if (phase_ != GcallPhase::idle || entering_)
        co_return;
    const std::optional<QString> remembered = deps_->prefs.read();
    // A device id from the server decides if present. Without one the remembered id does: having
    // stored "c1" and being told "c1" means the call was ours, while nothing stored compares as ""
    // and counts as elsewhere.
    const bool elsewhere = mine.device.isEmpty() ? remembered.value_or(QString()) != mine.call->callID
                                                 : mine.device != api->device();
    if (elsewhere) {
        if (remembered)
            remember(std::nullopt);
        elsewhereCallID_ = mine.call->callID;
        emit changed();
        announce(mine.call->groupID);
        co_return;
    }
    resetFields();
    // Our own unfinished call is presented like a ring, with rejoin_ telling the two apart. No
    // alert sounds and no ring timer runs, so the offer stays until it is answered or the call
    // ends.
    phase_ = GcallPhase::incoming;
    rejoin_ = true;
    callID_ = mine.call->callID;
    groupID_ = mine.call->groupID;
    media_ = mine.call->media;
    ringPeople_ = mine.call->uids();
    ringCount_ = mine.call->people();
    const QString callID = callID_;
    if (deps_->groupOf) {
        try {
            const FaceName fn = co_await deps_->groupOf(groupID_);
            if (!self)
                co_return;
            // The user may have answered or declined during the lookup, so the name is stored only
            // if the same offer is still open.
            if (phase_ == GcallPhase::incoming && callID_ == callID) {
                groupFace_ = fn.first;
                groupName_ = fn.second;
            }
        } catch (const std::exception&) {
            logCaught(lcImCaught(), "a group-call step");
        }
    }
    emit changed();
}

QCoro::Task<> GcallService::onNotice(GcallEvent event)
{
    // Notices for another user are ignored. When nobody is signed in, me() falls back to "", which
    // cannot equal the non-empty forUser.
    if (!deps_ || event.forUser.isEmpty() || event.forUser != me().value_or(QString()))
        co_return;
    QPointer<GcallService> self(this);
    const bool inCall = phase_ == GcallPhase::joining || phase_ == GcallPhase::active || entering_;
    const bool current = !callID_.isEmpty() && event.callID == callID_;
    if (event.kind == QLatin1String("ring")) {
        announce(event.groupID);
        // The group is announced above even if the ring is not shown. A ring is dropped during any
        // call or another ring, and also when it names the call that just ended and is still
        // lingering, which a late notice could otherwise revive.
        if (inCall || (deps_->inOtherCall && deps_->inOtherCall()) || phase_ == GcallPhase::incoming ||
            (phase_ == GcallPhase::ended && current))
            co_return;
        lingerTimer_.reset();
        resetFields();
        phase_ = GcallPhase::incoming;
        callID_ = event.callID;
        groupID_ = event.groupID;
        media_ = event.media;
        inviterID_ = event.from;
        // Tested after each wait below: both the phase and the id must match, since the first ring
        // may have given way to a second one in between.
        const auto stillRinging = [self, id = event.callID] {
            return self && self->phase_ == GcallPhase::incoming && self->callID_ == id;
        };
        try {
            if (deps_->groupOf) {
                const FaceName group = co_await deps_->groupOf(event.groupID);
                if (!stillRinging())
                    co_return;
                groupFace_ = group.first;
                groupName_ = group.second;
            }
            if (deps_->userOf) {
                const FaceName inviter = co_await deps_->userOf(event.from);
                if (!stillRinging())
                    co_return;
                inviterName_ = inviter.second;
                names_.insert(event.from, inviter);
            }
        } catch (const std::exception&) {
            logCaught(lcImCaught(), "a group-call step");
        }
        if (!stillRinging())
            co_return;
        // Signalled only after the lookups, so the ring appears with its names already filled in.
        // If a lookup fails, the ring is still shown with whatever was found.
        emit changed();
        if (deps_->alert)
            [](std::function<QCoro::Task<>(QString)> alert, QString from) -> QCoro::Task<> {
                try {
                    co_await alert(from);
                } catch (const std::exception&) {
                    logCaught(lcImCaught(), "a group-call step");
                }
            }(deps_->alert, event.from);
        ringTimer_ = makeTimer();
        // A notice with 45 seconds runs for 45,000 ms; a missing or non-positive value uses
        // kRingSeconds.
        ringTimer_->start((event.ringSeconds >= 1 ? event.ringSeconds : kRingSeconds) * 1000, [stillRinging, self] {
            if (stillRinging())
                self->quiet();
        });
        QCoro::Task<> loading = loadRingPeers(event.groupID, event.callID);
    } else if (event.kind == QLatin1String("joined") || event.kind == QLatin1String("declined")) {
        // The ring was answered or declined, so it stops here as well. An offer to rejoin is
        // spared, because it does not come from a ring.
        if (phase_ == GcallPhase::incoming && current && !rejoin_)
            quiet();
        announce(event.groupID);
    } else if (event.kind == QLatin1String("update")) {
        announce(event.groupID);
        // The empty-id test matters when no call is held. During a call the update replaces the
        // whole view; during a ring it only refreshes who is listed.
        if (!event.call || event.call->callID != callID_ || callID_.isEmpty())
            co_return;
        if (phase_ == GcallPhase::active || phase_ == GcallPhase::joining) {
            setView(*event.call);
        } else if (phase_ == GcallPhase::incoming) {
            ringPeople_ = event.call->uids();
            ringCount_ = event.call->people();
            emit changed();
        }
    } else if (event.kind == QLatin1String("ended")) {
        announce(event.groupID);
        if (!current)
            co_return;
        // A ringing call disappears quietly, while one we are in goes through ended() and lingers
        // on screen.
        if (phase_ == GcallPhase::incoming)
            quiet();
        else if (inCall)
            ended();
    }
}

QCoro::Task<> GcallService::loadRingPeers(QString groupID, QString callID)
{
    if (!deps_ || !deps_->api)
        co_return;
    QPointer<GcallService> self(this);
    std::shared_ptr<GcallApi> api = deps_->api;
    const auto stillRinging = [self, callID] {
        return self && self->phase_ == GcallPhase::incoming && self->callID_ == callID;
    };
    try {
        const GcallGroup group = co_await api->group(groupID);
        if (!self)
            co_return;
        // The limits are stored before checking that the ring still stands, as they belong to the
        // group and later serve the error texts.
        maxPeople_ = group.maxPeople;
        maxVideo_ = group.maxVideo;
        if (!group.call || group.call->callID != callID || !stillRinging())
            co_return;
        ringPeople_ = group.call->uids();
        ringCount_ = group.call->people();
        // Names are fetched one after another and for the first five people only, which bounds the
        // requests made for a ring that may be gone in seconds.
        for (const QString& uid : ringPeople_.mid(0, 5)) {
            co_await lookUpName(uid);
            if (!self)
                co_return;
        }
        if (stillRinging())
            emit changed();
    } catch (const std::exception&) {
        logCaught(lcImCaught(), "a group-call step");
    }
}

} // namespace kesh::gcalls
