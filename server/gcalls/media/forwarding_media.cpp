/*
 * Forwards the RTP of group calls between participants without decoding it: each call is one
 * GStreamer pipeline, each participant one webrtcbin connection inside it. A push creates the
 * connection and answers its offer; the streams that then arrive are split by a tee. A pull hangs
 * a branch on the publisher's tee, feeds it into the puller's connection and returns a new offer,
 * whose answer comes back through renegotiate. So push has to come before pull, and renegotiate
 * after a pull that gave an offer. The operations share the calls under mutex_, while streaming
 * threads add received streams under the connection's own mutex.
 */
#include "server/gcalls/media/forwarding_media.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSet>

#include <gst/video/video.h>

#include <map>
#include <mutex>

#include "server/gcalls/media/webrtc_peer.h"
#include "src/rtc/gst/webrtc_sections.h"

namespace devserver {

using kesh::rtc::gst::fixCodecPreferences;
using kesh::rtc::gst::midOf;

namespace {

void ensureGstreamer()
{
    // The initializer of a local static runs once, even when threads race for it, so callOf may
    // call this for every new call.
    static const bool done = [] {
        gst_init(nullptr, nullptr);
        return true;
    }();
    Q_UNUSED(done);
}

// A received stream of a connection: its pad, fed into a tee that the
// pullers' branches and a sink (so that it always flows) hang on.
struct Published {
    QString kind;  // from the push; empty until known
    // The pipeline owns the three elements, so these pointers are borrowed. tee is null while push
    // has named the track but its pad has not appeared; pull then answers "not_ready".
    GstElement* tee = nullptr;
    GstElement* queue = nullptr;  // and sink: keep the stream flowing
    GstElement* sink = nullptr;
    // Holds a reference of its own, which drop gives back.
    GstPad* pad = nullptr;  // webrtcbin's source pad
    guint ssrc = 0;
    QString caps;  // the RTP caps to offer: codec, payload type, SSRC
};

// A section that sends one publisher's stream to this connection, fed by a
// branch (queue and caps filter) on the publisher's tee.
struct Forward {
    QString from;  // uid
    QString kind;
    // Tells a stream that is already forwarded from a newer one of the same uid and kind, which
    // gets a section of its own.
    guint ssrc = 0;
    bool fed = true;  // false once the publisher left
    bool idle = false;  // offered inactive
    // Borrowed from the publisher's Published; unfeed clears it before drop destroys the tee.
    GstElement* tee = nullptr;
    GstPad* teePad = nullptr;
    GstElement* queue = nullptr;
    GstElement* filter = nullptr;
    // An owned reference, like teePad. It outlasts the publisher, because the next offer still has
    // to set the section inactive.
    GstWebRTCRTPTransceiver* transceiver = nullptr;
    QString mid;
};

// Takes the branch off the publisher's tee and out of the pipeline. The tee
// pad goes first: a branch whose connection stops returns "flushing", and a
// tee passes that back to the publisher's stream, stopping it for everyone.
void removeBranch(GstElement* pipeline, Forward& f)
{
    // Null if unfeed has already taken the branch off. A request pad needs both steps: the release
    // removes it from the tee, the unref gives back the reference that came with the request.
    if (f.teePad) {
        gst_element_release_request_pad(f.tee, f.teePad);
        gst_object_unref(f.teePad);
        f.teePad = nullptr;
    }
    for (GstElement* e : {f.queue, f.filter}) {
        if (!e)
            continue;
        // The locked state keeps a state change of the pipeline from starting the element again
        // before it is removed. It has to reach NULL first, since the bin's reference may be the
        // last one.
        gst_element_set_locked_state(e, TRUE);
        gst_element_set_state(e, GST_STATE_NULL);
        gst_bin_remove(GST_BIN(pipeline), e);
    }
    f.queue = f.filter = nullptr;
    if (f.transceiver)
        gst_object_unref(f.transceiver);
    f.transceiver = nullptr;
}

// Gives an empty string for a pad without a transceiver. g_object_get hands out a new reference,
// released once the mid is read.
QString midOfPad(GstPad* pad)
{
    GstWebRTCRTPTransceiver* transceiver = nullptr;
    g_object_get(pad, "transceiver", &transceiver, nullptr);
    if (!transceiver)
        return {};
    const QString mid = midOf(transceiver);
    gst_object_unref(transceiver);
    return mid;
}

// The caps to send a received stream with: codec, payload type, clock and SSRC, with feedback for video.
QString forwardCaps(const GstStructure* s, guint ssrc)
{
    // An Opus stream with payload type 111, clock 48000, SSRC 1234 and encoding-params "2" gives
    // "application/x-rtp,media=audio,encoding-name=OPUS,payload=111,clock-rate=48000,ssrc=(uint)1234,encoding-params=(string)2".
    // Payload type and clock stay 0 if the structure lacks them.
    const QString media = QString::fromUtf8(gst_structure_get_string(s, "media"));
    QString caps = QStringLiteral("application/x-rtp,media=%1,encoding-name=%2").arg(
        media, QString::fromUtf8(gst_structure_get_string(s, "encoding-name")));
    int pt = 0;
    int clock = 0;
    gst_structure_get_int(s, "payload", &pt);
    gst_structure_get_int(s, "clock-rate", &clock);
    caps += QStringLiteral(",payload=%1,clock-rate=%2,ssrc=(uint)%3").arg(pt).arg(clock).arg(ssrc);
    if (const gchar* params = gst_structure_get_string(s, "encoding-params"))
        caps += QStringLiteral(",encoding-params=(string)%1").arg(QString::fromUtf8(params));
    // Lets the receiver ask for a key frame (PLI) or for a lost packet (NACK).
    if (media == QLatin1String("video"))
        caps += QStringLiteral(",rtcp-fb-nack-pli=(boolean)true,rtcp-fb-nack=(boolean)true");
    return caps;
}

// The established DTLS role stays: a new offer of the server names it
// instead of leaving the choice to the other side.
QString keepDtlsRole(QString sdp) { return sdp.replace(QLatin1String("a=setup:actpass"), QLatin1String("a=setup:active")); }

} // namespace

struct ForwardingMedia::Conn {
    QString uid;
    qint64 joinedAt = 0;
    bool answered = false;  // gave its candidates
    std::mutex mutex;  // guards published (filled on streaming threads)
    // push and the pad callback may reach a mid in either order: whoever comes first creates the
    // entry, and each fills only its own fields. pull uses an entry once it has both kind and tee.
    std::map<QString, Published> published;  // by mid
    QList<Forward> forwards;  // in the order of their sections
    std::unique_ptr<WebrtcPeer> peer;
};

struct ForwardingMedia::Call {
    GstElement* pipeline = nullptr;
    QHash<QString, std::shared_ptr<Conn>> conns;  // by uid

