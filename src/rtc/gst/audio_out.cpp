/*
 * Mixes all inputs into one live 48 kHz mono stream and plays it through the echo probe. One
 * process-wide object owns the pipeline; addInput hands out an appsrc linked to the mixer and
 * removeInput takes it back, both under one mutex, so streaming threads and the event loop can
 * call them. If the pipeline did not start, pipeline_ stays null, addInput returns null and
 * removeInput does nothing.
 */
#include "src/rtc/gst/audio_out.h"

#include <gst/app/gstappsrc.h>

namespace kesh::rtc::gst {

AudioOut& AudioOut::I(Backend backend)
{
    // Made once and not deleted, so it has no teardown at process exit. A later call's backend is
    // ignored.
    static AudioOut* out = new AudioOut(backend);
    return *out;
}

AudioOut::AudioOut(Backend backend)
{
    ensureInit();
    // A silent live input keeps the mix (and the probe) running between calls.
    const QString sink = backend == Backend::test ? QStringLiteral("fakesink sync=true async=false")
                                                  : QStringLiteral("webrtcechoprobe name=%1 ! autoaudiosink async=false")
                                                        .arg(QLatin1String(kProbe));
    const QString description =
        QStringLiteral("audiotestsrc is-live=true wave=silence samplesperbuffer=480 ! "
                       "audio/x-raw,format=S16LE,rate=48000,channels=1,layout=interleaved ! "
                       "audiomixer name=mix latency=40000000 ! audioconvert ! audioresample ! %1")
            .arg(sink);
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(description.toUtf8().constData(), &error);
    if (!pipeline || error) {
        qWarning("no loudspeaker: %s", error ? error->message : "no pipeline");
        g_clear_error(&error);
        if (pipeline)
            gst_object_unref(pipeline);
        return;
    }
    if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        qWarning("no loudspeaker: the audio output did not start");
        gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_object_unref(pipeline);
        return;
    }
    // Set only after the start was accepted, so a null pipeline_ is the one sign of failure that
    // the other methods test.
    pipeline_ = pipeline;
    mixer_ = gst_bin_get_by_name(GST_BIN(pipeline), "mix");
}

GstElement* AudioOut::addInput()
{
    QMutexLocker lock(&mutex_);
    if (!pipeline_)
        return nullptr;
    GstElement* src = make("appsrc");
    GstCaps* caps = gst_caps_from_string("audio/x-raw,format=S16LE,rate=48000,channels=1,layout=interleaved");
    // A latency window of its own, or the mix cannot settle one.
    g_object_set(src, "is-live", TRUE, "format", GST_FORMAT_TIME, "do-timestamp", TRUE, "caps", caps,
                 "max-buffers", guint64(10), "leaky-type", 2 /* downstream */, "min-latency", gint64(0),
                 "max-latency", gint64(100 * GST_MSECOND), nullptr);
    gst_caps_unref(caps);
    gst_bin_add(GST_BIN(pipeline_), src);
    gst_element_link(src, mixer_);
    gst_element_sync_state_with_parent(src);
    // The bin owns the element; this extra reference is the caller's, and removeInput drops it.
    return GST_ELEMENT(gst_object_ref(src));
}

void AudioOut::removeInput(GstElement* src)
{
    QMutexLocker lock(&mutex_);
    if (!pipeline_ || !src)
        return;
    GstPad* out = gst_element_get_static_pad(src, "src");
    // Looked up before unlinking, since the link is the only way to find the mixer's request pad,
    // which must be released or the mixer keeps a dead input.
    GstPad* peer = out ? gst_pad_get_peer(out) : nullptr;
    gst_element_set_state(src, GST_STATE_NULL);
    if (peer) {
        gst_pad_unlink(out, peer);
        gst_element_release_request_pad(mixer_, peer);
        gst_object_unref(peer);
    }
    if (out)
        gst_object_unref(out);
    gst_bin_remove(GST_BIN(pipeline_), src);
    gst_object_unref(src);
}

} // namespace kesh::rtc::gst
