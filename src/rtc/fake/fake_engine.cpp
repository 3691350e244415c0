/*
 * Plays both ends of a WebRTC call inside one process. Connections of the same FakeEngine find
 * each other by the serial number that describe writes into the origin line, and a remote track
 * finds the sent one by the id in the msid line. The task methods never suspend, so their effect
 * is there when the call returns, while callbacks go through post and arrive from the event loop.
 * Two connections turn Connected once the last local text of each equals the last remote text of
 * the other.
 */
#include "src/rtc/fake/fake_engine.h"

#include <QRegularExpression>

#include <stdexcept>

namespace kesh::rtc::fake {

FakeTrack::FakeTrack(QString id, QString kind) : id_(std::move(id)), kind_(std::move(kind))
{
    if (kind_ == QLatin1String("video"))
        frames_ = std::make_unique<VideoFrames>();
}

VideoFrames* FakeTrack::frames()
{
    // A remote track borrows the frames of the sent track while that exists, then falls back to
    // its own, which are null for audio.
    if (const auto from = source.lock())
        return from->frames();
    return frames_.get();
}

QCoro::Task<> FakeSender::replaceTrack(TrackPtr track)
{
    track_ = std::move(track);
    ++replaced;
    co_return;
}

QCoro::Task<> FakeSender::setParameters(RtpParameters parameters)
{
    parameters_ = std::move(parameters);
    co_return;
}

FakePeerConnection::FakePeerConnection(FakeEngine& engine, int serial, RtcConfiguration configuration)
    : engine_(engine), serial_(serial), configuration_(std::move(configuration))
{
}

FakePeerConnection::~FakePeerConnection() { closed_ = true; }

void FakePeerConnection::post(std::function<void()> fn)
{
    // context_ is a member, so Qt drops the queued calls when the connection is destroyed, and
    // this stays valid in the lambda. closed_ is read when the call runs, so closing also silences
    // what was already queued.
    QMetaObject::invokeMethod(
        &context_,
        [this, fn = std::move(fn)] {
            if (!closed_)
                fn();
        },
        Qt::QueuedConnection);
}

void FakePeerConnection::raise(PeerConnectionState state)
{
    post([this, state] {
        // The state changes here and not in raise itself, so connectionState gives the old value
        // until the event loop runs this.
        state_ = state;
        if (onConnectionState)
            onConnectionState(state);
    });
}

QCoro::Task<SenderPtr> FakePeerConnection::addTrack(TrackPtr track, StreamPtr stream)
{
    if (closed_)
        throw std::runtime_error("the connection is closed");
    auto sender = std::make_shared<FakeSender>(track);
    sent_.push_back({sender, stream ? stream->id() : QString(), track ? track->kind() : QString()});
    co_return sender;
}

QCoro::Task<TransceiverPtr> FakePeerConnection::addTransceiver(QString kind, TrackPtr track,
                                                               TransceiverDirection direction, QList<StreamPtr> streams)
{
    if (closed_)
        throw std::runtime_error("the connection is closed");
    auto sender = std::make_shared<FakeSender>(track);
    sent_.push_back({sender, streams.isEmpty() ? QString() : streams.first()->id(), kind});
    // The mid is the entry's index in sent_, the same number describe counts out: the third entry
    // is 2 in both. Entries must therefore not be removed or reordered.
    auto transceiver =
        std::make_shared<FakeTransceiver>(QString::number(sent_.size() - 1), kind, direction, sender, nullptr);
    transceivers_ << transceiver;
    co_return transceiver;
}

QList<SenderPtr> FakePeerConnection::getSenders() const
{
    QList<SenderPtr> out;
    for (const Sent& s : sent_)
        out << s.sender;
    return out;
}

QString FakePeerConnection::describe(const QString& type) const
{
    // For serial 3 with no local description yet, an offer starts with "o=- 3 0" and has the ufrag
    // u3r0. maybeConnect reads the serial back, and the count of local descriptions makes the text
    // differ from one round to the next.
    QString sdp = QStringLiteral("v=0\r\no=- %1 %2 IN IP4 127.0.0.1\r\ns=%3\r\nt=0 0\r\na=ice-ufrag:u%1r%4\r\n")
                      .arg(serial_)
                      .arg(locals.size())
                      .arg(type)
                      .arg(restarts_);
    int mid = 0;
    for (const Sent& s : sent_) {
        const TrackPtr track = s.sender->track();
        sdp += QStringLiteral("m=%1 9 UDP/TLS/RTP/SAVPF 96\r\na=mid:%2\r\n").arg(s.kind).arg(mid++);
        // Without a track there is no msid line, so the other side makes no track for this
        // section, though its mid is still used up.
        if (track)
            sdp += QStringLiteral("a=msid:%1 %2\r\n").arg(s.streamID, track->id());
    }
    return sdp;
}

QCoro::Task<SessionDescription> FakePeerConnection::createOffer(bool iceRestart)
{
    if (closed_)
        throw std::runtime_error("the connection is closed");
    offers << iceRestart;
    // Counted before describe runs, so this very offer has a new ufrag, such as u3r1 after u3r0.
    if (iceRestart)
        ++restarts_;
    co_return SessionDescription{describe(QStringLiteral("offer")), QStringLiteral("offer")};
}

QCoro::Task<SessionDescription> FakePeerConnection::createAnswer()
{
    if (closed_)
        throw std::runtime_error("the connection is closed");
    if (remotes.isEmpty())
        throw std::runtime_error("no remote offer");
    co_return SessionDescription{describe(QStringLiteral("answer")), QStringLiteral("answer")};
}

QCoro::Task<> FakePeerConnection::setLocalDescription(SessionDescription description)
{
    if (closed_)
        throw std::runtime_error("the connection is closed");
    locals << description;
    const int port = 5000 + serial_;
    // Queued ahead of the states maybeConnect may raise, so this side hears of its candidates
    // first. Serial 3 gives port 5003, and an empty candidate closes the list.
    post([this, port] {
        if (onIceCandidate) {
            onIceCandidate(IceCandidate{QStringLiteral("candidate:1 1 udp 2122260223 127.0.0.1 %1 typ host").arg(port),
                                        QStringLiteral("0"), 0});
            onIceCandidate(IceCandidate{});
        }
    });
    maybeConnect();
    co_return;
}

QCoro::Task<> FakePeerConnection::setRemoteDescription(SessionDescription description)
{
    if (closed_)
        throw std::runtime_error("the connection is closed");
    // The flag is cleared as it is read and remotes stays untouched, so only one description is
    // refused and a retry can succeed.
    if (std::exchange(rejectRemote, false))
        throw std::runtime_error("description refused");
    if (!description.sdp.startsWith(QLatin1String("v=0")))
        throw std::runtime_error("not a session description");
    remotes << description;
    // Matches the lines describe writes for a section with a track: "m=video", "a=mid:0" and
    // "a=msid:local-2 video-2" give the kind video, mid 0, stream local-2 and track video-2.
    static const QRegularExpression msid(QStringLiteral("^m=(\\w+) .*\\r\\na=mid:(\\S+)\\r\\na=msid:(\\S+) (\\S+)"),
                                         QRegularExpression::MultilineOption);
    for (auto it = msid.globalMatch(description.sdp); it.hasNext();) {
        const auto m = it.next();
        const QString trackID = m.captured(4);
        // Later descriptions list earlier tracks again; only a new id gives a track, a transceiver
        // and an onTrack call.
        if (remoteTracks_.contains(trackID))
            continue;
        auto track = std::make_shared<FakeTrack>(QStringLiteral("remote-") + trackID, m.captured(1));
        track->source = engine_.tracks.value(trackID);
        remoteTracks_.insert(trackID, track);
        auto stream = std::make_shared<MediaStream>(m.captured(3));
        const QString mid = m.captured(2);
        transceivers_ << std::make_shared<FakeTransceiver>(mid, m.captured(1), TransceiverDirection::RecvOnly,
                                                           nullptr, track);
        post([this, track, stream, mid] {
            stream->addTrack(track);
            if (onTrack)
                onTrack(TrackEvent{track, mid, {stream}});
        });
    }
    maybeConnect();
    co_return;
}

QCoro::Task<> FakePeerConnection::addCandidate(IceCandidate candidate)
{
    if (closed_)
        throw std::runtime_error("the connection is closed");
    if (remotes.isEmpty())
        throw std::runtime_error("the remote description is not set");
    candidates << candidate;
    co_return;
}

QCoro::Task<QList<QJsonObject>> FakePeerConnection::getStats()
{
    QList<QJsonObject> out;
    for (const Sent& s : sent_)
        if (const TrackPtr t = s.sender->track())
        {
            out << QJsonObject{{"id", "out-" + t->id()}, {"type", "outbound-rtp"}, {"kind", t->kind()}};
            if (t->isAudio())
                out << QJsonObject{{"id", "src-" + t->id()},
                                   {"type", "media-source"},
                                   {"kind", "audio"},
                                   {"trackIdentifier", t->id()},
                                   {"audioLevel", t->audioLevel()}};
        }
    co_return out + extraStats;
}

QCoro::Task<> FakePeerConnection::close()
{
    if (closed_)
        co_return;
    closed_ = true;
    // Set directly, without calling onConnectionState; the other connection is not told either.
    state_ = PeerConnectionState::Closed;
}

// Both sides hold each other's latest descriptions: they connect.
void FakePeerConnection::maybeConnect()
{
    // Runs after each description set on either side. In a first round these are the offer here,
    // the offer there, the answer there and the answer here; only the fourth call passes all the
    // checks.
    if (locals.isEmpty() || remotes.isEmpty())
        return;
    static const QRegularExpression origin(QStringLiteral("^o=- (\\d+) "), QRegularExpression::MultilineOption);
    const auto m = origin.match(remotes.last().sdp);
    FakePeerConnection* peer = m.hasMatch() ? engine_.bySerial(m.captured(1).toInt()) : nullptr;
    if (!peer || peer->locals.isEmpty() || peer->remotes.isEmpty())
        return;
    // In a later round the last texts differ until both sides hold the answer, so a half-done
    // exchange changes nothing.
    if (peer->remotes.last().sdp != locals.last().sdp || remotes.last().sdp != peer->locals.last().sdp)
        return;
    for (FakePeerConnection* side : {this, peer}) {
        if (side->state_ == PeerConnectionState::Connected)
            continue;
        side->raise(PeerConnectionState::Connecting);
        side->raise(PeerConnectionState::Connected);
    }
}

QCoro::Task<StreamPtr> FakeEngine::getUserMedia(MediaConstraints constraints)
{
    mediaAsked << constraints;
    if (failMedia)
        throw std::runtime_error("no device");
    // One number serves the whole call: the first with audio and video gives local-1, audio-1 and
    // video-1. A failed call uses up none.
    const int n = ++trackIds_;
    auto stream = std::make_shared<MediaStream>(QStringLiteral("local-%1").arg(n));
    auto add = [&](const QString& kind) {
        auto track = std::make_shared<FakeTrack>(QStringLiteral("%1-%2").arg(kind).arg(n), kind);
        tracks.insert(track->id(), track);
        stream->addTrack(track);
    };
    if (constraints.audio)
        add(QStringLiteral("audio"));
    if (constraints.video)
        add(QStringLiteral("video"));
    co_return stream;
}

QCoro::Task<PeerConnectionPtr> FakeEngine::createPeerConnection(RtcConfiguration configuration)
{
    // The connection keeps a reference to this engine, which must outlive it.
    auto pc = std::make_shared<FakePeerConnection>(*this, ++serials_, std::move(configuration));
    connections << pc;
    co_return pc;
}

QCoro::Task<> FakeEngine::switchCamera(TrackPtr)
{
    ++cameraSwitches;
    co_return;
}

QCoro::Task<> FakeEngine::setSpeakerphoneOn(bool on)
{
    speaker << on;
    co_return;
}

std::shared_ptr<FakePeerConnection> FakeEngine::last() const
{
    return connections.isEmpty() ? nullptr : connections.last().lock();
}

FakePeerConnection* FakeEngine::bySerial(int serial) const
{
    // The raw pointer is good only while an owner keeps the connection; maybeConnect uses it at
    // once and does not store it.
    for (const auto& weak : connections)
        if (const auto pc = weak.lock(); pc && pc->serial_ == serial && !pc->closed_)
            return pc.get();
    return nullptr;
}

} // namespace kesh::rtc::fake
