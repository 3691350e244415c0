#pragma once

#include <QString>

#include <gst/gst.h>

#include <memory>

#include "src/rtc/gst/track_hub.h"
#include "src/rtc/media_stream.h"

namespace kesh::rtc::gst {

class Capture;

// A track over a hub: local ones own their capture pipeline, remote ones are
// fed by their peer connection.
class GstTrack : public MediaStreamTrack {
public:
    GstTrack(QString id, QString kind);
    // A remote track over the hub its connection feeds.
    GstTrack(QString id, std::shared_ptr<TrackHub> hub, RelayPtr relay);
    ~GstTrack() override;

    QString id() const override { return id_; }
    QString kind() const override { return hub_->kind; }
    bool enabled() const override { return hub_->enabled; }
    void setEnabled(bool enabled) override { hub_->enabled = enabled; }
    void stop() override;
    bool stopped() const override { return stopped_; }
    VideoFrames* frames() override;
    double audioLevel() const override { return hub_->level(); }

    const std::shared_ptr<TrackHub>& hub() const { return hub_; }
    Capture* capture() const { return capture_.get(); }
    // A local track's capture, feeding this track's hub.
    void setCapture(std::unique_ptr<Capture> capture);

private:
    QString id_;
    RelayPtr relay_;
    std::shared_ptr<TrackHub> hub_;
    std::unique_ptr<Capture> capture_;
    std::unique_ptr<VideoFrames> frames_;
    bool stopped_ = false;
};

} // namespace kesh::rtc::gst
