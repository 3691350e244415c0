/*
 * Turns a track's raw frames into an RTP stream for webrtcbin. attach builds the chain from input
 * selector to capsfilter in the caller's pipeline, then feed puts an appsrc for the current track
 * before the selector and adds it to the track's hub. Replacing the track swaps only that appsrc,
 * so the encoder, the SSRC and the negotiated section stay. Parameters are stored first and
 * applied when there is an encoder, so they outlast a detach. Pad probes count on the streaming
 * threads into atomic counters.
 */
#include "src/rtc/gst/gst_sender.h"

#include <QRandomGenerator>

#include <gst/app/gstappsrc.h>
#include <gst/video/video.h>

#include "src/rtc/gst/gst_track.h"
#include "src/rtc/gst/gst_util.h"
#include "src/rtc/gst/webrtc_sections.h"

namespace kesh::rtc::gst {

namespace {

// Sits behind the payloader, so the bytes include the RTP headers. Packets may come singly or as a
// list, and both forms have to be counted.
GstPadProbeReturn countPackets(GstPad*, GstPadProbeInfo* info, gpointer data)
{
    SendCounters& c = *held<SendCounters>(data);
    if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER) {
        ++c.packets;
        c.bytes += qint64(gst_buffer_get_size(GST_PAD_PROBE_INFO_BUFFER(info)));
    } else if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER_LIST) {
        GstBufferList* list = GST_PAD_PROBE_INFO_BUFFER_LIST(info);
        const guint n = gst_buffer_list_length(list);
        c.packets += n;
        for (guint i = 0; i < n; ++i)
            c.bytes += qint64(gst_buffer_get_size(gst_buffer_list_get(list, i)));
    }
    return GST_PAD_PROBE_OK;
}

// libvpx's encoder threads wait for each other spinning: on a busy machine
// a frame then waits for a thread to be scheduled, and the queue before the
// encoder drops most frames. Pictures below 640x480 are encoded on one thread
// (fast enough there), larger ones on two.
GstPadProbeReturn pickEncoderThreads(GstPad*, GstPadProbeInfo* info, gpointer encoder)
{
    GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
    if (GST_EVENT_TYPE(event) != GST_EVENT_CAPS)
        return GST_PAD_PROBE_OK;
    GstCaps* caps = nullptr;
    gst_event_parse_caps(event, &caps);
    const GstStructure* s = caps && !gst_caps_is_empty(caps) ? gst_caps_get_structure(caps, 0) : nullptr;
    int width = 0;
    int height = 0;
    // The area decides: 640x360 (230400) gets one thread, 640x480 and 480x640 (both 307200) get
    // two.
    if (s && gst_structure_get_int(s, "width", &width) && gst_structure_get_int(s, "height", &height))
        g_object_set(encoder, "threads", width * height >= 640 * 480 ? 2 : 1, nullptr);
    return GST_PAD_PROBE_OK;
}

GstPadProbeReturn countFrames(GstPad*, GstPadProbeInfo*, gpointer data)
{
    ++held<SendCounters>(data)->frames;
    return GST_PAD_PROBE_OK;
}

void dropCounters(gpointer data) { delete static_cast<std::shared_ptr<SendCounters>*>(data); }

// Each probe holds its own share of the counters, so a streaming thread can still count after the
// GstSender is gone, while its pipeline is being stopped.
void probe(GstElement* element, GstPadProbeType type, GstPadProbeCallback fn,
           const std::shared_ptr<SendCounters>& counters)
{
    GstPad* pad = gst_element_get_static_pad(element, "src");
    gst_pad_add_probe(pad, type, fn, holdFor(counters), dropCounters);
    gst_object_unref(pad);
}

} // namespace

GstSender::GstSender(QString kind, TrackPtr track, QString streamID, TransceiverDirection direction)
    : kind_(std::move(kind)), track_(std::move(track)), streamID_(std::move(streamID)), direction_(direction)
{
}

GstSender::~GstSender() { detach(); }

