/*
 * Composes pipeline descriptions for a microphone, a camera or a screen, or for test sources in
 * their place, and runs them so that their samples reach a TrackHub. The start methods build the
 * text and hand it to launch, which parses it, connects the appsinks named out and frames to the
 * hub and waits for the device. Samples and levels then arrive on GStreamer's threads. The
 * callbacks hold shares of the hub of their own, so it lives as long as the pipeline does. stop
 * ends the pipeline and then the portal session, if there is one.
 */
#include "src/rtc/gst/capture.h"

#include <gst/app/gstappsink.h>

#include <atomic>
#include <cmath>

#include "src/rtc/gst/audio_out.h"

namespace kesh::rtc::gst {

namespace {

// Each test source of the process has a tone and a pattern of its own.
std::atomic<int> gTestSources{0};
// Eight entries, matching the n % 8 that picks one; change both together.
const char* const kPatterns[] = {"smpte", "ball", "colors", "circular", "pinwheel", "spokes", "smpte75", "gradient"};

GstFlowReturn onSample(GstAppSink* sink, gpointer data)
{
    // Pulling hands over a reference, which is dropped here once the hub has had the sample. Null
    // comes at end of stream or when the sink is stopped, and is no reason to return an error.
    GstSample* sample = gst_app_sink_pull_sample(sink);
    if (sample) {
        held<TrackHub>(data)->push(sample);
        gst_sample_unref(sample);
    }
    return GST_FLOW_OK;
}

GstFlowReturn onFrame(GstAppSink* sink, gpointer data)
{
    GstSample* sample = gst_app_sink_pull_sample(sink);
    if (sample) {
        held<TrackHub>(data)->pushFrame(sample);
        gst_sample_unref(sample);
    }
    return GST_FLOW_OK;
}

// Deletes the heap-allocated shared_ptr made by holdFor, which gives up one share; the hub itself
// goes with its last owner.
void releaseHub(gpointer data) { delete static_cast<std::shared_ptr<TrackHub>*>(data); }

void feed(GstElement* pipeline, const char* name, GstFlowReturn (*fn)(GstAppSink*, gpointer),
          const std::shared_ptr<TrackHub>& hub)
{
    // launch asks for both sink names whatever the media, and an audio pipeline has no frames
    // sink, so a missing name is passed over.
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), name);
    if (!sink)
        return;
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = fn;
    gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, holdFor(hub), releaseHub);
    gst_object_unref(sink);
}

} // namespace

namespace {

// Runs on the thread that posts the message, so no main loop has to watch the bus. Level messages
// are dropped once read: ten come each second and would otherwise queue on the bus.
GstBusSyncReply onCaptureBus(GstBus*, GstMessage* message, gpointer data)
{
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ELEMENT) {
        const GstStructure* s = gst_message_get_structure(message);
        if (s && gst_structure_has_name(s, "level")) {
            held<TrackHub>(data)->setLevel(levelOf(s));
            return GST_BUS_DROP;
        }
    }
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
        GError* error = nullptr;
        gst_message_parse_error(message, &error, nullptr);
        qWarning("capture: %s", error ? error->message : "error");
        g_clear_error(&error);
    }
    return GST_BUS_PASS;
}

} // namespace

Capture::Capture(Backend backend, std::shared_ptr<TrackHub> hub) : backend_(backend), hub_(std::move(hub)) {}

Capture::~Capture() { stop(); }

// Sets pipeline_ only when the start succeeded, so after a failure stop finds no pipeline to undo.
bool Capture::launch(const QString& description, QString* why)
{
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(description.toUtf8().constData(), &error);
    // gst_parse_launch can return a partial pipeline together with an error; that counts as a
    // failure, and the partial pipeline is released.
    if (!pipeline || error) {
        if (why)
            *why = error ? QString::fromUtf8(error->message) : QStringLiteral("no pipeline");
        g_clear_error(&error);
        if (pipeline)
            gst_object_unref(pipeline);
        return false;
    }
    // The callbacks and the bus handler are in place before the pipeline plays, so the first
    // sample and the first level are not missed.
    feed(pipeline, "out", &onSample, hub_);
    feed(pipeline, "frames", &onFrame, hub_);
    GstBus* bus = gst_element_get_bus(pipeline);
    gst_bus_set_sync_handler(bus, &onCaptureBus, holdFor(hub_), releaseHub);
    gst_object_unref(bus);
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstState state = GST_STATE_NULL;
    // Waits up to five seconds. Only an outright failure is refused: a live source answers
    // NO_PREROLL and a device still starting answers ASYNC at the timeout, and both count as
    // started.
    if (gst_element_get_state(pipeline, &state, nullptr, 5 * GST_SECOND) == GST_STATE_CHANGE_FAILURE) {
        if (why)
            *why = QStringLiteral("the device did not start");
        gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_object_unref(pipeline);
        return false;
    }
    pipeline_ = pipeline;
    return true;
}

