/*
 * Runs one peer connection on webrtcbin, and can replace the whole webrtcbin while the connection
 * object stays. build numbers each pipeline with shared_->generation; its signal handlers run on
 * GStreamer's threads and post to the loop through a relay, where work of an older generation is
 * ignored. Offers, answers and descriptions go out with promises, whose replies settle the waiting
 * coroutine by its id in pending_. Remote media is decoded into Inbound records, kept by mid
 * across rebuilds so that tracks live on. close shuts the relay, tears down the pipeline, and last
 * fails what still waits.
 */
#include "src/rtc/gst/gst_peer_connection.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QRegularExpression>

#include <gst/app/gstappsink.h>
#ifndef GST_USE_UNSTABLE_API
#define GST_USE_UNSTABLE_API
#endif
#include <gst/sdp/sdp.h>
#include <gst/webrtc/webrtc.h>

#include <stdexcept>

#include "src/rtc/gst/audio_out.h"
#include "src/rtc/gst/gst_util.h"
#include "src/rtc/gst/webrtc_sections.h"
#include "src/util/one_shot.h"

namespace kesh::rtc::gst {

namespace {

// Milliseconds since the first call, unaffected by changes of the wall clock; only the difference
// of two readings means anything. The static is initialised once even if several threads arrive
// together.
qint64 monotonicMs()
{
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock.elapsed();
}

// The media sections' identifiers of a description, in order.
QStringList midsOf(const QString& sdp)
{
    // Holds one entry per m= line, empty when the section names no mid, so a position in the list
    // is an m-line index. Trimming removes the carriage return that ends SDP lines.
    QStringList mids;
    int section = -1;
    for (const QString& line : sdp.split(QLatin1Char('\n'))) {
        const QString l = line.trimmed();
        if (l.startsWith(QLatin1String("m="))) {
            ++section;
            mids << QString();
        } else if (section >= 0 && l.startsWith(QLatin1String("a=mid:"))) {
            mids[section] = l.mid(6);
        }
    }
    return mids;
}

// The media of each section, in order.
QStringList kindsOf(const QString& sdp)
{
    // "m=audio 9 UDP/TLS/RTP/SAVPF 111" gives "audio". Positions match those of midsOf.
    QStringList kinds;
    for (const QString& line : sdp.split(QLatin1Char('\n')))
        if (line.startsWith(QLatin1String("m=")))
            kinds << line.mid(2).section(QLatin1Char(' '), 0, 0);
    return kinds;
}

// The stream named by the "a=msid" of the section with the identifier; "-" when none.
QString streamOf(const QString& sdp, const QString& mid)
{
    QString current;
    QString stream;
    bool inSection = false;
    for (const QString& line : sdp.split(QLatin1Char('\n'))) {
        const QString l = line.trimmed();
        if (l.startsWith(QLatin1String("m="))) {
            // A section ends where the next m= line begins, so the match is tested here, and once
            // more after the loop for the last section. The stream is the first word: "a=msid:s1
            // t1" gives "s1".
            if (inSection && current == mid)
                break;
            inSection = true;
            current.clear();
            stream.clear();
        } else if (l.startsWith(QLatin1String("a=mid:"))) {
            current = l.mid(6);
        } else if (l.startsWith(QLatin1String("a=msid:"))) {
            stream = l.mid(7).section(QLatin1Char(' '), 0, 0);
        }
    }
    return current == mid && !stream.isEmpty() ? stream : QStringLiteral("-");
}

// There is no default case, so a compiler can warn when the enumeration grows; the last return
// serves values outside it.
PeerConnectionState stateOf(GstWebRTCPeerConnectionState s)
{
    switch (s) {
    case GST_WEBRTC_PEER_CONNECTION_STATE_NEW: return PeerConnectionState::New;
    case GST_WEBRTC_PEER_CONNECTION_STATE_CONNECTING: return PeerConnectionState::Connecting;
    case GST_WEBRTC_PEER_CONNECTION_STATE_CONNECTED: return PeerConnectionState::Connected;
    case GST_WEBRTC_PEER_CONNECTION_STATE_DISCONNECTED: return PeerConnectionState::Disconnected;
    case GST_WEBRTC_PEER_CONNECTION_STATE_FAILED: return PeerConnectionState::Failed;
    case GST_WEBRTC_PEER_CONNECTION_STATE_CLOSED: return PeerConnectionState::Closed;
    }
    return PeerConnectionState::New;
}

// "local-candidate-id" → "localCandidateId"
QString camel(const char* name)
{
    QString out;
    bool upper = false;
    for (const char* c = name; *c; ++c) {
        if (*c == '-') {
            upper = true;
            continue;
        }
        out += upper ? QChar(*c).toUpper() : QChar(*c);
        upper = false;
    }
    return out;
}

QJsonValue jsonOf(const GValue* v)
{
    if (G_VALUE_HOLDS_STRING(v))
        return QString::fromUtf8(g_value_get_string(v));
    if (G_VALUE_HOLDS_BOOLEAN(v))
        return bool(g_value_get_boolean(v));
    if (G_VALUE_HOLDS_INT(v))
        return g_value_get_int(v);
    // QJsonValue has no unsigned constructor. Widening to qint64 keeps a value such as the SSRC
    // 4000000000 positive.
    if (G_VALUE_HOLDS_UINT(v))
        return qint64(g_value_get_uint(v));
    if (G_VALUE_HOLDS_INT64(v))
        return qint64(g_value_get_int64(v));
    if (G_VALUE_HOLDS_UINT64(v))
        return qint64(g_value_get_uint64(v));
    if (G_VALUE_HOLDS_DOUBLE(v))
        return g_value_get_double(v);
    if (G_VALUE_HOLDS_ENUM(v))
        return g_value_get_enum(v);
    return {};
}

} // namespace

// ---- what the streaming threads share ----

struct Inbound {
    QString mid;
    QString kind;
    std::shared_ptr<TrackHub> hub;
    RelayPtr relay;  // the hub's frames
    // Holds the reference that addInput gave, until releaseAll hands it back. Null for video, and
    // for audio when there is no loudspeaker.
    GstElement* playback = nullptr;  // the loudspeaker's input for audio
    // Pad probes write these counters on streaming threads and getStats reads them on the loop,
    // hence the atomics. frames counts decoded pictures, so it stays 0 for audio.
    std::atomic<qint64> packets{0};
    std::atomic<qint64> bytes{0};
    std::atomic<qint64> frames{0};
    std::atomic<guint> ssrc{0};  // the source its packets come from, once known
};

// What streaming threads may still touch after the connection has gone: handlers own shares of it,
// so a late one finds valid memory.
struct GstPeerConnection::Shared {
    Backend backend;
    RelayPtr relay = std::make_shared<Relay>();
    // Raised by both build and teardown: the first build is 1, its teardown makes it 2 and the
    // next build is 3, so a handler that carries 1 knows it is stale.
    std::atomic<int> generation{0};
    std::atomic<qint64> lastRxMs{0};
    // Guards the map, which the pad and bus handlers reach on streaming threads and getStats on
    // the loop.
    QMutex mutex;
    std::map<QString, std::shared_ptr<Inbound>> inbound;  // by mid