void GstSender::attach(GstElement* pipeline, GstElement* webrtcbin)
{
    detach();
    // This reference keeps selector_, encoder_ and rate_ valid, which are bare pointers to
    // elements the pipeline owns.
    pipeline_ = GST_ELEMENT(gst_object_ref(pipeline));
    const bool video = kind_ == QLatin1String("video");
    selector_ = make("input-selector");
    g_object_set(selector_, "sync-mode", 1 /* clock */, nullptr);
    GstElement* convert = make(video ? "videoconvert" : "audioconvert");
    GstElement* queue = make("queue");
    // Holds at most three buffers and drops the oldest when full, so a slow encoder loses frames
    // instead of adding delay. A zero switches the time and size limits off.
    g_object_set(queue, "leaky", 2 /* downstream */, "max-size-buffers", 3u, "max-size-time", guint64(0),
                 "max-size-bytes", 0u, nullptr);
    GstElement* pay = nullptr;
    GstElement* caps = make("capsfilter");
    // The stream's source is named in the description, so the receiver knows the section of each packet.
    const guint ssrc = QRandomGenerator::global()->bounded(1u, 0xfffffff0u);
    ssrc_ = ssrc;
    GstCaps* rtp = nullptr;
    if (video) {
        rate_ = make("videorate");
        g_object_set(rate_, "drop-only", TRUE, nullptr);
        encoder_ = make("vp8enc");
        // Set for live use, without look-ahead. Key frames may be 3000 frames apart, 100 seconds
        // at 30 frames per second, so a receiver depends on forced ones in between.
        g_object_set(encoder_, "deadline", gint64(1), "cpu-used", 8, "threads", 1, "end-usage", 1 /* cbr */,
                     "target-bitrate", 1500000, "keyframe-max-dist", 3000, "lag-in-frames", 0,
                     "error-resilient", 1 /* default */, nullptr);
        // Caps pass this pad before the first frame, so the thread count is set before the encoder
        // configures itself for that size.
        GstPad* raw = gst_element_get_static_pad(encoder_, "sink");
        gst_pad_add_probe(raw, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, &pickEncoderThreads, encoder_, nullptr);
        gst_object_unref(raw);
        pay = make("rtpvp8pay");
        g_object_set(pay, "pt", 96u, "picture-id-mode", 2 /* 15 bits */, "mtu", 1200u, "ssrc", ssrc, nullptr);
        rtp = gst_caps_from_string(QStringLiteral("application/x-rtp,media=video,encoding-name=VP8,payload=96,"
                                                  "clock-rate=90000,rtcp-fb-nack-pli=(boolean)true,"
                                                  "rtcp-fb-nack=(boolean)true,ssrc=(uint)%1")
                                       .arg(ssrc)
                                       .toUtf8()
                                       .constData());
    } else {
        rate_ = make("audioresample");
        encoder_ = make("opusenc");
        g_object_set(encoder_, "bitrate", 32000, "frame-size", 20, nullptr);
        pay = make("rtpopuspay");
        g_object_set(pay, "pt", 111u, "mtu", 1200u, "ssrc", ssrc, nullptr);
        rtp = gst_caps_from_string(QStringLiteral("application/x-rtp,media=audio,encoding-name=OPUS,payload=111,"
                                                  "clock-rate=48000,encoding-params=(string)2,ssrc=(uint)%1")
                                       .arg(ssrc)
                                       .toUtf8()
                                       .constData());
    }
    g_object_set(caps, "caps", rtp, nullptr);
    gst_caps_unref(rtp);
    gst_bin_add_many(GST_BIN(pipeline_), selector_, convert, rate_, queue, encoder_, pay, caps, nullptr);
    gst_element_link_many(selector_, convert, rate_, queue, encoder_, pay, caps, nullptr);
    probe(pay, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST), &countPackets, counters_);
    if (video)
        probe(encoder_, GST_PAD_PROBE_TYPE_BUFFER, &countFrames, counters_);
    GstPad* sink = gst_element_request_pad_simple(webrtcbin, "sink_%u");
    if (sink && !streamID_.isEmpty() && g_object_class_find_property(G_OBJECT_GET_CLASS(sink), "msid"))
        g_object_set(sink, "msid", streamID_.toUtf8().constData(), nullptr);
    // The getter returns a reference, which detach gives back.
    if (sink)
        g_object_get(sink, "transceiver", &transceiver_, nullptr);
    if (transceiver_ && direction_ != TransceiverDirection::SendRecv)
        g_object_set(transceiver_, "direction", gstDirection(direction_), nullptr);
    GstPad* out = gst_element_get_static_pad(caps, "src");
    if (!sink || gst_pad_link(out, sink) != GST_PAD_LINK_OK)
        qWarning("a sender was not linked to the connection");
    gst_object_unref(out);
    if (sink)
        gst_object_unref(sink);
    // Started from the last element back to the selector, so none pushes into one that is not
    // running yet.
    for (GstElement* e : {caps, pay, encoder_, queue, rate_, convert, selector_})
        gst_element_sync_state_with_parent(e);
    // Brings in parameters set earlier, also while detached, before the first frame arrives.
    applyParameters();
    feed(track_);
}

