// The media half of the call service: the peer connection, the relayed
// descriptions and candidates, the controls, restarts and giving up.
#include "tests/calls/call_service_fixture.h"

#include <QJsonArray>

namespace kesh::test {
namespace {

using calls::CallPhase;
using rtc::PeerConnectionState;

QJsonObject iceOf(int port)
{
    return {{"candidate", QStringLiteral("candidate:1 1 udp 1 10.0.0.1 %1 typ host").arg(port)},
            {"sdpMid", "0"},
            {"sdpMLineIndex", 0}};
}

// A candidate passes two waits, first for the accept and then for the remote description.
// Candidate 1 arrives before the accept and candidate 2 between accept and offer; both must reach
// the connection once the offer is set, in order of arrival. Candidate 3 comes later and goes
// straight through.
TEST_F(CallServiceTest, SignalsBeforeTheAnswerAndBeforeTheOfferWaitTheirTurn)
{
    ring(QStringLiteral("video"));
    // Before the accept: the whole signal waits; a control applies at once.
    signal("ice", iceOf(1));
    signal("control", {{"op", "mute"}, {"on", true}});
    EXPECT_TRUE(svc().peerMuted());
    ASSERT_EQ(await(svc().accept()), std::nullopt);
    settle();
    const auto mine = pc();
    ASSERT_NE(mine, nullptr);
    EXPECT_TRUE(mine->candidates.isEmpty());  // replayed, but the offer is not here yet
    signal("ice", iceOf(2));
    EXPECT_TRUE(mine->candidates.isEmpty());

    // The caller's offer, made by a second fake connection.
    auto caller = await(rtc.createPeerConnection({}));
    auto stream = await(rtc.getUserMedia(rtc::MediaConstraints::fromJson({{"audio", true}, {"video", true}})));
    // The tracks are added before the offer is made, because an offer describes the tracks its
    // connection holds at that moment.
    for (const auto& track : stream->getTracks())
        await(caller->addTrack(track, stream));
    const rtc::SessionDescription offer = await(caller->createOffer(false));
    signal("offer", offer.toJson());
    ASSERT_EQ(mine->remotes.size(), 1);
    // Asserted rather than expected, since the next two lines index into the list.
    ASSERT_EQ(mine->candidates.size(), 2);
    EXPECT_TRUE(mine->candidates[0].candidate.contains(" 1 typ host"));
    EXPECT_TRUE(mine->candidates[1].candidate.contains(" 2 typ host"));
    signal("ice", iceOf(3));
    EXPECT_EQ(mine->candidates.size(), 3);
    // The answer and this side's candidates went out, in the order they were made.
    EXPECT_EQ(api->signalTypes(), (QStringList{"answer", "ice"}));
    EXPECT_EQ(api->signalsSent()[0].second.value("type"), "answer");
    EXPECT_EQ(api->signalsSent()[1].second.value("sdpMid"), "0");
    // A remote track came with the offer.
    EXPECT_NE(svc().remoteStream(), nullptr);
}

// Four signals that must each leave the call as it was: data that does not parse, an offer the
// connection refuses, an unknown control, and a good control for another call.
TEST_F(CallServiceTest, BadSignalsAreIgnoredOneByOne)
{
    answeredCall();
    // Answering has already made requests, so the test compares counts instead of expecting an
    // empty list.
    const int before = int(api->requests.size());
    notice({{"kind", "signal"}, {"type", "offer"}, {"data", "not json"}});
    // Unlike the data before it, this offer parses, so the refusal has to come from the connection
    // itself.
    pc()->rejectRemote = true;
    signal("offer", {{"sdp", "v=0\r\n"}, {"type", "offer"}});
    signal("control", {{"op", "zoom"}, {"on", true}});
    // The control is valid and only the call id is wrong. Were the id not compared, peerMuted()
    // would turn true below.
    notice({{"kind", "signal"}, {"callID", "other"}, {"type", "control"}, {"data", R"({"op":"mute","on":true})"}});
    EXPECT_EQ(int(api->requests.size()), before);
    EXPECT_FALSE(svc().peerMuted());
    EXPECT_EQ(phase(), CallPhase::connecting);
}

TEST_F(CallServiceTest, TheServersIceSettingsMakeTheConnection)
{
    // The ICE settings arrive in the dial reply. A missing policy and an unknown one such as
    // "relay-ish" both end as "relay"; "all" has to be spelled exactly to be used.
    struct Case {
        QJsonObject reply;
        QString policy;
        int servers;
    };
    const Case cases[] = {
        {{{"callID", "c1"}}, "relay", 0},
        {{{"callID", "c1"}, {"policy", "relay-ish"}}, "relay", 0},
        {{{"callID", "c1"}, {"policy", "all"}, {"iceServers", QJsonArray{QJsonObject{{"urls", "stun:127.0.0.1:3478"}}}}},
         "all", 1},
    };
    for (const Case& c : cases) {
        // Ends the close delay of the round before, so that this call starts from the idle state.
        timers.fire(calls::CallService::kCloseDelayMs);
        api->dialReply = c.reply;
        ASSERT_EQ(start(), std::nullopt);
        notice({{"kind", "accepted"}});
        ASSERT_NE(pc(), nullptr);
        EXPECT_EQ(pc()->configuration().iceTransportPolicy, c.policy);
        EXPECT_EQ(pc()->configuration().iceServers.size(), c.servers);
        EXPECT_EQ(pc()->configuration().sdpSemantics, "unified-plan");
        await(svc().hangup());
        // After hanging up, the service may have let go of the connection or still hold it closed;
        // either passes.
        EXPECT_TRUE(pc() == nullptr || pc()->closed());
    }
}

// Toggling works on the local tracks and, for camera and microphone, also sends a control. Speaker
// and camera flip concern this device alone and send none.
TEST_F(CallServiceTest, ControlsSwitchTracksAndTellThePeer)
{
    connectedCall();
    const auto video = svc().localStream()->getVideoTracks().first();
    const auto audio = svc().localStream()->getAudioTracks().first();
    svc().toggleCamera();
    EXPECT_TRUE(svc().cameraOff());
    EXPECT_FALSE(video->enabled());
    svc().toggleCamera();
    EXPECT_TRUE(video->enabled());
    svc().toggleMute();
    EXPECT_FALSE(audio->enabled());
    svc().toggleSpeaker();
    svc().flipCamera();
    settle();
    EXPECT_EQ(rtc.speaker, QList<bool>{true});
    EXPECT_EQ(rtc.cameraSwitches, 1);
    // Offers and candidates share the list of sent signals, so the controls are picked out first.
    QList<std::pair<QString, bool>> controls;
    for (const auto& [type, data] : api->signalsSent())
        if (type == "control")
            controls << std::pair{data.value("op").toString(), data.value("on").toBool()};
    // "on" says that the camera is off or the microphone muted, not that the device is running.
    // Two camera toggles therefore send true and then false.
    EXPECT_EQ(controls, (QList<std::pair<QString, bool>>{{"cam", true}, {"cam", false}, {"mute", true}}));

    // Switching to voice drops the video here and tells the peer.
    svc().toVoice();
    settle();
    // A toggle only disables a track, so it can come back; the switch to voice stops the video for
    // good and leaves the audio running.
    EXPECT_TRUE(video->stopped());
    EXPECT_TRUE(svc().localStream()->getVideoTracks().isEmpty());
    EXPECT_FALSE(audio->stopped());
    EXPECT_EQ(state().kind, "voice");
    EXPECT_EQ(api->signalsSent().last().second, (QJsonObject{{"op", "voice"}, {"on", true}}));
    // A video sender may be removed or may stay with no track. What must not remain is a sender
    // that still carries video.
    for (const auto& sender : pc()->getSenders())
        EXPECT_TRUE(!sender->track() || sender->track()->isAudio());
}

TEST_F(CallServiceTest, APeerSwitchingToVoiceOrTurningItsCameraOffIsFollowed)
{
    answeredCall();
    const auto video = svc().localStream()->getVideoTracks().first();
    signal("control", {{"op", "cam"}, {"on", true}});
    EXPECT_TRUE(svc().peerCameraOff());
    // The control is still applied rather than dropped: the text "true" reads as false and clears
    // the flag set just before.
    signal("control", {{"op", "cam"}, {"on", "true"}});  // only true itself counts
    EXPECT_FALSE(svc().peerCameraOff());
    // The switch to voice needs no "on" value.
    signal("control", {{"op", "voice"}});
    EXPECT_EQ(state().kind, "voice");
    EXPECT_TRUE(video->stopped());
    EXPECT_TRUE(svc().localStream()->getVideoTracks().isEmpty());
    // Receiving it sends nothing back.
    EXPECT_FALSE(api->signalTypes().contains("control"));
}

// The list of offers holds the restart flag given to each one: false for the first offer, true for
// an ICE restart. With one side alone restarting, two offers cannot cross.
TEST_F(CallServiceTest, OnlyTheCallerRestartsAFailedConnection)
{
    connectedCall();
    const auto connection = pc();
    ASSERT_EQ(connection->offers, QList<bool>{false});
    // Each failure brings its own restart, so two in a row add two offers with the flag set.
    connection->raise(PeerConnectionState::Failed);
    connection->raise(PeerConnectionState::Failed);
    settle();
    EXPECT_EQ(connection->offers, (QList<bool>{false, true, true}));
    EXPECT_TRUE(state().reconnecting);

    timers.fire(calls::CallService::kCloseDelayMs);
    await(svc().hangup());
    timers.fire(calls::CallService::kCloseDelayMs);
    answeredCall();
    pc()->raise(PeerConnectionState::Connected);
    pc()->raise(PeerConnectionState::Failed);
    settle();
    // The answering side made no offer at the start and makes none now. It shows the call as
    // reconnecting and leaves the restart to the caller.
    EXPECT_TRUE(pc()->offers.isEmpty());
    EXPECT_TRUE(state().reconnecting);
}

// The fixture sets the lost time to 30 seconds. A drop arms a 30000 ms timer, and coming back in
// time must disarm it without an error.
TEST_F(CallServiceTest, ADropWithinTheLostTimeIsRidden)
{
    connectedCall();
    const qint64 first = state().connectedAt;
    EXPECT_EQ(first, now);
    // The 60-second limit for the first connection is gone once the call is connected.
    EXPECT_EQ(timers.armedCount(60000), 0);
    // The clock moves so that a start time taken anew on reconnecting would differ from the first
    // one.
    now += 5000;
    pc()->raise(PeerConnectionState::Disconnected);
    settle();
    EXPECT_TRUE(state().reconnecting);
    EXPECT_EQ(timers.armedCount(30000), 1);
    pc()->raise(PeerConnectionState::Connected);
    settle();
    EXPECT_FALSE(state().reconnecting);
    EXPECT_EQ(state().connectedAt, first);
    EXPECT_EQ(timers.armedCount(30000), 0);
    EXPECT_EQ(svc().error(), QString());
}

// Two limits follow from the 30-second lost time: 60000 ms for a call that has never connected,
// 30000 ms for one that drops while active. Both end the call with the same error text.
TEST_F(CallServiceTest, AConnectionThatDoesNotComeUpOrBackIsGivenUp)
{
    // Never connected: twice the lost time after the connection was made.
    ASSERT_EQ(start(), std::nullopt);
    notice({{"kind", "accepted"}});
    EXPECT_EQ(timers.armedCount(60000), 1);
    pc()->raise(PeerConnectionState::Failed);  // the running timer stays
    settle();
    EXPECT_EQ(timers.armedCount(60000), 1);
    timers.fire(60000);
    settle();
    EXPECT_EQ(phase(), CallPhase::ended);
    EXPECT_EQ(state().reason, "done");
    EXPECT_EQ(api->of("hangup").size(), 1);
    // Taking the error also clears it, as the next line checks.
    EXPECT_EQ(svc().takeError(), t("call.err.failed"));
    EXPECT_EQ(svc().error(), QString());

    // Dropped while active: the lost time after the drop.
    timers.fire(calls::CallService::kCloseDelayMs);
    // The second call gets its own id, so it cannot be mistaken for the one that just ended.
    api->dialReply["callID"] = "c2";
    connectedCall();
    pc()->raise(PeerConnectionState::Disconnected);
    settle();
    timers.fire(30000);
    settle();
    EXPECT_EQ(phase(), CallPhase::ended);
    EXPECT_EQ(svc().takeError(), t("call.err.failed"));
}

// The second offer carries false like the first, so it is a plain offer and not an ICE restart.
// The active call must neither get a new connection nor fall back to an earlier phase.
TEST_F(CallServiceTest, ARepeatedAcceptedNoticeOffersAgainOverTheSameConnection)
{
    connectedCall();
    const auto connection = pc();
    notice({{"kind", "accepted"}});
    EXPECT_EQ(pc(), connection);
    EXPECT_EQ(connection->offers, (QList<bool>{false, false}));
    EXPECT_EQ(api->signalTypes().count("offer"), 2);
    EXPECT_EQ(phase(), CallPhase::active);
}

} // namespace
} // namespace kesh::test
