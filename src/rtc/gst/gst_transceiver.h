#pragma once

#include <memory>

#include "src/rtc/gst/gst_sender.h"
#include "src/rtc/peer_connection.h"

namespace kesh::rtc::gst {

// A media section of a GstPeerConnection: a sending one (its GstSender makes
// the section from a pad of the connection) or a receiving one (webrtcbin
// made it, on request or from the other side's offer).
class GstTransceiver : public RtpTransceiver {
public:
    GstTransceiver(QString kind, TransceiverDirection direction, std::shared_ptr<GstSender> sender, bool asked = true);
    ~GstTransceiver() override;

    QString mid() const override;
    QString kind() const override { return kind_; }
    TransceiverDirection direction() const override { return direction_; }
    SenderPtr sender() const override { return sender_; }
    TrackPtr receiverTrack() const override { return received_; }

    // webrtcbin's section in the current build: the sender's, or the one bound.
    GstWebRTCRTPTransceiver* native() const;
    // Takes the reference; none unbinds.
    void bind(GstWebRTCRTPTransceiver* native);
    void setReceived(TrackPtr track) { received_ = std::move(track); }
    // The identifier its section got in a description (webrtcbin names it late).
    void noteMid(const QString& mid) const
    {
        if (!mid.isEmpty())
            mid_ = mid;
    }
    // Made by addTransceiver (not from the other side's offer).
    bool asked() const { return asked_; }

private:
    QString kind_;
    TransceiverDirection direction_;
    std::shared_ptr<GstSender> sender_;
    GstWebRTCRTPTransceiver* native_ = nullptr;
    mutable QString mid_;  // the last one seen: kept when the build goes
    TrackPtr received_;
    bool asked_;
};

} // namespace kesh::rtc::gst
