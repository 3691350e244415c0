/*
 * Follows the first video track of a stream and relays its frame arrivals as frameChanged.
 * setStream always ends in refresh, so a changed track set is noticed only when one of the two
 * runs.
 */
#include "src/rtc/video_renderer.h"

namespace kesh::rtc {

QCoro::Task<> VideoRenderer::initialize()
{
    initialized_ = true;
    co_return;
}

void VideoRenderer::setStream(StreamPtr stream)
{
    stream_ = std::move(stream);
    refresh();
}

void VideoRenderer::refresh()
{
    TrackPtr track;
    if (stream_) {
        const QList<TrackPtr> video = stream_->getVideoTracks();
        // A stopped first track counts as none, even when a later one is live.
        if (!video.isEmpty() && !video.first()->stopped())
            track = video.first();
    }
    if (track == track_)
        return;
    QObject::disconnect(connection_);
    track_ = std::move(track);
    if (track_ && track_->frames())
        connection_ = connect(track_->frames(), &VideoFrames::arrived, this, &VideoRenderer::frameChanged);
    emit frameChanged();
}

QImage VideoRenderer::frame() const
{
    if (!track_ || !track_->frames())
        return {};
    return track_->frames()->latest();
}

void VideoRenderer::dispose()
{
    QObject::disconnect(connection_);
    stream_.reset();
    track_.reset();
    initialized_ = false;
}

} // namespace kesh::rtc
