// A group call with real media as its participants see it: three
// group-call services with GStreamer test sources (a tone and a pattern
// each) on loopback, the development server forwarding their RTP, and each
// participant's call overlay painting the others' pictures on their tiles.
#include <QJsonObject>
#include <QLabel>
#include <QTest>

#include "server/gcalls/media/forwarding_media.h"
#include "src/rtc/gst/gst_engine.h"
#include "src/rtc/gst/gst_peer_connection.h"
#include "src/ui/calls/call_button.h"
#include "src/ui/calls/gcall_host.h"
#include "src/ui/calls/gcall_pages.h"
#include "src/ui/calls/gcall_tile.h"
#include "src/ui/calls/video_view.h"
#include "tests/gcalls/gcalls_server_fixture.h"

namespace kesh::test {
namespace {

using gcalls::GcallPhase;

class GcallsMediaStack : public GcallsOnServer {
public:
    void SetUp() override
    {
        engine = &gstreamer;
        realTimers = true;
        GcallsOnServer::SetUp();
        module->setMedia(forwarding);
    }
    void TearDown() override
    {
        hosts.clear();
        for (const auto& d : devices)
            if (d->phase() != GcallPhase::idle && d->phase() != GcallPhase::ended)
                await(d->svc->leave());
        GcallsOnServer::TearDown();
        forwarding->closeAll();
    }

    // The overlay of the device's call, shown as the application's root shows it.
    ui::calls::GcallHost& hostFor(GcallDevice& d)
    {
        auto window = std::make_unique<QWidget>();
        window->resize(480, 760);
        window->setWindowTitle(d.user);
        auto* host = new ui::calls::GcallHost(new QWidget, *d.svc, window.get());
        host->resize(window->size());
        window->show();
        hosts.push_back(std::move(window));
        return *host;
    }

    // Pictures of the user painted on the tile in the overlay, -1 without a tile or video.
    static qint64 painted(ui::calls::GcallHost& host, const QString& uid)
    {
        ui::calls::GcallTile* tile = host.screen()->tile(uid);
        return tile && tile->videoView() ? tile->videoView()->paintedFrames() : -1;
    }

    // Audio packets the device received over its connection.
    static qint64 audioPackets(GcallDevice& d)
    {
        qint64 n = 0;
        for (const QJsonObject& r : await(d.svc->peerConnection()->getStats()))
            if (r.value("type") == QLatin1String("inbound-rtp") && r.value("kind") == QLatin1String("audio"))
                n += r.value("packetsReceived").toInteger();
        return n;
    }

    // Frames of the device's own camera encoded so far.
    static qint64 framesSent(GcallDevice& d)
    {
        qint64 n = 0;
        for (const QJsonObject& r : await(d.svc->peerConnection()->getStats()))
            if (r.value("type") == QLatin1String("outbound-rtp") && r.value("kind") == QLatin1String("video"))
                n += r.value("framesEncoded").toInteger();
        return n;
    }

    // The sources (SSRC) of the device's streams of that kind, sent or received.
    static QSet<qint64> sources(GcallDevice& d, const char* type, const char* kind)
    {
        QSet<qint64> out;
        for (const QJsonObject& r : await(d.svc->peerConnection()->getStats()))
            if (r.value("type") == QLatin1String(type) && r.value("kind") == QLatin1String(kind) && r.contains("ssrc"))
                out << r.value("ssrc").toInteger();
        return out;
    }

    // Frames of the user's camera the device decoded so far.
    static qint64 framesFrom(GcallDevice& at, const QString& uid)
    {
        const rtc::StreamPtr stream = at.svc->remoteStreams().value(uid + QStringLiteral("/video"));
        if (!stream)
            return 0;
        QSet<QString> ids;
        for (const rtc::TrackPtr& t : stream->getTracks())
            ids << t->id();
        qint64 n = 0;
        for (const QJsonObject& r : await(at.svc->peerConnection()->getStats()))
            if (r.value("type") == QLatin1String("inbound-rtp") && ids.contains(r.value("trackIdentifier").toString()))
                n += r.value("framesDecoded").toInteger();
        return n;
    }

    // Both in a video call, each decoding the other's camera.
    void inVideoCall(GcallDevice& a, GcallDevice& b)
    {
        ASSERT_EQ(await(a.svc->start("g1", "video"), 20000), std::nullopt);
        ASSERT_TRUE(until([&] { return b.phase() == GcallPhase::incoming; }));
        ASSERT_EQ(await(b.svc->accept(), 20000), std::nullopt);
        ASSERT_TRUE(QTest::qWaitFor([&] { return framesFrom(a, b.user) > 0 && framesFrom(b, a.user) > 0; }, 30000));
    }

