#pragma once

#include <QString>
#include <QStringList>

#include <gst/gst.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace devserver {

// One webrtcbin of the forwarding side, in the server role, driven
// synchronously: each operation waits for webrtcbin's reply. Failures throw
// GcallMediaError. Its local candidates are gathered for the descriptions it
// gives; the other side's are learnt from its checks (peer-reflexive).
class WebrtcPeer {
public:
    // Adds a webrtcbin to the pipeline; onSrcPad runs on a streaming thread
    // for each received stream's pad.
    WebrtcPeer(GstElement* pipeline, std::function<void(GstPad*)> onSrcPad);
    ~WebrtcPeer();
    WebrtcPeer(const WebrtcPeer&) = delete;
    WebrtcPeer& operator=(const WebrtcPeer&) = delete;

    GstElement* element() const { return webrtc_; }

    void setRemote(const QString& type, const QString& sdp);
    void setLocal(const QString& type, const QString& sdp);
    QString createAnswer();
    QString createOffer();
    // The description with the candidates gathered (waiting a bounded time
    // for the gathering to end) in its first section.
    QString withCandidates(const QString& sdp);
    // The description last taken from the other side.
    const QString& remoteSdp() const { return remoteSdp_; }

    struct Shared;

private:
    QString describe(bool offer);
    void apply(bool local, const QString& type, const QString& sdp);

    GstElement* pipeline_;
    GstElement* webrtc_;
    std::shared_ptr<Shared> shared_;
    QString remoteSdp_;
};

} // namespace devserver