    // Finds or makes the record of a section. onPadAdded calls it on a streaming thread and
    // onRemoteTrack on the loop; whoever comes first makes it. After a rebuild the same mid finds
    // the same record, so its hub, counters and loudspeaker input carry on.
    std::shared_ptr<Inbound> inboundFor(const QString& mid, const QString& kind)
    {
        QMutexLocker lock(&mutex);
        auto& in = inbound[mid];
        if (!in) {
            in = std::make_shared<Inbound>();
            in->mid = mid;
            in->kind = kind;
            in->relay = std::make_shared<Relay>();
            in->hub = std::make_shared<TrackHub>(kind, in->relay);
            if (kind == QLatin1String("audio")) {
                // AudioOut's lock is taken while this mutex is held, here and in releaseAll, so
                // code that holds AudioOut's lock must not ask for this mutex.
                in->playback = AudioOut::I(backend).addInput();
                if (in->playback)
                    in->hub->addSink(in->playback);
            }
        }
        return in;
    }

    void releaseAll()
    {
        QMutexLocker lock(&mutex);
        for (auto& [mid, in] : inbound) {
            // The sinks go first, so the hub has let go of the appsrc when removeInput takes it
            // out of the mix.
            in->hub->clearSinks();
            in->relay->close();
            if (in->playback) {
                AudioOut::I(backend).removeInput(in->playback);
                in->playback = nullptr;
            }
        }
        inbound.clear();
    }
};


namespace {

using Shared = GstPeerConnection::Shared;

GstFlowReturn onInboundSample(GstAppSink* sink, gpointer data)
{
    Inbound& in = *held<Inbound>(data);
    GstSample* sample = gst_app_sink_pull_sample(sink);
    if (!sample)
        return GST_FLOW_OK;
    // Both kinds of branch end in an appsink with this callback, so the kind noted in the record
    // picks the hub's entry: pictures go to pushFrame, sound to push.
    if (in.kind == QLatin1String("video"))
        in.hub->pushFrame(sample);
    else
        in.hub->push(sample);
    gst_sample_unref(sample);
    return GST_FLOW_OK;
}

// Each probe, callback or handler gets a heap-allocated shared_ptr from holdFor; deleting it gives
// up that one share.
void dropInbound(gpointer data) { delete static_cast<std::shared_ptr<Inbound>*>(data); }
void dropShared(gpointer data) { delete static_cast<std::shared_ptr<Shared>*>(data); }

GstPadProbeReturn countInbound(GstPad*, GstPadProbeInfo* info, gpointer data)
{
    Inbound& in = *held<Inbound>(data);
    // Packets come singly or in lists, and each buffer of a list counts as one: three buffers of
    // 1200 bytes add 3 packets and 3600 bytes. The pad is ahead of the depayloader, so the sizes
    // include RTP headers.
    if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER) {
        ++in.packets;
        in.bytes += qint64(gst_buffer_get_size(GST_PAD_PROBE_INFO_BUFFER(info)));
    } else if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER_LIST) {
        GstBufferList* list = GST_PAD_PROBE_INFO_BUFFER_LIST(info);
        for (guint i = 0; i < gst_buffer_list_length(list); ++i) {
            ++in.packets;
            in.bytes += qint64(gst_buffer_get_size(gst_buffer_list_get(list, i)));
        }
    }
    return GST_PAD_PROBE_OK;
}

GstPadProbeReturn countDecoded(GstPad*, GstPadProbeInfo*, gpointer data)
{
    ++held<Inbound>(data)->frames;
    return GST_PAD_PROBE_OK;
}

GstPadProbeReturn noteArrival(GstPad*, GstPadProbeInfo*, gpointer data)
{
    held<Shared>(data)->lastRxMs = monotonicMs();
    return GST_PAD_PROBE_OK;
}

GstBusSyncReply onConnectionBus(GstBus*, GstMessage* message, gpointer data)
{
    Shared& shared = *held<Shared>(data);
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ELEMENT) {
        const GstStructure* s = gst_message_get_structure(message);
        if (s && gst_structure_has_name(s, "level")) {
            // onPadAdded names the meter after the section, so "level-0" leads to the record with
            // mid 0. A section already released is not found, and its reading is dropped.
            const QString name = textOf(GST_OBJECT_NAME(GST_MESSAGE_SRC(message)));
            if (name.startsWith(QLatin1String("level-"))) {
                QMutexLocker lock(&shared.mutex);
                const auto it = shared.inbound.find(name.mid(6));
                if (it != shared.inbound.end())
                    it->second->hub->setLevel(levelOf(s));
            }
            return GST_BUS_DROP;
        }
    }
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
        GError* error = nullptr;
        gst_message_parse_error(message, &error, nullptr);
        qWarning("peer connection: %s", error ? error->message : "error");
        g_clear_error(&error);
    }
    return GST_BUS_PASS;
}

} // namespace

// What one build's signal handlers hold: the connection is reached only
// through the relay, which is closed before the connection goes.
struct GstPeerConnection::Glue {
    std::shared_ptr<Shared> shared;
    int generation;
    GstPeerConnection* pc;

    // GObject calls this when the handler is disconnected, at the latest when its element goes.
    // Every signal has a Glue of its own, so each is deleted once.
    static void drop(gpointer data, GClosure*) { delete static_cast<Glue*>(data); }
    // Spares a streaming thread needless work. It is no substitute for the check in the posted
    // work, since a rebuild can come in between.
    bool current() const { return shared->generation == generation; }
    void post(std::function<void(GstPeerConnection*)> fn) const
    {
        // Copies the pointer and not this Glue, which may be deleted with its webrtcbin before the
        // loop gets to the work. On the streaming thread pc is carried, not followed.
        shared->relay->post([pc = pc, fn = std::move(fn)] { fn(pc); });
    }

