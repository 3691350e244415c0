// Group-call services (each a device of a user) against the in-process
// development server with a fake media side: ringing, entering, seeing each
// other's tracks, leaving, the record in the group chat and the refusals.
#include "tests/gcalls/gcalls_server_fixture.h"

#include <condition_variable>
#include <mutex>

namespace kesh::test {
namespace {

using gcalls::GcallPhase;

TEST_F(GcallsOnServer, ThreeMembersSeeEachOtherAndTheChatKeepsTheRecord)
{
    GcallDevice& amy = device("amy", "a1");
    GcallDevice& ben = device("ben", "b1");
    GcallDevice& cal = device("cal", "c1");

    EXPECT_EQ(await(amy.svc->start("g1", "video")), std::nullopt);
    ASSERT_EQ(amy.phase(), GcallPhase::active);
    EXPECT_TRUE(amy.svc->cameraOn());
    ASSERT_TRUE(until([&] { return ben.phase() == GcallPhase::incoming && cal.phase() == GcallPhase::incoming; }));
    EXPECT_EQ(ben.alerts, QStringList{"amy"});
    EXPECT_EQ(ben.svc->inviterName(), "AMY");
    EXPECT_TRUE(ben.svc->video());

    EXPECT_EQ(await(ben.svc->accept()), std::nullopt);
    EXPECT_EQ(await(cal.svc->accept()), std::nullopt);
    for (GcallDevice* d : {&amy, &ben, &cal})
        ASSERT_EQ(d->phase(), GcallPhase::active) << d->user.toStdString();

    // Each sees the other two's cameras.
    ASSERT_TRUE(until([&] {
        // The keys are user and kind, and a service lists no stream of its own: amy has ben's and
        // cal's, not hers.
        return keys(amy) == QStringList{"ben/video", "cal/video"} && keys(ben) == QStringList{"amy/video", "cal/video"} &&
               keys(cal) == QStringList{"amy/video", "ben/video"};
    })) << keys(amy).join(',').toStdString() << " | " << keys(ben).join(',').toStdString() << " | "
        << keys(cal).join(',').toStdString();
    ASSERT_TRUE(amy.svc->view());
    EXPECT_EQ(amy.svc->view()->people(), 3);

    // ben mutes: the others' views mark it.
    await(ben.svc->toggleMute());
    ASSERT_TRUE(until([&] { return amy.svc->view()->peer("ben") && !amy.svc->view()->peer("ben")->mic; }));

    // cal leaves: its tiles go.
    await(cal.svc->leave());
    ASSERT_TRUE(until([&] { return keys(amy) == QStringList{"ben/video"} && amy.svc->view()->people() == 2; }));

    // The clock has stood still since the start, so these 75,000 ms are the whole length of the
    // call and become 75 in the record.
    clock += 75'000;
    await(ben.svc->leave());
    await(amy.svc->leave());
    EXPECT_EQ(amy.phase(), GcallPhase::ended);
    ASSERT_TRUE(until([&] { return !records().isEmpty(); }));
    // The count is 3 although cal had left by then: it takes in everyone who entered, not those
    // present at the end. The last check shows that the call leaves one record rather than one for
    // each person leaving.
    const QJsonObject record = records().first();
    EXPECT_EQ(record.value("media"), "video");
    EXPECT_EQ(record.value("count"), 3);
    EXPECT_EQ(record.value("secs"), 75);
    EXPECT_EQ(record.value("sender"), "amy");
    EXPECT_EQ(records().size(), 1);
}

TEST_F(GcallsOnServer, ARingIsDeclinedAndTheCallEndsForTheRinging)
{
    GcallDevice& amy = device("amy", "a1");
    GcallDevice& ben = device("ben", "b1");
    GcallDevice& ben2 = device("ben", "b2");
    EXPECT_EQ(await(amy.svc->start("g1", "voice")), std::nullopt);
    ASSERT_TRUE(until([&] { return ben.phase() == GcallPhase::incoming && ben2.phase() == GcallPhase::incoming; }));
    // Declined on one device: the other stops ringing.
    await(ben.svc->decline());
    ASSERT_TRUE(until([&] { return ben2.phase() == GcallPhase::idle; }));

    GcallDevice& cal = device("cal", "c1");
    await(amy.svc->leave());
    EXPECT_EQ(cal.phase(), GcallPhase::idle);
    ASSERT_TRUE(until([&] { return !records().isEmpty(); }));
    // ben was rung but never entered, so only amy counts; the clock was not moved, hence 0
    // seconds.
    EXPECT_EQ(records().first().value("count"), 1);
    EXPECT_EQ(records().first().value("secs"), 0);
}

TEST_F(GcallsOnServer, RefusalsReachTheUserAsTexts)
{
    group("ch", "amy", {"ben"}, R"({"channel":true})");
    group("g2", "amy", {"ben"});
    GcallDevice& amy = device("amy", "a1");
    GcallDevice& ben = device("ben", "b1");
    GcallDevice& dan = device("dan", "d1");

    EXPECT_EQ(await(dan.svc->start("g1", "voice")), t("gcall.err.not_member"));
    EXPECT_EQ(await(amy.svc->start("ch", "voice")), t("gcall.err.channel"));
    // Here the server's own message is shown through tServer(), while the refusals above are
    // looked up by a key of the client's texts.
    EXPECT_EQ(await(amy.svc->start("g1", "radio")), tServer("\"media\" must be voice or video"));

    // Only administrators set the switch; once set, members cannot start.
    api::BizApi benBiz([t = tokens.value("ben")] { return t; }, [] { return QString(); });
    gcalls::GcallApi benApi = *gcalls::bizGcallApi([&benBiz]() -> api::BizApi& { return benBiz; }, [] { return QString(); });
    try {
        await(benApi.setAdminOnly("g2", true));
        ADD_FAILURE() << "a member changed the setting";
    } catch (const std::exception& e) {
        EXPECT_EQ(gcalls::gcallErrCode(e), "admin_only");
    }
    gcalls::GcallApi amyApi = *gcalls::bizGcallApi([&]() -> api::BizApi& { return *amy.biz; }, [] { return QString(); });
    // amy owns g2 with role level 100 and may set it; ben, at 20, was refused above and is now
    // kept from starting.
    await(amyApi.setAdminOnly("g2", true));
    EXPECT_TRUE(await(amyApi.group("g2")).adminOnly);
    EXPECT_EQ(await(ben.svc->start("g2", "voice")), t("gcall.err.admin_only"));

    // One call per user.
    EXPECT_EQ(await(amy.svc->start("g1", "voice")), std::nullopt);
    GcallDevice& amy2 = device("amy", "a2");
    EXPECT_EQ(await(amy2.svc->start("g2", "voice")), t("gcall.err.self_busy"));
    // The same call from another device of the account.
    EXPECT_EQ(await(amy2.svc->join(amy.svc->callID(), "g1", "voice")), std::nullopt);
    // The join itself reports no error, yet the second device shows that the call is on another
    // one, and the first stays in it.
    EXPECT_EQ(amy2.svc->errorText(), t("gcall.otherDevice"));
    EXPECT_EQ(amy.phase(), GcallPhase::active);

    // A start where a call runs joins it.
    EXPECT_EQ(await(ben.svc->start("g1", "voice")), std::nullopt);
    EXPECT_EQ(ben.svc->callID(), amy.svc->callID());

    // Knobs of the module: a full call and taken video slots.
    module->refuseNext("join", 403, "full", {{"max", 8}}, "cal");
    GcallDevice& cal = device("cal", "c1");
    EXPECT_EQ(await(cal.svc->join(amy.svc->callID(), "g1", "voice")), t("gcall.err.full", {{"n", 8}}));
    module->refuseNext("state", 409, "cam_full", {{"maxVideo", 8}}, "amy");
    EXPECT_EQ(await(amy.svc->toggleCamera()), t("gcall.err.cam_full", {{"n", 8}}));
    EXPECT_FALSE(amy.svc->cameraOn());
}

TEST_F(GcallsOnServer, BadBodiesAreRefused)
{
    GcallDevice& amy = device("amy", "a1");
    EXPECT_EQ(await(amy.svc->start("g1", "voice")), std::nullopt);
    // Carries amy's token and the id of the device already in the call, so a refusal is due to the
    // body or the call id and not to who is asking.
    gcalls::GcallApi client = *gcalls::bizGcallApi([&]() -> api::BizApi& { return *amy.biz; }, [] { return QString("a1"); });
    const QString id = amy.svc->callID();
    struct Case {
        const char* name;
        // A function rather than a task, so that the request starts inside the try block below and
        // not while the table is being built.
        std::function<QCoro::Task<QJsonObject>()> call;
        int status;
    };
    // All the kinds are known ones, so this list is refused for a different reason than the
    // "smell" cases. The huge description is 70 * 1024 = 71,680 characters and meets 413 instead
    // of 400.
    const QList<gcalls::GcallApi::Item> four{{"0", "audio"}, {"1", "video"}, {"2", "screen"}, {"3", "audio"}};
    const Case cases[] = {
        {"four tracks", [&] { return client.push(id, "v=0", four); }, 400},
        {"unknown kind", [&] { return client.push(id, "v=0", {{"0", "smell"}}); }, 400},
        {"huge description", [&] { return client.push(id, QString(70 * 1024, 'x'), {{"0", "audio"}}); }, 413},
        {"unknown pull kind", [&] { return client.pull(id, {{"amy", "smell"}}); }, 400},
        {"unknown call", [&] { return client.ice("nope"); }, 404},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            await(c.call());
            ADD_FAILURE() << "accepted";
        } catch (const kesh::api::BizException& e) {
            EXPECT_EQ(e.status(), c.status);
        }
    }
}

TEST_F(GcallsOnServer, SilentParticipantsAreDroppedAndEndedCallsAnswerEnded)
{
    GcallDevice& amy = device("amy", "a1");
    EXPECT_EQ(await(amy.svc->start("g1", "voice")), std::nullopt);
    // ben joins with a bare client that never speaks again.
    api::BizApi benBiz([t = tokens.value("ben")] { return t; }, [] { return QString(); });
    gcalls::GcallApi ben = *gcalls::bizGcallApi([&benBiz]() -> api::BizApi& { return benBiz; }, [] { return QString("b1"); });
    await(ben.join(amy.svc->callID()));
    ASSERT_TRUE(until([&] { return amy.svc->view() && amy.svc->view()->people() == 2; }));

    // amy keeps pinging; ben is silent.
    gcalls::GcallApi client = *gcalls::bizGcallApi([&]() -> api::BizApi& { return *amy.biz; }, [] { return QString("a1"); });
    // amy's service has hand-fired timers that this test leaves alone, so the pings go out by
    // hand. After two rounds ben has been silent for 40 seconds and amy for none, which is what
    // tells them apart in sweep().
    for (int i = 0; i < 2; ++i) {
        clock += 20'000;
        await(client.op(amy.svc->callID(), "ping"));
    }
    module->sweep();
    ASSERT_TRUE(until([&] { return amy.svc->view()->people() == 1; }));
    EXPECT_EQ(amy.svc->view()->uids(), QStringList{"amy"});
    EXPECT_EQ(amy.phase(), GcallPhase::active);

    // The call is forced to end: its members hear of it, and a later ping is told "ended".
    const QString id = amy.svc->callID();
    module->forceEnd(id);
    ASSERT_TRUE(until([&] { return amy.phase() == GcallPhase::ended; }));
    try {
        await(client.op(id, "ping"));
        ADD_FAILURE() << "an ended call took a ping";
    } catch (const std::exception& e) {
        EXPECT_EQ(gcalls::gcallErrCode(e), "ended");
    }
}

// A media side whose push waits, on its own worker, until the test lets it go
// (or a bound passes, so that a loop blocked by it cannot hang the test).
class GcallsHeldMedia : public devserver::GcallMedia {
public:
    GcallsHeldMedia() { worker_.setMaxThreadCount(1); }
    ~GcallsHeldMedia() override
    {
        // Released first, or waitForDone() would sit out the rest of the wait of a held push.
        release();
        worker_.waitForDone();
    }

