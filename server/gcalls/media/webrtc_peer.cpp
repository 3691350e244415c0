/*
 * Drives one webrtcbin by emitting its signals with a promise and blocking until the promise is
 * answered. Descriptions enter through apply and leave through describe, and both pass the answer
 * to replyOf, which turns a refusal into a GcallMediaError. Candidates and the gathering state
 * arrive meanwhile through signal handlers, which store them in Shared under its mutex for
 * withCandidates to pick up. webrtcbin starts gathering once a local description is set, so
 * setLocal has to come before withCandidates, which otherwise waits out its full time limit.
 */
#include "server/gcalls/media/webrtc_peer.h"

#include <gst/sdp/sdp.h>
#ifndef GST_USE_UNSTABLE_API
#define GST_USE_UNSTABLE_API
#endif
#include <gst/webrtc/webrtc.h>

#include <chrono>

#include "server/gcalls/gcalls_module.h"

namespace devserver {

namespace {

// When this time runs out, withCandidates goes on with the candidates found so far instead of
// failing.
constexpr auto kGatheringWait = std::chrono::seconds(3);

[[noreturn]] void mediaFailed(const QString& what)
{
    throw GcallMediaError{QStringLiteral("sfu"), what};
}

// The reply of a promise, or the failure it carries.
const GstStructure* replyOf(GstPromise* promise, const char* what)
{
    if (gst_promise_wait(promise) != GST_PROMISE_RESULT_REPLIED)
        mediaFailed(QStringLiteral("%1: no reply").arg(QLatin1String(what)));
    // The promise owns the reply, so callers must finish reading it before they unref the promise.
    const GstStructure* reply = gst_promise_get_reply(promise);
    // A refused operation still counts as replied; the refusal shows only in this field.
    if (reply && gst_structure_has_field(reply, "error")) {
        GError* error = nullptr;
        gst_structure_get(reply, "error", G_TYPE_ERROR, &error, nullptr);
        const QString message = error ? QString::fromUtf8(error->message) : QStringLiteral("refused");
        g_clear_error(&error);
        mediaFailed(QStringLiteral("%1: %2").arg(QLatin1String(what), message));
    }
    // May be null: an operation without a result, such as setting a description, can succeed with
    // an empty reply.
    return reply;
}

} // namespace

// The mutex guards complete and candidates; onSrcPad is set before the handlers are connected and
// not changed later, so onPad reads it without the lock.
struct WebrtcPeer::Shared {
    std::mutex mutex;
    std::condition_variable gathered;
    bool complete = false;
    QStringList candidates;  // of the first section
    std::function<void(GstPad*)> onSrcPad;