    static void onIceCandidate(GstElement*, guint mline, gchar* candidate, gpointer data)
    {
        const Glue& g = *static_cast<Glue*>(data);
        // Copied now, because the C string belongs to the signal emission and is gone by the time
        // the loop runs.
        const QString line = textOf(candidate);
        const int generation = g.generation;
        g.post([mline, line, generation](GstPeerConnection* pc) {
            if (pc->shared_->generation != generation || !pc->onIceCandidate)
                return;
            // localSdp_ belongs to the loop, so the mid is looked up here and not on the streaming
            // thread. While the text has no such section yet, sdpMid is left unset and the index
            // alone names it.
            const QStringList mids = midsOf(pc->localSdp_);
            IceCandidate c;
            c.candidate = line;
            c.sdpMLineIndex = int(mline);
            if (int(mline) < mids.size())
                c.sdpMid = mids.at(int(mline));
            pc->onIceCandidate(c);
        });
    }

    static void onGathering(GObject* webrtc, GParamSpec*, gpointer data)
    {
        const Glue& g = *static_cast<Glue*>(data);
        GstWebRTCICEGatheringState state = GST_WEBRTC_ICE_GATHERING_STATE_NEW;
        g_object_get(webrtc, "ice-gathering-state", &state, nullptr);
        // Only the end of gathering is passed on, as an empty candidate: the sign that no more
        // will come.
        if (state != GST_WEBRTC_ICE_GATHERING_STATE_COMPLETE)
            return;
        const int generation = g.generation;
        g.post([generation](GstPeerConnection* pc) {
            if (pc->shared_->generation == generation && pc->onIceCandidate)
                pc->onIceCandidate(IceCandidate{});
        });
    }

    static void onConnection(GObject* webrtc, GParamSpec*, gpointer data)
    {
        const Glue& g = *static_cast<Glue*>(data);
        GstWebRTCPeerConnectionState state = GST_WEBRTC_PEER_CONNECTION_STATE_NEW;
        g_object_get(webrtc, "connection-state", &state, nullptr);
        const int generation = g.generation;
        // Read and converted here, then carried by value, so each change arrives as it was at this
        // moment. onState checks the generation.
        const PeerConnectionState s = stateOf(state);
        g.post([generation, s](GstPeerConnection* pc) { pc->onState(generation, s); });
    }

    // Every packet that arrives passes an ICE source: the watchdog notes the time.
    static void onElementAdded(GstBin*, GstBin*, GstElement* element, gpointer data)
    {
        const Glue& g = *static_cast<Glue*>(data);
        // The signal comes for elements at any depth of the pipeline, which is how the ICE sources
        // inside webrtcbin are caught; they are told from the rest by factory name.
        GstElementFactory* factory = gst_element_get_factory(element);
        if (!factory || g_strcmp0(gst_plugin_feature_get_name(GST_PLUGIN_FEATURE(factory)), "nicesrc") != 0)
            return;
        GstPad* pad = gst_element_get_static_pad(element, "src");
        if (!pad)
            return;
        gst_pad_add_probe(pad, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
                          &noteArrival, holdFor(g.shared), dropShared);
        gst_object_unref(pad);
    }