    // The device enters the running video call (it answers the ring, or
    // enters from the chat once the ring has stopped on a slow machine) and
    // decodes amy's and ben's cameras.
    void entersLateAndDecodesAmyAndBen(GcallDevice& d)
    {
        if (d.phase() == GcallPhase::incoming) {
            ASSERT_EQ(await(d.svc->accept(), 20000), std::nullopt);
        } else {
            ASSERT_EQ(await(d.svc->start("g1", "video"), 20000), std::nullopt);
        }
        for (const char* uid : {"amy", "ben"})
            EXPECT_TRUE(QTest::qWaitFor([&] { return framesFrom(d, uid) > 0; }, 30000))
                << d.user.toStdString() << " decodes nothing of " << uid << "'s camera";
    }

    // The user's joinedAt as the device's view shows it, 0 when absent.
    static qint64 joinedAtOf(GcallDevice& at, const QString& uid)
    {
        if (!at.svc->view())
            return 0;
        for (const gcalls::GcallPeer& p : at.svc->view()->participants)
            if (p.uid == uid)
                return p.joinedAt;
        return 0;
    }

    // The device keeps decoding the user's camera: another n frames arrive.
    static bool keepsDecoding(GcallDevice& at, const QString& uid, qint64 n = 24)
    {
        const qint64 before = framesFrom(at, uid);
        return QTest::qWaitFor([&] { return framesFrom(at, uid) >= before + n; }, 30000);
    }

    std::vector<std::unique_ptr<QWidget>> hosts;
    rtc::gst::GstEngine gstreamer{rtc::gst::Backend::test};
    std::shared_ptr<devserver::ForwardingMedia> forwarding = std::make_shared<devserver::ForwardingMedia>();
};

TEST_F(GcallsMediaStack, ThreeParticipantsGetEachOthersPicturesAndSoundAndALeaverGoes)
{
    GcallDevice& amy = device("amy", "a1");
    GcallDevice& ben = device("ben", "b1");
    GcallDevice& cal = device("cal", "c1");
    ASSERT_EQ(await(amy.svc->start("g1", "video"), 20000), std::nullopt);
    ASSERT_TRUE(until([&] { return ben.phase() == GcallPhase::incoming && cal.phase() == GcallPhase::incoming; }));
    ASSERT_EQ(await(ben.svc->accept(), 20000), std::nullopt);
    ASSERT_EQ(await(cal.svc->accept(), 20000), std::nullopt);

    const QList<GcallDevice*> all{&amy, &ben, &cal};
    QHash<GcallDevice*, ui::calls::GcallHost*> overlay;
    for (GcallDevice* d : all)
        overlay.insert(d, &hostFor(*d));
    // Every remote camera reaches its tile at every participant.
    for (GcallDevice* at : all)
        for (GcallDevice* from : all) {
            if (at == from)
                continue;
            ASSERT_TRUE(QTest::qWaitFor([&] { return painted(*overlay[at], from->user) > 0; }, 30000))
                << from->user.toStdString() << "'s camera at " << at->user.toStdString()
                << ", streams: " << at->svc->remoteStreams().keys().join(',').toStdString();
            // The tile's stream is that camera alone.
            const rtc::StreamPtr stream = at->svc->remoteStreams().value(from->user + QStringLiteral("/video"));
            ASSERT_TRUE(stream);
            EXPECT_EQ(stream->getTracks().size(), 1) << from->user.toStdString() << "'s stream at " << at->user.toStdString();
        }
    // Forwarded video is smooth: while each camera encodes another 120
    // frames, every other participant decodes nearly as many. Frames still on
    // their way count (a loaded machine delays them): a receiver may catch up
    // while the camera encodes up to 90 more, so a stream that shows mostly
    // key frames still fails.
    for (GcallDevice* from : all) {
        QHash<GcallDevice*, qint64> decoded;
        const qint64 sent = framesSent(*from);
        for (GcallDevice* at : all)
            if (at != from)
                decoded.insert(at, -framesFrom(*at, from->user));
        ASSERT_TRUE(QTest::qWaitFor([&] { return framesSent(*from) >= sent + 120; }, 60000));
        const qint64 encoded = framesSent(*from) - sent;
        const qint64 lateEnough = framesSent(*from) + 90;
        for (auto it = decoded.begin(); it != decoded.end(); ++it) {
            GcallDevice* at = it.key();
            const qint64 before = -it.value();
            // The check below judges what arrived by then.
            const bool settled = QTest::qWaitFor([&] {
                return (framesFrom(*at, from->user) - before) * 10 >= encoded * 8 || framesSent(*from) >= lateEnough;
            }, 60000);
            Q_UNUSED(settled);
            it.value() = framesFrom(*at, from->user) - before;
        }
        for (auto it = decoded.cbegin(); it != decoded.cend(); ++it) {
            EXPECT_GE(it.value() * 10, encoded * 8) << it.key()->user.toStdString() << " decoded " << it.value()
                                                    << " of " << encoded << " frames of " << from->user.toStdString();
        }
    }

    // Each hears the other two: their tones are credited to them, and the
    // tiles show them speaking.
    for (GcallDevice* at : all) {
        QSet<QString> others;
        for (GcallDevice* from : all)
            if (from != at)
                others << from->user;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (at->svc->speakers() & others) == others; }, 20000))
            << at->user.toStdString() << " hears " << QStringList(at->svc->speakers().values()).join(',').toStdString();
        for (const QString& uid : others)
            EXPECT_TRUE(QTest::qWaitFor([&] { return overlay[at]->screen()->tile(uid)->speaking(); }, 5000)) << uid.toStdString();
    }

    // Every stream arrives with its sender's source: the server forwards the
    // packets unchanged.
    for (const char* kind : {"audio", "video"})
        for (GcallDevice* at : all) {
            QSet<qint64> sent;
            for (GcallDevice* from : all)
                if (from != at)
                    sent += sources(*from, "outbound-rtp", kind);
            ASSERT_EQ(sent.size(), 2) << kind;
            EXPECT_TRUE(QTest::qWaitFor([&] { return sources(*at, "inbound-rtp", kind) == sent; }, 10000))
                << at->user.toStdString() << " receives " << kind << " from other sources";
        }

    // cal leaves: the others lose its tile.
    await(cal.svc->leave());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !overlay[&amy]->screen()->tile("cal") && !overlay[&ben]->screen()->tile("cal"); }, 15000));
    EXPECT_EQ(amy.svc->view()->people(), 2);
    EXPECT_TRUE(overlay[&amy]->screen()->tile("ben"));
    EXPECT_EQ(forwarding->connections(amy.svc->callID()), 2);
}

