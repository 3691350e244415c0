// A group call as users hold it: alice on her group chat page over the real
// IM stack (the development server in-process with its group-call rules and
// a fake media side, bob's client in a peer process), the group-call overlay
// showing alice's call, and bob's group-call service in this process fed with
// the "kesh.gcall" notices the server pushes to bob. The second fixture starts
// at the sign-in page and carries real media through the server's forwarding.
#include "tests/ui_chat_page/chat_page_fixture.h"

#include <QMenu>
#include <QToolButton>
#include <QVBoxLayout>

#include "server/gcalls/gcalls_module.h"
#include "server/gcalls/media/forwarding_media.h"
#include "server/im/im_module.h"
#include "src/api/biz_api.h"
#include "src/gcalls/gcall_service.h"
#include "src/i18n/i18n.h"
#include "src/im/msg/call_records.h"
#include "src/rtc/fake/fake_engine.h"
#include "src/rtc/gst/gst_engine.h"
#include "src/ui/calls/calls_install.h"
#include "src/ui/calls/call_button.h"
#include "src/ui/calls/gcall_entry.h"
#include "src/ui/calls/gcall_host.h"
#include "src/ui/calls/gcall_pages.h"
#include "src/ui/calls/gcall_tile.h"
#include "src/ui/calls/video_view.h"
#include "src/ui/message/kinds/message_kind.h"
#include "tests/gcalls/fake_gcall_media.h"
#include "tests/ui_calls/page_sign_in.h"

namespace kesh::test {
namespace {

using gcalls::GcallPhase;

// One user's group-call service on the shared fake WebRTC client.
struct GcallStackSide {
    QString user;
    QTemporaryDir dir;
    Preferences prefs{dir.filePath(QStringLiteral("preferences.json"))};
    std::unique_ptr<api::BizApi> biz;
    std::unique_ptr<gcalls::GcallService> service;

    GcallStackSide(const QString& who, const QString& token, rtc::Engine& rtc) : user(who)
    {
        biz = std::make_unique<api::BizApi>([token] { return token; }, [] { return QString(); });
        service = std::make_unique<gcalls::GcallService>();
        api::BizApi* b = biz.get();
        gcalls::GcallDeps deps;
        deps.api = gcalls::bizGcallApi([b]() -> api::BizApi& { return *b; }, [who] { return who + "-desk"; });
        deps.me = [who] { return std::optional<QString>(who); };
        deps.userOf = [](QString uid) -> QCoro::Task<gcalls::FaceName> { co_return gcalls::FaceName{{}, uid.toUpper()}; };
        deps.groupOf = [](QString gid) -> QCoro::Task<gcalls::FaceName> { co_return gcalls::FaceName{{}, gid}; };
        deps.alert = [](QString) -> QCoro::Task<> { co_return; };
        deps.stopAlert = []() -> QCoro::Task<> { co_return; };
        deps.inOtherCall = [] { return false; };
        deps.rtc.engine = &rtc;
        deps.prefs = gcalls::GcallPrefsMine(&prefs);
        deps.lostSeconds = [] { return 30; };
        service->attach(deps);
    }
};

// Hands the "kesh.gcall" notices the server pushes to a user to that user's
// service in this process (none: the user's notices go elsewhere).
void feedGcallNotices(devserver::DevServer& server, QObject& context,
                      std::function<GcallStackSide*(const QString& user)> sideOf)
{
    auto* im = devserver::ImModule::of(server);
    ASSERT_TRUE(im);
    QObject::connect(im, &devserver::ImModule::businessNotice, &context,
                     [&context, sideOf](const QString& user, const QString& key, const QJsonValue& data) {
                         GcallStackSide* side = sideOf(user);
                         const auto event = gcalls::parseGcallNotice(QJsonObject{{"key", key}, {"data", data}});
                         if (!event || !side)
                             return;
                         QMetaObject::invokeMethod(
                             &context, [side, e = *event] { QCoro::Task<> handling = side->service->onNotice(e); },
                             Qt::QueuedConnection);
                     });
}

// The group-call records the page draws, as their row keys.
QStringList gcallRecordRows(ui::chat::ChatPage& page)
{
    page.state().flush();
    QStringList out;
    const ui::message::TimelineModel& model = *page.layoutView().model();
    for (int i = 0; i < model.rowCount(); ++i) {
        const ui::message::MessageRow* row = model.rowAt(i);
        if (row && row->kind == ui::message::MessageRow::Kind::Message &&
            ui::message::kindOf(*row).name() == QLatin1String("gcallRecord"))
            out << row->id();
    }
    return out;
}

class GcallsStack : public ChatPageUser {
protected:
    rtc::fake::FakeEngine rtc;
    std::shared_ptr<FakeGcallMedia> media = std::make_shared<FakeGcallMedia>(rtc);
    std::unique_ptr<GcallStackSide> alice;
    std::unique_ptr<GcallStackSide> bobSide;
    QObject context;