    // A remote stream's pad: a decoder branch feeding the hub of its section.
    static void onPadAdded(GstElement* webrtc, GstPad* pad, gpointer data)
    {
        const Glue& g = *static_cast<Glue*>(data);
        // Pads that webrtcbin makes for sending raise this signal too; those are sink pads and are
        // left alone.
        if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC || !g.current())
            return;
        // The pad may have no negotiated caps yet, and then the caps it could carry are asked for
        // instead. The strings are copied before the caps are released, because the structure
        // belongs to them.
        GstCaps* caps = gst_pad_get_current_caps(pad);
        if (!caps)
            caps = gst_pad_query_caps(pad, nullptr);
        const GstStructure* s = caps && !gst_caps_is_empty(caps) ? gst_caps_get_structure(caps, 0) : nullptr;
        const QString media = s ? textOf(gst_structure_get_string(s, "media")) : QString();
        const QString encoding = s ? textOf(gst_structure_get_string(s, "encoding-name")).toUpper() : QString();
        guint ssrc = 0;
        if (s)
            gst_structure_get_uint(s, "ssrc", &ssrc);
        if (caps)
            gst_caps_unref(caps);
        QString mid;
        GstWebRTCRTPTransceiver* transceiver = nullptr;
        // The transceiver's mid ties this pad to its section of the description, and it is the key
        // of the inbound record.
        g_object_get(pad, "transceiver", &transceiver, nullptr);
        if (transceiver) {
            gchar* m = nullptr;
            g_object_get(transceiver, "mid", &m, nullptr);
            mid = textOf(m);
            g_free(m);
            gst_object_unref(transceiver);
        }
        const bool video = media == QLatin1String("video");
        // Only VP8 and Opus have a decoder branch below. Without usable caps both strings are
        // empty, which fails the Opus test, so such a pad is refused as well.
        if ((video && encoding != QLatin1String("VP8")) || (!video && encoding != QLatin1String("OPUS"))) {
            qWarning("peer connection: a %s stream in %s is not taken", qPrintable(media), qPrintable(encoding));
            return;
        }
        const QString kind = video ? QStringLiteral("video") : QStringLiteral("audio");
        const std::shared_ptr<Inbound> in = g.shared->inboundFor(mid, kind);
        // Zero means that the caps named no source; a value learned earlier then stays.
        if (ssrc)
            in->ssrc = ssrc;
        // Video asks for a keyframe and waits for it, since VP8 cannot be decoded from the middle
        // of a sequence, and its sink keeps just the newest picture. Audio fills in lost packets
        // with plc and passes a meter whose name carries the mid for onConnectionBus.
        const QString description =
            video ? QStringLiteral("queue ! rtpvp8depay request-keyframe=true wait-for-keyframe=true ! "
                                   "vp8dec name=decoder ! videoconvert ! video/x-raw,format=BGRx ! "
                                   "appsink name=sink sync=false async=false max-buffers=1 drop=true")
                  : QStringLiteral("queue ! rtpopusdepay ! opusdec plc=true ! audioconvert ! audioresample ! "
                                   "audio/x-raw,format=S16LE,rate=48000,channels=1,layout=interleaved ! "
                                   "level name=level-%1 interval=100000000 ! appsink name=sink sync=false async=false")
                        .arg(mid);
        GError* error = nullptr;
        // TRUE gives the bin ghost pads for its unlinked ends; the sink pad linked below is one of
        // them.
        GstElement* branch = gst_parse_bin_from_description(description.toUtf8().constData(), TRUE, &error);
        if (!branch || error) {
            qWarning("peer connection: no decoder: %s", error ? error->message : "");
            g_clear_error(&error);
            return;
        }
        GstElement* sink = gst_bin_get_by_name(GST_BIN(branch), "sink");
        GstAppSinkCallbacks callbacks{};
        callbacks.new_sample = &onInboundSample;
        gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, holdFor(in), dropInbound);
        gst_object_unref(sink);
        if (video) {
            GstElement* decoder = gst_bin_get_by_name(GST_BIN(branch), "decoder");
            GstPad* decoded = gst_element_get_static_pad(decoder, "src");
            // Sits behind the decoder, so it counts pictures and not packets.
            gst_pad_add_probe(decoded, GST_PAD_PROBE_TYPE_BUFFER, &countDecoded, holdFor(in), dropInbound);
            gst_object_unref(decoded);
            gst_object_unref(decoder);
        }
        // The probes and the sink's callback are in place before the pad is linked, so the first
        // packet is counted too.
        gst_pad_add_probe(pad, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
                          &countInbound, holdFor(in), dropInbound);
        GstElement* pipeline = GST_ELEMENT(gst_element_get_parent(webrtc));
        gst_bin_add(GST_BIN(pipeline), branch);
        GstPad* entry = gst_element_get_static_pad(branch, "sink");
        gst_pad_link(pad, entry);
        gst_object_unref(entry);
        // An element added to a playing pipeline does not start by itself; without this the branch
        // would refuse the packets that reach it.
        gst_element_sync_state_with_parent(branch);
        gst_object_unref(pipeline);
        const int generation = g.generation;
        g.post([generation, mid, kind](GstPeerConnection* pc) { pc->onRemoteTrack(generation, mid, kind); });
    }

    // A promise's reply, copied on webrtcbin's thread (the description must be
    // read before the reply goes) and settled on the loop.
    struct Call {
        RelayPtr relay;
        GstPeerConnection* pc;
        // The key in pending_ under which describe or apply registered its way to fail.
        int id;
        std::function<void(GstPeerConnection*, int id, const QString& sdp, const QString& error)> done;
        QString field;  // "offer", "answer" or empty
    };

    static void onReply(GstPromise* promise, gpointer data)
    {
        const Call& call = *static_cast<Call*>(data);
        QString sdp;
        QString error;
        // This runs as the promise's change function, so the promise is settled and the wait
        // returns at once. One that expired or was interrupted counts as no answer.
        if (gst_promise_wait(promise) != GST_PROMISE_RESULT_REPLIED) {
            error = QStringLiteral("no answer");
        } else if (const GstStructure* reply = gst_promise_get_reply(promise)) {
            if (gst_structure_has_field(reply, "error")) {
                GError* e = nullptr;
                gst_structure_get(reply, "error", G_TYPE_ERROR, &e, nullptr);
                error = e ? textOf(e->message) : QStringLiteral("refused");
                g_clear_error(&e);
            } else if (!call.field.isEmpty()) {
                GstWebRTCSessionDescription* description = nullptr;
                gst_structure_get(reply, call.field.toUtf8().constData(), GST_TYPE_WEBRTC_SESSION_DESCRIPTION,
                                  &description, nullptr);
                // gst_structure_get gave a copy of the description, so it is freed here once its
                // text is taken.
                if (description) {
                    gchar* text = gst_sdp_message_as_text(description->sdp);
                    sdp = textOf(text);
                    g_free(text);
                    gst_webrtc_session_description_free(description);
                } else {
                    error = QStringLiteral("no description");
                }
            }
        } else if (!call.field.isEmpty()) {
            // A reply with no structure is how webrtcbin reports success in setting a description,
            // so it is an error only where a description was asked for.
            error = QStringLiteral("no description");
        }
        // Everything is captured by value, because the Call is deleted with its promise, possibly
        // before the loop runs this.
        call.relay->post([pc = call.pc, id = call.id, done = call.done, sdp, error] { done(pc, id, sdp, error); });
    }

    static void dropCall(gpointer data) { delete static_cast<Call*>(data); }
};

GstPeerConnection::GstPeerConnection(Backend backend, RtcConfiguration configuration)
    : backend_(backend), configuration_(std::move(configuration)), shared_(std::make_shared<Shared>())
{
    shared_->backend = backend;
    watchdog_.setInterval(1000);
    // The timer is its own context object and a member of the connection, so the connection to the
    // lambda ends when the timer does.
    QObject::connect(&watchdog_, &QTimer::timeout, &watchdog_, [this] { watch(); });
    build();
}

GstPeerConnection::~GstPeerConnection()
{
    // close has no co_await and a QCoro task starts at once, so this call runs it to its end
    // before any member is destroyed.
    if (!closed_) {
        QCoro::Task<> closing = close();
    }
}

void GstPeerConnection::build()
{
    ensureInit();
    // Taken before any handler is connected, since every Glue carries this number.
    const int generation = ++shared_->generation;
    ++builds_;
    // Counts the build itself as an arrival, so silence is measured from now and not from the
    // pipeline before.
    shared_->lastRxMs = monotonicMs();
    pipeline_ = gst_pipeline_new(nullptr);
    webrtc_ = make("webrtcbin", "webrtc");
    // max-bundle sends all media over one transport; the latency is the jitter buffer's, in
    // milliseconds.
    g_object_set(webrtc_, "bundle-policy", GST_WEBRTC_BUNDLE_POLICY_MAX_BUNDLE, "latency", 100u, nullptr);
    g_object_set(webrtc_, "ice-transport-policy",
                 configuration_.iceTransportPolicy == QLatin1String("relay") ? GST_WEBRTC_ICE_TRANSPORT_POLICY_RELAY
                                                                             : GST_WEBRTC_ICE_TRANSPORT_POLICY_ALL,
                 nullptr);
    const QStringList stun = configuration_.stunUris();
    // webrtcbin has a single stun-server property, so the first STUN address is used, while all
    // TURN addresses are added.
    if (!stun.isEmpty())
        g_object_set(webrtc_, "stun-server", stun.first().toUtf8().constData(), nullptr);
    for (const QString& turn : configuration_.turnUris()) {
        gboolean added = FALSE;
        g_signal_emit_by_name(webrtc_, "add-turn-server", turn.toUtf8().constData(), &added);
    }
    // Makes a new Glue for each signal, because each connected handler deletes its own.
    auto glue = [&] { return new Glue{shared_, generation, this}; };
    g_signal_connect_data(webrtc_, "on-ice-candidate", G_CALLBACK(&Glue::onIceCandidate), glue(), &Glue::drop,
                          GConnectFlags(0));
    g_signal_connect_data(webrtc_, "notify::ice-gathering-state", G_CALLBACK(&Glue::onGathering), glue(),
                          &Glue::drop, GConnectFlags(0));
    g_signal_connect_data(webrtc_, "notify::connection-state", G_CALLBACK(&Glue::onConnection), glue(), &Glue::drop,
                          GConnectFlags(0));
    g_signal_connect_data(webrtc_, "pad-added", G_CALLBACK(&Glue::onPadAdded), glue(), &Glue::drop, GConnectFlags(0));
    g_signal_connect_data(pipeline_, "deep-element-added", G_CALLBACK(&Glue::onElementAdded), glue(), &Glue::drop,
                          GConnectFlags(0));
    GstBus* bus = gst_element_get_bus(pipeline_);
    // The handler holds Shared and not the connection, since messages can still come from a
    // pipeline that is being disposed of.
    gst_bus_set_sync_handler(bus, &onConnectionBus, holdFor(shared_), dropShared);
    gst_object_unref(bus);
    gst_bin_add(GST_BIN(pipeline_), webrtc_);
    gst_element_set_state(pipeline_, GST_STATE_PLAYING);
    // Senders outlive a build and are attached again to the new webrtcbin, in the order they were
    // added. In the constructor's build the list is still empty.
    for (const auto& sender : senders_)
        sender->attach(pipeline_, webrtc_);
    // Receiving sections asked for come back; those of the other side's offer come with its next offer.
    for (const auto& t : transceivers_)
        if (t->asked())
            addReceiving(*t);
    // The new webrtcbin has no local description. remoteSdp_ is left to the callers: createOffer
    // clears it after the build, and setRemoteDescription replaces it.
    localSdp_.clear();
    webrtcState_ = PeerConnectionState::New;
    watchdog_.start();
}

