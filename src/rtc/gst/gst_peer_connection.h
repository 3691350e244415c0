#pragma once

#include <QHash>
#include <QMutex>
#include <QTimer>

#include <gst/gst.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "src/rtc/gst/capture.h"
#include "src/rtc/gst/gst_sender.h"
#include "src/rtc/gst/gst_track.h"
#include "src/rtc/gst/gst_transceiver.h"
#include "src/rtc/peer_connection.h"

namespace kesh::rtc::gst {

// A peer connection on a webrtcbin in a pipeline of its own. Callbacks of
// webrtcbin copy what they carry and reach the event loop through one relay,
// so they arrive in order. Closes the gaps of webrtcbin 1.22:
// - ICE restart: webrtcbin keeps its credentials, so an offer with ICE
//   restart rebuilds the pipeline (same senders) before offering, and an
//   offer whose ice-ufrag differs from the last remote one rebuilds it
//   before it is taken;
// - "disconnected" also when nothing (RTP, RTCP or DTLS) arrived for 5 s;
// - statistics from its own counters (pad probes) and level meters, with
//   the selected candidate pair taken from webrtcbin's report.
class GstPeerConnection : public PeerConnection {
public:
    static constexpr int kSilenceMs = 5000;

    GstPeerConnection(Backend backend, RtcConfiguration configuration);
    ~GstPeerConnection() override;

    PeerConnectionState connectionState() const override { return state_; }
    QCoro::Task<SenderPtr> addTrack(TrackPtr track, StreamPtr stream) override;
    QCoro::Task<TransceiverPtr> addTransceiver(QString kind, TrackPtr track, TransceiverDirection direction,
                                               QList<StreamPtr> streams) override;
    QList<SenderPtr> getSenders() const override;
    QList<TransceiverPtr> getTransceivers() const override;
    QCoro::Task<SessionDescription> createOffer(bool iceRestart) override;
    QCoro::Task<SessionDescription> createAnswer() override;
    QCoro::Task<> setLocalDescription(SessionDescription description) override;
    QCoro::Task<> setRemoteDescription(SessionDescription description) override;
    QCoro::Task<> addCandidate(IceCandidate candidate) override;
    QCoro::Task<QList<QJsonObject>> getStats() override;
    void setConfiguration(RtcConfiguration configuration) override;
    QCoro::Task<> close() override;

    // Times the pipeline was built (1 until an ICE restart).
    int builds() const { return builds_; }
    // Tests: the connection reports "failed" as webrtcbin does when ICE fails.
    void failForTesting();

    // What the streaming threads share with the loop; one per connection,
    // kept over rebuilds.
    struct Shared;
    // The handlers of webrtcbin's signals and promises.
    struct Glue;

private:
    friend struct Glue;
    void build();
    void teardown();
    void onState(int generation, PeerConnectionState state);
    void watch();
    void report(PeerConnectionState state);
    void onRemoteTrack(int generation, QString mid, QString kind);
    void addReceiving(GstTransceiver& transceiver);
    QCoro::Task<SessionDescription> describe(bool offer);
    QCoro::Task<> apply(bool local, SessionDescription description);
    // An operation that a promise of webrtcbin completes; failed on close.
    int expect(std::function<void(std::exception_ptr)> fail);
    void settled(int id);

    Backend backend_;
    RtcConfiguration configuration_;
    std::shared_ptr<Shared> shared_;
    GstElement* pipeline_ = nullptr;
    GstElement* webrtc_ = nullptr;
    int builds_ = 0;
    bool closed_ = false;
    std::vector<std::shared_ptr<GstSender>> senders_;
    // Sections in the order made; those from the other side's offers join on reading.
    mutable std::vector<std::shared_ptr<GstTransceiver>> transceivers_;
    PeerConnectionState state_ = PeerConnectionState::New;  // as reported
    PeerConnectionState webrtcState_ = PeerConnectionState::New;  // as webrtcbin has it
    QTimer watchdog_;
    QString localSdp_;
    QString remoteSdp_;
    QList<IceCandidate> candidatesSinceRemote_;
    std::map<QString, std::shared_ptr<GstTrack>> remoteTracks_;  // by mid
    QHash<QString, StreamPtr> remoteStreams_;  // by stream id
    std::map<int, std::function<void(std::exception_ptr)>> pending_;
    int pendingIds_ = 0;
};

} // namespace kesh::rtc::gst
