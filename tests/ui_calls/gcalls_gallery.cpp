/*
 * Brings the group-call widgets into each state worth a picture and hands the window to a save
 * callback. Each block builds a fresh stage that owns the fakes, a service with scripted answers
 * and the window, so nothing carries over from one block to the next. The stage drives the service
 * through notices and direct calls, then turns the event loop until the widgets have caught up,
 * and only then is the window saved. Answers must be scripted before the step that asks for them.
 * The clock stands still, so call durations come out the same on every run.
 */
#include "tests/ui_calls/gcalls_gallery.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QLabel>
#include <QPainter>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include "src/gcalls/gcall_service.h"
#include "src/platform/preferences.h"
#include "src/rtc/fake/fake_engine.h"
#include "src/theme/build_theme.h"
#include "src/ui/calls/gcall_banner.h"
#include "src/ui/calls/gcall_entry.h"
#include "src/ui/calls/gcall_host.h"
#include "tests/gcalls/fake_gcall_send.h"
#include "tests/im/fake_timers.h"
#include "tests/support/await.h"

namespace kesh::test {

namespace {

// One handled event often posts another, as when a coroutine resumes and the widgets then repaint,
// so a single pass would not be enough.
void gcallGallerySettle()
{
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents();
}

// Indexed by the number in a uid: "u3" is Dev. The largest grid has 17 people, me and u1 to u16,
// and u16 takes the last name.
const QStringList kGcallGalleryNames{"Ann", "Bo 鲍", "Chiara", "Dev", "Emeka", "Fatima", "Goro", "Hana",
                                     "Ines", "Jun", "Kofi", "Lena", "Mika", "Nour", "Olu", "Priya", "Quinn"};

// A group-call service on fakes with a scripted server, and the overlay over a page.
struct GcallGalleryStage {
    QTemporaryDir dir;
    Preferences prefs{dir.filePath(QStringLiteral("preferences.json"))};
    FakeTimers timers;
    rtc::fake::FakeEngine rtc;
    FakeGcallSend send;
    std::unique_ptr<gcalls::GcallService> service;
    std::unique_ptr<QWidget> window;
    ui::calls::GcallHost* host = nullptr;
    qint64 now = 1'700'000'000'000;

    explicit GcallGalleryStage(Brightness b, bool withHost = true)
    {
        gcalls::GcallEnv env;
        env.timers = timers.factory();
        env.nowMs = [this] { return now; };
        // Does nothing, since no other sending runs beside the call here.
        env.holdSending = [](bool, const QString&, bool) {};
        service = std::make_unique<gcalls::GcallService>(env);
        send.replies.insert("", joinReply({"me"}));
        send.replies.insert("join", joinReply({"me"}));
        // Plays the server's side of a push: it takes the offer from the request and answers it
        // through a second fake connection. The request is taken by value, so the coroutine keeps
        // its own copy across the suspensions.
        send.handlers.insert("push", [this](FakeGcallSend::Request r) -> QCoro::Task<QJsonValue> {
            const rtc::RtcConfiguration config;
            rtc::PeerConnectionPtr server = co_await rtc.createPeerConnection(config);
            // Keeps the server's end of the connection alive for as long as the stage lives, not
            // just until this coroutine returns.
            servers << server;
            // Named, not a temporary: it must outlive the suspension.
            const rtc::SessionDescription offer{r.object().value("sdp").toString(), QStringLiteral("offer")};
            co_await server->setRemoteDescription(offer);
            const rtc::SessionDescription answer = co_await server->createAnswer();
            co_await server->setLocalDescription(answer);
            co_return QJsonObject{{"sdp", answer.sdp}};
        });
        gcalls::GcallDeps deps;
        // The rejoin picture's answer names the same device id, "dev1".
        deps.api = std::make_shared<gcalls::GcallApi>(send.send(), [] { return QStringLiteral("dev1"); });
        deps.me = [] { return std::optional<QString>(QStringLiteral("me")); };
        deps.userOf = [](QString uid) -> QCoro::Task<gcalls::FaceName> {
            // For "me" the rest is "e", which converts to 0 and gives Ann. A number past the end
            // of the list falls back to the uid itself.
            const int at = uid.mid(1).toInt();
            co_return gcalls::FaceName{std::nullopt, kGcallGalleryNames.value(at, uid)};
        };
        deps.groupOf = [](QString) -> QCoro::Task<gcalls::FaceName> {
            co_return gcalls::FaceName{std::nullopt, QStringLiteral("Weekend hikers 周末徒步")};
        };
        deps.alert = [](QString) -> QCoro::Task<> { co_return; };
        deps.stopAlert = []() -> QCoro::Task<> { co_return; };
        deps.inOtherCall = [] { return false; };
        deps.rtc.engine = &rtc;
        // The shared screen is an ordinary video stream of the fake engine; sharingScreen delivers
        // the picture it shows.
        deps.rtc.screen = [this]() -> QCoro::Task<rtc::StreamPtr> {
            co_return co_await rtc.getUserMedia(rtc::MediaConstraints{std::nullopt, rtc::VideoConstraints{}});
        };
        deps.prefs = gcalls::GcallPrefsMine(&prefs);
        deps.lostSeconds = [] { return 30; };
        service->attach(deps);
        window = std::make_unique<QWidget>();
        applyTheme(window.get(), buildTheme(b));
        window->resize(420, 720);
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        // Without the overlay, host stays null. The methods that paint frames use it unchecked, so
        // they need a stage built with it.
        if (withHost) {
            auto* page = new QLabel(QStringLiteral("  Chats"), window.get());
            page->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            host = new ui::calls::GcallHost(page, *service, window.get());
            host->clock = [this] { return now; };
            layout->addWidget(host);
        }
        window->show();
        gcallGallerySettle();
    }
    ~GcallGalleryStage()
    {
        // The overlay first: it reads the service until it goes.
        window.reset();
        service.reset();
        // The fakes are members and still exist here, so work left over from the service can
        // finish before they are destroyed.
        timers.drain();
        gcallGallerySettle();
    }