void GstPeerConnection::teardown()
{
    watchdog_.stop();
    ++shared_->generation;  // handlers of the old build fall silent
    for (const auto& sender : senders_)
        sender->detach();
    // Drops the receiving transceivers that came from the other side's offer, since
    // getTransceivers wraps new ones after the next offer. The rest stay, so callers keep their
    // objects, but let go of the old native ones below.
    std::erase_if(transceivers_, [](const auto& t) { return !t->sender() && !t->asked(); });
    for (const auto& t : transceivers_)
        t->bind(nullptr);
    disposeLater(pipeline_);
    // The pipeline has been handed over and it owned webrtcbin, so both pointers are cleared.
    // getTransceivers and setConfiguration test webrtc_ for null.
    pipeline_ = nullptr;
    webrtc_ = nullptr;
}

// Registers how to fail an operation that waits for webrtcbin. The id travels with the promise;
// its reply calls settled, so close finds here just the operations that are still open.
int GstPeerConnection::expect(std::function<void(std::exception_ptr)> fail)
{
    const int id = ++pendingIds_;
    pending_[id] = std::move(fail);
    return id;
}

void GstPeerConnection::settled(int id) { pending_.erase(id); }

QCoro::Task<SenderPtr> GstPeerConnection::addTrack(TrackPtr track, StreamPtr stream)
{
    if (closed_)
        throw std::runtime_error("the connection is closed");
    if (!track)
        throw std::runtime_error("no track");
    auto sender = std::make_shared<GstSender>(track->kind(), track, stream ? stream->id() : QString());
    senders_.push_back(sender);
    sender->attach(pipeline_, webrtc_);
    co_return sender;
}

QCoro::Task<TransceiverPtr> GstPeerConnection::addTransceiver(QString kind, TrackPtr track,
                                                               TransceiverDirection direction,
                                                               QList<StreamPtr> streams)
{
    if (closed_)
        throw std::runtime_error("the connection is closed");
    if (kind != QLatin1String("audio") && kind != QLatin1String("video"))
        throw std::runtime_error("an unknown kind of media");
    if (track && track->kind() != kind)
        throw std::runtime_error("a track of another kind");
    // Only the two sending directions need a track; a track given with another direction is not
    // used.
    const bool sends = direction == TransceiverDirection::SendOnly || direction == TransceiverDirection::SendRecv;
    if (sends && !track)
        throw std::runtime_error("no track to send");
    std::shared_ptr<GstTransceiver> transceiver;
    if (sends) {
        auto sender = std::make_shared<GstSender>(kind, track, streams.isEmpty() ? QString() : streams.first()->id(),
                                                  direction);
        senders_.push_back(sender);
        sender->attach(pipeline_, webrtc_);
        transceiver = std::make_shared<GstTransceiver>(kind, direction, sender);
    } else {
        // The last argument marks it as asked for on this side, so teardown keeps it and build
        // makes its native half again.
        transceiver = std::make_shared<GstTransceiver>(kind, direction, nullptr, true);
        addReceiving(*transceiver);
    }
    transceivers_.push_back(transceiver);
    co_return transceiver;
}

void GstPeerConnection::addReceiving(GstTransceiver& transceiver)
{
    GstCaps* caps = codecCaps(transceiver.kind());
    GstWebRTCRTPTransceiver* native = nullptr;
    g_signal_emit_by_name(webrtc_, "add-transceiver", gstDirection(transceiver.direction()), caps, &native);
    gst_caps_unref(caps);
    // bind takes over the reference that webrtcbin returned, as it does in getTransceivers, so it
    // is not released here.
    transceiver.bind(native);
}

QList<TransceiverPtr> GstPeerConnection::getTransceivers() const
{
    QList<TransceiverPtr> out;
    // After close there is no webrtcbin to ask, and the list that was kept is the answer.
    if (!webrtc_) {
        for (const auto& t : transceivers_)
            out << t;
        return out;
    }
    // webrtcbin's list sets the order. Each native transceiver is matched to its wrapper by
    // pointer, so a caller gets the same object on every call; one met for the first time is
    // wrapped and remembered.
    for (GstWebRTCRTPTransceiver* native : transceiversOf(webrtc_)) {
        std::shared_ptr<GstTransceiver> known;
        for (const auto& t : transceivers_)
            if (t->native() == native)
                known = t;
        if (!known) {
            // Made from the other side's offer.
            GstWebRTCKind kind = GST_WEBRTC_KIND_UNKNOWN;
            GstWebRTCRTPTransceiverDirection direction = GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_RECVONLY;
            g_object_get(native, "kind", &kind, "direction", &direction, nullptr);
            known = std::make_shared<GstTransceiver>(
                kind == GST_WEBRTC_KIND_AUDIO ? QStringLiteral("audio") : QStringLiteral("video"),
                directionOf(direction), nullptr, false);
            known->bind(GST_WEBRTC_RTP_TRANSCEIVER(gst_object_ref(native)));
            transceivers_.push_back(known);
        }
        // Looked up on every call, because the remote track may be announced after its transceiver
        // was first wrapped.
        const auto received = remoteTracks_.find(known->mid());
        if (!known->sender() && received != remoteTracks_.end())
            known->setReceived(received->second);
        out << known;
        // transceiversOf gave a reference to each native transceiver; a new wrapper has taken one
        // of its own above.
        gst_object_unref(native);
    }
    return out;
}