// A leaver's connection stopping must not stop the streams it pulled for
// the others.
TEST_F(GcallsMediaStack, TheOthersKeepHearingEachOtherAfterALeave)
{
    GcallDevice& amy = device("amy", "a1");
    GcallDevice& ben = device("ben", "b1");
    GcallDevice& cal = device("cal", "c1");
    ASSERT_EQ(await(amy.svc->start("g1", "voice"), 20000), std::nullopt);
    ASSERT_TRUE(until([&] { return ben.phase() == GcallPhase::incoming && cal.phase() == GcallPhase::incoming; }));
    ASSERT_EQ(await(ben.svc->accept(), 20000), std::nullopt);
    ASSERT_EQ(await(cal.svc->accept(), 20000), std::nullopt);
    ASSERT_TRUE(QTest::qWaitFor([&] { return amy.svc->speakers().contains("ben") && amy.svc->speakers().contains("cal"); }, 20000));
    await(cal.svc->leave());
    ASSERT_TRUE(until([&] { return amy.svc->view() && amy.svc->view()->people() == 2; }));
    const qint64 heard = audioPackets(amy);
    ASSERT_TRUE(QTest::qWaitFor([&] { return audioPackets(amy) > heard + 100; }, 15000)) << "ben's tone stopped at amy";
}

