/*
 * Opens local media and makes peer connections on the GStreamer backend. A capture starts on a
 * detached thread and its outcome is posted back through relay_, so the event loop keeps running
 * while a device opens. The coroutine that asked then resumes and moves the started capture into
 * its track. Until then the coroutine and the thread's closure share the capture, so neither can
 * free it under the other. A failure reaches the caller as an exception, except in switchCamera,
 * which keeps the old camera.
 */
#include "src/rtc/gst/gst_engine.h"

#include <QUuid>

#include <stdexcept>
#include <thread>

#include "src/rtc/gst/audio_out.h"
#include "src/rtc/gst/gst_peer_connection.h"
#include "src/rtc/gst/screen_portal.h"
#include "src/rtc/gst/gst_track.h"
#include "src/util/one_shot.h"

namespace kesh::rtc::gst {

namespace {

// Sixteen hex digits: the first half of a UUID written without dashes.
QString newID() { return QUuid::createUuid().toString(QUuid::Id128).left(16); }

// Starts captures off the event loop (a device may take seconds) and settles on it.
QCoro::Task<QString> startOff(RelayPtr relay, std::function<bool(QString*)> start)
{
    OneShot<QString> done;
    std::thread([relay, start = std::move(start), done]() mutable {
        QString why;
        // An empty string means success to the waiting coroutine, so a failure that gave no reason
        // is turned into "failed" below.
        const bool ok = start(&why);
        relay->post([done, ok, why]() mutable { done.complete(ok ? QString() : (why.isEmpty() ? QStringLiteral("failed") : why)); });
    }).detach();
    co_return co_await done.wait();
}

} // namespace

GstEngine::GstEngine(Backend backend) : backend_(backend) { ensureInit(); }

GstEngine::~GstEngine() { relay_->close(); }

// A track with its capture, made before anything is awaited.
struct Opening {
    std::shared_ptr<GstTrack> track;
    // A unique_ptr inside a shared_ptr: std::function needs a closure that can be copied, while
    // the track takes sole ownership. The closure copies the outer pointer, and the inner one is
    // moved out to setCapture after the start.
    std::shared_ptr<std::unique_ptr<Capture>> capture;
};

Opening opening(Backend backend, const QString& kind)
{
    Opening o;
    o.track = std::make_shared<GstTrack>(kind + QLatin1Char('-') + newID(), kind);
    o.capture = std::make_shared<std::unique_ptr<Capture>>(std::make_unique<Capture>(backend, o.track->hub()));
    return o;
}

QCoro::Task<StreamPtr> GstEngine::getUserMedia(MediaConstraints constraints)
{
    // The loudspeaker comes first: the microphone's echo canceller needs its probe.
    if (constraints.audio)
        AudioOut::I(backend_);
    auto stream = std::make_shared<MediaStream>(QStringLiteral("stream-%1-%2").arg(++streams_).arg(newID()));
    std::shared_ptr<GstTrack> audio;
    if (constraints.audio) {
        const Opening o = opening(backend_, QStringLiteral("audio"));
        // Copied into the closure, which runs on another thread and may outlast this coroutine.
        const AudioConstraints a = *constraints.audio;
        std::function<bool(QString*)> start = [capture = o.capture, a](QString* why) { return (*capture)->start(a, why); };
        const QString why = co_await startOff(relay_, start);
        if (!why.isEmpty())
            throw std::runtime_error(("no microphone: " + why).toStdString());
        o.track->setCapture(std::move(*o.capture));
        audio = o.track;
        stream->addTrack(audio);
    }
    if (constraints.video) {
        const QStringList cameras = backend_ == Backend::test ? QStringList() : Capture::cameras();
        if (backend_ != Backend::test && cameras.isEmpty()) {
            // The microphone opened above is already capturing, so it is stopped before the
            // failure is thrown.
            if (audio)
                audio->stop();
            throw std::runtime_error("no camera");
        }
        const Opening o = opening(backend_, QStringLiteral("video"));
        const VideoConstraints v = *constraints.video;
        // The first camera unless the caller named one. With the test backend the list is empty
        // and value(0) gives an empty string, which a test source does not need.
        const QString device = v.deviceId.isEmpty() ? cameras.value(0) : v.deviceId;
        std::function<bool(QString*)> start = [capture = o.capture, v, device](QString* why) {
            return (*capture)->start(v, device, why);
        };
        const QString why = co_await startOff(relay_, start);
        if (!why.isEmpty()) {
            if (audio)
                audio->stop();
            throw std::runtime_error(("no camera: " + why).toStdString());
        }
        o.track->setCapture(std::move(*o.capture));
        stream->addTrack(o.track);
    }
    co_return stream;
}

QCoro::Task<StreamPtr> GstEngine::getDisplayMedia()
{
    const Opening o = opening(backend_, QStringLiteral("video"));
    std::function<bool(QString*)> start = [capture = o.capture](QString* why) { return (*capture)->startScreen(why); };
    const QString why = co_await startOff(relay_, start);
    // Cancelling is told from failing by the exact text, so the comparison comes before any prefix
    // is added.
    if (why == portalCancelled())
        throw CaptureCancelled(why.toStdString());
    if (!why.isEmpty())
        throw std::runtime_error(("no screen: " + why).toStdString());
    o.track->setCapture(std::move(*o.capture));
    auto stream = std::make_shared<MediaStream>(QStringLiteral("screen-%1-%2").arg(++streams_).arg(newID()));
    stream->addTrack(o.track);
    co_return stream;
}

QCoro::Task<PeerConnectionPtr> GstEngine::createPeerConnection(RtcConfiguration configuration)
{
    co_return std::make_shared<GstPeerConnection>(backend_, std::move(configuration));
}

QCoro::Task<> GstEngine::switchCamera(TrackPtr track)
{
    auto* t = dynamic_cast<GstTrack*>(track.get());
    if (!t || !t->capture() || t->stopped() || backend_ == Backend::test)
        co_return;
    const QStringList cameras = Capture::cameras();
    if (cameras.size() < 2)
        co_return;
    // Steps on and wraps around: with three cameras and the current one at index 2, (2 + 1) % 3
    // gives 0. A current device that is no longer listed has index -1 and also leads to 0.
    const QString next = cameras.value((cameras.indexOf(t->capture()->device()) + 1) % cameras.size());
    // The new capture feeds the track's existing hub, so whatever takes media from the hub need
    // not be connected again. The old capture stays in place until the new one has started.
    auto capture = std::make_shared<std::unique_ptr<Capture>>(std::make_unique<Capture>(backend_, t->hub()));
    const VideoConstraints v = t->capture()->videoConstraints();
    std::weak_ptr<MediaStreamTrack> weak = track;
    std::function<bool(QString*)> start = [capture, v, next](QString* why) { return (*capture)->start(v, next, why); };
    const QString why = co_await startOff(relay_, start);
    // The track may have been stopped while the camera was opening; the new capture is then
    // dropped, and its destructor stops it.
    const auto alive = weak.lock();
    if (!why.isEmpty() || !alive || alive->stopped())
        co_return;
    static_cast<GstTrack*>(alive.get())->setCapture(std::move(*capture));
}

QCoro::Task<> GstEngine::setSpeakerphoneOn(bool)
{
    // A desktop plays calls through its one output.
    co_return;
}

} // namespace kesh::rtc::gst