    void SetUp() override
    {
        ChatPageUser::SetUp();
        auto* module = devserver::GcallsModule::of(server.server());
        ASSERT_TRUE(module);
        module->setMedia(media);
        alice = std::make_unique<GcallStackSide>(kStackAlice, tokens.value(kStackAlice), rtc);
        bobSide = std::make_unique<GcallStackSide>(kStackBob, tokens.value(kStackBob), rtc);
        // Alice's service is the process's, as the chat's entry points reach it.
        gcalls::GcallService::setInstanceForTesting(alice->service.get());
        ASSERT_NO_FATAL_FAILURE(feedGcallNotices(server.server(), context, [this](const QString& user) {
            return user == kStackAlice ? alice.get() : user == kStackBob ? bobSide.get() : nullptr;
        }));
    }

    void TearDown() override
    {
        for (GcallStackSide* side : {alice.get(), bobSide.get()})
            if (side && side->service->phase() != GcallPhase::idle)
                await(side->service->leave(), 15000);
        gcalls::GcallService::setInstanceForTesting(nullptr);
        ChatPageUser::TearDown();
        alice.reset();
        bobSide.reset();
    }

};

TEST_F(GcallsStack, AVideoCallFromTheGroupTitleShowsEveryoneAndLeavesItsRecord)
{
    openim::GroupInfo info;
    info.groupName = "Hikers";
    const QString gid = await(im->sdk().groupManager().createGroup(info, {kStackBob}), 30000).groupID.value_or(QString());
    ASSERT_FALSE(gid.isEmpty());
    ui::chat::ChatPage& chat = openChat(await(im->conversationFor(gid, std::nullopt), 30000));

    // The overlay as the application's root shows it.
    QWidget window;
    window.resize(480, 760);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* host = new ui::calls::GcallHost(new QWidget, *alice->service, &window);
    layout->addWidget(host);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    // The title's call button offers a voice and a video call.
    ui::calls::GcallButton* button = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (button = chat.findChild<ui::calls::GcallButton*>("chatGroupCall")) && button->isVisible(); }, 30000))
        << "no group call button in the title";
    EXPECT_EQ(button->groupID(), gid);
    QAction* video = button->menu()->findChild<QAction*>("gcall-video");
    ASSERT_TRUE(video);
    video->trigger();

    // Alice is in the call; bob's device rings and he answers.
    ASSERT_TRUE(QTest::qWaitFor([&] { return alice->service->phase() == GcallPhase::active; }, 15000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return host->screen()->isVisible(); }, 5000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return alice->service->cameraOn(); }, 15000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return bobSide->service->phase() == GcallPhase::incoming; }, 15000));
    EXPECT_TRUE(bobSide->service->video());
    EXPECT_EQ(bobSide->service->inviterID(), kStackAlice);
    const std::optional<QString> refused = await(bobSide->service->accept(), 15000);
    ASSERT_FALSE(refused.has_value()) << refused->toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return bobSide->service->phase() == GcallPhase::active; }, 15000));

    // Alice's grid: her own tile first, bob's beside it, with bob's camera painted.
    ui::calls::GcallTile* bobTile = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (bobTile = host->screen()->tile(kStackBob)) != nullptr; }, 15000));
    ui::calls::GcallTile* mine = host->screen()->tile(kStackAlice);
    ASSERT_TRUE(mine);
    EXPECT_EQ(mine->name(), t("gcall.me"));
    EXPECT_LT(mine->x(), bobTile->x());
    ASSERT_TRUE(bobSide->service->cameraStream());
    QImage frame(320, 180, QImage::Format_RGB32);
    frame.fill(Qt::darkCyan);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (const auto& track : bobSide->service->cameraStream()->getVideoTracks())
                track->frames()->deliver(frame);
            return bobTile->videoView() && bobTile->videoView()->paintedFrames() > 0;
        },
        15000))
        << "bob's camera is not painted on his tile";

    // Bob mutes: alice's grid marks him.
    await(bobSide->service->toggleMute(), 15000);
    EXPECT_TRUE(QTest::qWaitFor([&] { return bobTile->muted(); }, 15000));

    // Bob leaves: his tile goes, alice stays.
    await(bobSide->service->leave(), 15000);
    EXPECT_TRUE(QTest::qWaitFor([&] { return host->screen()->tile(kStackBob) == nullptr; }, 15000));
    EXPECT_EQ(alice->service->phase(), GcallPhase::active);

    // Alice hangs up: the call ends and the group record appears in her chat.
    auto* hangup = host->screen()->findChild<ui::calls::CallButton*>("gcall-hangup");
    ASSERT_TRUE(hangup && hangup->isVisible());
    QTest::mouseClick(hangup, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return alice->service->phase() == GcallPhase::idle; }, 15000));
    EXPECT_FALSE(host->screen()->isVisible());
    QStringList rows;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !(rows = gcallRecordRows(chat)).isEmpty(); }, 30000)) << "no record in the chat";
    const ui::message::TimelineModel& model = *chat.layoutView().model();
    const ui::message::MessageRow* row = model.rowAt(model.indexOf(rows.first()));
    ASSERT_TRUE(row);
    const auto record = im::msg::gcallRecordOf(row->message);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->media, "video");
    EXPECT_EQ(record->count, 2);
    EXPECT_TRUE(row->mine) << "the record is written in the starter's name";

    // A tap on the record calls the group again with its media: bob rings.
    QTest::mouseClick(list(chat).viewport(), Qt::LeftButton, {},
                      zoneAt(chat, rows.first(), ui::message::ZoneKind::Content));
    ASSERT_TRUE(QTest::qWaitFor([&] { return alice->service->phase() == GcallPhase::active; }, 15000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return bobSide->service->phase() == GcallPhase::incoming; }, 15000));
    EXPECT_TRUE(bobSide->service->video());
    await(bobSide->service->decline(), 15000);
}

