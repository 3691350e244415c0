// Two GStreamer peer connections in one process with test sources, wired to
// each other directly: the media layer as the call service drives it.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include "src/rtc/gst/gst_engine.h"
#include "src/rtc/gst/gst_peer_connection.h"
#include "src/rtc/video_renderer.h"
#include "tests/support/await.h"
#include "tests/support/listener_events.h"

namespace kesh::rtc {
namespace {

using test::await;
using test::waitUntil;

// One end of the call. The callbacks that open() installs hold a reference to their Side and write
// the remote stream, states and candidates into it, so a Side must stay where it is while its
// connection lives.
struct Side {
    StreamPtr local;
    PeerConnectionPtr pc;
    StreamPtr remote;
    QList<PeerConnectionState> states;
    QList<IceCandidate> candidates;
    bool gathered = false;

    bool connected() const { return pc->connectionState() == PeerConnectionState::Connected; }
    // Null until onTrack has stored a stream, and also while that stream has no such track, so
    // tests can poll it. A kind other than "video" is looked up among the audio tracks.
    TrackPtr remoteTrack(const QString& kind) const
    {
        if (!remote)
            return nullptr;
        const auto tracks = kind == QLatin1String("video") ? remote->getVideoTracks() : remote->getAudioTracks();
        return tracks.isEmpty() ? nullptr : tracks.first();
    }
};

class Loopback : public ::testing::Test {
protected:
    gst::GstEngine engine{gst::Backend::test};

    // Sound is always captured, and a 640x360 picture at 30 a second when video is set. With
    // withTracks false the tracks exist in side.local but are not added, which leaves the test
    // free to place them with addTransceiver().
    void open(Side& side, bool video, bool withTracks = true)
    {
        MediaConstraints c;
        c.audio = AudioConstraints{};
        if (video)
            c.video = VideoConstraints{QStringLiteral("user"), 640, 360, 30, {}};
        side.local = await(engine.getUserMedia(c));
        side.pc = await(engine.createPeerConnection(RtcConfiguration{}));
        side.pc->onConnectionState = [&side](PeerConnectionState s) { side.states << s; };
        side.pc->onIceCandidate = [&side](const IceCandidate& c) {
            // An empty candidate string marks the end of gathering. It is kept out of the list, so
            // negotiate() does not pass it to the other side.
            if (c.candidate.isEmpty())
                side.gathered = true;
            else
                side.candidates << c;
        };
        side.pc->onTrack = [&side](const TrackEvent& e) {
            if (!e.streams.isEmpty())
                side.remote = e.streams.first();
        };
        if (withTracks)
            for (const TrackPtr& t : side.local->getTracks())
                await(side.pc->addTrack(t, side.local));
    }

    // The identifiers of the connection's sections with their kinds and directions.
    static QStringList sections(const PeerConnection& pc)
    {
        QStringList out;
        for (const TransceiverPtr& t : pc.getTransceivers())
            out << QStringLiteral("%1:%2:%3").arg(t->mid(), t->kind()).arg(int(t->direction()));
        return out;
    }

    // Offer, answer and every candidate each way, as the signalling carries them.
    void negotiate(Side& caller, Side& callee, bool restart = false)
    {
        // The send counters below start at 0 in each round. Without clearing, a second round would
        // send the first round's candidates again.
        caller.candidates.clear();
        callee.candidates.clear();
        const SessionDescription offer = await(caller.pc->createOffer(restart));
        await(caller.pc->setLocalDescription(offer));
        await(callee.pc->setRemoteDescription(offer));
        const SessionDescription answer = await(callee.pc->createAnswer());
        await(callee.pc->setLocalDescription(answer));
        await(caller.pc->setRemoteDescription(answer));
        int sentCaller = 0, sentCallee = 0;
        // The check runs repeatedly while candidates still come in. The counters live outside it,
        // so each candidate goes over once, and the inner loops read the size anew since the list
        // may grow during an await. A failed ASSERT leaves just this function, which is why tests
        // wrap the call in ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(waitUntil(
            [&] {
                while (sentCaller < caller.candidates.size())
                    await(callee.pc->addCandidate(caller.candidates[sentCaller++]));
                while (sentCallee < callee.candidates.size())
                    await(caller.pc->addCandidate(callee.candidates[sentCallee++]));
                // In a round over a live connection both sides may count as connected at the first
                // look; the candidates present by then have still been passed on.
                return caller.connected() && callee.connected();
            },
            20000));
    }

