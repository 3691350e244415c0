// Real media through the development server's forwarding side: group-call
// services with GStreamer test sources (a tone and a pattern each) on loopback.
#include "server/gcalls/media/forwarding_media.h"
#include "src/rtc/gst/gst_engine.h"
#include "src/rtc/video_renderer.h"
#include "tests/gcalls/gcalls_server_fixture.h"

namespace kesh::test {
namespace {

using gcalls::GcallPhase;

class GcallsWithMedia : public GcallsOnServer {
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
        for (const auto& d : devices)
            if (d->phase() != GcallPhase::idle && d->phase() != GcallPhase::ended)
                await(d->svc->leave());
        GcallsOnServer::TearDown();
        forwarding->closeAll();
    }

    // Frames of the user's camera painted at the device, counted from now on.
    static qint64 framesFrom(const GcallDevice& d, const QString& uid)
    {
        const rtc::StreamPtr s = d.svc->remoteStreams().value(uid + "/video");
        if (!s || s->getVideoTracks().isEmpty() || !s->getVideoTracks().first()->frames())
            return -1;
        return s->getVideoTracks().first()->frames()->count();
    }

    rtc::gst::GstEngine gstreamer{rtc::gst::Backend::test};
    std::shared_ptr<devserver::ForwardingMedia> forwarding = std::make_shared<devserver::ForwardingMedia>();
};

TEST_F(GcallsWithMedia, ThreeParticipantsSeeAndHearEachOtherAndALeaverGoes)
{
    GcallDevice& amy = device("amy", "a1");
    GcallDevice& ben = device("ben", "b1");
    GcallDevice& cal = device("cal", "c1");
    ASSERT_EQ(await(amy.svc->start("g1", "video"), 20000), std::nullopt);
    ASSERT_TRUE(until([&] { return ben.phase() == GcallPhase::incoming && cal.phase() == GcallPhase::incoming; }));
    ASSERT_EQ(await(ben.svc->accept(), 20000), std::nullopt);
    ASSERT_EQ(await(cal.svc->accept(), 20000), std::nullopt);

    const QList<GcallDevice*> all{&amy, &ben, &cal};
    // Every remote camera paints at every participant: a renderer shows its
    // picture, as the call's tiles do.
    for (GcallDevice* at : all)
        for (GcallDevice* from : all) {
            if (at == from)
                continue;
            ASSERT_TRUE(waitUntil([&] { return framesFrom(*at, from->user) > 5; }, 30000))
                << from->user.toStdString() << "'s camera at " << at->user.toStdString()
                << ", streams: " << at->svc->remoteStreams().keys().join(',').toStdString();
            rtc::VideoRenderer renderer;
            renderer.setStream(at->svc->remoteStreams().value(from->user + "/video"));
            ASSERT_TRUE(waitUntil([&] { renderer.refresh(); return !renderer.frame().isNull(); }, 10000));
        }
    // Each hears the other two: their tones are credited to them as speakers.
    for (GcallDevice* at : all) {
        QSet<QString> others;
        for (GcallDevice* from : all)
            if (from != at)
                others << from->user;
        ASSERT_TRUE(waitUntil([&] { return (at->svc->speakers() & others) == others; }, 20000))
            << at->user.toStdString() << " hears " << QStringList(at->svc->speakers().values()).join(',').toStdString();
    }

    // cal leaves: the others lose its tile and keep each other's pictures.
    await(cal.svc->leave());
    ASSERT_TRUE(until([&] {
        return !amy.svc->remoteStreams().contains("cal/video") && !ben.svc->remoteStreams().contains("cal/video") &&
               amy.svc->view() && amy.svc->view()->people() == 2;
    }));
    const qint64 before = framesFrom(amy, "ben");
    ASSERT_TRUE(waitUntil([&] { return framesFrom(amy, "ben") > before + 10 && framesFrom(ben, "amy") > 10; }, 15000));
    EXPECT_EQ(forwarding->connections(amy.svc->callID()), 2);
}

} // namespace
} // namespace kesh::test
