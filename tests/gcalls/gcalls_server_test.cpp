// Group-call services (each a device of a user) against the in-process
// development server with a fake media side: ringing, entering, seeing each
// other's tracks, leaving, the record in the group chat and the refusals.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QSqlQuery>
#include <QTemporaryDir>

#include "server/calls/calls_module.h"
#include "server/gcalls/gcalls_module.h"
#include "server/im/im_module.h"
#include "src/api/biz_api.h"
#include "src/api/biz_exception.h"
#include "src/gcalls/gcall_errors.h"
#include "src/gcalls/gcall_service.h"
#include "src/i18n/i18n.h"
#include "src/platform/preferences.h"
#include "tests/gcalls/fake_gcall_media.h"
#include "tests/im/fake_timers.h"
#include "tests/support/dev_server_fixture.h"
#include "tests/support/listener_events.h"

namespace kesh::test {
namespace {

using gcalls::GcallPhase;

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

struct Device {
    QString user;
    QString id;
    QTemporaryDir dir;
    std::unique_ptr<Preferences> prefs;
    FakeTimers timers;
    std::unique_ptr<api::BizApi> biz;
    std::unique_ptr<gcalls::GcallService> svc;
    QStringList alerts;

    GcallPhase phase() const { return svc->phase(); }
};

class GcallsOnServer : public ::testing::Test {
public:
    void SetUp() override
    {
        ASSERT_TRUE(fixture.ok());
        fixture.exportEnvironment();
        fixture.server().setClock([this] { return clock; });
        for (const char* id : {"amy", "ben", "cal", "dan"}) {
            fixture.server().createUser(id, QString::fromLatin1(id).toUpper());
            tokens[id] = fixture.server().issueToken(id, devserver::TokenKind::Im);
        }
        im = devserver::ImModule::of(fixture.server());
        module = devserver::GcallsModule::of(fixture.server());
        ASSERT_TRUE(im && module);
        module->setMedia(media);
        group("g1", "amy", {"ben", "cal"});
        QObject::connect(im, &devserver::ImModule::businessNotice, &context,
                         [this](const QString& user, const QString& key, const QJsonValue& data) {
                             const QJsonObject notice{{"key", key}, {"data", data}};
                             QMetaObject::invokeMethod(
                                 &context, [this, user, notice] { deliver(user, notice); }, Qt::QueuedConnection);
                         });
    }
    void TearDown() override { devices.clear(); }

    void group(const QString& id, const QString& owner, const QStringList& members, const QString& ex = {})
    {
        im->store().run("INSERT INTO im_groups (group_id, group_name, owner_id, creator_id, ex, create_time)"
                        " VALUES (?, ?, ?, ?, ?, 1)",
                        {id, id.toUpper(), owner, owner, ex});
        for (const QString& m : QStringList{owner} + members)
            im->store().run("INSERT INTO im_group_members (group_id, user_id, role_level, join_time)"
                            " VALUES (?, ?, ?, 1)",
                            {id, m, m == owner ? 100 : 20});
    }

    Device& device(const QString& user, const QString& id)
    {
        auto d = std::make_unique<Device>();
        d->user = user;
        d->id = id;
        d->prefs = std::make_unique<Preferences>(d->dir.filePath("preferences.json"));
        const QString token = tokens.value(user);
        d->biz = std::make_unique<api::BizApi>([token] { return token; }, [] { return QString(); });
        gcalls::GcallEnv env;
        env.timers = d->timers.factory();
        env.nowMs = [this] { return clock; };
        env.holdSending = [](bool, const QString&, bool) {};
        d->svc = std::make_unique<gcalls::GcallService>(env);
        api::BizApi* biz = d->biz.get();
        Device* raw = d.get();
        gcalls::GcallDeps deps;
        deps.api = gcalls::bizGcallApi([biz]() -> api::BizApi& { return *biz; }, [id] { return id; });
        deps.me = [user] { return std::optional<QString>(user); };
        deps.userOf = [](QString uid) -> QCoro::Task<gcalls::FaceName> { co_return gcalls::FaceName{{}, uid.toUpper()}; };
        deps.groupOf = [](QString gid) -> QCoro::Task<gcalls::FaceName> { co_return gcalls::FaceName{{}, gid.toUpper()}; };
        deps.alert = [raw](QString from) -> QCoro::Task<> {
            raw->alerts << from;
            co_return;
        };
        deps.stopAlert = []() -> QCoro::Task<> { co_return; };
        deps.inOtherCall = [] { return false; };
        deps.rtc.engine = &rtc;
        deps.prefs = gcalls::GcallPrefsMine(d->prefs.get());
        deps.lostSeconds = [] { return 30; };
        d->svc->attach(deps);
        devices.push_back(std::move(d));
        return *devices.back();
    }

