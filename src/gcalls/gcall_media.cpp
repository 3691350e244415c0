// Publishing local tracks and pulling the others' over the one connection.
#include "src/gcalls/gcall_service.h"

#include <QPointer>

#include "src/gcalls/gcall_errors.h"
#include "src/util/caught.h"

namespace kesh::gcalls {

namespace {

// Drops the join time: "u1/video/1700" becomes "u1/video", the form that midMap_, trackMap_ and
// remoteStreams_ work with.
QString streamKeyOf(const QString& pullKey) { return pullKey.section(QLatin1Char('/'), 0, 1); }

} // namespace

// Runs work after the steps queued before it. Each call makes its own signal the tail of chain_
// before its first wait, then waits for the former tail, so steps run in call order. Work must not
// await serial itself: the inner call would wait for a signal that is completed only after work
// returns.
QCoro::Task<> GcallService::serial(std::function<QCoro::Task<>()> work)
{
    OneShot<bool> before = chain_;
    OneShot<bool> mine;
    chain_ = mine;
    try {
        co_await before.wait();
    } catch (const std::exception&) {
        logCaught(lcImCaught(), "a group-call step");
    }
    std::exception_ptr failure;
    try {
        co_await work();
    } catch (...) {
        failure = std::current_exception();
    }
    // This comes before the rethrow, so a failed step still releases the next one; otherwise the
    // queue would stall for good.
    mine.complete(true);
    if (failure)
        std::rethrow_exception(failure);
}

// Waits for the timer or for endPauses, whichever comes first. A caller cannot tell which it was
// and must check its own state again afterwards.
QCoro::Task<> GcallService::pause(int ms)
{
    std::shared_ptr<im::Timer> timer(makeTimer());
    OneShot<bool> done;
    // Finished waits are cleared out here, so the list does not grow with each retry.
    pauses_.removeIf([](const OneShot<bool>& p) { return p.isDone(); });
    pauses_.append(done);
    timer->start(ms, [done]() mutable { done.complete(true); });
    co_await done.wait();
}

void GcallService::endPauses()
{
    // The list is emptied before the signals fire, so a resumed waiter that pauses again adds to a
    // fresh list, not to the one being walked.
    for (OneShot<bool>& p : std::exchange(pauses_, {}))
        p.complete(true);
}

// Publishes the items in one offer and answer exchange. It does not queue itself, so callers need
// serial to keep the exchange from overlapping one made by pull on the same connection.
QCoro::Task<> GcallService::push(QList<PushItem> items)
{
    // Local copies of the connection, the API and the call identifier stay valid across the waits
    // below, even if the service changes or goes away.
    rtc::PeerConnectionPtr pc = pc_;
    if (!pc || !deps_ || !deps_->api)
        co_return;
    QPointer<GcallService> self(this);
    std::shared_ptr<GcallApi> api = deps_->api;
    const QString callID = callID_;
    QList<rtc::TransceiverPtr> added;
    for (const PushItem& item : items) {
        // A "screen" item becomes a video transceiver; its own kind still goes to the server and
        // picks the sender below.
        const QString kind = item.kind == QLatin1String("audio") ? QStringLiteral("audio") : QStringLiteral("video");
        QList<rtc::StreamPtr> streams;
        if (item.stream)
            streams << item.stream;
        // One entry is added per item, in order, so added[i] belongs to items[i] in both later
        // loops.
        added << co_await pc->addTransceiver(kind, item.track, rtc::TransceiverDirection::SendOnly, streams);
    }
    const rtc::SessionDescription offer = co_await pc->createOffer(false);
    co_await pc->setLocalDescription(offer);
    const QList<rtc::TransceiverPtr> fresh = pc->getTransceivers();
    const QHash<QString, QString> offered = midsFromSdp(offer.sdp);
    QList<GcallApi::Item> tracks;
    for (qsizetype i = 0; i < items.size(); ++i) {
        // The section identifier exists only once the local description is set. It is taken from
        // the connection's current list, then from the transceiver itself, and last from the offer
        // text by track id.
        QString mid;
        const rtc::TransceiverPtr& t = added[i];
        for (const rtc::TransceiverPtr& f : fresh)
            if (t && f == t && !f->mid().isEmpty())
                mid = f->mid();
        if (mid.isEmpty() && t)
            mid = t->mid();
        if (mid.isEmpty() && items[i].track)
            mid = offered.value(items[i].track->id());
        tracks << GcallApi::Item{mid, items[i].kind};
    }
    const QJsonObject reply = co_await api->push(callID, offer.sdp, tracks);
    const std::optional<QString> answer = sdpIn(reply);
    if (!answer)
        throw std::runtime_error("no answer");
    const rtc::SessionDescription remote{*answer, QStringLiteral("answer")};
    co_await pc->setRemoteDescription(remote);
    if (!self)
        co_return;
    // The senders are stored only after the answer has been applied, so a failed push leaves the
    // earlier ones in place.
    for (qsizetype i = 0; i < items.size(); ++i) {
        const rtc::SenderPtr sender = added[i] ? added[i]->sender() : nullptr;
        if (items[i].kind == QLatin1String("video"))
            cameraSender_ = sender;
        else if (items[i].kind == QLatin1String("screen"))
            screenSender_ = sender;
        if (items[i].kind != QLatin1String("audio"))
            limit(sender, items[i].kind);
    }
}

// Requests the streams in the view that are not yet marked in pulled_. The join time is part of
// the key, so a participant who leaves and returns counts as new: "u1/video/200" replaces
// "u1/video/100" and is pulled again.
void GcallService::syncPulls()
{
    if (!view_ || !pc_ || phase_ == GcallPhase::ended || resyncPulls_)
        return;
    const QString mine = me().value_or(QString());
    QStringList keys;
    for (const GcallPeer& p : view_->participants) {
        if (p.uid == mine)
            continue;
        for (const QString& kind : p.kinds) {
            const QString streamKey = p.uid + QLatin1Char('/') + kind;
            const QString key = streamKey + QLatin1Char('/') + QString::number(p.joinedAt);
            if (pulled_.contains(key))
                continue;
            for (auto it = pulled_.begin(); it != pulled_.end();)
                it = streamKeyOf(*it) == streamKey ? pulled_.erase(it) : std::next(it);
            // Marked before the request starts, so another call in the meantime does not ask for
            // the same stream twice.
            pulled_.insert(key);
            keys << key;
        }
    }
    // The task is not awaited; a QCoro coroutine starts at once and runs on after its task object
    // is gone.
    if (!keys.isEmpty())
        QCoro::Task<> pulling = pullSoon(keys, 0);
}

// Pulls the keys and retries the failed ones after a pause. A plain failure is given up after the
// fifth round; a stream the server calls not ready is tried for up to 30 rounds. A changed epoch_
// or pcGen_ ends the loop, since the keys then belong to an earlier state.
QCoro::Task<> GcallService::pullSoon(QStringList keys, int depth)
{
    QPointer<GcallService> self(this);
    while (true) {
        const int myEpoch = epoch_;
        const int myGen = pcGen_;
        auto result = std::make_shared<PullResult>();
        try {
            const std::function<QCoro::Task<>()> work = [self, keys, result]() -> QCoro::Task<> {
                if (self)
                    *result = co_await self->pull(keys);
            };
            co_await serial(work);
        } catch (const std::exception& e) {
            if (!self)
                co_return;
            if (gcallErrCode(e) == QLatin1String("ended")) {
                if (epoch_ == myEpoch)
                    ended();
                co_return;
            }
            // A thrown request says nothing about single streams, so all keys count as plain
            // failures and fall under the shorter limit.
            result->failed = QSet<QString>(keys.begin(), keys.end());
            result->notReady.clear();
        }
        if (!self || epoch_ != myEpoch || pcGen_ != myGen || result->failed.isEmpty())
            co_return;
        ++depth;
        QSet<QString> remaining = result->failed;
        if (depth >= 5) {
            // Removing the mark lets a later syncPulls ask for the stream again.
            for (const QString& key : result->failed)
                if (!result->notReady.contains(key))
                    pulled_.remove(key);
            remaining = result->failed & result->notReady;
            if (depth >= 30) {
                for (const QString& key : remaining)
                    pulled_.remove(key);
                co_return;
            }
            if (remaining.isEmpty())
                co_return;
        }
        co_await pause(kPullRetryMs);
        if (!self || epoch_ != myEpoch || pcGen_ != myGen)
            co_return;
        QStringList again;
        // During the pause syncPulls may have replaced a key with one from a newer join; such a
        // key is no longer in pulled_ and is dropped.
        for (const QString& key : keys)
            if (remaining.contains(key) && pulled_.contains(key))
                again << key;
        if (again.isEmpty())
            co_return;
        keys = again;
    }
}

// Asks the server for the streams and answers the offer it sends back. A key fails unless the
// reply gives it a section identifier without an error. If the connection is gone or replaced, the
// early returns leave failed empty, so pullSoon does not retry.
QCoro::Task<GcallService::PullResult> GcallService::pull(QStringList keys)
{
    PullResult out;
    rtc::PeerConnectionPtr pc = pc_;
    if (!pc || !deps_ || !deps_->api)
        co_return out;
    QPointer<GcallService> self(this);
    std::shared_ptr<GcallApi> api = deps_->api;
    QList<GcallApi::Item> items;
    for (const QString& key : keys)
        items << GcallApi::Item{key.section(QLatin1Char('/'), 0, 0), key.section(QLatin1Char('/'), 1, 1)};
    const QJsonObject reply = co_await api->pull(callID_, items);
    if (!self || pc_ != pc)
        co_return out;
    QSet<QString> obtained;
    for (const QJsonValue& v : reply.value(QLatin1String("tracks")).toArray()) {
        const QJsonObject track = v.toObject();
        const QString streamKey = readStr(track.value(QLatin1String("uid"))) + QLatin1Char('/') +
                                  readStr(track.value(QLatin1String("kind")));
        const QString mid = readStr(track.value(QLatin1String("mid")));
        const QString error = readStr(track.value(QLatin1String("error")));
        if (error == QLatin1String("not_ready") || error == QLatin1String("not_found_track_error")) {
            for (const QString& key : keys)
                if (streamKeyOf(key) == streamKey)
                    out.notReady.insert(key);
        } else if (!mid.isEmpty() && error.isEmpty()) {
            // A stream keeps one section only. Its track entries go too, so gotTrack builds a new
            // stream even when the track id is unchanged.
            for (auto it = midMap_.begin(); it != midMap_.end();)
                it = it.value() == streamKey && it.key() != mid ? midMap_.erase(it) : std::next(it);
            for (auto it = trackMap_.begin(); it != trackMap_.end();)
                it = it.value() == streamKey ? trackMap_.erase(it) : std::next(it);
            midMap_.insert(mid, streamKey);
            for (const QString& key : keys)
                if (streamKeyOf(key) == streamKey)
                    obtained.insert(key);
        }
    }
    // The roles are reversed from push: here the server offers. midMap_ is already filled, because
    // track events can arrive while the offer is being applied and onTrack looks them up there.
    if (const std::optional<QString> offer = sdpIn(reply)) {
        const rtc::SessionDescription remote{*offer, QStringLiteral("offer")};
        co_await pc->setRemoteDescription(remote);
        const rtc::SessionDescription answer = co_await pc->createAnswer();
        co_await pc->setLocalDescription(answer);
        co_await api->renegotiate(callID_, answer.sdp);
        if (!self || pc_ != pc)
            co_return out;
        // This pass also picks up tracks for which no event came, as can happen when a section is
        // reused. Tracks already handled by onTrack are recognised in gotTrack and skipped.
        for (const rtc::TransceiverPtr& t : pc->getTransceivers()) {
            const QString key = midMap_.value(t->mid());
            const rtc::TrackPtr track = t->receiverTrack();
            if (!key.isEmpty() && track)
                gotTrack(key, track);
        }
    }
    for (const QString& key : keys)
        if (!obtained.contains(key))
            out.failed.insert(key);
    co_return out;
}

void GcallService::onTrack(const rtc::TrackEvent& event)
{
    if (!event.track)
        return;
    // A track in an unknown section is ignored here; the pass at the end of pull can still assign
    // it.
    const QString key = midMap_.value(event.mid);
    if (!key.isEmpty())
        gotTrack(key, event.track);
}

void GcallService::gotTrack(const QString& key, const rtc::TrackPtr& track)
{
    // Must be worked out before the insert below, which would make the first comparison true every
    // time.
    const bool inPlace = trackMap_.value(track->id()) == key && remoteStreams_.contains(key);
    trackMap_.insert(track->id(), key);
    if (key.endsWith(QLatin1String("/audio")) || inPlace)
        return;
    // Each stream key gets a stream holding its one track: the forwarding
    // side's sections name no stream of their own, so the connection's
    // stream would hold every sender's tracks and every tile would show
    // its first picture.
    auto wrapper = std::make_shared<rtc::MediaStream>(QStringLiteral("gcall-") + key);
    wrapper->addTrack(track);
    remoteStreams_.insert(key, wrapper);
    emit changed();
}

} // namespace kesh::gcalls
