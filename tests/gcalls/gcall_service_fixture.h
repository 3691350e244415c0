/*
 * Connects the service under test to scripted collaborators, so a test sets replies, flags and
 * times and then checks what the service did. Requests pass through `api` to `send`, which answers
 * from `replies` or runs a handler, as for "push". Server notices go the other way: notice()
 * awaits onNotice() and then runs the event loop so that follow-up work finishes. Callbacks record
 * into `alerts`, `stops`, `holds` and `groupEvents`, and read `now`, `inOtherCall` and
 * `lostSeconds` when called, so a test may change those midway.
 */
#pragma once

// One group-call service over the fake WebRTC client, a scripted "/gcalls"
// transport whose pushes a fake media server answers, hand-fired timers and
// its own preferences.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QJsonArray>
#include <QTemporaryDir>

#include "src/gcalls/gcall_service.h"
#include "src/i18n/i18n.h"
#include "src/platform/preferences.h"
#include "src/rtc/fake/fake_engine.h"
#include "tests/gcalls/fake_gcall_send.h"
#include "tests/im/fake_timers.h"
#include "tests/support/await.h"
#include "tests/support/qstring_print.h"

namespace kesh::test {

class GcallServiceTest : public ::testing::Test {
public:
    GcallServiceTest()
    {
        prefs = std::make_unique<Preferences>(dir.filePath(QStringLiteral("preferences.json")));
        gcalls::GcallEnv env;
        env.timers = timers.factory();
        // Read at each call, so `now += 1000` in a test moves the service's clock. That fires no
        // timer; a test does this separately.
        env.nowMs = [this] { return now; };
        env.holdSending = [this](bool hold, const QString&, bool) { holds << hold; };
        service = std::make_unique<gcalls::GcallService>(env);
        // Restore depends on this id: a "mine" reply naming dev1 is offered as a rejoin, one
        // naming dev2 counts as a call elsewhere.
        api = std::make_shared<gcalls::GcallApi>(send.send(), [] { return QStringLiteral("dev1"); });
        send.replies.insert("join", joinReply("c1", {"me"}));
        // start() is answered from this entry and accept() from the join one, so a test can change
        // either alone.
        send.replies.insert("", joinReply("c1", {"me"}));
        // The media server: one fake connection per push, answering it.
        send.handlers.insert("push", [this](FakeGcallSend::Request r) -> QCoro::Task<QJsonValue> {
            const rtc::RtcConfiguration config;
            rtc::PeerConnectionPtr server = co_await rtc.createPeerConnection(config);
            // Kept so that the answering side outlives this coroutine, whose own pointer goes at
            // co_return.
            servers << server;
            const rtc::SessionDescription offer{r.object().value("sdp").toString(), QStringLiteral("offer")};
            co_await server->setRemoteDescription(offer);
            const rtc::SessionDescription answer = co_await server->createAnswer();
            co_await server->setLocalDescription(answer);
            QJsonObject reply;
            reply.insert(QStringLiteral("sdp"), answer.sdp);
            co_return reply;
        });
        gcalls::GcallDeps deps;
        deps.api = api;
        deps.me = [] { return std::optional<QString>(QStringLiteral("me")); };
        deps.userOf = [](QString uid) -> QCoro::Task<gcalls::FaceName> {
            co_return gcalls::FaceName{std::nullopt, QStringLiteral("Name of ") + uid};
        };
        deps.groupOf = [](QString id) -> QCoro::Task<gcalls::FaceName> {
            co_return gcalls::FaceName{QStringLiteral("face-") + id, QStringLiteral("Group ") + id};
        };
        deps.alert = [this](QString from) -> QCoro::Task<> {
            alerts << from;
            co_return;
        };
        deps.stopAlert = [this]() -> QCoro::Task<> {
            ++stops;
            co_return;
        };
        deps.inOtherCall = [this] { return inOtherCall; };
        deps.rtc.engine = &rtc;
        deps.prefs = gcalls::GcallPrefsMine(prefs.get());
        deps.lostSeconds = [this] { return lostSeconds; };
        service->attach(deps);
        QObject::connect(service.get(), &gcalls::GcallService::groupEvent, service.get(),
                         [this](const QString& g) { groupEvents << g; });
    }

    // Pull keys carry joinedAt times 1000, so 5 gives "amy/audio/5000". Everyone here shares one
    // joinedAt, and repeating a view is no new join.
    static QJsonObject view(const QString& callID, const QStringList& uids, const QString& media = "voice")
    {
        QJsonArray people;
        for (const QString& uid : uids)
            people.append(QJsonObject{{"uid", uid}, {"joinedAt", 1000}, {"kinds", QJsonArray{"audio"}}});
        return {{"callID", callID}, {"groupID", "g1"}, {"media", media}, {"participants", people}};
    }
    static QJsonObject joinReply(const QString& callID, const QStringList& uids, const QString& media = "voice")
    {
        return {{"call", view(callID, uids, media)}, {"iceServers", QJsonArray()}, {"iceTTL", 3600}};
    }

    gcalls::GcallService& svc() { return *service; }
    gcalls::GcallPhase phase() const { return service->phase(); }

    // One pass may queue work for the next, so several run. The fixed count keeps it from hanging;
    // longer chains call it twice.
    static void settle()
    {
        for (int i = 0; i < 10; ++i)
            QCoreApplication::processEvents();
    }

    // Missing fields default to call c1, group g1 and the user "me"; given ones are kept, so a
    // test can address another call or person.
    void notice(const QString& kind, QJsonObject data = {})
    {
        data.insert("kind", kind);
        if (!data.contains("callID"))
            data.insert("callID", "c1");
        if (!data.contains("groupID"))
            data.insert("groupID", "g1");
        if (!data.contains("for"))
            data.insert("for", "me");
        await(service->onNotice(gcalls::GcallEvent::fromData(data)));
        settle();
    }
    void ring(const QString& callID = "c1", const QString& from = "amy")
    {
        notice("ring", {{"callID", callID}, {"from", from}, {"media", "voice"}});
    }

    // Members declared after `service` would otherwise be destroyed before it, though its
    // callbacks append to them. Resetting it first keeps those lists alive.
    ~GcallServiceTest() override
    {
        // The service's pending waits end once it is gone, so no frame outlives the test.
        service.reset();
        timers.drain();
        settle();
    }

    // Accepts the ringing c1 and lets the connection come up.
    void enterActive()
    {
        ring();
        EXPECT_EQ(await(service->accept()), std::nullopt);
        settle();
        // ASSERT_EQ returns from this helper alone; the calling test records the failure and
        // carries on.
        ASSERT_EQ(phase(), gcalls::GcallPhase::active);
    }

    // Gives null when the service has no connection, which tests use after leaving.
    std::shared_ptr<rtc::fake::FakePeerConnection> clientPC() const
    {
        return std::dynamic_pointer_cast<rtc::fake::FakePeerConnection>(service->peerConnection());
    }

    std::optional<QString> remembered() const { return prefs->getString(QStringLiteral("gcall.mine")); }

    QTemporaryDir dir;
    std::unique_ptr<Preferences> prefs;
    FakeTimers timers;
    qint64 now = 1'700'000'000'000;
    rtc::fake::FakeEngine rtc;
    FakeGcallSend send;
    std::shared_ptr<gcalls::GcallApi> api;
    std::unique_ptr<gcalls::GcallService> service;
    QList<rtc::PeerConnectionPtr> servers;
    QStringList alerts;
    int stops = 0;
    bool inOtherCall = false;
    int lostSeconds = 30;
    QList<bool> holds;
    QStringList groupEvents;
};

} // namespace kesh::test