const QString kSignInCal = QStringLiteral("cal");

// alice signs in on the sign-in page: the sign-in sets up her group calls
// (the process's service, its media on test sources). bob and cal are
// members with clients of their own; their group-call services run here.
class GcallsFromSignIn : public ::testing::Test, protected ImStack {
protected:
    rtc::gst::GstEngine gstreamer{rtc::gst::Backend::test};
    std::shared_ptr<devserver::ForwardingMedia> forwarding = std::make_shared<devserver::ForwardingMedia>();
    gcalls::GcallService aliceCalls;
    std::unique_ptr<GcallStackSide> bobSide;
    std::unique_ptr<GcallStackSide> calSide;
    QObject context;

    void SetUp() override
    {
        ASSERT_TRUE(prepareStack({kStackAlice, kStackBob, kSignInCal}));
        Preferences::setInstanceForTesting(prefs.get());
        auto* module = devserver::GcallsModule::of(server.server());
        ASSERT_TRUE(module);
        module->setMedia(forwarding);
        ASSERT_NO_FATAL_FAILURE(
            addPasswordAccount(server.server(), kStackAlice, QStringLiteral("alice@example.com"), "secret1"));
        rtc::Engine::setInstanceForTesting(&gstreamer);
        gcalls::GcallService::setInstanceForTesting(&aliceCalls);
        makeIm(imDeps(), true);
        ui::calls::installCalls(*im);
        bootIm();
        ASSERT_NO_FATAL_FAILURE(signInOnThePage(*im, QStringLiteral("alice@example.com"), QStringLiteral("secret1")));
        ASSERT_TRUE(QTest::qWaitFor([&] { return aliceCalls.deps() != nullptr; }, 10000)) << "no group calls at sign-in";
        startPeer(kStackBob);
        startPeer(kSignInCal);
        bobSide = std::make_unique<GcallStackSide>(kStackBob, tokens.value(kStackBob), gstreamer);
        calSide = std::make_unique<GcallStackSide>(kSignInCal, tokens.value(kSignInCal), gstreamer);
        ASSERT_NO_FATAL_FAILURE(feedGcallNotices(server.server(), context, [this](const QString& user) {
            return user == kStackBob ? bobSide.get() : user == kSignInCal ? calSide.get() : nullptr;
        }));
    }

