// Three call services (amy on one device, ben on two) against the in-process
// development server: the notices each receives are the ones the server pushes.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlQuery>
#include <QSslCertificate>
#include <QTemporaryDir>
#include <QWebSocket>

#include <deque>

#include "server/calls/calls_module.h"
#include "server/im/im_module.h"
#include "src/api/biz_api.h"
#include "src/api/biz_exception.h"
#include "src/calls/call_api.h"
#include "src/calls/call_service.h"
#include "src/calls/ringer.h"
#include "src/i18n/i18n.h"
#include "src/platform/preferences.h"
#include "src/rtc/fake/fake_engine.h"
#include "tests/calls/fake_player.h"
#include "tests/im/fake_timers.h"
#include "tests/support/await.h"
#include "tests/support/dev_server_fixture.h"
#include "tests/support/listener_events.h"

namespace kesh::test {
namespace {

using calls::CallPhase;

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

// One signed-in device of a user with its own call service.
struct Device {
    QString user;
    QString id;
    QTemporaryDir dir;
    std::unique_ptr<Preferences> prefs;
    FakeTimers timers;
    FakePlayer* player = nullptr;
    std::unique_ptr<calls::Ringer> ringer;
    std::unique_ptr<api::BizApi> biz;
    std::unique_ptr<calls::CallService> svc;

    calls::CallPhase phase() const { return svc->state().phase; }
    QString reason() const { return svc->state().reason; }
};

class CallsOnServer : public ::testing::Test {
public:
    void SetUp() override
    {
        ASSERT_TRUE(fixture.ok());
        fixture.exportEnvironment();
        fixture.server().setClock([this] { return clock; });
        for (const char* id : {"amy", "ben", "cal"}) {
            fixture.server().createUser(id, QString::fromLatin1(id).toUpper());
            tokens[id] = fixture.server().issueToken(id, devserver::TokenKind::Im);
        }
        befriend("amy", "ben");
        befriend("ben", "cal");
        im = devserver::ImModule::of(fixture.server());
        module = devserver::CallsModule::of(fixture.server());
        ASSERT_TRUE(im && module);
        QObject::connect(im, &devserver::ImModule::businessNotice, &context,
                         [this](const QString& user, const QString& key, const QJsonValue& data) {
                             if (data.toObject().value("kind") == "signal")
                                 ++signalsRelayed;
                             const QJsonObject notice{{"key", key}, {"data", data}};
                             QMetaObject::invokeMethod(
                                 &context, [this, user, notice] { deliver(user, notice); }, Qt::QueuedConnection);
                         });
        online("amy");
        online("ben");
        online("cal");
    }

    void TearDown() override
    {
        devices.clear();
        sockets.clear();
    }

    void befriend(const QString& a, const QString& b)
    {
        QSqlQuery q(fixture.server().db());
        ASSERT_TRUE(q.exec(QStringLiteral("INSERT INTO im_friends (owner_id, friend_id, create_time) VALUES"
                                          " ('%1', '%2', 1), ('%2', '%1', 1)")
                               .arg(a, b)));
    }

    // An authenticated push connection: the user counts as online.
    void online(const QString& user)
    {
        auto socket = std::make_unique<QWebSocket>();
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.addCaCertificates(QSslCertificate::fromPath(fixture.caCertPath(), QSsl::Pem));
        socket->setSslConfiguration(tls);
        QWebSocket* s = socket.get();
        const QString token = tokens.value(user);
        QObject::connect(s, &QWebSocket::connected, s, [s, token] {
            s->sendTextMessage(QString::fromUtf8(
                QJsonDocument(QJsonObject{{"type", "auth"}, {"token", token}, {"platformID", 4}}).toJson()));
        });
        s->open(QUrl(fixture.wssBase() + "/im-ws"));
        ASSERT_TRUE(waitUntil([&] { return im->push().online(user); }, 10000));
        sockets[user] = std::move(socket);
    }
    void offline(const QString& user)
    {
        sockets.erase(user);
        ASSERT_TRUE(waitUntil([&] { return !im->push().online(user); }, 10000));
    }

