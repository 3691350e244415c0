/*
 * Translates between webrtcbin's view of media sections and the client's own types, and pins
 * codecs on sections that lack them. The main path is fixCodecPreferences: it walks the
 * transceivers, finds each one's section index, reads that section's codec from the remote SDP and
 * sets it as a preference. Nothing is kept between calls; ownership of GStreamer references is
 * what callers must watch.
 */
#include "src/rtc/gst/webrtc_sections.h"

#include <QStringList>

namespace kesh::rtc::gst {

namespace {

QString sectionText(const gchar* text) { return text ? QString::fromUtf8(text) : QString(); }

} // namespace

GstWebRTCRTPTransceiverDirection gstDirection(TransceiverDirection direction)
{
    switch (direction) {
    case TransceiverDirection::SendRecv: return GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDRECV;
    case TransceiverDirection::SendOnly: return GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDONLY;
    case TransceiverDirection::RecvOnly: return GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_RECVONLY;
    case TransceiverDirection::Inactive: return GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_INACTIVE;
    }
    // Reached only for a value outside the enumerators.
    return GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDRECV;
}

TransceiverDirection directionOf(GstWebRTCRTPTransceiverDirection direction)
{
    switch (direction) {
    case GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDONLY: return TransceiverDirection::SendOnly;
    case GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_RECVONLY: return TransceiverDirection::RecvOnly;
    case GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_INACTIVE: return TransceiverDirection::Inactive;
    // Covers SENDRECV and also NONE, so a round trip through both functions does not preserve
    // NONE.
    default: return TransceiverDirection::SendRecv;
    }
}

GstCaps* codecCaps(const QString& kind)
{
    // Any kind other than "audio" gets the video caps. The caller owns the result.
    return gst_caps_from_string(kind == QLatin1String("audio")
                                    ? "application/x-rtp,media=audio,encoding-name=OPUS,payload=111,"
                                      "clock-rate=48000,encoding-params=(string)2"
                                    : "application/x-rtp,media=video,encoding-name=VP8,payload=96,"
                                      "clock-rate=90000,rtcp-fb-nack-pli=(boolean)true,rtcp-fb-nack=(boolean)true");
}

GstCaps* negotiatedCaps(const QString& sdp, int mline)
{
    // Sections count from 0 at the first "m=" line, so session-level lines belong to -1. A
    // negative or too large index ends with no media and returns null.
    int section = -1;
    QString media;
    QString pt;
    QString rtpmap;
    QStringList feedback;
    for (const QString& raw : sdp.split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (line.startsWith(QLatin1String("m="))) {
            if (section == mline)
                break;
            ++section;
            if (section == mline) {
                // For "m=audio 9 UDP/TLS/RTP/SAVPF 111 0" the parts at 0 and 3 are "audio" and
                // "111"; later payload types are ignored.
                const QStringList parts = line.mid(2).split(QLatin1Char(' '), Qt::SkipEmptyParts);
                media = parts.value(0);
                pt = parts.value(3);
            }
        } else if (section == mline && !pt.isEmpty()) {
            // The space after the payload type keeps type 9 from matching a line for 96.
            if (line.startsWith(QLatin1String("a=rtpmap:") + pt + QLatin1Char(' ')))
                rtpmap = line.section(QLatin1Char(' '), 1);
            else if (line.startsWith(QLatin1String("a=rtcp-fb:") + pt + QLatin1Char(' ')))
                feedback << line.section(QLatin1Char(' '), 1);
        }
    }
    // "opus/48000/2" becomes encoding-name=OPUS, clock-rate=48000 and encoding-params=2. Without
    // an rtpmap line the split yields one empty part, so the result is null.
    const QStringList codec = rtpmap.split(QLatin1Char('/'));
    if (media.isEmpty() || codec.size() < 2)
        return nullptr;
    QString caps = QStringLiteral("application/x-rtp,media=%1,encoding-name=%2,payload=%3,clock-rate=%4")
                       .arg(media, codec.at(0).toUpper(), pt, codec.at(1));
    if (codec.size() > 2)
        caps += QStringLiteral(",encoding-params=(string)%1").arg(codec.at(2));
    // Only these three feedback types are carried over; others in the SDP are dropped.
    for (const QString& f : feedback) {
        if (f == QLatin1String("nack"))
            caps += QStringLiteral(",rtcp-fb-nack=(boolean)true");
        else if (f == QLatin1String("nack pli"))
            caps += QStringLiteral(",rtcp-fb-nack-pli=(boolean)true");
        else if (f == QLatin1String("ccm fir"))
            caps += QStringLiteral(",rtcp-fb-ccm-fir=(boolean)true");
    }
    return gst_caps_from_string(caps.toUtf8().constData());
}

QList<GstWebRTCRTPTransceiver*> transceiversOf(GstElement* webrtcbin)
{
    QList<GstWebRTCRTPTransceiver*> out;
    GArray* all = nullptr;
    g_signal_emit_by_name(webrtcbin, "get-transceivers", &all);
    // Each element gets a reference of its own, so the list stays valid after the array is
    // released.
    for (guint i = 0; all && i < all->len; ++i)
        out << GST_WEBRTC_RTP_TRANSCEIVER(gst_object_ref(g_array_index(all, GstWebRTCRTPTransceiver*, i)));
    if (all)
        g_array_unref(all);
    return out;
}

QString midOf(GstWebRTCRTPTransceiver* transceiver)
{
    gchar* mid = nullptr;
    // g_object_get returns a newly allocated string, or null when there is no mid, which becomes
    // an empty QString.
    g_object_get(transceiver, "mid", &mid, nullptr);
    const QString out = sectionText(mid);
    g_free(mid);
    return out;
}

int mlineOf(GstWebRTCRTPTransceiver* transceiver)
{
    // G_MAXUINT stands for "no section yet" and is mapped to -1, which callers can test with a
    // plain sign check.
    guint mline = G_MAXUINT;
    g_object_get(transceiver, "mlineindex", &mline, nullptr);
    return mline == G_MAXUINT ? -1 : int(mline);
}

void fixCodecPreferences(GstElement* webrtcbin, const QString& remoteSdp,
                         const QList<GstWebRTCRTPTransceiver*>& skipped)
{
    for (GstWebRTCRTPTransceiver* t : transceiversOf(webrtcbin)) {
        GstCaps* current = nullptr;
        g_object_get(t, "codec-preferences", &current, nullptr);
        const int mline = mlineOf(t);
        // Existing preferences are left alone, and a transceiver without a section has nothing to
        // look up.
        if (!current && mline >= 0 && !skipped.contains(t)) {
            if (GstCaps* caps = negotiatedCaps(remoteSdp, mline)) {
                g_object_set(t, "codec-preferences", caps, nullptr);
                // The property holds its own reference, so ours is dropped.
                gst_caps_unref(caps);
            }
        }
        if (current)
            gst_caps_unref(current);
        // Drops the reference taken by transceiversOf; every path through the loop must reach
        // this.
        gst_object_unref(t);
    }
}

} // namespace kesh::rtc::gst