    void TearDown() override
    {
        for (gcalls::GcallService* s : {&aliceCalls, bobSide ? bobSide->service.get() : nullptr,
                                        calSide ? calSide->service.get() : nullptr})
            if (s && s->phase() != GcallPhase::idle && s->phase() != GcallPhase::ended)
                await(s->leave(), 15000);
        forwarding->closeAll();
        stopStack();
        gcalls::GcallService::setInstanceForTesting(nullptr);
        rtc::Engine::setInstanceForTesting(nullptr);
        Preferences::setInstanceForTesting(nullptr);
        ui::setAuthDeps(ui::AuthDeps{});
        bobSide.reset();
        calSide.reset();
    }
};

TEST_F(GcallsFromSignIn, AVideoCallWithTwoMembersShowsTheirPicturesAndVoicesAndLeavesItsRecord)
{
    openim::GroupInfo info;
    info.groupName = "Hikers";
    const QString gid =
        await(im->sdk().groupManager().createGroup(info, {kStackBob, kSignInCal}), 30000).groupID.value_or(QString());
    ASSERT_FALSE(gid.isEmpty());

    // The application's root: the group chat page under the call overlay.
    QWidget window;
    window.resize(480, 760);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* chat = new ui::chat::ChatPage(await(im->conversationFor(gid, std::nullopt), 30000), ui::chat::ChatDeps::fromIm(*im));
    auto* host = new ui::calls::GcallHost(chat, aliceCalls, &window);
    layout->addWidget(host);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    // A video call from the title's call menu; both members ring and answer.
    ui::calls::GcallButton* button = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (button = chat->findChild<ui::calls::GcallButton*>("chatGroupCall")) && button->isVisible(); }, 30000))
        << "no group call button in the title";
    QAction* video = button->menu()->findChild<QAction*>("gcall-video");
    ASSERT_TRUE(video);
    video->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return aliceCalls.phase() == GcallPhase::active; }, 20000));
    for (GcallStackSide* side : {bobSide.get(), calSide.get()}) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return side->service->phase() == GcallPhase::incoming; }, 15000))
            << side->user.toStdString() << " does not ring";
        EXPECT_TRUE(side->service->video());
        const std::optional<QString> refused = await(side->service->accept(), 20000);
        ASSERT_FALSE(refused.has_value()) << refused->toStdString();
    }

    // Alice's grid paints both cameras and shows both speaking (their test tones).
    ASSERT_TRUE(QTest::qWaitFor([&] { return host->screen()->isVisible(); }, 5000));
    for (const QString& uid : {kStackBob, kSignInCal}) {
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                ui::calls::GcallTile* tile = host->screen()->tile(uid);
                return tile && tile->videoView() && tile->videoView()->framesShown() > 5;
            },
            30000))
            << uid.toStdString() << "'s camera is not painted at alice";
        EXPECT_TRUE(QTest::qWaitFor([&] { return host->screen()->tile(uid)->speaking(); }, 20000))
            << uid.toStdString() << " is not heard at alice";
    }

    // bob mutes: alice's grid marks him, and his voice stops.
    await(bobSide->service->toggleMute(), 15000);
    EXPECT_TRUE(QTest::qWaitFor([&] { return host->screen()->tile(kStackBob)->muted(); }, 15000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !host->screen()->tile(kStackBob)->speaking(); }, 15000));

    // cal leaves: his tile goes; bob's picture goes on.
    await(calSide->service->leave(), 15000);
    EXPECT_TRUE(QTest::qWaitFor([&] { return host->screen()->tile(kSignInCal) == nullptr; }, 15000));
    const qint64 shown = host->screen()->tile(kStackBob)->videoView()->framesShown();
    EXPECT_TRUE(QTest::qWaitFor([&] { return host->screen()->tile(kStackBob)->videoView()->framesShown() > shown + 12; }, 15000));

    // Alice hangs up, then bob: the call ends and its record appears in the chat.
    auto* hangup = host->screen()->findChild<ui::calls::CallButton*>("gcall-hangup");
    ASSERT_TRUE(hangup && hangup->isVisible());
    QTest::mouseClick(hangup, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return aliceCalls.phase() == GcallPhase::idle; }, 15000));
    if (bobSide->service->phase() == GcallPhase::active)
        await(bobSide->service->leave(), 15000);
    QStringList rows;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !(rows = gcallRecordRows(*chat)).isEmpty(); }, 30000)) << "no record in the chat";
    const ui::message::TimelineModel& model = *chat->layoutView().model();
    const ui::message::MessageRow* row = model.rowAt(model.indexOf(rows.first()));
    ASSERT_TRUE(row);
    const auto record = im::msg::gcallRecordOf(row->message);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->media, "video");
    EXPECT_EQ(record->count, 3);
}

} // namespace
} // namespace kesh::test