    Device& device(const QString& user, const QString& id)
    {
        auto d = std::make_unique<Device>();
        d->user = user;
        d->id = id;
        d->prefs = std::make_unique<Preferences>(d->dir.filePath("preferences.json"));
        auto player = std::make_unique<FakePlayer>();
        d->player = player.get();
        d->ringer = std::make_unique<calls::Ringer>(std::move(player));
        const QString token = tokens.value(user);
        d->biz = std::make_unique<api::BizApi>([token] { return token; }, [] { return QString(); });
        calls::CallEnv env;
        env.rtc = &rtc;
        env.timers = d->timers.factory();
        env.prefs = d->prefs.get();
        env.ringer = d->ringer.get();
        env.lostSeconds = [] { return 30; };
        d->svc = std::make_unique<calls::CallService>(env);
        calls::CallDeps deps;
        api::BizApi* biz = d->biz.get();
        deps.api = calls::bizCallApi([biz]() -> api::BizApi& { return *biz; });
        deps.me = [user] { return std::optional<QString>(user); };
        deps.device = [id] { return id; };
        deps.nameOf = [](QString uid) -> QCoro::Task<QString> { co_return uid.toUpper(); };
        d->svc->setDeps(deps);
        devices.push_back(std::move(d));
        return *devices.back();
    }

    void deliver(const QString& user, const QJsonObject& notice)
    {
        const auto event = calls::parseCallNotice(notice);
        if (!event)
            return;
        for (const auto& d : devices)
            if (d->user == user)
                d->svc->onNotice(*event);
    }

    // The call records in the chat of amy and ben, as {result, secs, kind}, oldest first.
    QList<QJsonObject> records()
    {
        QList<QJsonObject> out;
        const QString conv = devserver::singleConversationId("amy", "ben");
        for (const QJsonValue& v : im->store().messagesBySeq(conv, "amy", 1, 1000)) {
            const QJsonObject m = v.toObject();
            if (m.value("contentType").toInt() != 110)
                continue;
            QJsonObject data = QJsonDocument::fromJson(m.value("customElem").toObject().value("data").toString().toUtf8()).object();
            data.insert("sender", m.value("sendID"));
            out << data;
        }
        return out;
    }

    static bool until(const std::function<bool()>& pred) { return waitUntil(pred, 15000); }

    DevServerFixture fixture;
    qint64 clock = 1'700'000'000'000;
    QHash<QString, QString> tokens;
    devserver::ImModule* im = nullptr;
    devserver::CallsModule* module = nullptr;
    rtc::fake::FakeEngine rtc;
    QObject context;
    std::map<QString, std::unique_ptr<QWebSocket>> sockets;
    std::vector<std::unique_ptr<Device>> devices;
    int signalsRelayed = 0;
};

TEST_F(CallsOnServer, RingsOnEveryDeviceIsTakenByOneConnectsAndLeavesARecord)
{
    Device& a = device("amy", "a");
    Device& b1 = device("ben", "b1");
    Device& b2 = device("ben", "b2");
    ASSERT_EQ(await(a.svc->start("ben", "video")), std::nullopt);
    ASSERT_TRUE(until([&] { return b1.phase() == CallPhase::incoming && b2.phase() == CallPhase::incoming; }));
    EXPECT_EQ(b1.svc->state().callID, a.svc->state().callID);
    EXPECT_EQ(b2.svc->peerName(), "AMY");
    EXPECT_TRUE(b2.svc->state().video());
    EXPECT_TRUE(b2.player->playing);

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
    ASSERT_TRUE(until([&] { return records().size() == 1; }));
    EXPECT_EQ(records()[0], (QJsonObject{{"type", "kesh.call"}, {"result", "done"}, {"secs", 65}, {"kind", "video"},
                                         {"sender", "amy"}}));
}

TEST_F(CallsOnServer, EachEndingReachesTheOtherSideWithItsReason)
{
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
             f.clock += devserver::CallsModule::kRingMs;
             f.module->sweep();
         },
         "missed", "missed"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        devices.clear();
        Device& a = device("amy", "a");
        Device& b1 = device("ben", "b1");
        Device& b2 = device("ben", "b2");
        ASSERT_EQ(await(a.svc->start("ben", "voice")), std::nullopt);
        ASSERT_TRUE(until([&] { return b1.phase() == CallPhase::incoming && b2.phase() == CallPhase::incoming; }));
        c.end(*this, a, b1);
        ASSERT_TRUE(until([&] {
            return a.phase() == CallPhase::ended && b1.phase() == CallPhase::ended && b2.phase() == CallPhase::ended;
        }));
        EXPECT_EQ(a.reason(), c.callerReason);
        EXPECT_EQ(b1.reason(), c.calleeReason);
        EXPECT_EQ(b2.reason(), c.calleeReason);
        ++n;
        ASSERT_TRUE(until([&] { return records().size() == n; }));
        EXPECT_EQ(records().last().value("result"), c.callerReason);
        EXPECT_EQ(records().last().value("kind"), "voice");
        clock += 61000;  // out of the dial rate window
    }
}

