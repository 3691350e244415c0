/*
 * Ties a track to its hub and its capture, which is asked for frames only once someone wants them.
 * Stopping is final, and the destructor stops the track before it closes the relay.
 */
#include "src/rtc/gst/gst_track.h"

#include "src/rtc/gst/capture.h"

namespace kesh::rtc::gst {

// relay_ is declared before hub_, so it exists when the hub is made.
GstTrack::GstTrack(QString id, QString kind)
    : id_(std::move(id)), relay_(std::make_shared<Relay>()), hub_(std::make_shared<TrackHub>(std::move(kind), relay_))
{
}

GstTrack::GstTrack(QString id, std::shared_ptr<TrackHub> hub, RelayPtr relay)
    : id_(std::move(id)), relay_(std::move(relay)), hub_(std::move(hub))
{
}

void GstTrack::setCapture(std::unique_ptr<Capture> capture)
{
    if (capture_)
        capture_->stop();
    capture_ = std::move(capture);
    // frames() may have been called before the capture came; whichever comes second asks for the
    // frames.
    if (capture_ && frames_)
        capture_->wantFrames();
}

GstTrack::~GstTrack()
{
    stop();
    relay_->close();
}

void GstTrack::stop()
{
    if (stopped_)
        return;
    stopped_ = true;
    if (capture_)
        capture_->stop();
    hub_->clearSinks();
}

VideoFrames* GstTrack::frames()
{
    if (hub_->kind != QLatin1String("video"))
        return nullptr;
    if (!frames_) {
        frames_ = std::make_unique<VideoFrames>();
        VideoFrames* target = frames_.get();
        hub_->onFrame = [target](QImage frame) { target->deliver(std::move(frame)); };
        if (capture_)
            capture_->wantFrames();
    }
    return frames_.get();
}

} // namespace kesh::rtc::gst