    // muted and sharing are indexes into uids, and -1 means nobody. The "mic" and "screen" keys
    // are added only for those people. The join times rise with the index.
    static QJsonObject people(const QStringList& uids, int muted = -1, int sharing = -1)
    {
        QJsonArray out;
        for (int i = 0; i < uids.size(); ++i) {
            QJsonObject p{{"uid", uids[i]}, {"joinedAt", 1000 + i}, {"kinds", QJsonArray{"audio"}}};
            if (i == muted)
                p.insert("mic", false);
            if (i == sharing)
                p.insert("screen", true);
            out.append(p);
        }
        // 754 seconds before the stage's clock, so the call is 12 minutes and 34 seconds old.
        return {{"callID", "c1"}, {"groupID", "g1"}, {"media", "video"}, {"createdAt", qint64(1'700'000'000'000 - 754'000)},
                {"participants", out}};
    }
    static QJsonObject joinReply(const QStringList& uids)
    {
        return {{"call", people(uids)}, {"iceServers", QJsonArray()}, {"iceTTL", 3600}};
    }
    // Every notice is addressed to me and to the call c1 in g1, so callers give only the kind and
    // what goes with it.
    void notice(QJsonObject data)
    {
        data.insert("callID", "c1");
        data.insert("groupID", "g1");
        data.insert("for", "me");
        await(service->onNotice(gcalls::GcallEvent::fromData(data)));
        gcallGallerySettle();
    }
    // The picture on my stream's tiles once the overlay shows the stream key.
    void paint(const QString& key, const std::function<rtc::StreamPtr()>& stream, const QImage& picture)
    {
        // Waits for the overlay to have a renderer for the key, since a frame delivered earlier
        // might reach no tile. After 20 rounds it goes on regardless. The stream is fetched only
        // after the wait.
        for (int i = 0; i < 20 && !host->renderer(key); ++i)
            gcallGallerySettle();
        if (const rtc::StreamPtr s = stream())
            for (const auto& t : s->getVideoTracks())
                t->frames()->deliver(picture);
    }
    // In a video call with count people (me among them), one of the others muted, me speaking.
    void inCall(int count)
    {
        await(service->start(QStringLiteral("g1"), QStringLiteral("video")));
        QStringList uids{"me"};
        for (int i = 1; i < count; ++i)
            uids << QStringLiteral("u%1").arg(i);
        // Index 2 is u2, so somebody is muted only from three people on; in a call of two, nobody
        // is.
        notice({{"kind", "update"}, {"call", people(uids, count > 2 ? 2 : -1)}});
        QImage frame(640, 360, QImage::Format_RGB32);
        QPainter p(&frame);
        QLinearGradient g(0, 0, 640, 360);
        g.setColorAt(0, QColor(0x3d, 0x7a, 0x4f));
        g.setColorAt(1, QColor(0xc9, 0xa2, 0x3a));
        p.fillRect(frame.rect(), g);
        // The painter has to finish before the image is handed on.
        p.end();
        paint(QStringLiteral("me/video"), [this] { return service->cameraStream(); }, frame);
        if (auto mic = std::dynamic_pointer_cast<rtc::fake::FakeTrack>(service->micStream()->getAudioTracks().first()))
            mic->level = 0.5;
        // The tile shows me speaking only after the service has sampled the microphone's new
        // level, which happens when this timer fires.
        timers.fire(gcalls::GcallService::kLevelEveryMs);
        gcallGallerySettle();
    }
    // Me sharing a screen that shows a document window, on the stage.
    void sharingScreen()
    {
        // The same five people as after inCall(5), with u2 still muted, so only the sharing
        // differs between the two views.
        QStringList uids{"me"};
        for (int i = 1; i < 5; ++i)
            uids << QStringLiteral("u%1").arg(i);
        send.replies.insert("state", QJsonObject{{"call", people(uids, 2, 0)}});
        await(service->toggleScreen());
        QImage desk(1280, 720, QImage::Format_RGB32);
        QPainter p(&desk);
        p.fillRect(desk.rect(), QColor(0x2b, 0x4c, 0x6f));
        p.fillRect(QRect(120, 80, 1040, 560), QColor(0xf4, 0xf4, 0xf4));
        p.fillRect(QRect(120, 80, 1040, 36), QColor(0xd0, 0xd4, 0xda));
        // Every fourth line is shorter, like the end of a paragraph. The last one starts at 150 +
        // 11 * 38 = 568 and stays inside the white window, which ends at 640.
        for (int row = 0; row < 12; ++row)
            p.fillRect(QRect(170, 150 + row * 38, row % 4 == 3 ? 520 : 900, 14), QColor(0x9a, 0xa1, 0xab));
        p.end();
        paint(QStringLiteral("me/screen"), [this] { return service->screenStream(); }, desk);
        gcallGallerySettle();
    }
    // The connection fails and its rebuild waits for the server: the badge shows.
    void reconnecting()
    {
        // Must come before the failure, or the rebuild could join at once and the badge would be
        // gone before the picture. The caller releases "join" afterwards.
        send.hold("join");
        if (auto pc = std::dynamic_pointer_cast<rtc::fake::FakePeerConnection>(service->peerConnection()))
            pc->raise(rtc::PeerConnectionState::Failed);
        gcallGallerySettle();
    }
    QList<rtc::PeerConnectionPtr> servers;
};

} // namespace

void gcallsGallery(Brightness b, const std::function<void(QWidget*, const QString&)>& save)
{
    {
        GcallGalleryStage s(b);
        s.send.replies.insert("g1", QJsonObject{{"call", GcallGalleryStage::people({"u1", "u2", "u3"})}});
        s.notice({{"kind", "ring"}, {"from", "u1"}, {"media", "video"}});
        save(s.window.get(), QStringLiteral("gcall-ring"));
    }
    {
        GcallGalleryStage s(b);
        // A rejoin is offered when the stored call id matches the call the server still lists me
        // in, so both name c1.
        s.prefs.setString(QStringLiteral("gcall.mine"), QStringLiteral("c1"));
        s.send.replies.insert("mine", QJsonObject{{"call", GcallGalleryStage::people({"me", "u1"})}, {"device", "dev1"}});
        await(s.service->restore());
        gcallGallerySettle();
        save(s.window.get(), QStringLiteral("gcall-rejoin"));
    }
    // One, two and five people show different grid shapes, and 17 is the first count beyond the
    // four by four grid.
    for (int count : {1, 2, 5, 17}) {
        GcallGalleryStage s(b);
        s.inCall(count);
        save(s.window.get(), QStringLiteral("gcall-grid-%1").arg(count));
        if (count == 5) {
            s.service->setMinimized(true);
            gcallGallerySettle();
            save(s.window.get(), QStringLiteral("gcall-mini"));
            // Back to the full screen first, because the reconnecting badge is pictured there
            // before it is pictured in the mini view.
            s.service->setMinimized(false);
            s.reconnecting();
            save(s.window.get(), QStringLiteral("gcall-reconnecting"));
            s.service->setMinimized(true);
            gcallGallerySettle();
            save(s.window.get(), QStringLiteral("gcall-mini-reconnecting"));
            // Lets the held join finish, so that no request is still waiting when the stage is
            // destroyed.
            s.send.release("join");
            gcallGallerySettle();
        }
        if (count == 2) {
            // The linger timer is never fired, so the ended page stays up for the picture.
            await(s.service->leave());
            gcallGallerySettle();
            save(s.window.get(), QStringLiteral("gcall-ended"));
        }
    }
    {
        GcallGalleryStage s(b);
        s.inCall(5);
        s.sharingScreen();
        save(s.window.get(), QStringLiteral("gcall-stage"));
    }
    {
        GcallGalleryStage s(b, false);
        // One answer serves two widgets: the banner reads the running call from it and the switch
        // reads adminOnly.
        s.send.replies.insert("g1", QJsonObject{{"call", GcallGalleryStage::people({"u1", "u2", "u3"})},
                                                {"adminOnly", true}});
        auto* layout = static_cast<QVBoxLayout*>(s.window->layout());
        layout->addWidget(new ui::calls::GcallBanner("g1", "Hikers", "", *s.service, s.window.get()));
        // The switch looks up the global instance, so this stage's service is installed only while
        // the switch is built and is removed straight after, leaving no pointer to it behind.
        gcalls::GcallService::setInstanceForTesting(s.service.get());
        layout->addWidget(new ui::calls::GcallAdminOnlySwitch("g1", s.window.get()));
        gcalls::GcallService::setInstanceForTesting(nullptr);
        s.send.replies.insert("g2", QJsonObject{{"call", GcallGalleryStage::people({"u1", "me"})}});
        layout->addWidget(new ui::calls::GcallBanner("g2", "Hikers", "", *s.service, s.window.get()));
        layout->addStretch();
        gcallGallerySettle();
        save(s.window.get(), QStringLiteral("gcall-banners"));
    }
}

} // namespace kesh::test