bool Capture::start(const AudioConstraints& audio, QString* why)
{
    QString description;
    if (backend_ == Backend::test) {
        // Audio and video test sources share the counter. The tone rises in steps of 110 Hz: n = 0
        // gives 330 Hz, n = 7 gives 1100 Hz, and n = 8 is back at 330 Hz.
        const int n = gTestSources++;
        description = QStringLiteral("audiotestsrc is-live=true wave=sine freq=%1 volume=0.3 samplesperbuffer=960 ! "
                                     "audio/x-raw,format=S16LE,rate=48000,channels=1,layout=interleaved ! ")
                          .arg(330 + 110 * (n % 8));
    } else {
        // webrtcdsp needs a probe of the given name when it cancels echo, and the probe is part of
        // the loudspeaker's pipeline. Without that pipeline the microphone still opens, with
        // cancellation off.
        const bool cancel = audio.echoCancellation && AudioOut::I(backend_).ready();
        description = QStringLiteral("pulsesrc ! audioconvert ! audioresample ! "
                                     "audio/x-raw,format=S16LE,rate=48000,channels=1,layout=interleaved ! "
                                     "webrtcdsp echo-cancel=%1 noise-suppression=%2 gain-control=%3 probe=%4 ! ")
                          .arg(cancel ? "true" : "false", audio.noiseSuppression ? "true" : "false",
                               audio.autoGainControl ? "true" : "false", QLatin1String(AudioOut::kProbe));
    }
    // The interval is in nanoseconds, so a level comes every 100 ms. With sync=false samples are
    // handed on as they arrive instead of waiting for the clock.
    description += QStringLiteral("level name=level interval=100000000 ! appsink name=out sync=false async=false");
    return launch(description, why);
}

bool Capture::start(const VideoConstraints& video, const QString& device, QString* why)
{
    // Kept for GstEngine::switchCamera, which reads them back to find the next device and to ask
    // it for the same size and rate.
    video_ = video;
    device_ = device;
    const QString raw = QStringLiteral("video/x-raw,format=I420,width=%1,height=%2,framerate=%3/1")
                            .arg(video.width)
                            .arg(video.height)
                            .arg(video.frameRate);
    QString description;
    if (backend_ == Backend::test) {
        const int n = gTestSources++;
        description = QStringLiteral("videotestsrc is-live=true pattern=%1 ! %2 ! ")
                          .arg(QLatin1String(kPatterns[n % 8]), raw);
    } else {
        if (device.isEmpty()) {
            if (why)
                *why = QStringLiteral("no camera");
            return false;
        }
        // The asked size when the camera has it, else its own; always I420 for the encoder.
        description = QStringLiteral("v4l2src device=\"%1\" ! capsfilter caps=\"video/x-raw,width=%2,height=%3;"
                                     "image/jpeg,width=%2,height=%3;video/x-raw;image/jpeg\" ! decodebin ! "
                                     "videoconvert ! video/x-raw,format=I420 ! ")
                          .arg(device)
                          .arg(video.width)
                          .arg(video.height);
    }
    return launch(description + videoOutputs(), why);
}

