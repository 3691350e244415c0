// Real media on loopback: call services with GStreamer and test sources,
// signalling through the in-process development server.
#include <QTest>

#include "src/rtc/gst/gst_engine.h"
#include "src/rtc/gst/gst_peer_connection.h"
#include "src/rtc/video_renderer.h"
#include "tests/calls/calls_server_fixture.h"

namespace kesh::test {
namespace {

using calls::CallPhase;

// Runs the server fixture with the GStreamer engine in place of the fake one, so that sound and
// pictures really travel between the two services.
class CallsWithMedia : public CallsOnServer {
public:
    // The engine member is already built when this body runs. device() reads the pointer at the
    // time of its call, so each device made by a test gets this engine.
    CallsWithMedia() { rtc = &gstreamer; }

    // A placed call, answered on the callee's device, until both are active.
    void connect(Device& a, Device& b, const QString& kind)
    {
        // The callee is fixed, so b has to be a device of "ben". A failed ASSERT leaves only this
        // helper, which is why the tests wrap the call in ASSERT_NO_FATAL_FAILURE.
        ASSERT_EQ(await(a.svc->start("ben", kind)), std::nullopt);
        ASSERT_TRUE(until([&] { return b.phase() == CallPhase::incoming; }));
        ASSERT_EQ(await(b.svc->accept(), 20000), std::nullopt);
        ASSERT_TRUE(waitUntil([&] { return a.phase() == CallPhase::active && b.phase() == CallPhase::active; }, 30000));
    }

    static double remoteLevel(const Device& d)
    {
        // Zero also stands for a missing stream or audio track. A level above 0.05 therefore
        // proves that a track exists, while a low level means something only after sound was
        // heard.
        const auto s = d.svc->remoteStream();
        return s && !s->getAudioTracks().isEmpty() ? s->getAudioTracks().first()->audioLevel() : 0;
    }

