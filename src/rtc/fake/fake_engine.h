#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>

#include <memory>
#include <vector>

#include "src/rtc/engine.h"

// A WebRTC client without media, for logic tests and the gallery: tracks are
// flags, descriptions are short texts naming their connection, and two
// connections that took each other's descriptions report "connecting" and
// "connected" by themselves (posted to the event loop, like the real one).
namespace kesh::rtc::fake {

class FakeTrack : public MediaStreamTrack {
public:
    FakeTrack(QString id, QString kind);
    QString id() const override { return id_; }
    QString kind() const override { return kind_; }
    bool enabled() const override { return enabled_; }
    void setEnabled(bool enabled) override { enabled_ = enabled; }
    void stop() override { stopped_ = true; }
    bool stopped() const override { return stopped_; }
    VideoFrames* frames() override;
    double audioLevel() const override { return level; }

    double level = 0;
    // A remote track shows the frames of the track it receives.
    std::weak_ptr<FakeTrack> source;

private:
    QString id_;
    QString kind_;
    bool enabled_ = true;
    bool stopped_ = false;
    std::unique_ptr<VideoFrames> frames_;
};

class FakeSender : public RtpSender {
public:
    explicit FakeSender(TrackPtr track) : track_(std::move(track)) {}
    TrackPtr track() const override { return track_; }
    QCoro::Task<> replaceTrack(TrackPtr track) override;
    RtpParameters parameters() const override { return parameters_; }
    QCoro::Task<> setParameters(RtpParameters parameters) override;

    int replaced = 0;

private:
    TrackPtr track_;
    RtpParameters parameters_{{RtpEncoding{}}};
};

// A media section: a sending one made by addTransceiver, or a receiving one
// for each track of a remote description.
class FakeTransceiver : public RtpTransceiver {
public:
    FakeTransceiver(QString mid, QString kind, TransceiverDirection direction, SenderPtr sender, TrackPtr received)
        : mid_(std::move(mid)), kind_(std::move(kind)), direction_(direction), sender_(std::move(sender)),
          received_(std::move(received))
    {
    }
    QString mid() const override { return mid_; }
    QString kind() const override { return kind_; }
    TransceiverDirection direction() const override { return direction_; }
    SenderPtr sender() const override { return sender_; }
    TrackPtr receiverTrack() const override { return received_; }

private:
    QString mid_;
    QString kind_;
    TransceiverDirection direction_;
    SenderPtr sender_;
    TrackPtr received_;
};

class FakeEngine;

class FakePeerConnection : public PeerConnection {
public:
    FakePeerConnection(FakeEngine& engine, int serial, RtcConfiguration configuration);
    ~FakePeerConnection() override;

    PeerConnectionState connectionState() const override { return state_; }
    QCoro::Task<SenderPtr> addTrack(TrackPtr track, StreamPtr stream) override;
    QCoro::Task<TransceiverPtr> addTransceiver(QString kind, TrackPtr track, TransceiverDirection direction,
                                               QList<StreamPtr> streams) override;
    QList<SenderPtr> getSenders() const override;
    QList<TransceiverPtr> getTransceivers() const override { return transceivers_; }
    QCoro::Task<SessionDescription> createOffer(bool iceRestart) override;
    QCoro::Task<SessionDescription> createAnswer() override;
    QCoro::Task<> setLocalDescription(SessionDescription description) override;
    QCoro::Task<> setRemoteDescription(SessionDescription description) override;
    QCoro::Task<> addCandidate(IceCandidate candidate) override;
    QCoro::Task<QList<QJsonObject>> getStats() override;
    void setConfiguration(RtcConfiguration configuration) override { configuration_ = std::move(configuration); }
    QCoro::Task<> close() override;

    // Reports a state as the connection would (posted).
    void raise(PeerConnectionState state);
    int serial() const { return serial_; }
    bool closed() const { return closed_; }
    const RtcConfiguration& configuration() const { return configuration_; }

    // What was asked of it.
    QList<bool> offers;                 // each offer's ICE-restart flag
    QList<SessionDescription> locals;   // local descriptions set
    QList<SessionDescription> remotes;  // remote descriptions set
    QList<IceCandidate> candidates;     // remote candidates added
    // The next remote description is refused.
    bool rejectRemote = false;
    // Reports added to the statistics.
    QList<QJsonObject> extraStats;

private:
    struct Sent {
        std::shared_ptr<FakeSender> sender;
        QString streamID;
        QString kind;
    };
    QString describe(const QString& type) const;
    void post(std::function<void()> fn);
    void maybeConnect();

    FakeEngine& engine_;
    int serial_;
    RtcConfiguration configuration_;
    PeerConnectionState state_ = PeerConnectionState::New;
    std::vector<Sent> sent_;
    int restarts_ = 0;
    bool closed_ = false;
    QObject context_;
    QHash<QString, TrackPtr> remoteTracks_;  // by remote track id
    QList<TransceiverPtr> transceivers_;
    friend class FakeEngine;
};

class FakeEngine : public Engine {
public:
    QCoro::Task<StreamPtr> getUserMedia(MediaConstraints constraints) override;
    QCoro::Task<PeerConnectionPtr> createPeerConnection(RtcConfiguration configuration) override;
    QCoro::Task<> switchCamera(TrackPtr track) override;
    QCoro::Task<> setSpeakerphoneOn(bool on) override;

    // getUserMedia fails while set.
    bool failMedia = false;
    QList<MediaConstraints> mediaAsked;
    int cameraSwitches = 0;
    QList<bool> speaker;
    // Connections made, newest last (gone ones are null).
    QList<std::weak_ptr<FakePeerConnection>> connections;
    std::shared_ptr<FakePeerConnection> last() const;
    // Tracks opened, by id.
    QHash<QString, std::weak_ptr<FakeTrack>> tracks;

private:
    friend class FakePeerConnection;
    FakePeerConnection* bySerial(int serial) const;
    int serials_ = 0;
    int trackIds_ = 0;
};

} // namespace kesh::rtc::fake