QList<SenderPtr> GstPeerConnection::getSenders() const
{
    QList<SenderPtr> out;
    for (const auto& s : senders_)
        out << s;
    return out;
}

QCoro::Task<SessionDescription> GstPeerConnection::describe(bool offer)
{
    if (closed_)
        throw std::runtime_error("the connection is closed");
    OneShot<SessionDescription> result;
    // Registered before the request goes out. close shuts the relay that would bring the reply, so
    // this entry is then what wakes the waiting coroutine.
    const int id = expect([result](std::exception_ptr e) mutable { result.fail(e); });
    auto* call = new Glue::Call{shared_->relay, this, id,
                                [result](GstPeerConnection* pc, int id, const QString& sdp, const QString& error) mutable {
                                    // The entry goes before the result is set, so a close that
                                    // follows cannot settle the same result a second time.
                                    pc->settled(id);
                                    if (!error.isEmpty())
                                        result.fail(std::make_exception_ptr(std::runtime_error(error.toStdString())));
                                    else
                                        result.complete(SessionDescription{sdp, QString()});
                                },
                                offer ? QStringLiteral("offer") : QStringLiteral("answer")};
    // The promise owns the Call from here and frees it through dropCall.
    GstPromise* promise = gst_promise_new_with_change_func(&Glue::onReply, call, &Glue::dropCall);
    g_signal_emit_by_name(webrtc_, offer ? "create-offer" : "create-answer", nullptr, promise);
    gst_promise_unref(promise);
    SessionDescription description = co_await result.wait();
    // The reply carries only the text, so the type is filled in from what was asked.
    description.type = offer ? QStringLiteral("offer") : QStringLiteral("answer");
    co_return description;
}

QCoro::Task<SessionDescription> GstPeerConnection::createOffer(bool iceRestart)
{
    if (closed_)
        throw std::runtime_error("the connection is closed");
    // The agent keeps its credentials on a restart: a new one is built instead.
    if (iceRestart && !remoteSdp_.isEmpty()) {
        // Reached only after a remote description was set; before that nothing has been
        // negotiated, and a restart is an ordinary offer.
        teardown();
        build();
        // The new webrtcbin has not seen the old description, and clearing it also skips the codec
        // step below, which works from it.
        remoteSdp_.clear();
    }
    if (!remoteSdp_.isEmpty()) {
        QList<GstWebRTCRTPTransceiver*> ours;
        for (const auto& sender : senders_)
            ours << sender->transceiver();
        fixCodecPreferences(webrtc_, remoteSdp_, ours);
    }
    co_return co_await describe(true);
}

QCoro::Task<SessionDescription> GstPeerConnection::createAnswer() { return describe(false); }

QCoro::Task<> GstPeerConnection::apply(bool local, SessionDescription description)
{
    if (closed_)
        throw std::runtime_error("the connection is closed");
    GstSDPMessage* sdp = nullptr;
    if (gst_sdp_message_new_from_text(description.sdp.toUtf8().constData(), &sdp) != GST_SDP_OK || !sdp)
        throw std::runtime_error("not a session description");
    // Any type other than "answer" is taken as an offer.
    const GstWebRTCSDPType type =
        description.type == QLatin1String("answer") ? GST_WEBRTC_SDP_TYPE_ANSWER : GST_WEBRTC_SDP_TYPE_OFFER;
    // The description takes ownership of sdp, so freeing desc later frees both.
    GstWebRTCSessionDescription* desc = gst_webrtc_session_description_new(type, sdp);
    OneShot<bool> result;
    const int id = expect([result](std::exception_ptr e) mutable { result.fail(e); });
    // The last field stays empty because no description comes back: success is a reply without an
    // error.
    auto* call = new Glue::Call{shared_->relay, this, id,
                                [result](GstPeerConnection* pc, int id, const QString&, const QString& error) mutable {
                                    pc->settled(id);
                                    if (!error.isEmpty())
                                        result.fail(std::make_exception_ptr(std::runtime_error(error.toStdString())));
                                    else
                                        result.complete(true);
                                },
                                QString()};
    GstPromise* promise = gst_promise_new_with_change_func(&Glue::onReply, call, &Glue::dropCall);
    g_signal_emit_by_name(webrtc_, local ? "set-local-description" : "set-remote-description", desc, promise);
    gst_promise_unref(promise);
    gst_webrtc_session_description_free(desc);
    co_await result.wait();
}

QCoro::Task<> GstPeerConnection::setLocalDescription(SessionDescription description)
{
    co_await apply(true, description);
    // Stored only once webrtcbin has accepted it; a refusal throws above and leaves the old text.
    // onIceCandidate and getStats take their mids from it.
    localSdp_ = description.sdp;
    // webrtcbin names a new section's transceiver only with the answer: the
    // sections that no transceiver claims go, kind by kind, to the unnamed
    // transceivers in the order they were made (the order of the offer).
    const QStringList mids = midsOf(localSdp_);
    const QStringList kinds = kindsOf(localSdp_);
    // Mids that already have a transceiver. With sections 0 audio, 1 video and 2 audio, 0 claimed,
    // and unnamed transceivers for video and then audio, the video one takes 1 and the audio one
    // takes 2. An unnamed transceiver adds an empty string, so sections without a mid are passed
    // over as well.
    QSet<QString> claimed;
    for (const auto& t : transceivers_)
        claimed << t->mid();
    for (const auto& t : transceivers_) {
        if (!t->mid().isEmpty() || !t->native())
            continue;
        for (int i = 0; i < mids.size(); ++i)
            if (!claimed.contains(mids.at(i)) && kinds.value(i) == t->kind()) {
                t->noteMid(mids.at(i));
                claimed << mids.at(i);
                break;
            }
    }
}