bool Capture::startScreen(QString* why)
{
    video_ = VideoConstraints{};
    // Matches the 15/1 written into the descriptions below; keep them in step.
    video_.frameRate = 15;
    device_ = QStringLiteral("screen");
    QString description;
    if (backend_ == Backend::test) {
        description = QStringLiteral("videotestsrc is-live=true pattern=smpte ! "
                                     "video/x-raw,format=I420,width=1280,height=720,framerate=15/1 ! ");
    } else {
        // Both sources go through the same scaling to the frames sent.
        const QString scaled = QStringLiteral("videoconvert ! videoscale ! videorate ! "
                                              "video/x-raw,format=I420,width=[16,1280],height=[16,720],"
                                              "pixel-aspect-ratio=1/1,framerate=15/1 ! ");
        if (screensThroughPortal()) {
            // The portal session has to be open before the pipeline is described, since the source
            // reads from it. A session that yields no source is closed again at once.
            QDBusConnection bus = QDBusConnection::sessionBus();
            std::optional<PortalScreen> screen = openPortalScreen(bus, why);
            if (!screen)
                return false;
            const QString source = portalSourceDescription(*screen, why);
            if (source.isEmpty()) {
                closePortalScreen(bus, *screen);
                return false;
            }
            portal_ = screen;
            description = source + scaled;
        } else if (qEnvironmentVariableIsEmpty("DISPLAY")) {
            if (why)
                *why = QStringLiteral("no screen to capture");
            return false;
        } else {
            description = QStringLiteral("ximagesrc use-damage=false ! ") + scaled;
        }
    }
    if (launch(description + videoOutputs(), why))
        return true;
    // launch has already released its pipeline; this closes the portal session if one was opened.
    stop();
    return false;
}

QString Capture::videoOutputs()
{
    // Both queues leak old frames, so a slow reader loses pictures instead of holding up the
    // source and the other branch. The first branch hands I420 to the encoder. The second is shut
    // by its valve until wantFrames opens it, so nothing is converted to BGRx before someone wants
    // to see it.
    return QStringLiteral(
        "tee name=t t. ! queue leaky=downstream max-size-buffers=2 ! appsink name=out sync=false async=false max-buffers=2 drop=true "
        "t. ! queue leaky=downstream max-size-buffers=1 ! valve name=preview drop=true ! videoconvert ! "
        "video/x-raw,format=BGRx ! appsink name=frames sync=false async=false max-buffers=1 drop=true");
}

// Can be called repeatedly, as each part is cleared once undone. The pipeline stops before the
// portal session closes, because it reads from that session.
void Capture::stop()
{
    if (pipeline_) {
        gst_element_set_state(pipeline_, GST_STATE_NULL);
        gst_object_unref(pipeline_);
        pipeline_ = nullptr;
    }
    if (portal_) {
        closePortalScreen(QDBusConnection::sessionBus(), *portal_);
        portal_.reset();
    }
}

// Opens the preview valve for the rest of this pipeline's life; nothing here shuts it again.
// Without a pipeline, or with an audio one, which has no preview, the call does nothing.
void Capture::wantFrames()
{
    if (!pipeline_)
        return;
    if (GstElement* valve = gst_bin_get_by_name(GST_BIN(pipeline_), "preview")) {
        g_object_set(valve, "drop", FALSE, nullptr);
        gst_object_unref(valve);
    }
}

QStringList Capture::cameras()
{
    ensureInit();
    QStringList out;
    GstDeviceMonitor* monitor = gst_device_monitor_new();
    gst_device_monitor_add_filter(monitor, "Video/Source", nullptr);
    GList* devices = gst_device_monitor_get_devices(monitor);
    for (GList* d = devices; d; d = d->next) {
        GstStructure* props = gst_device_get_properties(GST_DEVICE(d->data));
        if (!props)
            continue;
        // The key that holds the path depends on which provider found the camera. Two providers
        // can list the same camera, so a path already taken is not added again.
        const gchar* path = gst_structure_get_string(props, "device.path");
        if (!path)
            path = gst_structure_get_string(props, "api.v4l2.path");
        if (path && !out.contains(QString::fromUtf8(path)))
            out << QString::fromUtf8(path);
        gst_structure_free(props);
    }
    g_list_free_full(devices, gst_object_unref);
    gst_object_unref(monitor);
    // A stable order matters to GstEngine::switchCamera, which steps to the entry after the
    // current one.
    out.sort();
    return out;
}

} // namespace kesh::rtc::gst
