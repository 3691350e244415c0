// The call service's flow: placing, ringing, answering, ending, the ping, the
// ring watch and the restore at sign-in.
#include "tests/calls/call_service_fixture.h"

#include <QJsonArray>

namespace kesh::test {
namespace {

using calls::CallPhase;

// Follows one outgoing video call from the dial to the return to the idle state, without an
// answer. Whatever the start switches on, the end must switch off: media, foreground state, ping
// timer and remembered id.
TEST_F(CallServiceTest, APlacedCallDialsRingsBackPingsAndIsRemembered)
{
    ASSERT_EQ(start(QStringLiteral("video")), std::nullopt);
    EXPECT_EQ(phase(), CallPhase::outgoing);
    EXPECT_EQ(state().callID, "c1");
    EXPECT_EQ(state().peer, "amy");
    EXPECT_TRUE(state().mine);
    EXPECT_TRUE(state().video());
    EXPECT_EQ(svc().peerName(), "Name of amy");
    ASSERT_EQ(api->of("dial").size(), 1);
    EXPECT_EQ(api->of("dial")[0].body, (QJsonObject{{"to", "amy"}, {"kind", "video"}}));
    EXPECT_EQ(api->of("dial")[0].device, "dev1");
    // The media asked for: processed audio and the front camera at 1280x720.
    ASSERT_EQ(rtc.mediaAsked.size(), 1);
    // Both are optional values that the next lines dereference, hence the assert.
    ASSERT_TRUE(rtc.mediaAsked[0].audio && rtc.mediaAsked[0].video);
    EXPECT_TRUE(rtc.mediaAsked[0].audio->echoCancellation && rtc.mediaAsked[0].audio->noiseSuppression &&
                rtc.mediaAsked[0].audio->autoGainControl);
    EXPECT_EQ(rtc.mediaAsked[0].video->width, 1280);
    EXPECT_EQ(rtc.mediaAsked[0].video->height, 720);
    EXPECT_EQ(rtc.mediaAsked[0].video->facingMode, "user");
    EXPECT_EQ(svc().localStream()->getTracks().size(), 2);
    EXPECT_EQ(player->loaded, calls::kRingbackAsset);
    EXPECT_TRUE(player->sessions.last().options.contains("defaultToSpeaker"));
    ASSERT_FALSE(foreground.isEmpty());
    EXPECT_TRUE(foreground.last());
    // One ping at once, then every ten seconds.
    EXPECT_EQ(api->of("ping").size(), 1);
    timers.fire(calls::CallService::kPingEveryMs);
    settle();
    EXPECT_EQ(api->of("ping").size(), 2);
    // The id is kept in the preferences so that a restore after a new start can recognise the call
    // as this device's own.
    EXPECT_EQ(mine(), "c1");

    await(svc().hangup());
    // A call that nobody has answered is withdrawn with "cancel"; "hangup" is for one that was
    // answered.
    EXPECT_EQ(api->of("cancel").size(), 1);
    EXPECT_EQ(phase(), CallPhase::ended);
    EXPECT_EQ(state().reason, "canceled");
    EXPECT_FALSE(prefs->contains(calls::CallService::kMineKey));
    EXPECT_EQ(svc().localStream(), nullptr);
    EXPECT_FALSE(foreground.last());
    EXPECT_EQ(timers.armedCount(calls::CallService::kPingEveryMs), 0);
    timers.fire(calls::CallService::kCloseDelayMs);
    EXPECT_EQ(svc().statePtr(), calls::initialCallState());
}

// A start can be refused before the dial or by the dial. Either way the caller gets a text, the
// state stays the initial one and no media stays open.
TEST_F(CallServiceTest, RefusedStartsGiveTheirTextAndChangeNothing)
{
    struct Case {
        const char* name;
        // Runs after the round has its fresh api and service, so it can undo part of that setup.
        // The first case makes the service again and thereby leaves it without dependencies.
        std::function<void(CallServiceTest&)> arrange;
        QString text;
        bool dialled;
    };
    // A known code gives its own translated text. An unknown one such as "zzz" falls back on the
    // server's error text, and a dial with no answer, status -1 here, on the general failure text.
    const Case cases[] = {
        {"without dependencies", [](CallServiceTest& f) { f.makeService(); }, t("call.err.failed"), false},
        {"while a group call runs", [](CallServiceTest&) { calls::CallService::busyElsewhere = [] { return true; }; },
         t("call.err.self_busy"), false},
        {"without a camera", [](CallServiceTest& f) { f.rtc.failMedia = true; }, t("call.err.media"), false},
        {"a friend's refusal",
         [](CallServiceTest& f) { f.api->refuse("dial", 403, {{"code", "not_friend"}, {"error", "x"}}); },
         t("call.err.not_friend"), true},
        {"an unknown code", [](CallServiceTest& f) { f.api->refuse("dial", 400, {{"code", "zzz"}, {"error", "bad call"}}); },
         tServer("bad call"), true},
        {"no answer from the server", [](CallServiceTest& f) { f.api->refuse("dial", -1); }, t("call.err.failed"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new api starts with no requests, so the dial count below belongs to this round alone.
        api = std::make_shared<FakeCallApi>();
        makeService();
        attach();
        // The engine is shared by all rounds, so the failure set by the camera case has to be
        // taken back before the next.
        rtc.failMedia = false;
        c.arrange(*this);
        EXPECT_EQ(start(QStringLiteral("video")), std::optional<QString>(c.text));
        EXPECT_EQ(svc().statePtr(), calls::initialCallState());
        EXPECT_EQ(api->of("dial").size(), c.dialled ? 1 : 0);
        // Media opened for a refused dial is released.
        for (const auto& weak : rtc.tracks) {
            // The engine's list does not keep tracks alive. An expired entry has nothing left to
            // check; one that something still holds must be stopped.
            if (const auto track = weak.lock()) {
                EXPECT_TRUE(track->stopped()) << track->id().toStdString();
            }
        }
        // The hook is static, so left in place it would make the following cases fail as busy and
        // not for their own reason.
        calls::CallService::busyElsewhere = [] { return false; };
    }
}

TEST_F(CallServiceTest, AStartWhileBusyHereIsRefused)
{
    // While a call rings here.
    ring();
    // The refused start must leave the ringing call alone.
    EXPECT_EQ(start(), std::optional<QString>(t("call.err.self_busy")));
    EXPECT_EQ(phase(), CallPhase::incoming);
    await(svc().decline());

    // While another start waits for its dial.
    timers.fire(calls::CallService::kCloseDelayMs);
    // Holding the reply keeps the first start suspended in the middle of its dial, the moment at
    // which a second start has to be turned away.
    api->hold("dial");
    // Not awaited yet: the task runs until it reaches the held dial and is finished after the
    // release.
    QCoro::Task<std::optional<QString>> first = svc().start(QStringLiteral("amy"), QStringLiteral("voice"));
    EXPECT_EQ(start(), std::optional<QString>(t("call.err.self_busy")));
    api->release("dial");
    EXPECT_EQ(await(std::move(first)), std::nullopt);
    // The refused start never got as far as the server.
    EXPECT_EQ(api->of("dial").size(), 1);
    EXPECT_EQ(phase(), CallPhase::outgoing);
}

// A ring is taken when it names this user or nobody, and when no other call is going on. The "for"
// value "someone else" is dropped, an empty one accepted.
TEST_F(CallServiceTest, RingNoticesRingOnlyWhenFreeAndMeantForMe)
{
    // The key ends in the peer's id, so this ringtone belongs to amy. The check on the player's
    // log below expects her handbells and not a default.
    prefs->setString(QStringLiteral("kesh.call.ringtone.amy"), QStringLiteral("handbells"));
    notice({{"kind", "ring"}, {"from", "amy"}, {"media", "video"}, {"for", "someone else"}});
    EXPECT_EQ(phase(), CallPhase::idle);
    EXPECT_TRUE(player->log.isEmpty());

    notice({{"kind", "ring"}, {"from", "amy"}, {"media", "video"}, {"for", ""}});
    EXPECT_EQ(phase(), CallPhase::incoming);
    EXPECT_FALSE(state().mine);
    EXPECT_EQ(state().kind, "video");
    EXPECT_EQ(svc().peerName(), "Name of amy");
    EXPECT_EQ(player->log.filter("load:"), QStringList{"load:assets/ringtones/handbells.wav:loop"});
    EXPECT_EQ(timers.armedCount(calls::CallService::kWatchEveryMs), 1);

    // A second call ringing meanwhile is ignored, silently.
    player->log.clear();
    notice({{"kind", "ring"}, {"callID", "c2"}, {"from", "ben"}, {"media", "voice"}});
    EXPECT_EQ(state().callID, "c1");
    EXPECT_TRUE(player->log.isEmpty());
    // The second caller gets no busy reply from here, and ringing itself needs no request either.
    EXPECT_TRUE(api->requests.isEmpty());
}

// The server's status decides how a failed accept ends: 410 gives the reply's reason, or
// "canceled" if it has none, 409 gives "taken" and 500 gives "failed". A call that ended elsewhere
// is no error, so no text comes back for it.
TEST_F(CallServiceTest, AnsweringFailuresEndTheCallWithTheirReason)
{
    struct Case {
        const char* name;
        int status;
        QJsonObject reply;
        bool noMedia;
        QString reason;
        std::optional<QString> text;
    };
    const Case cases[] = {
        {"canceled meanwhile", 410, {{"reason", "missed"}}, false, "missed", std::nullopt},
        {"gone without a reason", 410, {}, false, "canceled", std::nullopt},
        {"answered elsewhere", 409, {}, false, "taken", std::nullopt},
        {"server failure", 500, {{"error", "boom"}}, false, "failed", tServer("boom")},
        {"no microphone", 0, {}, true, "declined", t("call.err.media")},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        api->failures.clear();
        rtc.failMedia = c.noMedia;
        // Status 0 stands for an accept that is not refused; in that case the media fails instead.
        if (c.status)
            api->refuse("accept", c.status, c.reply);
        // A new id for each round, r1 to r5. The close delay is not fired in between, so from the
        // second round on the ring arrives while the last call is still in its ended phase.
        const QString id = QStringLiteral("r%1").arg(++n);
        notice({{"kind", "ring"}, {"callID", id}, {"from", "amy"}});
        ASSERT_EQ(state().callID, id);
        EXPECT_EQ(await(svc().accept()), c.text);
        EXPECT_EQ(phase(), CallPhase::ended);
        EXPECT_EQ(state().reason, c.reason);
        // The text is handed back by accept() and must not be left in error() as well, where it
        // could be shown twice.
        EXPECT_EQ(svc().error(), QString());
        EXPECT_EQ(svc().localStream(), nullptr);
        EXPECT_FALSE(player->playing);
        // Missing media is a failure on this side that the server cannot know of, so it is told
        // with a decline. In the other cases the failure came from the server.
        EXPECT_EQ(api->of("decline").size(), c.noMedia ? 1 : 0);
        // Keeps the decline count of the next round apart from this one.
        api->requests.clear();
    }
}

TEST_F(CallServiceTest, AnAnsweredCallConnectsAndOnlyAnotherDevicesTakenEndsARingingOne)
{
    ring(QStringLiteral("video"));
    // "dev1" is this device's own id in the fixture. A notice about its own answer must not stop
    // the ringing; the one from "dev2" does.
    notice({{"kind", "taken"}, {"device", "dev1"}});
    EXPECT_EQ(phase(), CallPhase::incoming);
    notice({{"kind", "taken"}, {"device", "dev2"}});
    EXPECT_EQ(phase(), CallPhase::ended);
    EXPECT_EQ(state().reason, "taken");
    EXPECT_FALSE(player->playing);
    timers.fire(calls::CallService::kCloseDelayMs);
    EXPECT_EQ(phase(), CallPhase::idle);

    notice({{"kind", "ring"}, {"callID", "c2"}, {"from", "amy"}, {"media", "video"}});
    ASSERT_EQ(await(svc().accept()), std::nullopt);
    EXPECT_EQ(phase(), CallPhase::connecting);
    ASSERT_EQ(api->of("accept").size(), 1);
    EXPECT_EQ(api->of("accept")[0].device, "dev1");
    // As with a placed call, the first ping goes out at once and the id is remembered.
    EXPECT_EQ(api->of("ping").size(), 1);
    EXPECT_EQ(mine(), "c2");
    ASSERT_NE(pc(), nullptr);
    // One sender for audio and one for video, in place before an offer has come.
    EXPECT_EQ(pc()->getSenders().size(), 2);
    // Taken names this device now: the call goes on.
    notice({{"kind", "taken"}, {"callID", "c2"}, {"device", "dev1"}});
    EXPECT_EQ(phase(), CallPhase::connecting);
}

TEST_F(CallServiceTest, EndedNoticesEndWithTheirReasonAndANewCallSurvivesTheCloseDelay)
{
    ASSERT_EQ(start(), std::nullopt);
    // The id is compared first, so the end of another call does not touch this one.
    notice({{"kind", "ended"}, {"callID", "other"}, {"reason", "busy"}});
    EXPECT_EQ(phase(), CallPhase::outgoing);
    notice({{"kind", "ended"}});
    EXPECT_EQ(phase(), CallPhase::ended);
    // A notice without a reason ends the call as "done".
    EXPECT_EQ(state().reason, "done");

    // A call ringing within the close delay starts at once and is not reset.
    notice({{"kind", "ring"}, {"callID", "c2"}, {"from", "ben"}});
    EXPECT_EQ(phase(), CallPhase::incoming);
    // This timer belongs to the call that ended before. If it still reset the state, it would wipe
    // out the new call c2 while it rings.
    timers.fire(calls::CallService::kCloseDelayMs);
    EXPECT_EQ(phase(), CallPhase::incoming);
    EXPECT_EQ(state().callID, "c2");
    notice({{"kind", "ended"}, {"callID", "c2"}, {"reason", "missed"}});
    EXPECT_EQ(state().reason, "missed");
    // The first reason stands: a second notice for a call already ended must not turn "missed"
    // into "busy".
    notice({{"kind", "ended"}, {"callID", "c2"}, {"reason", "busy"}});
    EXPECT_EQ(state().reason, "missed");
}

// Only 404 and 410 say that the call is gone. Other failures may pass, so the call goes on, even
// when a 403 reply happens to carry a reason.
TEST_F(CallServiceTest, APingThatFindsTheCallGoneEndsIt)
{
    struct Case {
        int status;
        QJsonObject reply;
        std::optional<QString> reason;  // none: the call goes on
    };
    const Case cases[] = {
        {404, {}, "done"},
        {410, {{"reason", "failed"}}, "failed"},
        {500, {}, std::nullopt},
        {403, {{"reason", "x"}}, std::nullopt},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        api->failures.clear();
        // Takes the call ended in the last round back to idle before a new one starts.
        timers.fire(calls::CallService::kCloseDelayMs);
        api->dialReply["callID"] = QStringLiteral("p%1").arg(++n);
        ASSERT_EQ(start(), std::nullopt);
        // Set after the start, because the first ping goes out with it and has to succeed. The
        // refusal then meets the ping sent by the timer.
        api->refuse("ping", c.status, c.reply);
        timers.fire(calls::CallService::kPingEveryMs);
        settle();
        if (c.reason) {
            EXPECT_EQ(phase(), CallPhase::ended);
            EXPECT_EQ(state().reason, *c.reason);
        } else {
            EXPECT_EQ(phase(), CallPhase::outgoing);
            // A call that goes on has to be ended here, or the start of the next round would be
            // refused as busy.
            await(svc().hangup());
        }
    }
}

TEST_F(CallServiceTest, TheRingWatchEndsARingingCallTheServerNoLongerRings)
{
    struct Case {
        const char* name;
        // Empty when the server answers that there is no call. That differs from a request that
        // fails, which says nothing about the call.
        std::optional<QJsonObject> active;
        bool fails;
        CallPhase phase;
        QString reason;
    };
    const Case cases[] = {
        {"still ringing", QJsonObject{{"callID", "c1"}, {"state", "ringing"}}, false, CallPhase::incoming, ""},
        {"server unreachable", std::nullopt, true, CallPhase::incoming, ""},
        {"no call any more", std::nullopt, false, CallPhase::ended, "canceled"},
        {"another call", QJsonObject{{"callID", "c9"}, {"state", "ringing"}}, false, CallPhase::ended, "canceled"},
        {"answered elsewhere", QJsonObject{{"callID", "c1"}, {"state", "active"}}, false, CallPhase::ended, "taken"},
    };
    // One watch period is played per case. The server must still list the same id as ringing: c9
    // in its place means c1 was canceled, while c1 as active means another device took it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        timers.fire(calls::CallService::kCloseDelayMs);
        api->failures.clear();
        api->activeReply = c.active;
        if (c.fails)
            api->refuse("active", 503);
        ring();
        ASSERT_EQ(phase(), CallPhase::incoming);
        timers.fire(calls::CallService::kWatchEveryMs);
        settle();
        EXPECT_EQ(phase(), c.phase);
        EXPECT_EQ(state().reason, c.reason);
        if (c.phase == CallPhase::incoming) {
            // The watch is armed again after each look that leaves the call ringing, and just
            // once.
            EXPECT_EQ(timers.armedCount(calls::CallService::kWatchEveryMs), 1);
            // Ends the ringing call so that the ring of the next round finds the service free.
            await(svc().decline());
        } else {
            EXPECT_FALSE(player->playing);
        }
    }
}

// After sign-in the server may still list a call. One that rings for this user rings again; one
// that this device was part of cannot be resumed and is ended, with "cancel" while it rings and
// "hangup" once active.
TEST_F(CallServiceTest, RestoreRingsAgainOrEndsThisDevicesOwnCall)
{
    struct Case {
        const char* name;
        QJsonObject active;
        QString remembered;
        CallPhase phase;
        QStringList ops;
    };
    const QJsonObject ringingForMe{{"callID", "c1"}, {"state", "ringing"}, {"role", "callee"}, {"peer", "amy"},
                                   {"kind", "video"}, {"device", ""}};
    // The device named by the server decides first, and the remembered id counts when that name is
    // empty. In the last case c1 is remembered, but the call belongs to "dev2" and is left alone.
    const Case cases[] = {
        {"ringing for me", ringingForMe, "", CallPhase::incoming, {}},
        {"placed here, ringing", {{"callID", "c1"}, {"state", "ringing"}, {"role", "caller"}, {"peer", "amy"}, {"device", "dev1"}},
         "", CallPhase::idle, {"cancel"}},
        {"answered here", {{"callID", "c1"}, {"state", "active"}, {"role", "callee"}, {"peer", "amy"}, {"device", "dev1"}},
         "", CallPhase::idle, {"hangup"}},
        {"remembered here", {{"callID", "c1"}, {"state", "active"}, {"role", "caller"}, {"peer", "amy"}, {"device", ""}},
         "c1", CallPhase::idle, {"hangup"}},
        {"another device's", {{"callID", "c1"}, {"state", "active"}, {"role", "caller"}, {"peer", "amy"}, {"device", "dev2"}},
         "c1", CallPhase::idle, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        api->requests.clear();
        api->activeReply = c.active;
        // The preferences are shared by the rounds, so an id remembered for an earlier case has to
        // be removed.
        if (c.remembered.isEmpty())
            prefs->remove(calls::CallService::kMineKey);
        else
            prefs->setString(calls::CallService::kMineKey, c.remembered);
        await(svc().restore());
        settle();
        EXPECT_EQ(phase(), c.phase);
        QStringList ops;
        // The question for the active call is part of every restore, so it is left out and what
        // remains is what was done about the answer.
        for (const auto& r : api->requests)
            if (r.op != "active")
                ops << r.op;
        EXPECT_EQ(ops, c.ops);
        if (c.phase == CallPhase::incoming) {
            EXPECT_EQ(state().kind, "video");
            EXPECT_EQ(svc().peerName(), "Name of amy");
            EXPECT_TRUE(player->playing);
            // Brings the service back to idle for the next case. The decline sent here does not
            // count there, since each round clears the requests first.
            await(svc().decline());
            timers.fire(calls::CallService::kCloseDelayMs);
        }
    }
}

} // namespace
} // namespace kesh::test
