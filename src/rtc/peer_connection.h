#pragma once

#include <QJsonObject>
#include <QList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

#include "src/rtc/media_stream.h"
#include "src/rtc/rtc_types.h"

namespace kesh::rtc {

// Sends one track (or nothing) over a peer connection.
class RtpSender {
public:
    virtual ~RtpSender() = default;
    virtual TrackPtr track() const = 0;
    // Sends another track, or nothing for none, without a new negotiation.
    virtual QCoro::Task<> replaceTrack(TrackPtr track) = 0;
    virtual RtpParameters parameters() const = 0;
    virtual QCoro::Task<> setParameters(RtpParameters parameters) = 0;
};

using SenderPtr = std::shared_ptr<RtpSender>;

// A media section of the connection: its identifier once negotiated, its sender and the received track.
class RtpTransceiver {
public:
    virtual ~RtpTransceiver() = default;
    virtual QString mid() const = 0;  // empty before negotiation
    virtual QString kind() const = 0;
    virtual TransceiverDirection direction() const = 0;
    virtual SenderPtr sender() const = 0;
    virtual TrackPtr receiverTrack() const = 0;  // none for a send-only section
};

using TransceiverPtr = std::shared_ptr<RtpTransceiver>;

// A remote track as it arrives: the track, its section's identifier and its streams.
struct TrackEvent {
    TrackPtr track;
    QString mid;
    QList<StreamPtr> streams;
};

// One WebRTC peer connection. Every callback runs on the event loop, in the
// order the connection raised them; none runs after close() or destruction.
// Operations that fail throw std::runtime_error.
class PeerConnection {
public:
    virtual ~PeerConnection() = default;

    std::function<void(const IceCandidate&)> onIceCandidate;  // an empty line ends gathering
    std::function<void(const TrackEvent&)> onTrack;
    std::function<void(PeerConnectionState)> onConnectionState;

    virtual PeerConnectionState connectionState() const = 0;

    virtual QCoro::Task<SenderPtr> addTrack(TrackPtr track, StreamPtr stream) = 0;
    // A section that only sends (with a track) or only receives (track none).
    virtual QCoro::Task<TransceiverPtr> addTransceiver(QString kind, TrackPtr track, TransceiverDirection direction,
                                                       QList<StreamPtr> streams) = 0;
    virtual QList<SenderPtr> getSenders() const = 0;
    virtual QList<TransceiverPtr> getTransceivers() const = 0;

    virtual QCoro::Task<SessionDescription> createOffer(bool iceRestart = false) = 0;
    virtual QCoro::Task<SessionDescription> createAnswer() = 0;
    virtual QCoro::Task<> setLocalDescription(SessionDescription description) = 0;
    virtual QCoro::Task<> setRemoteDescription(SessionDescription description) = 0;
    virtual QCoro::Task<> addCandidate(IceCandidate candidate) = 0;

    // Statistics reports, each with "id" and "type": "outbound-rtp" and
    // "inbound-rtp" ({"kind", "mid", "trackIdentifier", "packetsSent"/"packetsReceived",
    // "bytesSent"/"bytesReceived", "framesEncoded"/"framesDecoded", "audioLevel"}),
    // "media-source" ({"kind", "trackIdentifier", "audioLevel"}), "transport"
    // ({"selectedCandidatePairId"}), "candidate-pair" ({"state", "nominated", "selected",
    // "localCandidateId", "remoteCandidateId"}) and "local-candidate"/"remote-candidate"
    // ({"candidateType", "address", "port", "protocol"}).
    virtual QCoro::Task<QList<QJsonObject>> getStats() = 0;

    virtual void setConfiguration(RtcConfiguration configuration) = 0;
    virtual QCoro::Task<> close() = 0;
};

using PeerConnectionPtr = std::shared_ptr<PeerConnection>;

} // namespace kesh::rtc