TEST_F(GcallsMediaStack, ASharedScreenShowsOnTheOthersStageUntilItStops)
{
    GcallDevice& amy = device("amy", "a1");
    GcallDevice& ben = device("ben", "b1");
    ASSERT_EQ(await(amy.svc->start("g1", "voice"), 20000), std::nullopt);
    ASSERT_TRUE(until([&] { return ben.phase() == GcallPhase::incoming; }));
    ASSERT_EQ(await(ben.svc->accept(), 20000), std::nullopt);
    ui::calls::GcallHost& amyOverlay = hostFor(amy);
    ui::calls::GcallHost& benOverlay = hostFor(ben);
    auto* stage = benOverlay.screen()->findChild<ui::calls::VideoView*>("gcall-stage");
    ASSERT_TRUE(stage);
    EXPECT_FALSE(stage->isVisible());

    // amy shares her screen from the overlay: ben's stage paints it.
    auto* share = amyOverlay.screen()->findChild<ui::calls::CallButton*>("gcall-share");
    ASSERT_TRUE(share);
    share->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return stage->isVisible() && stage->paintedFrames() > 0; }, 30000))
        << "ben's streams: " << ben.svc->remoteStreams().keys().join(',').toStdString();
    ASSERT_TRUE(ben.svc->view()->sharer());
    EXPECT_EQ(ben.svc->view()->sharer()->uid, "amy");
    // The sharer's name sits on the picture, which is wider than the stage
    // is: not on the bar above it.
    auto* label = stage->findChild<QLabel*>("gcall-stage-label");
    ASSERT_TRUE(label);
    EXPECT_TRUE(label->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return stage->picture().contains(label->geometry()); }, 5000))
        << "picture at y " << stage->picture().y() << ", label at y " << label->y();
    EXPECT_GT(stage->picture().y(), label->height());

    // She stops: the stage goes.
    share->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !stage->isVisible(); }, 15000));
    EXPECT_EQ(ben.svc->view()->sharer(), nullptr);
}

// After a leave, the user can enter the running call again: the others
// pull the new join and both sides see each other again.
TEST_F(GcallsMediaStack, ARejoinAfterALeaveBringsThePicturesBack)
{
    GcallDevice& amy = device("amy", "a1");
    GcallDevice& ben = device("ben", "b1");
    inVideoCall(amy, ben);
    ui::calls::GcallHost& amyOverlay = hostFor(amy);
    const qint64 firstJoin = joinedAtOf(amy, "ben");
    ASSERT_GT(firstJoin, 0);

    await(ben.svc->leave());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !amyOverlay.screen()->tile("ben"); }, 15000));
    EXPECT_EQ(forwarding->connections(amy.svc->callID()), 1);

    // ben enters again from the chat: a start where the call runs joins it.
    clock += 5000;
    ASSERT_EQ(await(ben.svc->start("g1", "video"), 20000), std::nullopt);
    ASSERT_TRUE(QTest::qWaitFor([&] { return painted(amyOverlay, "ben") > 0; }, 30000))
        << "amy pulled " << QStringList(amy.svc->pulledKeys().values()).join(',').toStdString();
    const qint64 secondJoin = joinedAtOf(amy, "ben");
    EXPECT_GT(secondJoin, firstJoin);
    EXPECT_TRUE(amy.svc->pulledKeys().contains(QStringLiteral("ben/video/%1").arg(secondJoin)));
    EXPECT_TRUE(keepsDecoding(amy, "ben"));
    EXPECT_TRUE(keepsDecoding(ben, "amy"));
    EXPECT_EQ(forwarding->connections(amy.svc->callID()), 2);
    // amy's sections of ben's first join ended with the offer of his new one.
    const QString answer = forwarding->remoteDescription(amy.svc->callID(), "amy");
    EXPECT_EQ(answer.count(QStringLiteral("a=inactive")), 2) << answer.toStdString();
    EXPECT_EQ(answer.count(QStringLiteral("a=recvonly")), 2) << answer.toStdString();
}