    // Destroyed before the members of the base class. The devices hold a pointer to it, and
    // TearDown() clears them first, so none outlives the engine.
    rtc::gst::GstEngine gstreamer{rtc::gst::Backend::test};
};

TEST_F(CallsWithMedia, AVideoCallShowsAndSoundsBothWaysAndGoesToVoiceOnBothSides)
{
    Device& a = device("amy", "a");
    Device& b = device("ben", "b1");
    ASSERT_NO_FATAL_FAILURE(connect(a, b, "video"));
    rtc::VideoRenderer atA, atB;
    ASSERT_TRUE(waitUntil([&] { return a.svc->remoteStream() && b.svc->remoteStream(); }, 15000));
    atA.setStream(a.svc->remoteStream());
    atB.setStream(b.svc->remoteStream());
    // Each poll refreshes both renderers before looking at their frames, and both directions must
    // have a picture in the same poll.
    ASSERT_TRUE(waitUntil([&] { atA.refresh(); atB.refresh(); return !atA.frame().isNull() && !atB.frame().isNull(); }, 20000));
    EXPECT_EQ(atA.frame().size(), QSize(1280, 720));
    // Sound is established first, so the silence checked further down can be put down to the mute.
    ASSERT_TRUE(waitUntil([&] { return remoteLevel(a) > 0.05 && remoteLevel(b) > 0.05; }, 15000));

    // Two things are checked separately: the flag that reaches the peer as a control, and the
    // audio level that changes in the media itself.
    b.svc->toggleMute();
    ASSERT_TRUE(until([&] { return a.svc->peerMuted(); }));
    // Muted: silence arrives.
    ASSERT_TRUE(waitUntil([&] { return remoteLevel(a) < 0.01; }, 10000));

    a.svc->toVoice();
    ASSERT_TRUE(until([&] { return b.svc->state().kind == "voice"; }));
    EXPECT_EQ(a.svc->state().kind, "voice");
    // Only amy asked for voice, yet both sides must have dropped their own video track.
    EXPECT_TRUE(a.svc->localStream()->getVideoTracks().isEmpty());
    EXPECT_TRUE(b.svc->localStream()->getVideoTracks().isEmpty());
    // No more pictures either way: once the frames in flight are through, the
    // counts come to rest (a test source sends 30 a second).
    for (Device* d : {&a, &b}) {
        // The received stream still lists its video track after the switch, and its frame counter
        // is what shows whether pictures arrive.
        const rtc::VideoFrames* frames = d->svc->remoteStream()->getVideoTracks().first()->frames();
        qint64 seen = -1;
        int quiet = 0;
        // At 30 frames a second, 700 ms bring about 21 frames, so a live source changes the count
        // on each reading. Readings of 95, 95, 95 give quiet 0, 1, 2 and end the loop; it gives up
        // after 20 rounds, about 14 seconds.
        for (int i = 0; i < 20 && quiet < 2; ++i) {
            QTest::qWait(700);
            // The comparison has to come before seen is updated. The first reading never counts as
            // quiet, because seen starts at -1.
            quiet = frames->count() == seen ? quiet + 1 : 0;
            seen = frames->count();
        }
        EXPECT_EQ(quiet, 2) << d->user.toStdString() << " still receives pictures";
    }
    EXPECT_EQ(a.phase(), CallPhase::active);

    await(a.svc->hangup());
    ASSERT_TRUE(until([&] { return b.phase() == CallPhase::ended; }));
}

TEST_F(CallsWithMedia, AVoiceCallCarriesOnlySound)
{
    Device& a = device("amy", "a");
    Device& b = device("ben", "b1");
    ASSERT_NO_FATAL_FAILURE(connect(a, b, "voice"));
    // Waiting for sound both ways also guarantees that a's remote stream exists before it is
    // dereferenced below.
    ASSERT_TRUE(waitUntil([&] { return remoteLevel(a) > 0.05 && remoteLevel(b) > 0.05; }, 15000));
    EXPECT_TRUE(a.svc->remoteStream()->getVideoTracks().isEmpty());
    EXPECT_TRUE(a.svc->localStream()->getVideoTracks().isEmpty());
    await(b.svc->hangup());
    ASSERT_TRUE(until([&] { return a.phase() == CallPhase::ended; }));
    EXPECT_EQ(a.reason(), "done");
}

TEST_F(CallsWithMedia, AFailedConnectionIsRestartedAndTheCallKeepsItsTime)
{
    Device& a = device("amy", "a");
    Device& b = device("ben", "b1");
    ASSERT_NO_FATAL_FAILURE(connect(a, b, "video"));
    const qint64 connectedAt = a.svc->state().connectedAt;
    ASSERT_TRUE(waitUntil([&] { return a.svc->remoteStream() != nullptr; }, 15000));
    rtc::VideoRenderer atA;
    atA.setStream(a.svc->remoteStream());
    ASSERT_TRUE(waitUntil([&] { atA.refresh(); return !atA.frame().isNull(); }, 20000));

    // Both raw pointers are kept across the restart, and builds() is read from the same objects,
    // so the test expects a connection to be rebuilt in place and not replaced.
    auto* pc = dynamic_cast<rtc::gst::GstPeerConnection*>(a.svc->peerConnection().get());
    auto* callee = dynamic_cast<rtc::gst::GstPeerConnection*>(b.svc->peerConnection().get());
    ASSERT_TRUE(pc && callee);
    pc->failForTesting();
    // Checked with no wait: the failure must reach the call state before failForTesting() returns.
    EXPECT_TRUE(a.svc->state().reconnecting);
    // Both sides build their connection again and the call comes back.
    ASSERT_TRUE(waitUntil([&] { return pc->builds() == 2 && callee->builds() == 2 && !a.svc->state().reconnecting; }, 30000));
    // Counted after the rebuild, so pictures from before the failure cannot satisfy the check.
    // From 120, say, the count has to pass 130.
    const qint64 frames = a.svc->remoteStream()->getVideoTracks().first()->frames()->count();
    ASSERT_TRUE(waitUntil([&] { return a.svc->remoteStream()->getVideoTracks().first()->frames()->count() > frames + 10; }, 20000));
    EXPECT_EQ(a.phase(), CallPhase::active);
    // The restart must not reset the start of the call.
    EXPECT_EQ(a.svc->state().connectedAt, connectedAt);
    await(a.svc->hangup());
}

} // namespace
} // namespace kesh::test