    QString push(const QString&, const QString&, qint64, const QString& offer, const QJsonArray&) override
    {
        std::unique_lock lock(mutex_);
        entered_ = true;
        // The wait gives up the mutex, so entered() and release() can lock it meanwhile. If
        // release() came first, the predicate is already true and the push goes straight through.
        // After 20 seconds it goes on unreleased, and returned_ is set in that case too.
        gate_.wait_for(lock, std::chrono::seconds(20), [this] { return released_; });
        returned_ = true;
        return QStringLiteral("answer to ") + offer;
    }
    QJsonObject pull(const QString&, const QString&, const QJsonArray&) override { return {}; }
    void renegotiate(const QString&, const QString&, const QString&) override {}
    void drop(const QString&, const QString&) override {}
    QThreadPool* worker() override { return &worker_; }

    bool entered() const
    {
        std::lock_guard lock(mutex_);
        return entered_;
    }
    bool returned() const
    {
        std::lock_guard lock(mutex_);
        return returned_;
    }
    void release()
    {
        std::lock_guard lock(mutex_);
        released_ = true;
        gate_.notify_all();
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable gate_;
    bool entered_ = false;
    bool released_ = false;
    bool returned_ = false;
    // Declared last and so destroyed first, while the mutex and the condition are still there.
    QThreadPool worker_;
};

TEST_F(GcallsOnServer, OtherRequestsAreAnsweredWhileTheMediaSideWorks)
{
    GcallDevice& amy = device("amy", "a1");
    ASSERT_EQ(await(amy.svc->start("g1", "voice")), std::nullopt);
    const QString id = amy.svc->callID();
    auto held = std::make_shared<GcallsHeldMedia>();
    // Swapped in only after the start, so amy enters the call on the fake media side and the push
    // below is the one held.
    module->setMedia(held);
    gcalls::GcallApi client = *gcalls::bizGcallApi([&]() -> api::BizApi& { return *amy.biz; }, [] { return QString("a1"); });

    // A push is held by the media side; ice servers are asked meanwhile.
    auto answer = std::make_shared<std::optional<QJsonObject>>();
    // The lambda captures nothing and takes its values as parameters: those are copied into the
    // coroutine, whereas captures would go with the temporary lambda at the end of this statement.
    // The shared answer also outlives a test that stops early.
    QCoro::Task<> pushing = [](gcalls::GcallApi api, QString call, std::shared_ptr<std::optional<QJsonObject>> out) -> QCoro::Task<> {
        const QList<gcalls::GcallApi::Item> tracks{{QStringLiteral("2"), QStringLiteral("screen")}};
        *out = co_await api.push(call, QStringLiteral("v=0 screen"), tracks);
    }(client, id, answer);
    // Without this wait the ice request could be answered before the push has reached the media
    // side, and the check below would prove nothing.
    ASSERT_TRUE(until([&] { return held->entered(); }));
    const QJsonObject ice = await(client.ice(id));
    EXPECT_TRUE(ice.value("iceServers").isArray());
    EXPECT_FALSE(held->returned()) << "the plain request waited for the media side";

    // Let go, the push is answered and the call knows the new track.
    held->release();
    ASSERT_TRUE(until([&] { return answer->has_value(); }));
    EXPECT_EQ((*answer)->value("sdp").toString(), "answer to v=0 screen");
    // amy is alone in the call, so the first participant is her; value(0) gives an empty entry
    // instead of failing while the list is empty.
    ASSERT_TRUE(until([&] { return amy.svc->view() && amy.svc->view()->participants.value(0).kinds.contains("screen"); }));
}

} // namespace
} // namespace kesh::test