void GstSender::detach()
{
    if (!pipeline_)
        return;
    // Goes first, as it needs the pipeline and the selector to take the appsrc out.
    unfeed();
    if (transceiver_)
        gst_object_unref(transceiver_);
    transceiver_ = nullptr;
    // The elements go with the pipeline.
    gst_object_unref(pipeline_);
    pipeline_ = selector_ = encoder_ = rate_ = nullptr;
    ssrc_ = 0;
}

void GstSender::feed(const TrackPtr& track)
{
    unfeed();
    // No track, a stopped one or one that is not a GstTrack leaves the selector without a new
    // input, so nothing is sent until the next feed.
    const auto* t = dynamic_cast<const GstTrack*>(track.get());
    if (!pipeline_ || !t || track->stopped())
        return;
    GstElement* src = make("appsrc");
    g_object_set(src, "is-live", TRUE, "format", GST_FORMAT_TIME, "do-timestamp", TRUE, "max-buffers", guint64(5),
                 "leaky-type", 2 /* downstream */, "min-latency", gint64(0), "max-latency", gint64(100 * GST_MSECOND),
                 nullptr);
    gst_bin_add(GST_BIN(pipeline_), src);
    GstPad* in = gst_element_request_pad_simple(selector_, "sink_%u");
    GstPad* out = gst_element_get_static_pad(src, "src");
    gst_pad_link(out, in);
    gst_object_unref(out);
    g_object_set(selector_, "active-pad", in, nullptr);
    gst_object_unref(in);
    gst_element_sync_state_with_parent(src);
    feeding_ = src;
    // Comes last, when the appsrc is linked, selected and started, as frames may arrive from here
    // on.
    t->hub()->addSink(src);
    ++feeds_;
    // detach does not reset feeds_, so a rebuilt connection also asks for a key frame at its first
    // feed.
    if (feeds_ > 1 && kind_ == QLatin1String("video") && encoder_) {
        // The receiver needs a key frame to show the new picture.
        GstPad* encoded = gst_element_get_static_pad(encoder_, "src");
        gst_pad_send_event(encoded, gst_video_event_new_upstream_force_key_unit(GST_CLOCK_TIME_NONE, TRUE, 0));
        gst_object_unref(encoded);
    }
}

void GstSender::unfeed()
{
    if (!feeding_)
        return;
    // track_ must still be the track that feeds, so replaceTrack calls this before it changes the
    // field.
    if (const auto* t = dynamic_cast<const GstTrack*>(track_.get()))
        t->hub()->removeSink(feeding_);
    GstElement* src = feeding_;
    feeding_ = nullptr;
    if (!pipeline_)
        return;
    GstPad* out = gst_element_get_static_pad(src, "src");
    GstPad* in = gst_pad_get_peer(out);
    // Stopped before its pad is unlinked, so its thread no longer pushes. Without the release
    // below, the selector would gain a pad with each replaced track.
    gst_element_set_state(src, GST_STATE_NULL);
    if (in) {
        gst_pad_unlink(out, in);
        gst_element_release_request_pad(selector_, in);
        gst_object_unref(in);
    }
    gst_object_unref(out);
    gst_bin_remove(GST_BIN(pipeline_), src);
}

QCoro::Task<> GstSender::replaceTrack(TrackPtr track)
{
    // Refused before anything changes, so the old track goes on. A null track is accepted and ends
    // the feeding.
    if (track && track->kind() != kind_)
        throw std::runtime_error("a track of another kind");
    if (track == track_)
        co_return;
    unfeed();
    track_ = std::move(track);
    feed(track_);
}

QCoro::Task<> GstSender::setParameters(RtpParameters parameters)
{
    parameters_ = std::move(parameters);
    applyParameters();
    co_return;
}

void GstSender::applyParameters()
{
    if (!encoder_ || parameters_.encodings.isEmpty())
        return;
    // Only the first encoding is used. A limit that is not given leaves the encoder's present
    // value.
    const RtpEncoding& e = parameters_.encodings.first();
    if (kind_ == QLatin1String("video")) {
        if (e.maxBitrate)
            g_object_set(encoder_, "target-bitrate", *e.maxBitrate, nullptr);
        // videorate takes whole rates from 1 up: 29.97 becomes 29 and 0.5 becomes 1.
        if (rate_ && e.maxFramerate)
            g_object_set(rate_, "max-rate", qMax(1, int(*e.maxFramerate)), nullptr);
    } else if (e.maxBitrate) {
        // Kept in the range Opus takes: 4000 becomes 6000 and 600000 becomes 510000.
        g_object_set(encoder_, "bitrate", qBound(6000, *e.maxBitrate, 510000), nullptr);
    }
}

} // namespace kesh::rtc::gst
