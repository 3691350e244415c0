#pragma once

#include "src/rtc/engine.h"
#include "src/rtc/gst/capture.h"
#include "src/rtc/gst/gst_util.h"

namespace kesh::rtc::gst {

// The WebRTC client on GStreamer: VP8 and Opus only; user media from the
// microphone (with echo cancellation against the loudspeaker's probe, noise
// suppression and gain) and the camera, or test sources; the loudspeaker
// routing and facing mode mean nothing on a desktop, and switching the camera
// takes the next one.
class GstEngine : public Engine {
public:
    explicit GstEngine(Backend backend);
    ~GstEngine() override;

    QCoro::Task<StreamPtr> getUserMedia(MediaConstraints constraints) override;
    QCoro::Task<PeerConnectionPtr> createPeerConnection(RtcConfiguration configuration) override;
    QCoro::Task<> switchCamera(TrackPtr track) override;
    QCoro::Task<> setSpeakerphoneOn(bool on) override;
    // The first X11 screen (a pattern of its own for the test backend).
    QCoro::Task<StreamPtr> getDisplayMedia() override;

    Backend backend() const { return backend_; }

private:
    Backend backend_;
    RelayPtr relay_ = std::make_shared<Relay>();
    int streams_ = 0;
};

} // namespace kesh::rtc::gst