    static void onCandidate(GstElement*, guint mline, gchar* candidate, gpointer data)
    {
        auto& s = *static_cast<Shared*>(data);
        std::lock_guard lock(s.mutex);
        // With max-bundle every section shares the first one's transport, so the candidates of
        // index 0 are enough.
        if (mline == 0 && candidate)
            s.candidates << QString::fromUtf8(candidate);
    }
    static void onGathering(GObject* webrtc, GParamSpec*, gpointer data)
    {
        auto& s = *static_cast<Shared*>(data);
        GstWebRTCICEGatheringState state = GST_WEBRTC_ICE_GATHERING_STATE_NEW;
        g_object_get(webrtc, "ice-gathering-state", &state, nullptr);
        std::lock_guard lock(s.mutex);
        // Follows the current state, so a new round of gathering sets it back to false.
        s.complete = state == GST_WEBRTC_ICE_GATHERING_STATE_COMPLETE;
        if (s.complete)
            s.gathered.notify_all();
    }
    static void onPad(GstElement*, GstPad* pad, gpointer data)
    {
        auto& s = *static_cast<Shared*>(data);
        if (GST_PAD_DIRECTION(pad) == GST_PAD_SRC && s.onSrcPad)
            s.onSrcPad(pad);
    }
};

WebrtcPeer::WebrtcPeer(GstElement* pipeline, std::function<void(GstPad*)> onSrcPad)
    : pipeline_(GST_ELEMENT(gst_object_ref(pipeline))), shared_(std::make_shared<Shared>())
{
    shared_->onSrcPad = std::move(onSrcPad);
    webrtc_ = gst_element_factory_make("webrtcbin", nullptr);
    if (!webrtc_)
        mediaFailed(QStringLiteral("webrtcbin is missing"));
    g_object_set(webrtc_, "bundle-policy", GST_WEBRTC_BUNDLE_POLICY_MAX_BUNDLE, "latency", 50u, nullptr);
    // The handlers hold the shared part, which lives as long as this peer;
    // the element is stopped before it goes.
    g_signal_connect(webrtc_, "on-ice-candidate", G_CALLBACK(&Shared::onCandidate), shared_.get());
    g_signal_connect(webrtc_, "notify::ice-gathering-state", G_CALLBACK(&Shared::onGathering), shared_.get());
    g_signal_connect(webrtc_, "pad-added", G_CALLBACK(&Shared::onPad), shared_.get());
    gst_bin_add(GST_BIN(pipeline_), webrtc_);
    // An element added to a pipeline that already runs stays in its old state until it is synced.
    gst_element_sync_state_with_parent(webrtc_);
}

WebrtcPeer::~WebrtcPeer()
{
    // Locked, the element no longer follows state changes of the pipeline, which could otherwise
    // restart it between the next two calls.
    gst_element_set_locked_state(webrtc_, TRUE);
    gst_element_set_state(webrtc_, GST_STATE_NULL);
    gst_bin_remove(GST_BIN(pipeline_), webrtc_);
    gst_object_unref(pipeline_);
}

QString WebrtcPeer::describe(bool offer)
{
    GstPromise* promise = gst_promise_new();
    g_signal_emit_by_name(webrtc_, offer ? "create-offer" : "create-answer", nullptr, promise);
    const char* field = offer ? "offer" : "answer";
    QString text;
    try {
        const GstStructure* reply = replyOf(promise, field);
        GstWebRTCSessionDescription* description = nullptr;
        // The structure hands out a copy of the description, which is why it is freed below.
        if (reply)
            gst_structure_get(reply, field, GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &description, nullptr);
        if (!description)
            mediaFailed(QStringLiteral("%1: none").arg(QLatin1String(field)));
        gchar* sdp = gst_sdp_message_as_text(description->sdp);
        text = QString::fromUtf8(sdp);
        g_free(sdp);
        gst_webrtc_session_description_free(description);
    } catch (...) {
        gst_promise_unref(promise);
        throw;
    }
    gst_promise_unref(promise);
    return text;
}

QString WebrtcPeer::createOffer() { return describe(true); }
QString WebrtcPeer::createAnswer() { return describe(false); }

void WebrtcPeer::apply(bool local, const QString& type, const QString& sdp)
{
    GstSDPMessage* message = nullptr;
    // Parsed before webrtcbin is involved, so unreadable text is reported as "bad_sdp" and not as
    // "sfu".
    if (gst_sdp_message_new_from_text(sdp.toUtf8().constData(), &message) != GST_SDP_OK || !message) {
        if (message)
            gst_sdp_message_free(message);
        throw GcallMediaError{QStringLiteral("bad_sdp"), QStringLiteral("not a session description")};
    }
    // The description takes over the message, so freeing the description frees both.
    GstWebRTCSessionDescription* description = gst_webrtc_session_description_new(
        type == QLatin1String("answer") ? GST_WEBRTC_SDP_TYPE_ANSWER : GST_WEBRTC_SDP_TYPE_OFFER, message);
    GstPromise* promise = gst_promise_new();
    g_signal_emit_by_name(webrtc_, local ? "set-local-description" : "set-remote-description", description, promise);
    gst_webrtc_session_description_free(description);
    try {
        replyOf(promise, local ? "local description" : "remote description");
    } catch (...) {
        gst_promise_unref(promise);
        throw;
    }
    gst_promise_unref(promise);
}

void WebrtcPeer::setRemote(const QString& type, const QString& sdp)
{
    apply(false, type, sdp);
    // Reached only if apply did not throw: a refused description leaves the previous one in place.
    remoteSdp_ = sdp;
}

void WebrtcPeer::setLocal(const QString& type, const QString& sdp) { apply(true, type, sdp); }

QString WebrtcPeer::withCandidates(const QString& sdp)
{
    QStringList candidates;
    {
        std::unique_lock lock(shared_->mutex);
        shared_->gathered.wait_for(lock, kGatheringWait, [this] { return shared_->complete; });
        candidates = shared_->candidates;
    }
    QStringList lines = sdp.split(QStringLiteral("\r\n"));
    int firstSection = -1;
    // Insertion point: the second "m=" line, or the end of the text when there is only one
    // section.
    int end = int(lines.size());
    for (int i = 0; i < lines.size(); ++i) {
        if (!lines.at(i).startsWith(QLatin1String("m=")))
            continue;
        if (firstSection < 0) {
            firstSection = i;
        } else {
            end = i;
            break;
        }
    }
    if (firstSection < 0)
        return sdp;
    // Text ending in a line break splits into a last empty entry; inserting before it keeps that
    // final break.
    if (end == lines.size() && lines.last().isEmpty())
        --end;
    QStringList add;
    for (const QString& c : candidates)
        add << (c.startsWith(QLatin1String("a=")) ? c : QStringLiteral("a=") + c);
    for (int i = 0; i < add.size(); ++i)
        lines.insert(end + i, add.at(i));
    return lines.join(QStringLiteral("\r\n"));
}

} // namespace devserver