    // Runs after a failed assertion too, so a connection or stream may be missing if open()
    // stopped early. Each connection closes before its own tracks stop.
    void TearDown() override
    {
        for (Side* s : {&a, &b}) {
            if (s->pc)
                await(s->pc->close());
            if (s->local)
                for (const TrackPtr& t : s->local->getTracks())
                    t->stop();
        }
    }

    // Declared after the engine and so destroyed before it: the fixture lets go of its connections
    // and streams while the engine that made them still exists.
    Side a, b;
};

// Takes the first report that matches both type and kind. No match gives -1 and a missing field
// gives 0, so a check for more than 0 fails in both cases.
qint64 stat(const QList<QJsonObject>& reports, const QString& type, const QString& kind, const char* field)
{
    for (const QJsonObject& r : reports)
        if (r.value("type") == type && r.value("kind") == kind)
            return r.value(QLatin1String(field)).toInteger();
    return -1;
}

TEST_F(Loopback, AVideoCallConnectsAndCarriesPicturesAndSoundBothWays)
{
    open(a, true);
    open(b, true);
    ASSERT_NO_FATAL_FAILURE(negotiate(a, b));
    ASSERT_TRUE(waitUntil([&] { return a.remoteTrack("video") && b.remoteTrack("video"); }, 10000));
    VideoRenderer ra, rb;
    await(ra.initialize());
    ra.setStream(a.remote);
    rb.setStream(b.remote);
    ASSERT_TRUE(waitUntil([&] { return !ra.frame().isNull() && !rb.frame().isNull(); }, 15000));
    EXPECT_EQ(ra.frame().size(), QSize(640, 360));
    // Both tones are heard.
    const auto hears = [](const Side& side) {
        const TrackPtr track = side.remoteTrack("audio");
        return track && track->audioLevel() > 0.05;
    };
    ASSERT_TRUE(waitUntil([&] { return hears(a) && hears(b); }, 10000)) << "the audio tracks may arrive after the video";
    EXPECT_GT(a.local->getAudioTracks().first()->audioLevel(), 0.05);

    const QList<QJsonObject> stats = await(a.pc->getStats());
    EXPECT_GT(stat(stats, "outbound-rtp", "video", "packetsSent"), 0);
    EXPECT_GT(stat(stats, "outbound-rtp", "video", "framesEncoded"), 0);
    EXPECT_GT(stat(stats, "inbound-rtp", "video", "framesDecoded"), 0);
    EXPECT_GT(stat(stats, "inbound-rtp", "audio", "packetsReceived"), 0);
    // The selected pair: a host candidate on this machine.
    QString pairID;
    // The reports refer to each other by id: the transport names the pair, the pair names its
    // local candidate, and that report holds the type. Each step is its own pass, so the order of
    // the reports in the list does not matter.
    for (const QJsonObject& r : stats)
        if (r.value("type") == "transport")
            pairID = r.value("selectedCandidatePairId").toString();
    ASSERT_FALSE(pairID.isEmpty());
    QString local;
    for (const QJsonObject& r : stats)
        if (r.value("id") == pairID)
            local = r.value("localCandidateId").toString();
    bool host = false;
    for (const QJsonObject& r : stats)
        if (r.value("id") == local)
            host = r.value("candidateType") == "host";
    EXPECT_TRUE(host);
}