TEST_F(CallsOnServer, ABusyOrUnreachableCalleeEndsTheCallAtOnce)
{
    Device& a = device("amy", "a");
    Device& c = device("cal", "c");
    // ben is in a call with cal.
    ASSERT_EQ(await(c.svc->start("ben", "voice")), std::nullopt);
    ASSERT_EQ(await(a.svc->start("ben", "voice")), std::nullopt);
    ASSERT_TRUE(until([&] { return a.phase() == CallPhase::ended; }));
    EXPECT_EQ(a.reason(), "busy");
    await(c.svc->hangup());

    offline("ben");
    a.timers.fire(calls::CallService::kCloseDelayMs);
    ASSERT_EQ(await(a.svc->start("ben", "video")), std::nullopt);
    ASSERT_TRUE(until([&] { return a.phase() == CallPhase::ended; }));
    EXPECT_EQ(a.reason(), "offline");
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
    await(again.svc->restore());
    EXPECT_EQ(again.phase(), CallPhase::incoming);
    EXPECT_EQ(again.svc->state().callID, a.svc->state().callID);
    EXPECT_TRUE(again.svc->state().video());
    ASSERT_EQ(await(again.svc->accept()), std::nullopt);
    ASSERT_TRUE(until([&] { return a.phase() == CallPhase::active; }));

    // amy's device restarts during the call: it hangs up the call it held.
    Device& restarted = device("amy", "a");
    await(restarted.svc->restore());
    EXPECT_EQ(restarted.phase(), CallPhase::idle);
    ASSERT_TRUE(until([&] { return again.phase() == CallPhase::ended; }));
    EXPECT_EQ(again.reason(), "done");
}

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
    ASSERT_TRUE(until([&] { return module->store().find(a.svc->state().callID)->callerSeenMs == clock; }));
    module->sweep();
    EXPECT_EQ(a.phase(), CallPhase::active);
    clock += 10000;
    module->sweep();
    ASSERT_TRUE(until([&] { return a.phase() == CallPhase::ended && b1.phase() == CallPhase::ended; }));
    EXPECT_EQ(a.reason(), "failed");
    EXPECT_EQ(b1.reason(), "failed");
    ASSERT_TRUE(until([&] { return records().size() == 1; }));
    EXPECT_EQ(records()[0].value("result"), "failed");
    EXPECT_EQ(records()[0].value("secs"), 30);
}

TEST_F(CallsOnServer, RefusedCallsShowTheirTexts)
{
    Device& a = device("amy", "a");
    Device& a2 = device("amy", "a2");
    EXPECT_EQ(await(a.svc->start("cal", "voice")), std::optional<QString>(t("call.err.not_friend")));
    QSqlQuery block(fixture.server().db());
    ASSERT_TRUE(block.exec("INSERT INTO im_blacks (owner_id, block_id, create_time) VALUES ('ben', 'amy', 1)"));
    EXPECT_EQ(await(a.svc->start("ben", "voice")), std::optional<QString>(t("call.err.not_friend")));
    ASSERT_TRUE(block.exec("DELETE FROM im_blacks"));

    ASSERT_EQ(await(a.svc->start("ben", "voice")), std::nullopt);
    // Another device of the caller, while this one calls.
    EXPECT_EQ(await(a2.svc->start("ben", "voice")), std::optional<QString>(t("call.err.self_busy")));
    await(a.svc->hangup());
    a.timers.fire(calls::CallService::kCloseDelayMs);

    for (int i = 1; i < devserver::CallsModule::kDialsPerMinute; ++i) {
        ASSERT_EQ(await(a.svc->start("ben", "voice")), std::nullopt) << i;
        await(a.svc->hangup());
        a.timers.fire(calls::CallService::kCloseDelayMs);
    }
    EXPECT_EQ(await(a.svc->start("ben", "voice")), std::optional<QString>(t("call.err.rate")));

    clock += 61000;
    QFile config(QDir(fixture.dataDir()).filePath("config.json"));
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    config.write(R"({"calls": false})");
    config.close();
    EXPECT_EQ(await(a.svc->start("ben", "voice")), std::optional<QString>(t("call.err.disabled")));
    EXPECT_EQ(a.phase(), CallPhase::idle);
}

