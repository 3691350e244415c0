/*
 * Builds each call screen in a chosen theme and hands the finished widget to a callback under a
 * picture name. Every picture group gets a fresh Stage, which runs the real call service and
 * overlay on fake timers, a fake WebRTC engine and a fake call API. Calls move forward through
 * server notices and, for a connected call, through a second peer connection that answers the
 * offer the service sent. The event loop must be settled before a widget is handed over, or the
 * picture could show an earlier state.
 */
#include "tests/ui_calls/calls_gallery.h"

#include <QCoreApplication>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include "src/calls/call_service.h"
#include "src/calls/ringer.h"
#include "src/platform/preferences.h"
#include "src/rtc/fake/fake_engine.h"
#include "src/theme/build_theme.h"
#include "src/ui/calls/call_host.h"
#include "src/ui/calls/ringtone_page.h"
#include "tests/calls/fake_call_api.h"
#include "tests/calls/fake_player.h"
#include "tests/im/fake_timers.h"
#include "tests/support/await.h"

namespace kesh::test {

namespace {

// Runs a fixed number of passes, so work that queues further work gets its turn without any
// waiting on real time.
void settle()
{
    for (int i = 0; i < 8; ++i)
        QCoreApplication::processEvents();
}

// A picture standing for a camera's frame.
QImage scene(QSize size, QColor from, QColor to, const QString& text)
{
    QImage img(size, QImage::Format_RGB32);
    QPainter p(&img);
    QLinearGradient g(0, 0, size.width(), size.height());
    g.setColorAt(0, from);
    g.setColorAt(1, to);
    p.fillRect(img.rect(), g);
    p.setPen(QColor(255, 255, 255, 200));
    QFont f = p.font();
    // The text scales with the picture: a frame 720 high gets letters of 120 pixels.
    f.setPixelSize(size.height() / 6);
    p.setFont(f);
    p.drawText(img.rect(), Qt::AlignCenter, text);
    return img;
}

// Does nothing for a null stream or one without video tracks, so voice calls can go through it as
// well.
void feed(const rtc::StreamPtr& stream, const QImage& frame)
{
    if (!stream)
        return;
    for (const auto& t : stream->getVideoTracks())
        if (t->frames())
            t->frames()->deliver(frame);
}

// One call side: a service on fakes, and the overlay over a page.
struct Stage {
    // The order of the members matters: the preferences take their path from this directory, and
    // destruction runs backwards, so the window with its overlay goes before the service, and the
    // service before the fakes it points to.
    QTemporaryDir dir;
    Preferences prefs{dir.filePath(QStringLiteral("preferences.json"))};
    FakeTimers timers;
    rtc::fake::FakeEngine rtc;
    calls::Ringer ringer{std::make_unique<FakePlayer>()};
    std::shared_ptr<FakeCallApi> api = std::make_shared<FakeCallApi>();
    std::unique_ptr<calls::CallService> service;
    std::unique_ptr<QWidget> window;
    ui::calls::CallHost* host = nullptr;
    // A fixed start in milliseconds since the epoch. It moves only when a call is made active, so
    // pictures do not depend on the time of the run.
    qint64 now = 1'700'000'000'000;

    explicit Stage(Brightness b)
    {
        // The environment holds plain pointers to members and lambdas that capture this, so a
        // Stage must stay where it was built.
        calls::CallEnv env;
        env.rtc = &rtc;
        env.timers = timers.factory();
        env.nowMs = [this] { return now; };
        env.prefs = &prefs;
        env.ringer = &ringer;
        env.lostSeconds = [] { return 30; };
        service = std::make_unique<calls::CallService>(env);
        calls::CallDeps deps;
        deps.api = api;
        deps.me = [] { return std::optional<QString>(QStringLiteral("me")); };
        deps.device = [] { return QStringLiteral("d1"); };
        // The name mixes Latin and Chinese letters, so the pictures show both scripts.
        deps.nameOf = [](QString) -> QCoro::Task<QString> { co_return QStringLiteral("Bob 鲍勃"); };
        service->setDeps(deps);
        window = std::make_unique<QWidget>();
        // The theme is set before the overlay is built and the window shown.
        applyTheme(window.get(), buildTheme(b));
        window->resize(420, 720);
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        auto* page = new QLabel(QStringLiteral("  Chats"), window.get());
        page->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        host = new ui::calls::CallHost(page, *service, window.get());
        host->clock = [this] { return now; };
        layout->addWidget(host);
        window->show();
        settle();
    }

