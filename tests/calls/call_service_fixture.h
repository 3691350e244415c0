/*
 * Builds a call service on fakes and drives it from both ends, so that call tests run without
 * network, devices or real waiting. Tests feed notices in through the helpers, which wait for the
 * service to handle them and then run the event loop; the results are read from the service state,
 * the fake api, the player and the timers. Time passes when a test changes the clock value or
 * fires a timer. A second fake connection plays the peer when a call has to become active.
 */
#pragma once

// One call service over the fake WebRTC client, scripted call endpoints, a
// hand-fired clock and timers, a fake player and its own preferences.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include "src/calls/call_service.h"
#include "src/calls/ringer.h"
#include "src/calls/ringtones.h"
#include "src/i18n/i18n.h"
#include "src/platform/preferences.h"
#include "src/rtc/fake/fake_engine.h"
#include "tests/calls/fake_call_api.h"
#include "tests/calls/fake_player.h"
#include "tests/im/fake_timers.h"
#include "tests/support/await.h"
#include "tests/support/listener_events.h"
#include "tests/support/qstring_print.h"

namespace kesh::test {

class CallServiceTest : public ::testing::Test {
public:
    CallServiceTest()
    {
        prefs = std::make_unique<Preferences>(dir.filePath(QStringLiteral("preferences.json")));
        auto owned = std::make_unique<FakePlayer>();
        // The ringer takes ownership of the player, so this plain pointer is kept for the tests to
        // look at.
        player = owned.get();
        ringer = std::make_unique<calls::Ringer>(std::move(owned));
        makeService();
        attach();
    }
    // The hook is static and outlives the fixture, so a test that replaced it must not leave its
    // answer to the next one.
    ~CallServiceTest() override { calls::CallService::busyElsewhere = [] { return false; }; }

    // A fresh service over the same platform, without dependencies.
    void makeService()
    {
        // The service is handed pointers to the fixture's own objects, which have to outlive it.
        // Calling this again replaces the service but keeps preferences, timers and player as they
        // are.
        calls::CallEnv env;
        env.rtc = &rtc;
        env.timers = timers.factory();
        env.nowMs = [this] { return now; };
        env.prefs = prefs.get();
        env.ringer = ringer.get();
        // Tests count on this value: 30000 ms after a drop, and twice that for a first connection.
        env.lostSeconds = [] { return 30; };
        env.foreground = [this](bool on, bool) { foreground << on; };
        service = std::make_unique<calls::CallService>(env);
    }

    void attach()
    {
        calls::CallDeps deps;
        // The api is taken from the member at this moment. A test that swaps in another one has to
        // call attach() again.
        deps.api = api;
        deps.me = [] { return std::optional<QString>(QStringLiteral("me")); };
        deps.device = [] { return QStringLiteral("dev1"); };
        deps.nameOf = [](QString id) -> QCoro::Task<QString> { co_return QStringLiteral("Name of ") + id; };
        service->setDeps(deps);
    }

    calls::CallService& svc() { return *service; }
    const calls::CallState& state() const { return service->state(); }
    calls::CallPhase phase() const { return service->state().phase; }

    // Lets the posted callbacks of the fake client run.
    static void settle()
    {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }

    void notice(QJsonObject data)
    {
        // A notice without an id is meant for the current call, or for "c1" when there is none.
        // Tests for foreign calls pass their own id.
        if (!data.contains("callID"))
            data.insert("callID", state().callID.isEmpty() ? QStringLiteral("c1") : state().callID);
        await(service->onNotice(calls::CallEvent::fromData(data)));
        settle();
    }
    void ring(const QString& media = QStringLiteral("voice"), const QString& from = QStringLiteral("amy"))
    {
        notice({{"kind", "ring"}, {"from", from}, {"media", media}});
    }
    void signal(const QString& type, const QJsonObject& data)
    {
        // The data travels as JSON text inside the notice. A test that needs unreadable data calls
        // notice() directly.
        notice({{"kind", "signal"},
                {"type", type},
                {"data", QString::fromUtf8(QJsonDocument(data).toJson(QJsonDocument::Compact))}});
    }
    std::optional<QString> start(const QString& kind = QStringLiteral("voice"))
    {
        // Gives nullopt when the call was placed, otherwise the text for the user.
        auto result = await(service->start(QStringLiteral("amy"), kind));
        settle();
        return result;
    }
    // A call I placed, answered by the peer (a second fake connection) and connected.
    void connectedCall(const QString& kind = QStringLiteral("video"))
    {
        // A failed ASSERT leaves this helper but not the test that called it.
        ASSERT_EQ(start(kind), std::nullopt);
        notice({{"kind", "accepted"}, {"callID", state().callID}});
        ASSERT_NE(pc(), nullptr);
        QJsonObject offer;
        // There is no early exit, so the last offer sent is the one answered.
        for (const auto& [type, data] : api->signalsSent())
            if (type == QLatin1String("offer"))
                offer = data;
        ASSERT_FALSE(offer.isEmpty());
        rtc::MediaConstraints media;
        media.audio = rtc::AudioConstraints{};
        if (kind == QLatin1String("video"))
            media.video = rtc::VideoConstraints{};
        peerStream = await(rtc.getUserMedia(media));
        peerPc = await(rtc.createPeerConnection({}));
        for (const auto& track : peerStream->getTracks())
            await(peerPc->addTrack(track, peerStream));
        // The order is the one WebRTC asks for: an answer can be made only after the offer is set
        // as the remote description.
        await(peerPc->setRemoteDescription({offer.value("sdp").toString(), "offer"}));
        const rtc::SessionDescription answer = await(peerPc->createAnswer());
        await(peerPc->setLocalDescription(answer));
        signal("answer", answer.toJson());
        // The connection comes up through posted callbacks, so the phase is awaited for up to five
        // seconds instead of checked at once.
        ASSERT_TRUE(waitUntil([&] { return phase() == calls::CallPhase::active; }, 5000));
    }
    // A call ringing here, answered.
    void answeredCall(const QString& kind = QStringLiteral("video"))
    {
        ring(kind);
        ASSERT_EQ(await(service->accept()), std::nullopt);
        settle();
    }
    // The service's connection.
    std::shared_ptr<rtc::fake::FakePeerConnection> pc() const
    {
        // Null while the service has no connection, which tests use to check that one was made.
        return std::dynamic_pointer_cast<rtc::fake::FakePeerConnection>(service->peerConnection());
    }
    QString mine() const { return prefs->getString(calls::CallService::kMineKey).value_or(QString()); }

    // Declared first and so destroyed last: the directory is still there while the preferences
    // that live in it go away.
    QTemporaryDir dir;
    std::unique_ptr<Preferences> prefs;
    FakeTimers timers;
    rtc::fake::FakeEngine rtc;
    FakePlayer* player = nullptr;
    std::unique_ptr<calls::Ringer> ringer;
    std::shared_ptr<FakeCallApi> api = std::make_shared<FakeCallApi>();
    // Read through a lambda on each call, so a test moves time by changing this value.
    qint64 now = 1'700'000'000'000;
    QList<bool> foreground;
    // Declared after the objects it points to, because members are destroyed in reverse order and
    // the service must go before them.
    std::unique_ptr<calls::CallService> service;
    rtc::StreamPtr peerStream;
    rtc::PeerConnectionPtr peerPc;
};

} // namespace kesh::test
