// A group call with real media as its participants see it: three
// group-call services with GStreamer test sources (a tone and a pattern
// each) on loopback, the development server forwarding their RTP, and each
// participant's call overlay painting the others' pictures on their tiles.
#include <QJsonObject>
#include <QTest>

#include "server/gcalls/media/forwarding_media.h"
#include "src/rtc/gst/gst_engine.h"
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

    // She stops: the stage goes.
    share->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !stage->isVisible(); }, 15000));
    EXPECT_EQ(ben.svc->view()->sharer(), nullptr);
}

} // namespace
} // namespace kesh::test
