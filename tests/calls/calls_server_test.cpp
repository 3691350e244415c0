// Three call services (amy on one device, ben on two) against the in-process
// development server: the notices each receives are the ones the server pushes.
#include "src/api/calls/calls_client.h"
#include "tests/calls/calls_server_fixture.h"

namespace kesh::test {
namespace {

using calls::CallPhase;

// Follows one call through its whole life, with a second device of the callee that rings and then
// loses the call to the first.
TEST_F(CallsOnServer, RingsOnEveryDeviceIsTakenByOneConnectsAndLeavesARecord)
{
    Device& a = device("amy", "a");
    Device& b1 = device("ben", "b1");
    Device& b2 = device("ben", "b2");
    ASSERT_EQ(await(a.svc->start("ben", "video")), std::nullopt);
    ASSERT_TRUE(until([&] { return b1.phase() == CallPhase::incoming && b2.phase() == CallPhase::incoming; }));
    EXPECT_EQ(b1.svc->state().callID, a.svc->state().callID);
    // The name is the upper-cased user id, as the fixture's nameOf returns it.
    EXPECT_EQ(b2.svc->peerName(), "AMY");
    EXPECT_TRUE(b2.svc->state().video());
    EXPECT_TRUE(b2.player->playing);

    // Two seconds of ringing, which must not count towards the length in the record.
    clock += 2000;
    ASSERT_EQ(await(b1.svc->accept()), std::nullopt);
    // The other device stops ringing; the caller's offer and the answer go through the server.
    ASSERT_TRUE(until([&] { return b2.phase() == CallPhase::ended; }));
    EXPECT_EQ(b2.reason(), "taken");
    EXPECT_FALSE(b2.player->playing);
    ASSERT_TRUE(until([&] { return a.phase() == CallPhase::active && b1.phase() == CallPhase::active; }));
    EXPECT_NE(b1.svc->remoteStream(), nullptr);
    EXPECT_NE(a.svc->remoteStream(), nullptr);

    // A control goes across.
    b1.svc->toggleMute();
    ASSERT_TRUE(until([&] { return a.svc->peerMuted(); }));

    clock += 65000;
    await(a.svc->hangup());
    ASSERT_TRUE(until([&] { return b1.phase() == CallPhase::ended; }));
    EXPECT_EQ(b1.reason(), "done");
    EXPECT_EQ(a.reason(), "done");
    // The record is written by the server as a chat message, so it is waited for separately from
    // the end of the call.
    ASSERT_TRUE(until([&] { return records().size() == 1; }));
    // The call was answered at 2000 ms and hung up at 67000 ms after dialling, which gives 65
    // seconds and not 67. The whole object is compared, so an extra field would fail too.
    EXPECT_EQ(records()[0], (QJsonObject{{"type", "kesh.call"}, {"result", "done"}, {"secs", 65}, {"kind", "video"},
                                         {"sender", "amy"}}));
}

TEST_F(CallsOnServer, EachEndingReachesTheOtherSideWithItsReason)
{
    // One way for a ringing call to end, with the reasons expected on the two sides.
    struct Case {
        const char* name;
        std::function<void(CallsOnServer&, Device& a, Device& b1)> end;
        QString callerReason;
        QString calleeReason;
    };
    const Case cases[] = {
        {"the caller cancels", [](CallsOnServer&, Device& a, Device&) { await(a.svc->hangup()); }, "canceled",
         "canceled"},
        {"the callee declines", [](CallsOnServer&, Device&, Device& b1) { await(b1.svc->decline()); }, "declined",
         "declined"},
        {"nobody answers", [](CallsOnServer& f, Device&, Device&) {
             // Moving the clock ends nothing by itself; the sweep is what finds that the ringing
             // time has passed.
             f.clock += devserver::CallsModule::kRingMs;
             f.module->sweep();
         },
         "missed", "missed"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the devices of the case before, which would otherwise go on receiving the
        // notices of their users.
        devices.clear();
        Device& a = device("amy", "a");
        Device& b1 = device("ben", "b1");
        Device& b2 = device("ben", "b2");
        ASSERT_EQ(await(a.svc->start("ben", "voice")), std::nullopt);
        ASSERT_TRUE(until([&] { return b1.phase() == CallPhase::incoming && b2.phase() == CallPhase::incoming; }));
        c.end(*this, a, b1);
        // b2 takes no part in the ending, yet it has to stop ringing as well.
        ASSERT_TRUE(until([&] {
            return a.phase() == CallPhase::ended && b1.phase() == CallPhase::ended && b2.phase() == CallPhase::ended;
        }));
        EXPECT_EQ(a.reason(), c.callerReason);
        EXPECT_EQ(b1.reason(), c.calleeReason);
        EXPECT_EQ(b2.reason(), c.calleeReason);
        ++n;
        // The server lives through all cases, so records pile up: one after the first case, two
        // after the second. The newest is the last.
        ASSERT_TRUE(until([&] { return records().size() == n; }));
        EXPECT_EQ(records().last().value("result"), c.callerReason);
        EXPECT_EQ(records().last().value("kind"), "voice");
        clock += 61000;  // out of the dial rate window
    }
}

// Neither case is an error of start(), which returns no text; the call begins and then ends with
// the reason.
TEST_F(CallsOnServer, ABusyOrUnreachableCalleeEndsTheCallAtOnce)
{
    Device& a = device("amy", "a");
    Device& c = device("cal", "c");
    // ben is in a call with cal.
    ASSERT_EQ(await(c.svc->start("ben", "voice")), std::nullopt);
    // cal's call has not been answered, so a ringing call is enough to make ben busy.
    ASSERT_EQ(await(a.svc->start("ben", "voice")), std::nullopt);
    ASSERT_TRUE(until([&] { return a.phase() == CallPhase::ended; }));
    EXPECT_EQ(a.reason(), "busy");
    // Ends cal's call, so that ben is no longer busy when amy dials again.
    await(c.svc->hangup());

    offline("ben");
    // Triggers the delayed step after an ended call by hand instead of waiting for it.
    a.timers.fire(calls::CallService::kCloseDelayMs);
    ASSERT_EQ(await(a.svc->start("ben", "video")), std::nullopt);
    ASSERT_TRUE(until([&] { return a.phase() == CallPhase::ended; }));
    EXPECT_EQ(a.reason(), "offline");
    // Two records and not three: cal's call belongs to another conversation, and records() reads
    // only that of amy and ben.
    ASSERT_TRUE(until([&] { return records().size() == 2; }));
    EXPECT_EQ(records()[0].value("result"), "busy");
    EXPECT_EQ(records()[1].value("result"), "offline");
}

TEST_F(CallsOnServer, ARestartedDevicePicksUpItsCall)
{
    Device& a = device("amy", "a");
    Device& b1 = device("ben", "b1");
    ASSERT_EQ(await(a.svc->start("ben", "video")), std::nullopt);
    ASSERT_TRUE(until([&] { return b1.phase() == CallPhase::incoming; }));

    // ben's device restarts while it rings: the call rings again.
    Device& again = device("ben", "b1");
    // The new device never received the ring notice, so all it knows of the call comes from this
    // request.
    await(again.svc->restore());
    EXPECT_EQ(again.phase(), CallPhase::incoming);
    EXPECT_EQ(again.svc->state().callID, a.svc->state().callID);
    EXPECT_TRUE(again.svc->state().video());
    ASSERT_EQ(await(again.svc->accept()), std::nullopt);
    ASSERT_TRUE(until([&] { return a.phase() == CallPhase::active; }));

    // amy's device restarts during the call: it hangs up the call it held.
    Device& restarted = device("amy", "a");
    // Unlike a ringing call, one in progress is not resumed: the device stays idle and the other
    // side sees the call end.
    await(restarted.svc->restore());
    EXPECT_EQ(restarted.phase(), CallPhase::idle);
    ASSERT_TRUE(until([&] { return again.phase() == CallPhase::ended; }));
    EXPECT_EQ(again.reason(), "done");
}

// Fires only amy's ping timer, so the server sees one side alive and the other silent.
TEST_F(CallsOnServer, APartyThatStopsPingingFailsTheCall)
{
    Device& a = device("amy", "a");
    Device& b1 = device("ben", "b1");
    ASSERT_EQ(await(a.svc->start("ben", "voice")), std::nullopt);
    ASSERT_TRUE(until([&] { return b1.phase() == CallPhase::incoming; }));
    ASSERT_EQ(await(b1.svc->accept()), std::nullopt);
    ASSERT_TRUE(until([&] { return a.phase() == CallPhase::active && b1.phase() == CallPhase::active; }));
    // The offer, the answer and one candidate each way have gone through.
    ASSERT_TRUE(until([&] { return signalsRelayed == 4; }));
    // amy keeps pinging; ben's device has gone silent.
    clock += 20000;
    a.timers.fire(calls::CallService::kPingEveryMs);
    // The ping is a request to the server. Sweeping before its time is stored would judge amy by
    // her older one.
    ASSERT_TRUE(until([&] { return module->store().find(a.svc->state().callID)->callerSeenMs == clock; }));
    // ben has now been silent for 20 seconds, which the server still tolerates.
    module->sweep();
    EXPECT_EQ(a.phase(), CallPhase::active);
    // Brings ben to 30 seconds of silence while amy is at 10, so one silent party is enough to
    // fail the call for both.
    clock += 10000;
    module->sweep();
    ASSERT_TRUE(until([&] { return a.phase() == CallPhase::ended && b1.phase() == CallPhase::ended; }));
    EXPECT_EQ(a.reason(), "failed");
    EXPECT_EQ(b1.reason(), "failed");
    ASSERT_TRUE(until([&] { return records().size() == 1; }));
    EXPECT_EQ(records()[0].value("result"), "failed");
    // The 20 and 10 seconds since the answer: the record runs up to the sweep that ended the call.
    EXPECT_EQ(records()[0].value("secs"), 30);
}

// Goes through the refusals one by one, each arranged so that no other reason could apply first.
TEST_F(CallsOnServer, RefusedCallsShowTheirTexts)
{
    Device& a = device("amy", "a");
    Device& a2 = device("amy", "a2");
    // amy and cal are the pair that the fixture does not make friends.
    EXPECT_EQ(await(a.svc->start("cal", "voice")), std::optional<QString>(t("call.err.not_friend")));
    QSqlQuery block(fixture.server().db());
    ASSERT_TRUE(block.exec("INSERT INTO im_blacks (owner_id, block_id, create_time) VALUES ('ben', 'amy', 1)"));
    // They are still friends here, but ben has blocked amy; the caller gets the same text as for a
    // stranger.
    EXPECT_EQ(await(a.svc->start("ben", "voice")), std::optional<QString>(t("call.err.not_friend")));
    ASSERT_TRUE(block.exec("DELETE FROM im_blacks"));

    ASSERT_EQ(await(a.svc->start("ben", "voice")), std::nullopt);
    // Another device of the caller, while this one calls.
    EXPECT_EQ(await(a2.svc->start("ben", "voice")), std::optional<QString>(t("call.err.self_busy")));
    await(a.svc->hangup());
    a.timers.fire(calls::CallService::kCloseDelayMs);

    // Starts at 1 because the call above already used one dial of the window. The clock stands
    // still, so all of them fall into the same minute and the next one is over the limit. The
    // dials refused earlier were not counted, or this loop would fail before its end.
    for (int i = 1; i < devserver::CallsModule::kDialsPerMinute; ++i) {
        ASSERT_EQ(await(a.svc->start("ben", "voice")), std::nullopt) << i;
        await(a.svc->hangup());
        a.timers.fire(calls::CallService::kCloseDelayMs);
    }
    EXPECT_EQ(await(a.svc->start("ben", "voice")), std::optional<QString>(t("call.err.rate")));

    // Leaves the rate window, so that the next refusal can come only from the configuration.
    clock += 61000;
    QFile config(QDir(fixture.dataDir()).filePath("config.json"));
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    config.write(R"({"calls": false})");
    // Closing writes the text out before the next dial. The server is already running, so it has
    // to pick up the changed file without a restart.
    config.close();
    EXPECT_EQ(await(a.svc->start("ben", "voice")), std::optional<QString>(t("call.err.disabled")));
    // A refused dial must leave no call behind on the device.
    EXPECT_EQ(a.phase(), CallPhase::idle);
}

// The server's own rules, as plain requests.
TEST_F(CallsOnServer, TheServerChecksWhoMayDoWhatAndWhen)
{
    // These clients send requests directly, with no call service between, so the server's answers
    // are seen without any state kept on the device.
    api::CallsClient amy = api::BizApi([this] { return tokens.value("amy"); }, [] { return QString(); }).calls();
    api::CallsClient ben = api::BizApi([this] { return tokens.value("ben"); }, [] { return QString(); }).calls();
    api::CallsClient cal = api::BizApi([this] { return tokens.value("cal"); }, [] { return QString(); }).calls();
    // Turns a request into its outcome: 200 with an empty object when it returns, or the status
    // and reply object of a BizException. Any other exception escapes and fails the test.
    auto status = [](QCoro::Task<QJsonValue> request) -> std::pair<int, QJsonObject> {
        try {
            await(std::move(request));
            return {200, {}};
        } catch (const api::BizException& e) {
            return {e.status(), e.dataObject().value_or(QJsonObject())};
        }
    };
    auto op = [](api::CallsClient& who, QString id, QString what, QJsonObject body = {}) {
        return who.callOp(std::move(id), std::move(what), std::optional<QJsonObject>(std::move(body)));
    };
    const QJsonObject dialled = await(amy.dialCall("ben", "video", "a"));
    const QString id = dialled.value("callID").toString();
    ASSERT_FALSE(id.isEmpty());
    EXPECT_EQ(dialled.value("policy"), "all");
    EXPECT_EQ(dialled.value("iceServers"), QJsonArray());
    const QJsonObject signal{{"type", "offer"}, {"data", "{}"}};
    // cal is a valid user but no party to this call.
    EXPECT_EQ(status(op(cal, id, "ping")).first, 403);
    EXPECT_EQ(status(op(amy, id, "signal", signal)).first, 409);  // not answered yet
    EXPECT_EQ(status(op(amy, id, "accept")).first, 403);           // only the callee answers
    EXPECT_EQ(status(op(amy, id, "decline")).first, 403);
    EXPECT_EQ(status(op(ben, id, "cancel")).first, 403);
    // An unknown call and an unknown operation both give 404.
    EXPECT_EQ(status(op(amy, "nope", "ping")).first, 404);
    EXPECT_EQ(status(op(amy, id, "dance")).first, 404);
    const auto active = await(ben.activeCall());
    ASSERT_TRUE(active);
    EXPECT_EQ(*active, (QJsonObject{{"callID", id}, {"state", "ringing"}, {"role", "callee"}, {"peer", "amy"},
                                    {"kind", "video"}, {"device", ""}}));

    EXPECT_EQ(await(ben.acceptCall(id, "b1")).value("policy"), "all");
    // Without the ADD_FAILURE, an accept that wrongly succeeded would pass unnoticed, since the
    // check of the status sits in the handler.
    try {
        await(ben.acceptCall(id, "b2"));
        ADD_FAILURE() << "a second answer was taken";
    } catch (const api::BizException& e) {
        EXPECT_EQ(e.status(), 409);
    }
    // Each party is told its own device: the one amy dialled from, and the one that answered for
    // ben. The refused "b2" has not replaced "b1".
    EXPECT_EQ((*await(amy.activeCall())).value("device"), "a");
    EXPECT_EQ((*await(ben.activeCall())).value("device"), "b1");
    EXPECT_EQ(status(op(ben, id, "signal", {{"type", "nonsense"}, {"data", "{}"}})).first, 400);
    // The data of a signal has to be a string; a number is refused.
    EXPECT_EQ(status(op(ben, id, "signal", {{"type", "ice"}, {"data", 5}})).first, 400);
    // The limit is inclusive: 65537 characters are refused here, and 65536 are accepted on the
    // next line.
    EXPECT_EQ(status(op(ben, id, "signal", {{"type", "ice"}, {"data", QString(64 * 1024 + 1, 'x')}})).first, 413);
    EXPECT_EQ(status(op(ben, id, "signal", {{"type", "answer"}, {"data", QString(64 * 1024, 'x')}})).first, 200);
    EXPECT_EQ(status(op(ben, id, "hangup")).first, 200);
    // The reply for a finished call carries its reason, so a party can learn from a ping how the
    // call ended.
    EXPECT_EQ(status(op(amy, id, "ping")), (std::pair{410, QJsonObject{{"error", "the call is over"}, {"reason", "done"}}}));
    // ben was allowed to accept this call, so the answer is that it is over, not that he may not
    // or that it is taken.
    EXPECT_EQ(status(op(ben, id, "accept")).first, 410);
    EXPECT_FALSE(await(amy.activeCall()));

    // Bad bodies.
    try {
        // The two are friends and neither is in a call any more, which leaves the unknown kind as
        // the ground for the refusal.
        await(amy.dialCall("ben", "hologram", ""));
        ADD_FAILURE() << "an unknown kind was dialled";
    } catch (const api::BizException& e) {
        EXPECT_EQ(e.status(), 400);
    }
}

} // namespace
} // namespace kesh::test
