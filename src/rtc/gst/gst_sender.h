#pragma once

#include <QString>

#include <gst/gst.h>
#ifndef GST_USE_UNSTABLE_API
#define GST_USE_UNSTABLE_API
#endif
#include <gst/webrtc/webrtc.h>

#include <atomic>
#include <memory>

#include "src/rtc/peer_connection.h"

namespace kesh::rtc::gst {

class GstTrack;

// What the streaming threads count for one sender.
struct SendCounters {
    std::atomic<qint64> packets{0};
    std::atomic<qint64> bytes{0};
    std::atomic<qint64> frames{0};
};

// One sender of a connection: the tracks it was given each feed an appsrc
// into an input selector before the encoder (Opus or VP8), so replacing the
// track, also by none, switches the selector without a new negotiation, and
// a key frame is forced at each switch. A rebuilt connection attaches it
// again with the same track.
class GstSender : public RtpSender {
public:
    // A direction other than SendRecv is set on the section it makes.
    GstSender(QString kind, TrackPtr track, QString streamID,
              TransceiverDirection direction = TransceiverDirection::SendRecv);
    ~GstSender() override;

    TrackPtr track() const override { return track_; }
    QCoro::Task<> replaceTrack(TrackPtr track) override;
    RtpParameters parameters() const override { return parameters_; }
    QCoro::Task<> setParameters(RtpParameters parameters) override;

    QString kind() const { return kind_; }
    QString streamID() const { return streamID_; }
    const std::shared_ptr<SendCounters>& counters() const { return counters_; }
    TransceiverDirection direction() const { return direction_; }
    // The source (SSRC) the current attachment sends as; 0 when detached.
    guint ssrc() const { return ssrc_; }
    // webrtcbin's section of the current attachment (none when detached).
    GstWebRTCRTPTransceiver* transceiver() const { return transceiver_; }

    // Builds the sender's elements in the pipeline and links them to a new
    // sink pad of the webrtcbin; detach forgets them (the pipeline goes as a whole).
    void attach(GstElement* pipeline, GstElement* webrtcbin);
    void detach();

private:
    void feed(const TrackPtr& track);
    void unfeed();
    void applyParameters();

    QString kind_;
    TrackPtr track_;
    QString streamID_;
    TransceiverDirection direction_;
    GstWebRTCRTPTransceiver* transceiver_ = nullptr;
    RtpParameters parameters_{{RtpEncoding{}}};
    std::shared_ptr<SendCounters> counters_ = std::make_shared<SendCounters>();
    GstElement* pipeline_ = nullptr;
    GstElement* selector_ = nullptr;
    GstElement* encoder_ = nullptr;
    GstElement* rate_ = nullptr;
    GstElement* feeding_ = nullptr;  // the appsrc of the current track
    int feeds_ = 0;
    guint ssrc_ = 0;
};

} // namespace kesh::rtc::gst