TEST_F(Loopback, AReplacedTrackIsSentWithoutANewNegotiationAndNoneStopsIt)
{
    open(a, true);
    open(b, false);
    ASSERT_NO_FATAL_FAILURE(negotiate(a, b));
    ASSERT_TRUE(waitUntil([&] { return b.remoteTrack("video") != nullptr; }, 10000));
    VideoRenderer rb;
    rb.setStream(b.remote);
    ASSERT_TRUE(waitUntil([&] { return !rb.frame().isNull(); }, 15000));
    SenderPtr video;
    // Looked up while the sender still has its track, since the search goes by the track's kind.
    // The same sender serves both replacements below.
    for (const SenderPtr& s : a.pc->getSenders())
        if (s->track() && s->track()->isVideo())
            video = s;
    ASSERT_TRUE(video);
    // None: the picture stops.
    await(video->replaceTrack(nullptr));
    // Once the pictures on their way are through, the count comes to rest (a
    // test source sends 30 a second), however slowly this machine runs.
    const VideoFrames* frames = b.remoteTrack("video")->frames();
    // No count equals -1, so the first look is never quiet. After it two equal looks in a row are
    // needed: counts of 50, 53, 53, 53 give quiet 0, 0, 1, 2 and end the loop after four waits of
    // 700 ms. Twenty waits, 14 seconds, is the limit.
    qint64 seen = -1;
    int quiet = 0;
    for (int i = 0; i < 20 && quiet < 2; ++i) {
        QTest::qWait(700);
        quiet = frames->count() == seen ? quiet + 1 : 0;
        seen = frames->count();
    }
    EXPECT_EQ(quiet, 2) << "pictures still arrive";
    // Another camera: the picture comes back with the new source's size.
    MediaConstraints c;
    c.video = VideoConstraints{QStringLiteral("user"), 320, 240, 30, {}};
    const StreamPtr other = await(engine.getUserMedia(c));
    await(video->replaceTrack(other->getVideoTracks().first()));
    // The renderer may still hold the last 640x360 picture, so a frame alone would prove nothing;
    // the new size does. No negotiate() call comes between the replacement and this wait.
    ASSERT_TRUE(waitUntil([&] { return rb.frame().size() == QSize(320, 240); }, 10000));
    // This stream belongs to neither Side, so TearDown would not stop it.
    other->getVideoTracks().first()->stop();
}

TEST_F(Loopback, ARestartBuildsTheConnectionAgainOnBothSides)
{
    open(a, false);
    open(b, false);
    ASSERT_NO_FATAL_FAILURE(negotiate(a, b));
    auto* ga = dynamic_cast<gst::GstPeerConnection*>(a.pc.get());
    auto* gb = dynamic_cast<gst::GstPeerConnection*>(b.pc.get());
    ASSERT_TRUE(ga && gb);
    ASSERT_NO_FATAL_FAILURE(negotiate(a, b, true));
    // One build for the first negotiation and one for the restart. b counts 2 as well, though it
    // was a's offer that asked for the restart.
    EXPECT_EQ(ga->builds(), 2);
    EXPECT_EQ(gb->builds(), 2);
    // The baseline is read after the restart, so at least 21 more packets must arrive over the
    // rebuilt connection.
    const qint64 before = stat(await(b.pc->getStats()), "inbound-rtp", "audio", "packetsReceived");
    ASSERT_TRUE(waitUntil([&] { return stat(await(b.pc->getStats()), "inbound-rtp", "audio", "packetsReceived") > before + 20; }, 10000));
}

TEST_F(Loopback, APeerThatFallsSilentIsReportedDisconnected)
{
    open(a, false);
    open(b, false);
    ASSERT_NO_FATAL_FAILURE(negotiate(a, b));
    // b vanishes without a word: nothing more arrives at a.
    await(b.pc->close());
    // The recorded states are searched, so a brief Disconnected between two looks is not missed;
    // the next check wants it to be the current state as well. TearDown closes b once more, so
    // close() has to bear a second call.
    ASSERT_TRUE(waitUntil([&] { return a.states.contains(PeerConnectionState::Disconnected); }, 15000));
    EXPECT_EQ(a.pc->connectionState(), PeerConnectionState::Disconnected);
}

