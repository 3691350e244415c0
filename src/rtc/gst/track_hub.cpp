/*
 * Fans one producer's samples out to a changing set of appsrc elements and carries pictures
 * separately to the event loop. Samples go through push, which under mutex_ picks the real buffer
 * or a blank one and gives each sink its own copy. Pictures go through pushFrame, which parks the
 * newest one under frameMutex_ and keeps at most one delivery posted. The two locks are never held
 * together.
 */
#include "src/rtc/gst/track_hub.h"

#include <gst/app/gstappsrc.h>
#include <gst/video/video.h>

#include <cstring>

namespace kesh::rtc::gst {

TrackHub::TrackHub(QString k, RelayPtr relay) : kind(std::move(k)), relay_(std::move(relay)) {}

TrackHub::~TrackHub()
{
    clearSinks();
    if (blank_)
        gst_buffer_unref(blank_);
    if (blankCaps_)
        gst_caps_unref(blankCaps_);
}

void TrackHub::addSink(GstElement* appsrc)
{
    QMutexLocker lock(&mutex_);
    // A repeated add is ignored, so a single removeSink undoes it and the element does not get
    // each sample twice.
    for (const Sink& s : sinks_)
        if (s.appsrc == appsrc)
            return;
    sinks_.push_back({GST_ELEMENT(gst_object_ref(appsrc)), nullptr});
}

void TrackHub::removeSink(GstElement* appsrc)
{
    // Waits for a push in progress, so after this returns the hub hands the element nothing more
    // unless it is added again.
    QMutexLocker lock(&mutex_);
    for (auto it = sinks_.begin(); it != sinks_.end(); ++it) {
        if (it->appsrc != appsrc)
            continue;
        if (it->caps)
            gst_caps_unref(it->caps);
        gst_object_unref(it->appsrc);
        sinks_.erase(it);
        return;
    }
}

void TrackHub::clearSinks()
{
    QMutexLocker lock(&mutex_);
    for (const Sink& s : sinks_) {
        if (s.caps)
            gst_caps_unref(s.caps);
        gst_object_unref(s.appsrc);
    }
    sinks_.clear();
}

// Silence, or a black picture, of the sample's format (made once per format).
GstBuffer* TrackHub::blank(GstCaps* caps, GstBuffer* like)
{
    // Runs under the mutex_ that push holds; the hub keeps ownership of the result. Size is
    // compared too, because audio buffers of one format can differ in length.
    if (blank_ && blankCaps_ && gst_caps_is_equal(caps, blankCaps_) &&
        gst_buffer_get_size(blank_) == gst_buffer_get_size(like))
        return blank_;
    if (blank_)
        gst_buffer_unref(blank_);
    if (blankCaps_)
        gst_caps_unref(blankCaps_);
    blankCaps_ = gst_caps_ref(caps);
    blank_ = gst_buffer_new_allocate(nullptr, gst_buffer_get_size(like), nullptr);
    GstMapInfo map;
    if (gst_buffer_map(blank_, &map, GST_MAP_WRITE)) {
        std::memset(map.data, 0, map.size);
        GstVideoInfo info;
        // Zero bytes are silence for signed audio but not black in I420. At 640x480 the luma fills
        // bytes 0 to 307199 and the chroma the rest of 460800.
        if (kind == QLatin1String("video") && gst_video_info_from_caps(&info, caps) &&
            GST_VIDEO_INFO_FORMAT(&info) == GST_VIDEO_FORMAT_I420) {
            // Black in I420: luma 16, chroma 128.
            const gsize luma = gsize(GST_VIDEO_INFO_PLANE_OFFSET(&info, 1));
            std::memset(map.data, 16, qMin(luma, map.size));
            if (luma < map.size)
                std::memset(map.data + luma, 128, map.size - luma);
        }
        gst_buffer_unmap(blank_, &map);
    }
    return blank_;
}

void TrackHub::push(GstSample* sample)
{
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    GstCaps* caps = gst_sample_get_caps(sample);
    if (!buffer || !caps)
        return;
    ++samples;
    QMutexLocker lock(&mutex_);
    if (sinks_.empty())
        return;
    GstBuffer* source = enabled ? buffer : blank(caps, buffer);
    for (Sink& s : sinks_) {
        // A new sink has null caps, so its first sample always sets them; later ones do so only
        // when the format changes.
        if (!s.caps || !gst_caps_is_equal(s.caps, caps)) {
            if (s.caps)
                gst_caps_unref(s.caps);
            s.caps = gst_caps_ref(caps);
            gst_app_src_set_caps(GST_APP_SRC(s.appsrc), caps);
        }
        // A shallow copy, timestamped again by the receiving pipeline's clock.
        GstBuffer* copy = gst_buffer_copy(source);
        GST_BUFFER_PTS(copy) = GST_CLOCK_TIME_NONE;
        GST_BUFFER_DTS(copy) = GST_CLOCK_TIME_NONE;
        // The appsrc takes over the copy's reference, so it is not released here.
        gst_app_src_push_buffer(GST_APP_SRC(s.appsrc), copy);
    }
}

void TrackHub::pushFrame(GstSample* sample)
{
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    GstVideoInfo info;
    if (!buffer || !gst_video_info_from_caps(&info, gst_sample_get_caps(sample)))
        return;
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READ))
        return;
    // The QImage only wraps the mapped memory, so the deep copy must be made before the unmap.
    QImage frame = QImage(map.data, GST_VIDEO_INFO_WIDTH(&info), GST_VIDEO_INFO_HEIGHT(&info),
                          GST_VIDEO_INFO_PLANE_STRIDE(&info, 0), QImage::Format_RGB32)
                       .copy();
    gst_buffer_unmap(buffer, &map);
    QMutexLocker lock(&frameMutex_);
    pendingFrame_ = std::move(frame);
    // A delivery is already queued and will pick up the picture just stored.
    if (framePosted_)
        return;
    framePosted_ = true;
    // The weak pointer lets a queued delivery outlive the hub harmlessly; it requires the hub to
    // be owned by a shared_ptr.
    relay_->post([weak = weak_from_this()] {
        const std::shared_ptr<TrackHub> hub = weak.lock();
        if (!hub)
            return;
        QImage newest;
        {
            QMutexLocker lock(&hub->frameMutex_);
            newest = std::move(hub->pendingFrame_);
            hub->pendingFrame_ = QImage();
            hub->framePosted_ = false;
        }
        // Called without frameMutex_, so a slow handler does not block the streaming thread.
        if (hub->onFrame && !newest.isNull())
            hub->onFrame(std::move(newest));
    });
}

} // namespace kesh::rtc::gst