// A connection that fails is rebuilt: the reconnecting badge shows, the
// rebuilt connection joins anew, the other side drops the old join's
// stream for the new one, and video flows both ways again.
TEST_F(GcallsMediaStack, AFailedConnectionIsRebuiltAndVideoComesBack)
{
    GcallDevice& amy = device("amy", "a1");
    GcallDevice& ben = device("ben", "b1");
    inVideoCall(amy, ben);
    ui::calls::GcallHost& benOverlay = hostFor(ben);
    auto* badge = benOverlay.screen()->findChild<QWidget*>("gcall-reconnecting");
    ASSERT_TRUE(badge);
    EXPECT_FALSE(badge->isVisible());
    bool badgeShown = false;
    QObject watching;
    QObject::connect(ben.svc.get(), &gcalls::GcallService::changed, &watching,
                     [&] { badgeShown = badgeShown || ben.svc->reconnecting(); });
    const qint64 firstJoin = joinedAtOf(amy, "ben");
    const rtc::PeerConnectionPtr failed = ben.svc->peerConnection();
    auto* gst = dynamic_cast<rtc::gst::GstPeerConnection*>(failed.get());
    ASSERT_TRUE(gst);

    gst->failForTesting();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return ben.svc->peerConnection() && ben.svc->peerConnection() != failed && !ben.svc->reconnecting(); },
        30000));
    EXPECT_TRUE(badgeShown);
    ASSERT_TRUE(QTest::qWaitFor([&] { return joinedAtOf(amy, "ben") > firstJoin; }, 15000));
    const qint64 secondJoin = joinedAtOf(amy, "ben");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return amy.svc->pulledKeys().contains(QStringLiteral("ben/video/%1").arg(secondJoin)); }, 15000));
    EXPECT_FALSE(amy.svc->pulledKeys().contains(QStringLiteral("ben/video/%1").arg(firstJoin)));
    // Both decode the other's camera over the new connection.
    ASSERT_TRUE(QTest::qWaitFor([&] { return framesFrom(ben, "amy") > 0; }, 30000))
        << "ben's streams: " << ben.svc->remoteStreams().keys().join(',').toStdString();
    EXPECT_TRUE(keepsDecoding(ben, "amy"));
    EXPECT_TRUE(keepsDecoding(amy, "ben"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return painted(benOverlay, "amy") > 0; }, 15000));
    EXPECT_FALSE(badge->isVisible());
    EXPECT_EQ(forwarding->connections(amy.svc->callID()), 2);
}

// The server answers "not_ready" for a while (longer than a failing pull
// is retried): the puller keeps asking until the stream is ready.
TEST_F(GcallsMediaStack, APullAnsweredNotReadyIsAskedAgainUntilTheStreamFlows)
{
    GcallDevice& amy = device("amy", "a1");
    GcallDevice& ben = device("ben", "b1");
    forwarding->notReadyFor("ben/video", 7);
    ASSERT_EQ(await(amy.svc->start("g1", "video"), 20000), std::nullopt);
    ASSERT_TRUE(until([&] { return ben.phase() == GcallPhase::incoming; }));
    ASSERT_EQ(await(ben.svc->accept(), 20000), std::nullopt);
    ui::calls::GcallHost& amyOverlay = hostFor(amy);
    // ben's voice comes at once; his camera once the knob has answered.
    ASSERT_TRUE(QTest::qWaitFor([&] { return amy.svc->speakers().contains("ben"); }, 20000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return painted(amyOverlay, "ben") > 0; }, 60000))
        << forwarding->notReadyLeft("ben/video") << " not-ready answers left";
    EXPECT_EQ(forwarding->notReadyLeft("ben/video"), 0);
    EXPECT_TRUE(keepsDecoding(amy, "ben"));
}

// Cameras send a key frame rarely: a viewer who comes late decodes nothing
// until the server asks the publishers for one.
TEST_F(GcallsMediaStack, ALateViewerGetsAKeyFrameAndDecodes)
{
    GcallDevice& amy = device("amy", "a1");
    GcallDevice& ben = device("ben", "b1");
    GcallDevice& cal = device("cal", "c1");
    inVideoCall(amy, ben);
    // Well past the first key frames.
    ASSERT_TRUE(keepsDecoding(amy, "ben", 60));
    ASSERT_TRUE(keepsDecoding(ben, "amy", 60));
    ASSERT_NO_FATAL_FAILURE(entersLateAndDecodesAmyAndBen(cal));
    EXPECT_TRUE(keepsDecoding(cal, "amy"));
    EXPECT_TRUE(keepsDecoding(amy, "cal"));
}

// The server asks a publisher for a key frame when a new viewer pulls its
// camera: with the viewers' own requests held back at the server, a late
// viewer decodes only thanks to it (the cameras send one every 3000 frames).
TEST_F(GcallsMediaStack, TheServerAsksForAKeyFrameForANewViewer)
{
    GcallDevice& amy = device("amy", "a1");
    GcallDevice& ben = device("ben", "b1");
    GcallDevice& cal = device("cal", "c1");
    forwarding->holdViewerKeyFrameRequests(true);
    inVideoCall(amy, ben);
    ASSERT_TRUE(keepsDecoding(amy, "ben", 60));
    ASSERT_NO_FATAL_FAILURE(entersLateAndDecodesAmyAndBen(cal));
}

} // namespace
} // namespace kesh::test
