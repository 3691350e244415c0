#pragma once

#include <QHash>
#include <QString>

#include <QThreadPool>

#include <atomic>
#include <memory>
#include <mutex>

#include "server/gcalls/gcalls_module.h"

namespace devserver {

// The forwarding media server of group calls: one webrtcbin per participant
// connection, all of a call in one pipeline. What a participant publishes is
// received as RTP and teed, unchanged (payload type and SSRC kept), to the
// send-only sections of the participants who pull it. Operations wait for
// webrtcbin: the server runs them on worker(), one at a time, in order.
class ForwardingMedia : public GcallMedia {
public:
    ForwardingMedia();
    ~ForwardingMedia() override;

    QString push(const QString& callID, const QString& uid, qint64 joinedAt, const QString& offer,
                 const QJsonArray& tracks) override;
    QJsonObject pull(const QString& callID, const QString& uid, const QJsonArray& tracks) override;
    void renegotiate(const QString& callID, const QString& uid, const QString& answer) override;
    void drop(const QString& callID, const QString& uid) override;
    QThreadPool* worker() override { return &worker_; }
    // Every call's connections go, after the operations already asked.
    void closeAll();

    // Test knobs: the next n pulls of the stream key (uid "/" kind) answer "not_ready".
    void notReadyFor(const QString& streamKey, int n);
    // The "not_ready" answers of the stream key still to give.
    int notReadyLeft(const QString& streamKey) const;
    // Test knob: the viewers' own key-frame requests stop at the server, so
    // only the one it sends for a new video puller reaches the publisher.
    void holdViewerKeyFrameRequests(bool hold) { holdRequests_->store(hold); }
    // The participant's last description as the server holds it, empty without a connection.
    QString remoteDescription(const QString& callID, const QString& uid) const;
    // Connections of the call (participants with one).
    int connections(const QString& callID) const;

    struct Call;
    struct Conn;

private:
    Call& callOf(const QString& callID);
    std::shared_ptr<Conn> connOf(const QString& callID, const QString& uid) const;
    void unfeed(Conn& puller, const QString& fromUid);

    mutable std::recursive_mutex mutex_;  // the calls and knobs, read by tests on another thread
    QHash<QString, std::shared_ptr<Call>> calls_;
    QHash<QString, int> notReady_;
    std::shared_ptr<std::atomic<bool>> holdRequests_ = std::make_shared<std::atomic<bool>>(false);
    QThreadPool worker_;
};

void installGcallsMediaModule(DevServer& server);

} // namespace devserver