    // Tears down from the outside in: the branches while the tees and the pipeline still exist,
    // then the connections, and last the pipeline that holds their elements.
    ~Call()
    {
        for (const auto& c : conns)
            for (Forward& f : c->forwards)
                removeBranch(pipeline, f);
        for (const auto& c : conns)
            c->peer.reset();
        conns.clear();
        if (pipeline) {
            gst_element_set_state(pipeline, GST_STATE_NULL);
            gst_object_unref(pipeline);
        }
    }
};

ForwardingMedia::ForwardingMedia()
{
    worker_.setMaxThreadCount(1);
    worker_.setObjectName(QStringLiteral("forwarding media"));
}

ForwardingMedia::~ForwardingMedia() { closeAll(); }

void ForwardingMedia::closeAll()
{
    // Waits before locking, because queued operations need mutex_ to finish. It must not run on
    // the worker's own thread, which would then wait for itself. A second call, such as the
    // destructor's after "stopping", finds no calls left.
    worker_.waitForDone();
    std::lock_guard lock(mutex_);
    calls_.clear();
}

// streamKey is the key pull builds, uid and kind as in "u1/video". With n = 2 the next two pulls
// of that stream answer "not_ready"; the third goes through if the stream has arrived.
void ForwardingMedia::notReadyFor(const QString& streamKey, int n)
{
    std::lock_guard lock(mutex_);
    notReady_[streamKey] = n;
}

int ForwardingMedia::notReadyLeft(const QString& streamKey) const
{
    std::lock_guard lock(mutex_);
    return notReady_.value(streamKey);
}

QString ForwardingMedia::remoteDescription(const QString& callID, const QString& uid) const
{
    std::lock_guard lock(mutex_);
    const std::shared_ptr<Conn> conn = connOf(callID, uid);
    return conn && conn->peer ? conn->peer->remoteSdp() : QString();
}

int ForwardingMedia::connections(const QString& callID) const
{
    std::lock_guard lock(mutex_);
    const auto it = calls_.constFind(callID);
    return it == calls_.constEnd() ? 0 : int((*it)->conns.size());
}

// Creates the call on first use; the caller holds mutex_. The pipeline is set playing while still
// empty, so elements added later only have to sync their state with it.
ForwardingMedia::Call& ForwardingMedia::callOf(const QString& callID)
{
    std::shared_ptr<Call>& call = calls_[callID];
    if (!call) {
        ensureGstreamer();
        call = std::make_shared<Call>();
        call->pipeline = gst_pipeline_new(nullptr);
        gst_element_set_state(call->pipeline, GST_STATE_PLAYING);
    }
    return *call;
}

// Creates nothing, unlike callOf: an unknown call or participant gives null. The caller holds
// mutex_.
std::shared_ptr<ForwardingMedia::Conn> ForwardingMedia::connOf(const QString& callID, const QString& uid) const
{
    const auto call = calls_.value(callID);
    return call ? call->conns.value(uid) : nullptr;
}

QString ForwardingMedia::push(const QString& callID, const QString& uid, qint64 joinedAt, const QString& offer,
                              const QJsonArray& tracks)
{
    // drop locks mutex_ again when called from here, so the mutex has to be recursive.
    std::lock_guard lock(mutex_);
    Call& call = callOf(callID);
    std::shared_ptr<Conn> conn = call.conns.value(uid);
    if (conn && conn->joinedAt != joinedAt) {
        drop(callID, uid);
        conn.reset();
    }
    if (!conn) {
        conn = std::make_shared<Conn>();
        conn->uid = uid;
        conn->joinedAt = joinedAt;
        GstElement* pipeline = call.pipeline;
        // The connection owns the peer, and the peer is given this callback: a strong pointer in
        // it would be a cycle that keeps both alive.
        std::weak_ptr<Conn> weak = conn;
        // A received stream is teed; a sink keeps it flowing while nobody pulls it.
        conn->peer = std::make_unique<WebrtcPeer>(pipeline, [weak, pipeline](GstPad* pad) {
            const std::shared_ptr<Conn> c = weak.lock();
            if (!c)
                return;
            // The pad has no current caps until a caps event has passed it. The query then tells
            // what it could carry, which may lack the SSRC; hence the fallback to the pad's name.
            GstCaps* caps = gst_pad_get_current_caps(pad);
            if (!caps)
                caps = gst_pad_query_caps(pad, nullptr);
            const GstStructure* s = caps && !gst_caps_is_empty(caps) ? gst_caps_get_structure(caps, 0) : nullptr;
            guint ssrc = 0;
            if (s)
                gst_structure_get_uint(s, "ssrc", &ssrc);
            if (!ssrc) {
                // src_<session>_<ssrc>_<pt>
                const QStringList parts = QString::fromUtf8(GST_PAD_NAME(pad)).split(QLatin1Char('_'));
                // For "src_0_1234_96" part 2 is "1234"; a missing or non-numeric part gives 0.
                ssrc = parts.value(2).toUInt();
            }
            const QString rtp = s ? forwardCaps(s, ssrc) : QString();
            if (caps)
                gst_caps_unref(caps);
            GstElement* tee = gst_element_factory_make("tee", nullptr);
            // A tee without a linked branch then reports success instead of an error that would
            // stop the stream.
            g_object_set(tee, "allow-not-linked", TRUE, nullptr);
            GstElement* queue = gst_element_factory_make("queue", nullptr);
            // Leaky 2 drops the oldest buffers when the queue is full, so this branch can't block
            // the tee.
            g_object_set(queue, "leaky", 2, "max-size-buffers", 50u, nullptr);
            GstElement* sink = gst_element_factory_make("fakesink", nullptr);
            // Buffers don't wait for the clock, and the sink doesn't make the pipeline's state
            // change wait for a first buffer.
            g_object_set(sink, "sync", FALSE, "async", FALSE, nullptr);
            gst_bin_add_many(GST_BIN(pipeline), tee, queue, sink, nullptr);
            gst_element_link_many(tee, queue, sink, nullptr);
            // Started from the sink upwards and before the pad is linked, so that no data meets an
            // element that isn't running yet.
            for (GstElement* e : {sink, queue, tee})
                gst_element_sync_state_with_parent(e);
            GstPad* entry = gst_element_get_static_pad(tee, "sink");
            gst_pad_link(pad, entry);
            gst_object_unref(entry);
            const QString mid = midOfPad(pad);
            // The entry may already hold the kind from push, so only the other fields are written.
            std::lock_guard lock(c->mutex);
            Published& p = c->published[mid];
            p.tee = tee;
            p.queue = queue;
            p.sink = sink;
            p.pad = GST_PAD(gst_object_ref(pad));
            p.ssrc = ssrc;
            p.caps = rtp;
        });
        call.conns.insert(uid, conn);
    }
    WebrtcPeer& peer = *conn->peer;
    peer.setRemote(QStringLiteral("offer"), offer);
    QString answer = peer.createAnswer();
    peer.setLocal(QStringLiteral("answer"), answer);
    // Candidates go into the first answer only; later offers renegotiate the same connection.
    if (!conn->answered) {
        answer = peer.withCandidates(answer);
        conn->answered = true;
    }
    std::lock_guard published(conn->mutex);
    for (const QJsonValue& v : tracks) {
        const QJsonObject t = v.toObject();
        conn->published[t.value(QLatin1String("mid")).toString()].kind = t.value(QLatin1String("kind")).toString();
    }
    return answer;
}

// Answers track by track: a refused one carries "error" and the others still go on. "sdp" is there
// only if a section was added; with nothing new there is nothing to negotiate.
QJsonObject ForwardingMedia::pull(const QString& callID, const QString& uid, const QJsonArray& tracks)
{
    std::lock_guard lock(mutex_);
    const std::shared_ptr<Conn> me = connOf(callID, uid);
    if (!me)
        throw GcallMediaError{QStringLiteral("sfu"), QStringLiteral("no connection")};
    Call& call = callOf(callID);
    QJsonArray out;
    QList<int> added;  // indexes into me->forwards
    // Sections made from the other side's offers keep their codec when the server offers.
    QList<GstWebRTCRTPTransceiver*> ours;
    for (const Forward& f : me->forwards)
        ours << f.transceiver;
    fixCodecPreferences(me->peer->element(), me->peer->remoteSdp(), ours);
    for (const QJsonValue& v : tracks) {
        const QString from = v.toObject().value(QLatin1String("uid")).toString();
        const QString kind = v.toObject().value(QLatin1String("kind")).toString();
        QJsonObject entry{{"uid", from}, {"kind", kind}};
        const QString key = from + QLatin1Char('/') + kind;
        const std::shared_ptr<Conn> publisher = connOf(callID, from);
        // A copy of plain pointers. They stay valid after the publisher's mutex is released,
        // because drop needs mutex_, which is held here.
        Published source;
        if (publisher) {
            std::lock_guard held(publisher->mutex);
            // Without a break the last match wins, in the string order of the mids: of "1" and "2"
            // with the same kind, "2" is sent.
            for (const auto& [mid, p] : publisher->published)
                if (p.kind == kind && p.tee)
                    source = p;
        }
        int& holdBack = notReady_[key];
        if (!source.tee || holdBack > 0) {
            // A missing stream uses up a held-back pull too; qMax keeps the count from going below
            // 0.
            holdBack = qMax(0, holdBack - 1);
            entry.insert("error", "not_ready");
            out.append(entry);
            continue;
        }
        // Pulling the same stream again gives the section it has. A track named twice in one
        // request finds the mid still empty here and gets it in the last loop.
        const auto same = std::find_if(me->forwards.begin(), me->forwards.end(), [&](const Forward& f) {
            return f.fed && f.from == from && f.kind == kind && f.ssrc == source.ssrc;
        });
        if (same != me->forwards.end()) {
            entry.insert("mid", same->mid);
            out.append(entry);
            continue;
        }
        // Receivers tell the RTP streams of a connection apart by SSRC, so two sources with the
        // same one can't share it. Sections no longer fed don't count.
        const bool carried = std::any_of(me->forwards.begin(), me->forwards.end(),
                                         [&](const Forward& f) { return f.fed && f.ssrc == source.ssrc; });
        if (carried) {
            entry.insert("error", "ssrc_taken");
            out.append(entry);
            continue;
        }
        Forward f;
        f.from = from;
        f.kind = kind;
        f.ssrc = source.ssrc;
        GstElement* queue = gst_element_factory_make("queue", nullptr);
        // Only the 200 buffers limit the queue; 0 switches the time and byte limits off. A slow
        // puller loses its oldest packets instead of holding up the publisher. The cast matters:
        // the variadic call reads 64 bits for this property.
        g_object_set(queue, "leaky", 2, "max-size-buffers", 200u, "max-size-time", guint64(0), "max-size-bytes", 0u,
                     nullptr);
        GstElement* filter = gst_element_factory_make("capsfilter", nullptr);
        GstCaps* caps = gst_caps_from_string(source.caps.toUtf8().constData());
        g_object_set(filter, "caps", caps, nullptr);
        gst_caps_unref(caps);
        gst_bin_add_many(GST_BIN(call.pipeline), queue, filter, nullptr);
        gst_element_link(queue, filter);
        GstPad* sink = gst_element_request_pad_simple(me->peer->element(), "sink_%u");
        // The stream id the puller sees in the offer, such as "u1-video".
        g_object_set(sink, "msid", (from + QLatin1Char('-') + kind).toUtf8().constData(), nullptr);
        // The reference goes to the Forward; removeBranch releases it.
        g_object_get(sink, "transceiver", &f.transceiver, nullptr);
        g_object_set(f.transceiver, "direction", GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDONLY, nullptr);
        GstPad* filtered = gst_element_get_static_pad(filter, "src");
        gst_pad_link(filtered, sink);
        gst_object_unref(filtered);
        gst_object_unref(sink);
        gst_element_sync_state_with_parent(filter);
        gst_element_sync_state_with_parent(queue);
        f.tee = source.tee;
        f.queue = queue;
        f.filter = filter;
        f.teePad = gst_element_request_pad_simple(source.tee, "src_%u");
        GstPad* queued = gst_element_get_static_pad(queue, "sink");
        // A serialized query waits in the queue for what the connection holds
        // back, and with it the publisher's stream: the branch answers none.
        gst_pad_add_probe(queued, GST_PAD_PROBE_TYPE_QUERY_DOWNSTREAM,
                          [](GstPad*, GstPadProbeInfo* info, gpointer) {
                              return GST_QUERY_IS_SERIALIZED(GST_PAD_PROBE_INFO_QUERY(info)) ? GST_PAD_PROBE_DROP
                                                                                              : GST_PAD_PROBE_OK;
                          },
                          nullptr, nullptr);
        gst_pad_add_probe(queued, GST_PAD_PROBE_TYPE_EVENT_UPSTREAM,
                          [](GstPad*, GstPadProbeInfo* info, gpointer held) {
                              // The flag is read at each event, so a change also reaches existing
                              // branches. The probe owns a shared_ptr of its own, deleted along
                              // with the probe.
                              const bool hold = static_cast<std::shared_ptr<std::atomic<bool>>*>(held)->get()->load();
                              return hold && gst_video_event_is_force_key_unit(GST_PAD_PROBE_INFO_EVENT(info))
                                         ? GST_PAD_PROBE_DROP
                                         : GST_PAD_PROBE_OK;
                          },
                          new std::shared_ptr<std::atomic<bool>>(holdRequests_),
                          [](gpointer held) { delete static_cast<std::shared_ptr<std::atomic<bool>>*>(held); });
        // The tee is linked last, when the branch runs and has its probes: a queue not yet started
        // would return "flushing" to the publisher's stream.
        gst_pad_link(f.teePad, queued);
        gst_object_unref(queued);
        me->forwards << f;
        added << int(me->forwards.size() - 1);
        entry.insert("mid", QString());  // known once offered
        out.append(entry);
    }
    QJsonObject reply;
    if (!added.isEmpty()) {
        // The sections of those who left end with this offer.
        for (Forward& f : me->forwards)
            if (!f.fed && !f.idle && f.transceiver) {
                g_object_set(f.transceiver, "direction", GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_INACTIVE, nullptr);
                f.idle = true;
            }
        const QString offer = keepDtlsRole(me->peer->createOffer());
        me->peer->setLocal(QStringLiteral("offer"), offer);
        // webrtcbin names the new sections' transceivers only with the answer:
        // the sections nobody claims are the new ones, in the order made.
        QStringList mids, media;
        // mids and media run in parallel, one entry per "m=" line: "m=video 9 ..." adds "video"
        // with an empty mid, and a following "a=mid:3" sets it to "3".
        for (const QString& line : offer.split(QStringLiteral("\r\n"))) {
            if (line.startsWith(QLatin1String("m="))) {
                media << line.mid(2).section(QLatin1Char(' '), 0, 0);
                mids << QString();
            } else if (line.startsWith(QLatin1String("a=mid:")) && !mids.isEmpty()) {
                mids.last() = line.mid(6);
            }
        }
        QSet<QString> claimed;
        for (const QString& line : me->peer->remoteSdp().split(QLatin1Char('\n')))
            if (line.startsWith(QLatin1String("a=mid:")))
                claimed << line.mid(6).trimmed();
        // The new forwards have no mid yet, so this also claims the empty string, and a section
        // without a mid is never matched.
        for (const Forward& f : me->forwards)
            claimed << f.mid;
        // If the other side knows "a" and "b", and the offer adds the video sections "c" and "d",
        // the first new video forward gets "c" and the second "d". Claiming each mid at once keeps
        // two forwards from sharing it.
        for (int i : added) {
            Forward& f = me->forwards[i];
            // Any kind other than "audio" looks for a video section.
            const QString kind = f.kind == QLatin1String("audio") ? QStringLiteral("audio") : QStringLiteral("video");
            for (int m = 0; m < mids.size(); ++m)
                if (!claimed.contains(mids.at(m)) && media.at(m) == kind) {
                    f.mid = mids.at(m);
                    claimed << f.mid;
                    break;
                }
        }
        reply.insert("sdp", offer);
        reply.insert("type", "offer");
    }
    // Fills in the mids left empty above, writing through the reference into the array. When a
    // publisher has an older and a newer stream of one kind, both still fed, the last match is the
    // newer section.
    for (QJsonValueRef v : out) {
        QJsonObject entry = v.toObject();
        if (entry.contains("mid") && entry.value("mid").toString().isEmpty()) {
            for (const Forward& f : me->forwards)
                if (f.fed && f.from == entry.value("uid").toString() && f.kind == entry.value("kind").toString())
                    entry.insert("mid", f.mid);
            v = entry;
        }
    }
    reply.insert("tracks", out);
    return reply;
}

void ForwardingMedia::renegotiate(const QString& callID, const QString& uid, const QString& answer)
{
    std::lock_guard lock(mutex_);
    const std::shared_ptr<Conn> me = connOf(callID, uid);
    if (!me)
        throw GcallMediaError{QStringLiteral("sfu"), QStringLiteral("no connection")};
    me->peer->setRemote(QStringLiteral("answer"), answer);
    // A new video puller needs a key frame: the publisher is asked for one
    // (the RTP session sends the request).
    for (const Forward& f : me->forwards) {
        if (!f.fed || f.kind == QLatin1String("audio"))
            continue;
        // Sent for each fed video section, not just the new ones. It enters at the tee's pad,
        // upstream of the probe on the queue, so holdRequests_ doesn't stop it.
        gst_pad_send_event(f.teePad, gst_video_event_new_upstream_force_key_unit(GST_CLOCK_TIME_NONE, TRUE, 0));
    }
}

void ForwardingMedia::unfeed(Conn& puller, const QString& fromUid)
{
    // The branch comes off the leaver's tee, which no longer receives
    // anything; its queue stays linked to the section: on webrtcbin 1.22 a
    // section whose own input goes while the connection runs stops every
    // track of it. The next offer makes the section inactive.
    for (Forward& f : puller.forwards) {
        if (f.from != fromUid || !f.fed)
            continue;
        f.fed = false;
        if (f.teePad) {
            gst_element_release_request_pad(f.tee, f.teePad);
            gst_object_unref(f.teePad);
            f.teePad = nullptr;
        }
        // The tee is about to be destroyed by drop. Queue, filter and transceiver stay until
        // removeBranch takes them with the puller's connection.
        f.tee = nullptr;
    }
}

void ForwardingMedia::drop(const QString& callID, const QString& uid)
{
    std::lock_guard lock(mutex_);
    const auto callIt = calls_.find(callID);
    if (callIt == calls_.end())
        return;
    // A reference of its own, so the pipeline outlasts the removal from calls_ below and is torn
    // down at the return, still under mutex_.
    const std::shared_ptr<Call> call = *callIt;
    const std::shared_ptr<Conn> leaver = call->conns.take(uid);
    if (!leaver)
        return;
    // The leaver's own branches first (see removeBranch), then its
    // connection, then what fed the others from it.
    for (Forward& f : leaver->forwards)
        removeBranch(call->pipeline, f);
    leaver->peer.reset();
    for (const auto& other : call->conns)
        unfeed(*other, uid);
    // The pad callback takes this mutex as well, so it is locked only after the peer is gone.
    std::lock_guard held(leaver->mutex);
    for (auto& [mid, p] : leaver->published) {
        for (GstElement* e : {p.tee, p.queue, p.sink}) {
            if (!e)
                continue;
            gst_element_set_locked_state(e, TRUE);
            gst_element_set_state(e, GST_STATE_NULL);
            gst_bin_remove(GST_BIN(call->pipeline), e);
        }
        p.tee = p.queue = p.sink = nullptr;
        if (p.pad)
            gst_object_unref(p.pad);
        p.pad = nullptr;
    }
    // The last one to leave takes the call and its pipeline along; a later push starts a new one.
    if (call->conns.isEmpty())
        calls_.remove(callID);
}

void installGcallsMediaModule(DevServer& server)
{
    GcallsModule* module = GcallsModule::of(server);
    if (!module)
        return;
    auto media = std::make_shared<ForwardingMedia>();
    module->setMedia(media);
    // The handler shares ownership, so the media object is still there when the server stops, even
    // if the module has been given another one.
    QObject::connect(&server, &DevServer::stopping, module, [media] { media->closeAll(); });
}

} // namespace devserver
