#pragma once

#include <QList>
#include <QString>

#include <gst/gst.h>
#ifndef GST_USE_UNSTABLE_API
#define GST_USE_UNSTABLE_API
#endif
#include <gst/webrtc/webrtc.h>

#include "src/rtc/rtc_types.h"

// Media sections of a webrtcbin: directions, codecs and what a section
// negotiated. Shared by the client's connections and the development
// server's forwarding side.
namespace kesh::rtc::gst {

GstWebRTCRTPTransceiverDirection gstDirection(TransceiverDirection direction);
TransceiverDirection directionOf(GstWebRTCRTPTransceiverDirection direction);

// The caps of what the connection sends and takes: VP8 (payload 96) or Opus (111).
GstCaps* codecCaps(const QString& kind);

// The codec that the media section at the index negotiated (its first
// payload type and that type's rtpmap), as caps for a transceiver's codec
// preferences; none when the description has no such section.
GstCaps* negotiatedCaps(const QString& sdp, int mline);

// webrtcbin 1.22 cannot offer again a section that came from the other
// side's offer unless it has codec preferences: each such transceiver gets
// the codec its section negotiated. Sections that send from a pad of ours
// (skipped) keep the pad's caps.
void fixCodecPreferences(GstElement* webrtcbin, const QString& remoteSdp,
                         const QList<GstWebRTCRTPTransceiver*>& skipped = {});

// webrtcbin's transceivers, each with a reference the caller drops.
QList<GstWebRTCRTPTransceiver*> transceiversOf(GstElement* webrtcbin);
QString midOf(GstWebRTCRTPTransceiver* transceiver);
int mlineOf(GstWebRTCRTPTransceiver* transceiver);  // -1 before negotiation

} // namespace kesh::rtc::gst
