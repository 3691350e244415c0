#pragma once

#include <qcoro/qcorotask.h>

#include <memory>
#include <stdexcept>

#include "src/rtc/media_stream.h"
#include "src/rtc/peer_connection.h"
#include "src/rtc/rtc_types.h"

namespace kesh::rtc {

// The user declined in a capture prompt of the system (the desktop portal's
// screen picker): nothing to report as a failure.
struct CaptureCancelled : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The WebRTC client: user media, peer connections and the device controls.
// Used on the event loop only.
class Engine {
public:
    virtual ~Engine() = default;

    // The process's client: GStreamer, with the camera and microphone, or with
    // test sources (a tone and a pattern per source) when the environment
    // variable KESH_MEDIA is "test". Tests may replace it.
    static Engine& I();
    static void setInstanceForTesting(Engine* engine);

    // Fails (std::runtime_error) when a device is refused or missing.
    virtual QCoro::Task<StreamPtr> getUserMedia(MediaConstraints constraints) = 0;
    virtual QCoro::Task<PeerConnectionPtr> createPeerConnection(RtcConfiguration configuration) = 0;
    // The camera of a video track moves to the next camera; nothing with one.
    virtual QCoro::Task<> switchCamera(TrackPtr track) = 0;
    // Call audio to the loudspeaker or back.
    virtual QCoro::Task<> setSpeakerphoneOn(bool on) = 0;
    // A video stream of a screen; fails where screens cannot be captured,
    // with CaptureCancelled when the user cancels the system's picker.
    virtual QCoro::Task<StreamPtr> getDisplayMedia();
};

} // namespace kesh::rtc