QCoro::Task<> GstPeerConnection::setRemoteDescription(SessionDescription description)
{
    if (closed_)
        throw std::runtime_error("the connection is closed");
    // An offer with new credentials restarts ICE: webrtcbin cannot, so the
    // connection is built again, and the candidates that came since the last
    // description (the new ones among them) are given again.
    QList<IceCandidate> again;
    // A first offer has nothing to restart. Later ones are compared by ICE user fragment, which
    // changes when the other side restarts and stays the same in a plain renegotiation.
    if (description.type == QLatin1String("offer") && !remoteSdp_.isEmpty() &&
        iceUfragOf(description.sdp) != iceUfragOf(remoteSdp_)) {
        // Copied now, because the list is cleared below once the new description is in.
        again = candidatesSinceRemote_;
        teardown();
        build();
    }
    co_await apply(false, description);
    remoteSdp_ = description.sdp;
    // Cleared before the candidates are given again: addCandidate records each one anew, so the
    // list again holds what came for this description.
    candidatesSinceRemote_.clear();
    for (const IceCandidate& c : again)
        co_await addCandidate(c);
}

QCoro::Task<> GstPeerConnection::addCandidate(IceCandidate candidate)
{
    if (closed_)
        throw std::runtime_error("the connection is closed");
    QString line = candidate.candidate.trimmed();
    // A candidate may come as a whole attribute line: "a=candidate:..." loses its first two
    // characters.
    if (line.startsWith(QLatin1String("a=")))
        line = line.mid(2);
    // An empty candidate marks the end of the other side's gathering, and there is nothing to pass
    // on.
    if (line.isEmpty())
        co_return;
    // The index wins over the mid. Without an index, sdpMid "1" in a description with mids 0 and 1
    // gives 1; a mid that is not found, or no hint at all, gives -1, which is raised to 0 below.
    int index = candidate.sdpMLineIndex.value_or(-1);
    if (index < 0 && candidate.sdpMid)
        index = int(midsOf(remoteSdp_).indexOf(*candidate.sdpMid));
    // Remembered as it came, so setRemoteDescription can give it to a new webrtcbin after a
    // restart.
    candidatesSinceRemote_ << candidate;
    g_signal_emit_by_name(webrtc_, "add-ice-candidate", guint(qMax(0, index)), line.toUtf8().constData());
}

void GstPeerConnection::setConfiguration(RtcConfiguration configuration)
{
    // Kept for later builds as well. The servers are also given to the webrtcbin in use, where
    // TURN addresses are added to those it has, while the transport policy is read by build alone.
    configuration_ = std::move(configuration);
    if (!webrtc_)
        return;
    const QStringList stun = configuration_.stunUris();
    if (!stun.isEmpty())
        g_object_set(webrtc_, "stun-server", stun.first().toUtf8().constData(), nullptr);
    for (const QString& turn : configuration_.turnUris()) {
        gboolean added = FALSE;
        g_signal_emit_by_name(webrtc_, "add-turn-server", turn.toUtf8().constData(), &added);
    }
}

QCoro::Task<> GstPeerConnection::close()
{
    if (closed_)
        co_return;
    // Set before anything is undone, so a second close, or a call that comes during this one,
    // turns back at its first test.
    closed_ = true;
    // Assigned directly and not through report, so closing from this side does not call
    // onConnectionState.
    state_ = PeerConnectionState::Closed;
    // Shut before the teardown, so handlers that still run while the pipeline stops no longer
    // reach this object.
    shared_->relay->close();
    teardown();
    for (const auto& sender : senders_)
        sender->detach();
    for (auto& [mid, track] : remoteTracks_)
        track->stop();
    // The inbound records go only here; teardown leaves them for the next build to find.
    shared_->releaseAll();
    // What still waits for webrtcbin fails now.
    auto pending = std::exchange(pending_, {});
    // The entries were moved out of pending_ first, because failing one can resume its coroutine,
    // which may touch the map during this loop.
    for (auto& [id, fail] : pending)
        fail(std::make_exception_ptr(std::runtime_error("the connection is closed")));
}

void GstPeerConnection::onState(int generation, PeerConnectionState state)
{
    if (generation != shared_->generation || closed_)
        return;
    // What webrtcbin says, kept apart from state_, which is what was last reported: watch can
    // report Disconnected while webrtcbin still says Connected.
    webrtcState_ = state;
    // Starts the measure of silence afresh, so time spent connecting does not count as silence.
    if (state == PeerConnectionState::Connected)
        shared_->lastRxMs = monotonicMs();
    report(state);
}

void GstPeerConnection::failForTesting() { onState(shared_->generation, PeerConnectionState::Failed); }

// Runs once a second and acts only while webrtcbin says it is connected. Silence longer than
// kSilenceMs is reported as Disconnected, and the first check after packets return reports
// Connected again; report swallows the repeats in between.
void GstPeerConnection::watch()
{
    if (closed_ || webrtcState_ != PeerConnectionState::Connected)
        return;
    const bool silent = monotonicMs() - shared_->lastRxMs > kSilenceMs;
    report(silent ? PeerConnectionState::Disconnected : PeerConnectionState::Connected);
}

void GstPeerConnection::report(PeerConnectionState state)
{
    if (state == state_)
        return;
    // Updated before the callback, so code called from there that reports the same state again
    // stops at the test above.
    state_ = state;
    if (onConnectionState)
        onConnectionState(state);
}

void GstPeerConnection::onRemoteTrack(int generation, QString mid, QString kind)
{
    if (generation != shared_->generation || closed_)
        return;
    // A reference into the map: a track made under an earlier build is found again, so after a
    // rebuild onTrack brings the same object for the same mid.
    std::shared_ptr<GstTrack>& track = remoteTracks_[mid];
    if (!track) {
        // onPadAdded has made this record already, so the track gets the hub that the decoder
        // branch feeds.
        std::shared_ptr<Inbound> in = shared_->inboundFor(mid, kind);
        track = std::make_shared<GstTrack>(QStringLiteral("remote-%1-%2").arg(kind, mid), in->hub, in->relay);
    }
    // Sections whose msid names the same stream share one MediaStream, and those that name none
    // share the stream "-".
    const QString streamID = streamOf(remoteSdp_, mid);
    StreamPtr& stream = remoteStreams_[streamID];
    if (!stream)
        stream = std::make_shared<MediaStream>(streamID);
    stream->addTrack(track);
    if (onTrack)
        onTrack(TrackEvent{track, mid, {stream}});
}

