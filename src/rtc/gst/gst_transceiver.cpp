/*
 * Gives one media section a lasting identity while webrtcbin's own objects come and go, reached
 * through the sender or a bound reference.
 */
#include "src/rtc/gst/gst_transceiver.h"

#include "src/rtc/gst/webrtc_sections.h"

namespace kesh::rtc::gst {

GstTransceiver::GstTransceiver(QString kind, TransceiverDirection direction, std::shared_ptr<GstSender> sender,
                               bool asked)
    : kind_(std::move(kind)), direction_(direction), sender_(std::move(sender)), asked_(asked)
{
}

GstTransceiver::~GstTransceiver() { bind(nullptr); }

GstWebRTCRTPTransceiver* GstTransceiver::native() const { return sender_ ? sender_->transceiver() : native_; }

void GstTransceiver::bind(GstWebRTCRTPTransceiver* native)
{
    if (native_)
        gst_object_unref(native_);
    native_ = native;
}

QString GstTransceiver::mid() const
{
    if (GstWebRTCRTPTransceiver* n = native()) {
        // Read anew each time and kept only when not empty, so the last known mid survives a
        // teardown.
        const QString now = midOf(n);
        if (!now.isEmpty())
            mid_ = now;
    }
    return mid_;
}

} // namespace kesh::rtc::gst