    void deliver(const QString& user, const QJsonObject& notice)
    {
        const auto event = gcalls::parseGcallNotice(notice);
        if (!event)
            return;
        for (const auto& d : devices)
            if (d->user == user)
                QCoro::Task<> handling = d->svc->onNotice(*event);
    }

    // The group records in the chat of g1: {"media", "secs", "count"} and the sender.
    QList<QJsonObject> records()
    {
        QList<QJsonObject> out;
        for (const QJsonValue& v : im->store().messagesBySeq(devserver::groupConversationId("g1"), "amy", 1, 1000)) {
            const QJsonObject m = v.toObject();
            if (m.value("contentType").toInt() != 110)
                continue;
            QJsonObject g = QJsonDocument::fromJson(m.value("customElem").toObject().value("data").toString().toUtf8())
                                .object()
                                .value("gcall")
                                .toObject();
            g.insert("sender", m.value("sendID"));
            out << g;
        }
        return out;
    }

    static bool until(const std::function<bool()>& pred) { return waitUntil(pred, 15000); }

    static QStringList keys(const Device& d)
    {
        QStringList out = d.svc->remoteStreams().keys();
        out.sort();
        return out;
    }

    DevServerFixture fixture;
    qint64 clock = 1'700'000'000'000;
    QHash<QString, QString> tokens;
    devserver::ImModule* im = nullptr;
    devserver::GcallsModule* module = nullptr;
    rtc::fake::FakeEngine rtc;
    std::shared_ptr<FakeGcallMedia> media = std::make_shared<FakeGcallMedia>(rtc);
    QObject context;
    std::vector<std::unique_ptr<Device>> devices;
};

TEST_F(GcallsOnServer, ThreeMembersSeeEachOtherAndTheChatKeepsTheRecord)
{
    Device& amy = device("amy", "a1");
    Device& ben = device("ben", "b1");
    Device& cal = device("cal", "c1");

    EXPECT_EQ(await(amy.svc->start("g1", "video")), std::nullopt);
    ASSERT_EQ(amy.phase(), GcallPhase::active);
    EXPECT_TRUE(amy.svc->cameraOn());
    ASSERT_TRUE(until([&] { return ben.phase() == GcallPhase::incoming && cal.phase() == GcallPhase::incoming; }));
    EXPECT_EQ(ben.alerts, QStringList{"amy"});
    EXPECT_EQ(ben.svc->inviterName(), "AMY");
    EXPECT_TRUE(ben.svc->video());

    EXPECT_EQ(await(ben.svc->accept()), std::nullopt);
    EXPECT_EQ(await(cal.svc->accept()), std::nullopt);
    for (Device* d : {&amy, &ben, &cal})
        ASSERT_EQ(d->phase(), GcallPhase::active) << d->user.toStdString();

    // Each sees the other two's cameras.
    ASSERT_TRUE(until([&] {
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

    clock += 75'000;
    await(ben.svc->leave());
    await(amy.svc->leave());
    EXPECT_EQ(amy.phase(), GcallPhase::ended);
    ASSERT_TRUE(until([&] { return !records().isEmpty(); }));
    const QJsonObject record = records().first();
    EXPECT_EQ(record.value("media"), "video");
    EXPECT_EQ(record.value("count"), 3);
    EXPECT_EQ(record.value("secs"), 75);
    EXPECT_EQ(record.value("sender"), "amy");
    EXPECT_EQ(records().size(), 1);
}

TEST_F(GcallsOnServer, ARingIsDeclinedAndTheCallEndsForTheRinging)
{
    Device& amy = device("amy", "a1");
    Device& ben = device("ben", "b1");
    Device& ben2 = device("ben", "b2");
    EXPECT_EQ(await(amy.svc->start("g1", "voice")), std::nullopt);
    ASSERT_TRUE(until([&] { return ben.phase() == GcallPhase::incoming && ben2.phase() == GcallPhase::incoming; }));
    // Declined on one device: the other stops ringing.
    await(ben.svc->decline());
    ASSERT_TRUE(until([&] { return ben2.phase() == GcallPhase::idle; }));

    Device& cal = device("cal", "c1");
    await(amy.svc->leave());
    EXPECT_EQ(cal.phase(), GcallPhase::idle);
    ASSERT_TRUE(until([&] { return !records().isEmpty(); }));
    EXPECT_EQ(records().first().value("count"), 1);
    EXPECT_EQ(records().first().value("secs"), 0);
}

TEST_F(GcallsOnServer, RefusalsReachTheUserAsTexts)
{
    group("ch", "amy", {"ben"}, R"({"channel":true})");
    group("g2", "amy", {"ben"});
    Device& amy = device("amy", "a1");
    Device& ben = device("ben", "b1");
    Device& dan = device("dan", "d1");

    EXPECT_EQ(await(dan.svc->start("g1", "voice")), t("gcall.err.not_member"));
    EXPECT_EQ(await(amy.svc->start("ch", "voice")), t("gcall.err.channel"));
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
    await(amyApi.setAdminOnly("g2", true));
    EXPECT_TRUE(await(amyApi.group("g2")).adminOnly);
    EXPECT_EQ(await(ben.svc->start("g2", "voice")), t("gcall.err.admin_only"));

    // One call per user.
    EXPECT_EQ(await(amy.svc->start("g1", "voice")), std::nullopt);
    Device& amy2 = device("amy", "a2");
    EXPECT_EQ(await(amy2.svc->start("g2", "voice")), t("gcall.err.self_busy"));
    // The same call from another device of the account.
    EXPECT_EQ(await(amy2.svc->join(amy.svc->callID(), "g1", "voice")), std::nullopt);
    EXPECT_EQ(amy2.svc->errorText(), t("gcall.otherDevice"));
    EXPECT_EQ(amy.phase(), GcallPhase::active);

    // A start where a call runs joins it.
    EXPECT_EQ(await(ben.svc->start("g1", "voice")), std::nullopt);
    EXPECT_EQ(ben.svc->callID(), amy.svc->callID());

    // Knobs of the module: a full call and taken video slots.
    module->refuseNext("join", 403, "full", {{"max", 8}}, "cal");
    Device& cal = device("cal", "c1");
    EXPECT_EQ(await(cal.svc->join(amy.svc->callID(), "g1", "voice")), t("gcall.err.full", {{"n", 8}}));
    module->refuseNext("state", 409, "cam_full", {{"maxVideo", 8}}, "amy");
    EXPECT_EQ(await(amy.svc->toggleCamera()), t("gcall.err.cam_full", {{"n", 8}}));
    EXPECT_FALSE(amy.svc->cameraOn());
}

TEST_F(GcallsOnServer, BadBodiesAreRefused)
{
    Device& amy = device("amy", "a1");
    EXPECT_EQ(await(amy.svc->start("g1", "voice")), std::nullopt);
    gcalls::GcallApi client = *gcalls::bizGcallApi([&]() -> api::BizApi& { return *amy.biz; }, [] { return QString("a1"); });
    const QString id = amy.svc->callID();
    struct Case {
        const char* name;
        std::function<QCoro::Task<QJsonObject>()> call;
        int status;
    };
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
    Device& amy = device("amy", "a1");
    EXPECT_EQ(await(amy.svc->start("g1", "voice")), std::nullopt);
    // ben joins with a bare client that never speaks again.
    api::BizApi benBiz([t = tokens.value("ben")] { return t; }, [] { return QString(); });
    gcalls::GcallApi ben = *gcalls::bizGcallApi([&benBiz]() -> api::BizApi& { return benBiz; }, [] { return QString("b1"); });
    await(ben.join(amy.svc->callID()));
    ASSERT_TRUE(until([&] { return amy.svc->view() && amy.svc->view()->people() == 2; }));

    // amy keeps pinging; ben is silent.
    gcalls::GcallApi client = *gcalls::bizGcallApi([&]() -> api::BizApi& { return *amy.biz; }, [] { return QString("a1"); });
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

} // namespace
} // namespace kesh::test