TEST_F(Loopback, OneWaySectionsCarryTheirMidsAndEitherSideMayOfferNext)
{
    open(a, true, false);
    open(b, true, false);
    // Wrong requests are refused.
    EXPECT_THROW(await(a.pc->addTransceiver("data", nullptr, TransceiverDirection::RecvOnly, {})), std::runtime_error);
    // A send-only section needs a track, and the track's kind must match the section's, as the
    // next request shows.
    EXPECT_THROW(await(a.pc->addTransceiver("video", nullptr, TransceiverDirection::SendOnly, {})), std::runtime_error);
    EXPECT_THROW(await(a.pc->addTransceiver("video", a.local->getAudioTracks().first(), TransceiverDirection::SendOnly, {})),
                 std::runtime_error);

    // a publishes its tone and picture on send-only sections; b only receives.
    const TransceiverPtr tone = await(a.pc->addTransceiver("audio", a.local->getAudioTracks().first(),
                                                           TransceiverDirection::SendOnly, {a.local}));
    const TransceiverPtr picture = await(a.pc->addTransceiver("video", a.local->getVideoTracks().first(),
                                                              TransceiverDirection::SendOnly, {a.local}));
    ASSERT_TRUE(tone->sender() && picture->sender());
    EXPECT_EQ(tone->receiverTrack(), nullptr);
    ASSERT_NO_FATAL_FAILURE(negotiate(a, b));
    // Each section has its mid on both sides, the same one; the offerer's
    // transceivers are the objects it was given.
    EXPECT_FALSE(tone->mid().isEmpty());
    EXPECT_NE(tone->mid(), picture->mid());
    const QList<TransceiverPtr> mine = a.pc->getTransceivers();
    // The three refused requests left no section behind. The size is asserted before at() reads
    // the two entries.
    ASSERT_EQ(mine.size(), 2);
    EXPECT_EQ(mine.at(0), tone);
    EXPECT_EQ(mine.at(1), picture);
    const QString sendOnly = QString::number(int(TransceiverDirection::SendOnly));
    const QString recvOnly = QString::number(int(TransceiverDirection::RecvOnly));
    // The direction is mirrored: what a marks send-only shows at b as receive-only, under the same
    // mid and in the same order.
    EXPECT_EQ(sections(*a.pc), (QStringList{tone->mid() + ":audio:" + sendOnly, picture->mid() + ":video:" + sendOnly}));
    EXPECT_EQ(sections(*b.pc), (QStringList{tone->mid() + ":audio:" + recvOnly, picture->mid() + ":video:" + recvOnly}));
    ASSERT_TRUE(waitUntil([&] { return b.remoteTrack("video") != nullptr; }, 10000));
    VideoRenderer atB;
    atB.setStream(b.remote);
    ASSERT_TRUE(waitUntil([&] { atB.refresh(); return !atB.frame().isNull(); }, 15000));
    // The receiving side reads the track on its section.
    TrackPtr received;
    for (const TransceiverPtr& t : b.pc->getTransceivers())
        if (t->mid() == picture->mid())
            received = t->receiverTrack();
    EXPECT_EQ(received, b.remoteTrack("video"));

    // Now b publishes its picture and offers: its sections made from a's offer keep their codec.
    const TransceiverPtr back = await(b.pc->addTransceiver("video", b.local->getVideoTracks().first(),
                                                           TransceiverDirection::SendOnly, {b.local}));
    ASSERT_NO_FATAL_FAILURE(negotiate(b, a));
    EXPECT_FALSE(back->mid().isEmpty());
    // Two sections from a's offer and b's own make three.
    EXPECT_EQ(sections(*b.pc).size(), 3);
    ASSERT_TRUE(waitUntil([&] { return a.remoteTrack("video") != nullptr; }, 10000));
    VideoRenderer atA;
    atA.setStream(a.remote);
    ASSERT_TRUE(waitUntil([&] { atA.refresh(); return !atA.frame().isNull(); }, 15000));
    // a's picture still reaches b.
    const qint64 frames = b.remoteTrack("video")->frames()->count();
    ASSERT_TRUE(waitUntil([&] { return b.remoteTrack("video")->frames()->count() > frames + 10; }, 10000));
}

} // namespace
} // namespace kesh::rtc