    void notice(QJsonObject data)
    {
        // Replaces whatever id the caller gave with that of the current call, or with c1 when
        // there is none. A ring on a fresh stage therefore starts call c1, and a later ended
        // notice reaches the same call.
        data.insert("callID", service->state().callID.isEmpty() ? QStringLiteral("c1") : service->state().callID);
        await(service->onNotice(calls::CallEvent::fromData(data)));
        settle();
    }
    // A placed call, answered and connected, with pictures both ways.
    void active(const QString& kind)
    {
        await(service->start(QStringLiteral("bob"), kind));
        notice({{"kind", "accepted"}});
        // The loop runs to the end, so the last offer sent is the one answered.
        QJsonObject offer;
        for (const auto& [type, data] : api->signalsSent())
            if (type == QLatin1String("offer"))
                offer = data;
        // The peer asks for the same media as the call, so a voice call has no video track on
        // either side.
        rtc::MediaConstraints media;
        media.audio = rtc::AudioConstraints{};
        if (kind == QLatin1String("video"))
            media.video = rtc::VideoConstraints{};
        auto peerStream = await(rtc.getUserMedia(media));
        auto peer = await(rtc.createPeerConnection({}));
        // Tracks are added before the answer is created, so that the answer can cover them.
        for (const auto& t : peerStream->getTracks())
            await(peer->addTrack(t, peerStream));
        // The offer has to be set first: an answer can only be created in reply to a remote offer.
        await(peer->setRemoteDescription({offer.value("sdp").toString(), "offer"}));
        const auto answer = await(peer->createAnswer());
        await(peer->setLocalDescription(answer));
        notice({{"kind", "signal"},
                {"type", "answer"},
                {"data", QString::fromUtf8(QJsonDocument(answer.toJson()).toJson(QJsonDocument::Compact))}});
        settle();
        // Adds two minutes and five seconds of call time, so the active call has a running time
        // other than zero.
        now += 125'000;
        // The peer's stream supplies the large picture and the service's local stream the preview.
        feed(peerStream, scene({1280, 720}, QColor(0x2b, 0x5f, 0x8a), QColor(0x9a, 0x4d, 0x7c), QStringLiteral("Bob")));
        feed(service->localStream(), scene({1280, 720}, QColor(0x3d, 0x7a, 0x4f), QColor(0xc9, 0xa2, 0x3a), QStringLiteral("Me")));
        settle();
        // Keeps the far end alive after this function returns; the local pointers would otherwise
        // be released here.
        peerStreams.push_back(peerStream);
        peers.push_back(peer);
    }
    std::vector<rtc::StreamPtr> peerStreams;
    std::vector<rtc::PeerConnectionPtr> peers;
};

} // namespace

// The callback must be done with the widget when it returns, since the widget is destroyed by the
// end of its block.
void callsGallery(Brightness b, const std::function<void(QWidget*, const QString&)>& save)
{
    {
        Stage s(b);
        s.notice({{"kind", "ring"}, {"from", "bob"}, {"media", "voice"}});
        save(s.window.get(), QStringLiteral("call-incoming"));
    }
    {
        Stage s(b);
        await(s.service->start(QStringLiteral("bob"), QStringLiteral("video")));
        settle();
        save(s.window.get(), QStringLiteral("call-outgoing-video"));
        // The same call goes on, so the card shows it still calling.
        s.service->setMinimized(true);
        settle();
        save(s.window.get(), QStringLiteral("call-card-calling"));
    }
    {
        Stage s(b);
        s.active(QStringLiteral("video"));
        save(s.window.get(), QStringLiteral("call-active-video"));
        s.service->setMinimized(true);
        settle();
        save(s.window.get(), QStringLiteral("call-card-video"));
    }
    {
        Stage s(b);
        s.active(QStringLiteral("voice"));
        s.service->toggleMute();
        s.rtc.last();
        // Only the fake connection lets the test raise a state by hand, hence the cast.
        if (auto pc = std::dynamic_pointer_cast<rtc::fake::FakePeerConnection>(s.service->peerConnection()))
            pc->raise(rtc::PeerConnectionState::Disconnected);
        settle();
        save(s.window.get(), QStringLiteral("call-reconnecting"));
    }
    {
        Stage s(b);
        await(s.service->start(QStringLiteral("bob"), QStringLiteral("voice")));
        s.notice({{"kind", "ended"}, {"reason", "declined"}});
        save(s.window.get(), QStringLiteral("call-ended"));
    }
    {
        Stage s(b);
        // Stored before the page is built, so that the page can start with a choice already made.
        s.prefs.setString(QStringLiteral("kesh.call.ringtone"), QStringLiteral("wind_chimes"));
        auto* global = new ui::calls::RingtonePage(std::nullopt, *s.service, s.ringer);
        // The ringtone pages are windows of their own, outside the stage's window, so they need
        // the theme applied separately.
        applyTheme(global, buildTheme(b));
        global->resize(420, 720);
        global->show();
        settle();
        save(global, QStringLiteral("call-ringtone-global"));
        // The page has no parent to delete it and refers to the stage's service and ringer, so it
        // goes before they do.
        delete global;
        auto* friendPage = new ui::calls::RingtonePage(QStringLiteral("bob"), *s.service, s.ringer);
        applyTheme(friendPage, buildTheme(b));
        friendPage->resize(420, 720);
        friendPage->show();
        settle();
        save(friendPage, QStringLiteral("call-ringtone-friend"));
        delete friendPage;
    }
}

} // namespace kesh::test
