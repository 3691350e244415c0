// The group-call service on the fake WebRTC client: ringing, entry, the
// server's notices, ending, restore, pulls, reconnection and media controls.
#include "tests/gcalls/gcall_service_fixture.h"

namespace kesh::test {
namespace {

using gcalls::GcallPhase;

TEST_F(GcallServiceTest, RingShowsTheCallAndTimesOut)
{
    // The ring notice names amy alone. Bob and the limit of 6 come from the group lookup that this
    // reply answers.
    send.replies.insert("g1", QJsonObject{{"call", view("c1", {"amy", "bob"})}, {"maxPeople", 6}, {"maxVideo", 3}});
    ring();
    EXPECT_EQ(phase(), GcallPhase::incoming);
    EXPECT_EQ(svc().inviterName(), "Name of amy");
    EXPECT_EQ(svc().groupName(), "Group g1");
    EXPECT_EQ(alerts, QStringList{"amy"});
    EXPECT_EQ(svc().ringPeople(), (QStringList{"amy", "bob"}));
    EXPECT_EQ(svc().maxPeople(), 6);
    EXPECT_EQ(svc().whoIs("bob").second, "Name of bob");

    // A second call rings while this one rings: ignored. Notices for others too.
    ring("c2", "bob");
    notice("ring", {{"callID", "c3"}, {"for", "someone"}});
    EXPECT_EQ(svc().callID(), "c1");
    EXPECT_EQ(alerts.size(), 1);

    // fire() returns how many timers it fired. Exactly one shows that the ignored rings of c2 and
    // c3 armed no timeout of their own.
    ASSERT_EQ(timers.fire(45000), 1);
    EXPECT_EQ(phase(), GcallPhase::idle);
    EXPECT_GE(stops, 1);
    EXPECT_TRUE(svc().callID().isEmpty());
}

// Two reasons keep a ring silent: the user is in another kind of call, or the ring repeats the
// call whose end is still on show. In the second case the call id decides, so c1 is ignored and c2
// replaces the ended screen without waiting for the linger timer.
TEST_F(GcallServiceTest, RingsThatMustNotRing)
{
    inOtherCall = true;
    ring();
    EXPECT_EQ(phase(), GcallPhase::idle);
    EXPECT_EQ(groupEvents, QStringList{"g1"});  // the banner still hears of it
    inOtherCall = false;

    // The call that just ended does not ring again while its end shows; another does.
    enterActive();
    notice("ended");
    EXPECT_EQ(phase(), GcallPhase::ended);
    ring("c1");
    EXPECT_EQ(phase(), GcallPhase::ended);
    ring("c2");
    EXPECT_EQ(phase(), GcallPhase::incoming);
    EXPECT_EQ(svc().callID(), "c2");
}

// A ring and a rejoin offer share the incoming phase and differ by rejoin(). The "joined" notice
// clears the ring, while the "declined" one must leave the offer standing, because that offer came
// from restore() and not from a ring.
TEST_F(GcallServiceTest, AnsweredElsewhereStopsRingingButNotARejoinOffer)
{
    ring();
    notice("joined");
    EXPECT_EQ(phase(), GcallPhase::idle);

    send.replies.insert("mine", QJsonObject{{"call", view("c1", {"me", "amy"})}, {"device", "dev1"}});
    await(svc().restore());
    ASSERT_EQ(phase(), GcallPhase::incoming);
    EXPECT_TRUE(svc().rejoin());
    notice("declined");
    EXPECT_EQ(phase(), GcallPhase::incoming);
    // The offer still follows the call's views: the count goes from the two people restored to
    // three.
    notice("update", {{"call", view("c1", {"me", "amy", "bob"})}});
    EXPECT_EQ(svc().ringCount(), 3);
}

TEST_F(GcallServiceTest, AcceptEntersPublishesAndLeaves)
{
    enterActive();
    // The order shows the whole entry: the ring looks up the group, accept() joins, the media is
    // pushed, and the state goes out once the connection is up.
    EXPECT_EQ(send.ops(), (QStringList{"g1", "join", "push", "state"}));
    EXPECT_EQ(send.of("push")[0].object().value("tracks").toArray().at(0).toObject().value("kind"), "audio");
    EXPECT_EQ(remembered(), "c1");
    // Sending was held once on entry and has not been released while the call runs.
    EXPECT_EQ(holds, QList<bool>{true});
    ASSERT_TRUE(clientPC());
    EXPECT_EQ(clientPC()->connectionState(), rtc::PeerConnectionState::Connected);
    // Connected: reported live once.
    EXPECT_EQ(send.of("state").size(), 1);
    EXPECT_EQ(send.of("state")[0].object(), (QJsonObject{{"live", true}}));
    EXPECT_EQ(timers.armedCount(gcalls::GcallService::kPingEveryMs), 1);

    timers.fire(gcalls::GcallService::kPingEveryMs);
    settle();
    EXPECT_EQ(send.of("ping").size(), 1);
    // One timer armed both before and after firing means each ping arms the next one and none pile
    // up.
    EXPECT_EQ(timers.armedCount(gcalls::GcallService::kPingEveryMs), 1);

    // Taken before leaving, since the test needs the track afterwards to see that the microphone
    // was really stopped.
    auto mic = svc().micStream();
    await(svc().leave());
    settle();
    EXPECT_EQ(send.of("leave").size(), 1);
    EXPECT_EQ(phase(), GcallPhase::ended);
    EXPECT_TRUE(mic->getAudioTracks().first()->stopped());
    EXPECT_TRUE(clientPC() == nullptr);
    EXPECT_EQ(remembered(), std::nullopt);
    EXPECT_EQ(timers.armedCount(gcalls::GcallService::kPingEveryMs), 0);
    // The ended phase stays on show until this timer fires; only then is the service idle again.
    timers.fire(gcalls::GcallService::kLingerMs);
    EXPECT_EQ(phase(), GcallPhase::idle);
}

TEST_F(GcallServiceTest, RefusedEntriesGiveTheirTexts)
{
    struct Case {
        const char* name;
        QJsonObject refusal;
        QString text;
    };
    // The refusal's own limit wins: the first row shows 8 although the group allows 6. Without
    // "max" the text falls back to the group's 6, which the ring's lookup supplied.
    const Case cases[] = {
        {"full with its own limit", {{"code", "full"}, {"max", 8}}, t("gcall.err.full", {{"n", 8}})},
        {"full with the group's limit", {{"code", "full"}}, t("gcall.err.full", {{"n", 6}})},
        {"ended", {{"code", "ended"}}, t("gcall.err.ended")},
    };
    send.replies.insert("g1", QJsonObject{{"maxPeople", 6}});
    // A refused entry goes straight to idle and not to ended. The same c1 can therefore ring again
    // in the next round without firing the linger timer.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        send.refuse("join", 403, c.refusal);
        ring();
        ASSERT_EQ(phase(), GcallPhase::incoming);
        EXPECT_EQ(await(svc().accept()), c.text);
        EXPECT_EQ(phase(), GcallPhase::idle);
        EXPECT_FALSE(svc().busy());
        EXPECT_TRUE(svc().micStream() == nullptr);
    }
    // The server admitted nobody in these rounds, so there is no call to leave.
    EXPECT_TRUE(send.of("leave").isEmpty());
}

TEST_F(GcallServiceTest, EntriesWithoutAViewOrOvertaken)
{
    // The server answers but names no call. The entry fails, and no leave can be sent because
    // there is no call id to send it for.
    send.replies.insert("", QJsonObject{{"iceServers", QJsonArray()}});
    EXPECT_EQ(await(svc().start("g1", "voice")), t("gcall.err.failed"));
    EXPECT_TRUE(send.of("leave").isEmpty());
    EXPECT_EQ(phase(), GcallPhase::idle);

    // Busy elsewhere, then no microphone.
    inOtherCall = true;
    EXPECT_EQ(await(svc().start("g1", "voice")), t("gcall.err.self_busy"));
    inOtherCall = false;
    // The failed attempts leave nothing behind: after the busy refusal and the missing microphone,
    // the next start() must be able to run.
    rtc.failMedia = true;
    EXPECT_EQ(await(svc().start("g1", "voice")), t("gcall.err.media"));
    rtc.failMedia = false;

    // Leaving while the server admits: the admitted call is left, the entry gives nothing.
    send.replies.insert("", joinReply("c9", {"me"}));
    send.hold("");
    // The task is kept and not awaited, because the held reply would block it. Once settled, the
    // service counts as busy although it has no call yet.
    auto entry = svc().start("g1", "voice");
    settle();
    EXPECT_TRUE(svc().busy());
    EXPECT_EQ(await(svc().start("g1", "voice")), t("gcall.err.self_busy"));
    // At this moment the id c9 is still unknown to the service, so the leave request can go out
    // only after the reply is released.
    await(svc().leave());
    send.release("");
    EXPECT_EQ(await(std::move(entry)), std::nullopt);
    settle();
    ASSERT_EQ(send.of("leave").size(), 1);
    // The path proves that the id came from the late reply. Without this leave the server would
    // still list the user in c9.
    EXPECT_EQ(send.of("leave")[0].path, "/c9/leave");
    EXPECT_FALSE(svc().busy());
}

// leave() runs to its end while the push is still waiting for its answer. When that answer
// arrives, the resumed entry must notice that the call is over: it returns no error text and does
// not send a second leave.
TEST_F(GcallServiceTest, LeavingWhilePublishingEndsOnce)
{
    send.hold("push");
    ring();
    auto entry = svc().accept();
    settle();
    ASSERT_EQ(send.of("push").size(), 1);
    await(svc().leave());
    send.release("push");
    EXPECT_EQ(await(std::move(entry)), std::nullopt);
    settle();
    EXPECT_EQ(phase(), GcallPhase::ended);
    EXPECT_EQ(send.of("leave").size(), 1);
}

TEST_F(GcallServiceTest, APushWithoutAnAnswerLeavesTheCall)
{
    // With the handler gone, the push brings back no answer to set on the connection.
    send.handlers.remove("push");
    ring();
    // The join itself succeeded, so accept() returns no text, unlike a refused join. The failure
    // shows in the phase and in errorText(), and the server is told with one leave.
    EXPECT_EQ(await(svc().accept()), std::nullopt);
    settle();
    EXPECT_EQ(phase(), GcallPhase::ended);
    EXPECT_EQ(svc().errorText(), t("gcall.err.failed"));
    EXPECT_EQ(send.of("leave").size(), 1);
}

// The same decline() sends different requests. For a ring it declines c1, which the user never
// entered; for a rejoin offer it leaves c1, because the server still lists the user as a
// participant.
TEST_F(GcallServiceTest, DecliningTellsTheServerWhichCall)
{
    ring();
    await(svc().decline());
    ASSERT_EQ(send.of("decline").size(), 1);
    EXPECT_EQ(send.of("decline")[0].path, "/c1/decline");
    EXPECT_EQ(phase(), GcallPhase::idle);

    // Turning down the rejoin offer leaves the call on the server and forgets it.
    prefs->setString("gcall.mine", "c1");
    send.replies.insert("mine", QJsonObject{{"call", view("c1", {"me"})}, {"device", "dev1"}});
    await(svc().restore());
    ASSERT_TRUE(svc().rejoin());
    await(svc().decline());
    ASSERT_EQ(send.of("leave").size(), 1);
    EXPECT_EQ(send.of("leave")[0].path, "/c1/leave");
    EXPECT_EQ(remembered(), std::nullopt);
}

// A device named in the reply decides alone: dev1 is offered even with nothing remembered, and
// dev2 is not offered even though c1 is remembered. With an empty device the remembered id
// decides, and it must equal the call's id, so c0 does not count.
TEST_F(GcallServiceTest, RestoreTellsThisDeviceFromAnother)
{
    struct Case {
        const char* name;
        QString device;
        std::optional<QString> remembered;
        bool offered;
    };
    const Case cases[] = {
        {"this device, nothing remembered", "dev1", std::nullopt, true},
        {"another device", "dev2", QString("c1"), false},
        {"no device, remembered", "", QString("c1"), true},
        {"no device, another call remembered", "", QString("c0"), false},
        {"no device, nothing remembered", "", std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.remembered)
            prefs->setString("gcall.mine", *c.remembered);
        else
            prefs->remove("gcall.mine");
        send.replies.insert("mine", QJsonObject{{"call", view("c1", {"me", "amy"})}, {"device", c.device}});
        await(svc().restore());
        EXPECT_EQ(phase() == GcallPhase::incoming, c.offered);
        if (c.offered) {
            EXPECT_EQ(svc().ringCount(), 2);
            EXPECT_EQ(svc().groupName(), "Group g1");
            EXPECT_TRUE(alerts.isEmpty());
            // Returns the service to idle, so that the next row's phase comes from its own
            // restore().
            await(svc().decline());
        } else {
            EXPECT_EQ(svc().elsewhereCallID(), "c1");
            // A call not offered here is also forgotten, so a remembered c1 or c0 is removed.
            EXPECT_EQ(remembered(), std::nullopt);
        }
    }
    // No call at all: the other device's call is forgotten.
    send.replies.insert("mine", QJsonObject{{"call", QJsonValue::Null}});
    await(svc().restore());
    EXPECT_FALSE(svc().elsewhereCallID().has_value());
}

// Another device can take over a running call, and this one learns of it from the refused ping.
// The call ends here but is kept as the one elsewhere, the same value restore() sets for a call on
// dev2.
TEST_F(GcallServiceTest, OtherDeviceRefusalEndsTheCall)
{
    enterActive();
    send.refuse("ping", 409, QJsonObject{{"code", "other_device"}});
    timers.fire(gcalls::GcallService::kPingEveryMs);
    settle();
    EXPECT_EQ(phase(), GcallPhase::ended);
    EXPECT_EQ(svc().elsewhereCallID(), "c1");
    EXPECT_EQ(svc().errorText(), t("gcall.otherDevice"));
}

TEST_F(GcallServiceTest, ViewsDropLeaversAndPullNewcomers)
{
    enterActive();
    QJsonArray people{QJsonObject{{"uid", "me"}, {"kinds", QJsonArray{"audio"}}},
                      QJsonObject{{"uid", "amy"}, {"joinedAt", 5}, {"kinds", QJsonArray{"audio", "video"}}}};
    QJsonObject v{{"callID", "c1"}, {"groupID", "g1"}, {"participants", people}};
    // One request can partly succeed: the audio gets a mid, while the video gets an error of its
    // own.
    send.replies.insert("pull", QJsonObject{{"tracks", QJsonArray{QJsonObject{{"uid", "amy"}, {"kind", "audio"}, {"mid", "1"}},
                                                                 QJsonObject{{"uid", "amy"}, {"kind", "video"}, {"error", "not_ready"}}}}});
    notice("update", {{"call", v}});
    ASSERT_EQ(send.of("pull").size(), 1);
    // The video key is in the set although its pull failed, since it is still waiting for a retry.
    // The 5000 is joinedAt 5 times 1000.
    EXPECT_EQ(svc().pulledKeys(), (QSet<QString>{"amy/audio/5000", "amy/video/5000"}));
    // The video is not ready: asked again a second later, only it.
    ASSERT_EQ(timers.fire(gcalls::GcallService::kPullRetryMs), 1);
    settle();
    ASSERT_EQ(send.of("pull").size(), 2);
    EXPECT_EQ(send.of("pull")[1].object().value("tracks").toArray().size(), 1);

    // amy joins anew: her new join is pulled and the old keys leave the set.
    people[1] = QJsonObject{{"uid", "amy"}, {"joinedAt", 6}, {"kinds", QJsonArray{"audio"}}};
    // The view holds its own copy of the array, so a change to `people` reaches the service only
    // after this insert.
    v.insert("participants", people);
    notice("update", {{"call", v}});
    EXPECT_TRUE(svc().pulledKeys().contains("amy/audio/6000"));
    EXPECT_FALSE(svc().pulledKeys().contains("amy/audio/5000"));

    // amy leaves: her keys go at once.
    v.insert("participants", QJsonArray{people[0]});
    notice("update", {{"call", v}});
    EXPECT_FALSE(svc().pulledKeys().contains("amy/audio/6000"));
}

// A refusal set this way stays in force, so each retry fails too. The loop ends when no retry
// timer is armed: one first request and four retries make five. The key must then leave the set,
// or a later view would take amy's audio as already pulled.
TEST_F(GcallServiceTest, PullsGiveUpAfterTheirRetries)
{
    enterActive();
    send.refuse("pull", 500, QJsonObject{{"error", "boom"}});
    QJsonObject v = view("c1", {"me", "amy"});
    notice("update", {{"call", v}});
    int fired = 0;
    while (timers.fire(gcalls::GcallService::kPullRetryMs) > 0) {
        settle();
        ++fired;
    }
    // Four retries after the first failure, then the key waits for the next view.
    EXPECT_EQ(fired, 4);
    EXPECT_EQ(send.of("pull").size(), 5);
    EXPECT_TRUE(svc().pulledKeys().isEmpty());
}

// Disconnected and Failed are treated differently. Disconnected may heal, so it only arms a grace
// timer, which a return to Connected cancels. Failed is final for that connection, so the service
// closes it, joins again and publishes on a new one.
TEST_F(GcallServiceTest, ConnectionLossesAndRebuilds)
{
    enterActive();
    auto first = clientPC();
    // Back within the grace: nothing rebuilt.
    first->raise(rtc::PeerConnectionState::Disconnected);
    settle();
    EXPECT_EQ(timers.armedCount(gcalls::GcallService::kGraceMs), 1);
    first->raise(rtc::PeerConnectionState::Connected);
    settle();
    EXPECT_EQ(timers.armedCount(gcalls::GcallService::kGraceMs), 0);
    EXPECT_EQ(send.of("join").size(), 1);

    // Failed: rebuilt at once, with a new connection that publishes again.
    first->raise(rtc::PeerConnectionState::Failed);
    settle();
    // A rebuild is a longer chain than a notice, through join, push, answer and connection, so the
    // loop is run twice.
    settle();
    ASSERT_EQ(send.of("join").size(), 2);
    // The rejoin flag marks this join as a return to the same call.
    EXPECT_EQ(send.of("join")[1].object(), (QJsonObject{{"rejoin", true}}));
    EXPECT_TRUE(first->closed());
    ASSERT_TRUE(clientPC());
    EXPECT_NE(clientPC(), first);
    EXPECT_EQ(send.of("push").size(), 2);
    EXPECT_EQ(clientPC()->connectionState(), rtc::PeerConnectionState::Connected);
    EXPECT_FALSE(svc().reconnecting());
    EXPECT_EQ(phase(), GcallPhase::active);

    // A rebuild refused as full ends the call with its text.
    send.refuse("join", 403, QJsonObject{{"code", "full"}, {"max", 8}});
    clientPC()->raise(rtc::PeerConnectionState::Failed);
    settle();
    settle();
    EXPECT_EQ(phase(), GcallPhase::ended);
    EXPECT_EQ(svc().errorText(), t("gcall.err.full", {{"n", 8}}));
}

TEST_F(GcallServiceTest, ALostCallEndsAfterTheGiveUpTime)
{
    // Given in seconds and armed in milliseconds: 12 becomes the 12000 timer below.
    lostSeconds = 12;
    enterActive();
    // A 500 gives no verdict on the call, so the service stays reconnecting until the give-up
    // timer ends it.
    send.refuse("join", 500, QJsonObject{{"error", "down"}});
    clientPC()->raise(rtc::PeerConnectionState::Failed);
    settle();
    settle();
    EXPECT_TRUE(svc().reconnecting());
    EXPECT_EQ(timers.armedCount(12000), 1);
    timers.fire(12000);
    settle();
    EXPECT_EQ(phase(), GcallPhase::ended);
    EXPECT_EQ(svc().errorText(), t("gcall.err.failed"));
    // The call ended on this side alone, so the server still has to be told.
    EXPECT_EQ(send.of("leave").size(), 1);
}

TEST_F(GcallServiceTest, IceRefreshTimes)
{
    struct Case {
        QJsonValue ttl;
        int ms;
    };
    // The delays match refreshing ten minutes before expiry, with a floor of one minute: 1800 s
    // less 600 s is 1200000 ms, and 300 s falls to the floor of 60000 ms. A null or negative
    // lifetime counts as 3600 s, giving 3000000 ms.
    const Case cases[] = {{300, 60000}, {QJsonValue(), 3000000}, {-5, 3000000}, {1800, 1200000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ms);
        QJsonObject reply = joinReply("c1", {"me"});
        // A default QJsonValue is null and not undefined, so the second row sends iceTTL as a JSON
        // null.
        if (!c.ttl.isUndefined())
            reply.insert("iceTTL", c.ttl);
        send.replies.insert("join", reply);
        enterActive();
        EXPECT_EQ(timers.armedCount(c.ms), 1);
        await(svc().leave());
        // Without this the service would still show c1 as ended and ignore the next round's ring
        // for it.
        timers.fire(gcalls::GcallService::kLingerMs);
    }
}

// A relayed connection depends on the credentials being refreshed, so new servers lead to a second
// join. The user should not notice: the phase stays active and no change signal may find
// reconnecting() true.
TEST_F(GcallServiceTest, RefreshOnARelayedConnectionRebuildsQuietly)
{
    send.replies.insert("join", QJsonObject{{"call", view("c1", {"me"})}, {"iceTTL", 300}});
    send.replies.insert("ice", QJsonObject{{"iceServers", QJsonArray()}, {"iceTTL", 3600}});
    enterActive();
    // The records form a chain by id: the transport selects pair p, whose local candidate l is of
    // type relay.
    clientPC()->extraStats = {
        QJsonObject{{"id", "t"}, {"type", "transport"}, {"selectedCandidatePairId", "p"}},
        QJsonObject{{"id", "p"}, {"type", "candidate-pair"}, {"localCandidateId", "l"}},
        QJsonObject{{"id", "l"}, {"type", "local-candidate"}, {"candidateType", "relay"}},
    };
    QList<bool> shown;
    // Recorded at each change signal, since checking at the end would miss a flag that was set
    // briefly and cleared.
    QObject::connect(&svc(), &gcalls::GcallService::changed, &svc(), [&] { shown << svc().reconnecting(); });
    timers.fire(60000);
    settle();
    settle();
    EXPECT_EQ(send.of("ice").size(), 1);
    EXPECT_EQ(send.of("join").size(), 2);
    EXPECT_FALSE(shown.contains(true));
    EXPECT_EQ(phase(), GcallPhase::active);
    // The rebuild's own join reply set the next refresh.
    EXPECT_EQ(timers.armedCount(60000), 1);
}

TEST_F(GcallServiceTest, MuteAndSpeakers)
{
    enterActive();
    auto pc = clientPC();
    // This is the track the service itself reads, so setting its level drives the speaker
    // detection.
    auto mic = std::dynamic_pointer_cast<rtc::fake::FakeTrack>(svc().micStream()->getAudioTracks().first());
    mic->level = 0.5;
    // Nobody was pulled on mid 7, so this sound is credited to no one and "me" is the only
    // speaker.
    pc->extraStats = {QJsonObject{{"id", "in"}, {"type", "inbound-rtp"}, {"mediaType", "audio"}, {"mid", "7"},
                                  {"audioLevel", 0.02}}};
    timers.fire(gcalls::GcallService::kLevelEveryMs);
    settle();
    EXPECT_EQ(svc().speakers(), QSet<QString>{"me"});

    await(svc().toggleMute());
    // Muting removes the user from the speakers at once, without waiting for the next level
    // reading.
    EXPECT_TRUE(svc().speakers().isEmpty());
    EXPECT_FALSE(mic->enabled());
    EXPECT_EQ(send.of("state").last().object(), (QJsonObject{{"mic", false}}));
    // The track's level is still 0.5 here, so this reading shows that a muted microphone is not
    // counted even when it has sound.
    timers.fire(gcalls::GcallService::kLevelEveryMs);
    settle();
    EXPECT_TRUE(svc().speakers().isEmpty());

    await(svc().toggleMute());
    EXPECT_TRUE(svc().speakers().isEmpty());  // only once heard again
    now += 1000;
    timers.fire(gcalls::GcallService::kLevelEveryMs);
    settle();
    EXPECT_EQ(svc().speakers(), QSet<QString>{"me"});
    // Silence for the window: no longer speaking.
    mic->level = 0;
    // One silent reading is not enough by itself: the clock must also pass the window since the
    // user was last heard, and 600 ms does.
    now += 600;
    timers.fire(gcalls::GcallService::kLevelEveryMs);
    settle();
    EXPECT_TRUE(svc().speakers().isEmpty());
}

TEST_F(GcallServiceTest, CameraAskedOfTheServerFirst)
{
    enterActive();
    // The last argument limits the refusal to one request, so the second toggle below succeeds.
    send.refuse("state", 409, QJsonObject{{"code", "cam_full"}, {"maxVideo", 4}}, true);
    const int opened = int(rtc.mediaAsked.size());
    EXPECT_EQ(await(svc().toggleCamera()), t("gcall.err.cam_full", {{"n", 4}}));
    // The count of media requests is unchanged: the camera was never opened for a slot the server
    // would not give.
    EXPECT_EQ(int(rtc.mediaAsked.size()), opened);
    EXPECT_FALSE(svc().cameraOn());

    EXPECT_EQ(await(svc().toggleCamera()), std::nullopt);
    EXPECT_TRUE(svc().cameraOn());
    // The first push carried the microphone on entry; the second adds the video.
    ASSERT_EQ(send.of("push").size(), 2);
    EXPECT_EQ(send.of("push")[1].object().value("tracks").toArray().at(0).toObject().value("kind"), "video");
    // Held before switching off, so that the track can be checked as stopped afterwards.
    const auto camera = svc().cameraStream();
    EXPECT_EQ(await(svc().toggleCamera()), std::nullopt);
    EXPECT_FALSE(svc().cameraOn());
    EXPECT_TRUE(camera->getVideoTracks().first()->stopped());
    // On again: the sender stays, only its track changes.
    EXPECT_EQ(await(svc().toggleCamera()), std::nullopt);
    EXPECT_EQ(send.of("push").size(), 2);
}

// A screen that cannot be captured is an error to show; one the user
// declined in the system's picker is not. Neither is shared, and the server
// hears the screen is off again.
TEST_F(GcallServiceTest, AScreenThatFailsOrIsCancelledIsNotShared)
{
    struct Case {
        const char* name;
        bool cancel;
        std::optional<QString> shown;
    };
    const QList<Case> cases{{"fails", false, t("gcall.err.screen")}, {"cancelled", true, std::nullopt}};
    // A copy of the attached dependencies, so that replacing the screen source leaves the others
    // as the fixture set them.
    gcalls::GcallDeps deps = *svc().deps();
    // Shared with the lambda, because the loop changes it after the dependencies were attached.
    auto cancel = std::make_shared<bool>(false);
    deps.rtc.screen = [cancel]() -> QCoro::Task<rtc::StreamPtr> {
        if (*cancel)
            throw rtc::CaptureCancelled("cancelled");
        throw std::runtime_error("no screen");
        // Never reached, but a co_return makes the lambda a coroutine, so the exception comes out
        // of the await and not out of the call itself.
        co_return rtc::StreamPtr();
    };
    svc().attach(deps);
    enterActive();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        *cancel = c.cancel;
        // The first new request has this index. Entering sent one state, so the first round finds
        // "on" at 1 and "off" at 2, and the second round finds them at 3 and 4.
        const qsizetype asked = send.of("state").size();
        EXPECT_EQ(await(svc().toggleScreen()), c.shown);
        EXPECT_FALSE(svc().sharing());
        ASSERT_EQ(send.of("state").size(), asked + 2);
        EXPECT_EQ(send.of("state").at(asked).object().value("screen"), QJsonValue(true));
        EXPECT_EQ(send.of("state").last().object().value("screen"), QJsonValue(false));
    }
}

TEST_F(GcallServiceTest, VideoCallsOpenTheCameraUnlessTheSlotsAreTaken)
{
    QJsonObject reply = joinReply("c1", {"me"}, "video");
    // The call itself is admitted, so start() gives no error. The camera stays off, and the reason
    // goes to errorText() in the wording without a number, as this reply carries no limit.
    reply.insert("camAllowed", false);
    send.replies.insert("", reply);
    EXPECT_EQ(await(svc().start("g1", "video")), std::nullopt);
    EXPECT_FALSE(svc().cameraOn());
    EXPECT_EQ(svc().errorText(), t("gcall.err.cam_fullNoN"));
    await(svc().leave());
    timers.fire(gcalls::GcallService::kLingerMs);

    // With camAllowed absent the camera may open, so a missing field does not count as a refusal.
    send.replies.insert("", joinReply("c2", {"me"}, "video"));
    EXPECT_EQ(await(svc().start("g1", "video")), std::nullopt);
    EXPECT_TRUE(svc().cameraOn());
    // A call the user starts has no ring to look up the group, yet its name must be known as well.
    EXPECT_EQ(svc().groupName(), "Group g1");
}

} // namespace
} // namespace kesh::test