// Joins three sources: the senders' own counters, the inbound records, and the ICE part of
// webrtcbin's report. Only the last has to be waited for, so the counters are from the moment of
// the call.
QCoro::Task<QList<QJsonObject>> GstPeerConnection::getStats()
{
    if (closed_)
        throw std::runtime_error("the connection is closed");
    QList<QJsonObject> out;
    // Numbers the senders in order, so outbound-0 and source-0 belong to the same one.
    int n = 0;
    const QStringList mids = midsOf(localSdp_);
    for (const auto& sender : senders_) {
        const SendCounters& c = *sender->counters();
        QJsonObject r{{"id", QStringLiteral("outbound-%1").arg(n)},
                      {"type", "outbound-rtp"},
                      {"kind", sender->kind()},
                      {"packetsSent", c.packets.load()},
                      {"bytesSent", c.bytes.load()}};
        if (n < mids.size())
            r.insert("mid", mids.at(n));
        if (sender->track())
            r.insert("trackIdentifier", sender->track()->id());
        if (sender->kind() == QLatin1String("video"))
            r.insert("framesEncoded", c.frames.load());
        // Zero means that the source is not known yet, and the field is then left out, as it is
        // for inbound streams below.
        if (sender->ssrc())
            r.insert("ssrc", qint64(sender->ssrc()));
        out << r;
        if (sender->track() && sender->track()->isAudio())
            out << QJsonObject{{"id", QStringLiteral("source-%1").arg(n)},
                               {"type", "media-source"},
                               {"kind", "audio"},
                               {"trackIdentifier", sender->track()->id()},
                               {"audioLevel", sender->track()->audioLevel()}};
        ++n;
    }
    {
        // Held for this block alone. Keeping it across the co_await below would stall the
        // streaming threads that need the map while this coroutine sleeps.
        QMutexLocker lock(&shared_->mutex);
        for (const auto& [mid, in] : shared_->inbound) {
            QJsonObject r{{"id", "inbound-" + mid},
                          {"type", "inbound-rtp"},
                          {"kind", in->kind},
                          {"mid", mid},
                          {"packetsReceived", in->packets.load()},
                          {"bytesReceived", in->bytes.load()}};
            const auto t = remoteTracks_.find(mid);
            if (t != remoteTracks_.end())
                r.insert("trackIdentifier", t->second->id());
            if (in->kind == QLatin1String("video"))
                r.insert("framesDecoded", in->frames.load());
            else
                r.insert("audioLevel", in->hub->level());
            if (in->ssrc)
                r.insert("ssrc", qint64(in->ssrc.load()));
            out << r;
        }
    }
    // The selected pair and its candidates, from webrtcbin's own report.
    OneShot<QList<QJsonObject>> pairs;
    const int id = expect([pairs](std::exception_ptr e) mutable { pairs.fail(e); });
    struct StatsCall {
        RelayPtr relay;
        GstPeerConnection* pc;
        int id;
        OneShot<QList<QJsonObject>> result;
    };
    auto* call = new StatsCall{shared_->relay, this, id, pairs};
    GstPromise* promise = gst_promise_new_with_change_func(
        [](GstPromise* p, gpointer data) {
            StatsCall& c = *static_cast<StatsCall*>(data);
            QList<QJsonObject> reports;
            const GstStructure* reply =
                gst_promise_wait(p) == GST_PROMISE_RESULT_REPLIED ? gst_promise_get_reply(p) : nullptr;
            // Each field of the reply is expected to hold one report as a structure. Other values
            // are passed over, and so are report types besides the four named below; a missing
            // reply gives an empty list and not an error.
            for (int i = 0; reply && i < gst_structure_n_fields(reply); ++i) {
                const GValue* v = gst_structure_get_value(reply, gst_structure_nth_field_name(reply, i));
                if (!GST_VALUE_HOLDS_STRUCTURE(v))
                    continue;
                const GstStructure* r = gst_value_get_structure(v);
                GstWebRTCStatsType type = GstWebRTCStatsType(0);
                if (!gst_structure_get(r, "type", GST_TYPE_WEBRTC_STATS_TYPE, &type, nullptr))
                    continue;
                QString name;
                switch (type) {
                case GST_WEBRTC_STATS_TRANSPORT: name = QStringLiteral("transport"); break;
                case GST_WEBRTC_STATS_CANDIDATE_PAIR: name = QStringLiteral("candidate-pair"); break;
                case GST_WEBRTC_STATS_LOCAL_CANDIDATE: name = QStringLiteral("local-candidate"); break;
                case GST_WEBRTC_STATS_REMOTE_CANDIDATE: name = QStringLiteral("remote-candidate"); break;
                default: continue;
                }
                // webrtcbin 1.22 swaps the types of its local and remote candidates; the ids are right.
                const QString id = textOf(gst_structure_get_string(r, "id"));
                if (id.startsWith(QLatin1String("ice-candidate-local")))
                    name = QStringLiteral("local-candidate");
                else if (id.startsWith(QLatin1String("ice-candidate-remote")))
                    name = QStringLiteral("remote-candidate");
                QJsonObject o{{"type", name}};
                // The other fields are copied under camel-case names: "selected-candidate-pair-id"
                // becomes selectedCandidatePairId, which the selection below looks for. The type
                // is skipped because its name is already in the object.
                for (int f = 0; f < gst_structure_n_fields(r); ++f) {
                    const char* field = gst_structure_nth_field_name(r, f);
                    if (g_strcmp0(field, "type") == 0)
                        continue;
                    const QJsonValue value = jsonOf(gst_structure_get_value(r, field));
                    if (!value.isUndefined())
                        o.insert(camel(field), value);
                }
                reports << o;
            }
            // The reports are plain values by now, so nothing of the promise is needed on the
            // loop.
            c.relay->post([pc = c.pc, id = c.id, result = c.result, reports]() mutable {
                pc->settled(id);
                result.complete(reports);
            });
        },
        call, [](gpointer data) { delete static_cast<StatsCall*>(data); });
    g_signal_emit_by_name(webrtc_, "get-stats", nullptr, promise);
    gst_promise_unref(promise);
    QList<QJsonObject> ice = co_await pairs.wait();
    // The pair the transport uses is the selected one.
    QSet<QString> selected;
    // A transport names its pair by id. The ids are gathered first, because a pair may stand
    // before its transport in the list.
    for (const QJsonObject& r : ice)
        if (r.value("type") == QLatin1String("transport") && r.contains("selectedCandidatePairId"))
            selected << r.value("selectedCandidatePairId").toString();
    for (QJsonObject& r : ice)
        if (r.value("type") == QLatin1String("candidate-pair") && selected.contains(r.value("id").toString())) {
            // Added to what webrtcbin gave, replacing any state it had set; pairs that no
            // transport names are left as they came.
            r.insert("selected", true);
            r.insert("nominated", true);
            r.insert("state", "succeeded");
        }
    out << ice;
    co_return out;
}

} // namespace kesh::rtc::gst