// The server's own rules, as plain requests.
TEST_F(CallsOnServer, TheServerChecksWhoMayDoWhatAndWhen)
{
    api::BizApi amy([this] { return tokens.value("amy"); }, [] { return QString(); });
    api::BizApi ben([this] { return tokens.value("ben"); }, [] { return QString(); });
    api::BizApi cal([this] { return tokens.value("cal"); }, [] { return QString(); });
    auto status = [](QCoro::Task<QJsonValue> request) -> std::pair<int, QJsonObject> {
        try {
            await(std::move(request));
            return {200, {}};
        } catch (const api::BizException& e) {
            return {e.status(), e.dataObject().value_or(QJsonObject())};
        }
    };
    auto op = [](api::BizApi& who, QString id, QString what, QJsonObject body = {}) {
        return who.callOp(std::move(id), std::move(what), std::optional<QJsonObject>(std::move(body)));
    };
    const QJsonObject dialled = await(amy.dialCall("ben", "video", "a"));
    const QString id = dialled.value("callID").toString();
    ASSERT_FALSE(id.isEmpty());
    EXPECT_EQ(dialled.value("policy"), "all");
    EXPECT_EQ(dialled.value("iceServers"), QJsonArray());
    const QJsonObject signal{{"type", "offer"}, {"data", "{}"}};
    EXPECT_EQ(status(op(cal, id, "ping")).first, 403);
    EXPECT_EQ(status(op(amy, id, "signal", signal)).first, 409);  // not answered yet
    EXPECT_EQ(status(op(amy, id, "accept")).first, 403);           // only the callee answers
    EXPECT_EQ(status(op(amy, id, "decline")).first, 403);
    EXPECT_EQ(status(op(ben, id, "cancel")).first, 403);
    EXPECT_EQ(status(op(amy, "nope", "ping")).first, 404);
    EXPECT_EQ(status(op(amy, id, "dance")).first, 404);
    const auto active = await(ben.activeCall());
    ASSERT_TRUE(active);
    EXPECT_EQ(*active, (QJsonObject{{"callID", id}, {"state", "ringing"}, {"role", "callee"}, {"peer", "amy"},
                                    {"kind", "video"}, {"device", ""}}));

    EXPECT_EQ(await(ben.acceptCall(id, "b1")).value("policy"), "all");
    try {
        await(ben.acceptCall(id, "b2"));
        ADD_FAILURE() << "a second answer was taken";
    } catch (const api::BizException& e) {
        EXPECT_EQ(e.status(), 409);
    }
    EXPECT_EQ((*await(amy.activeCall())).value("device"), "a");
    EXPECT_EQ((*await(ben.activeCall())).value("device"), "b1");
    EXPECT_EQ(status(op(ben, id, "signal", {{"type", "nonsense"}, {"data", "{}"}})).first, 400);
    EXPECT_EQ(status(op(ben, id, "signal", {{"type", "ice"}, {"data", 5}})).first, 400);
    EXPECT_EQ(status(op(ben, id, "signal", {{"type", "ice"}, {"data", QString(64 * 1024 + 1, 'x')}})).first, 413);
    EXPECT_EQ(status(op(ben, id, "signal", {{"type", "answer"}, {"data", QString(64 * 1024, 'x')}})).first, 200);
    EXPECT_EQ(status(op(ben, id, "hangup")).first, 200);
    EXPECT_EQ(status(op(amy, id, "ping")), (std::pair{410, QJsonObject{{"error", "the call is over"}, {"reason", "done"}}}));
    EXPECT_EQ(status(op(ben, id, "accept")).first, 410);
    EXPECT_FALSE(await(amy.activeCall()));

    // Bad bodies.
    try {
        await(amy.dialCall("ben", "hologram", ""));
        ADD_FAILURE() << "an unknown kind was dialled";
    } catch (const api::BizException& e) {
        EXPECT_EQ(e.status(), 400);
    }
}

} // namespace
} // namespace kesh::test
