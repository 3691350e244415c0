// The group-call overlay through its widgets, over a group-call service on
// the fake WebRTC client with a scripted server.
#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QTest>
#include <QVBoxLayout>

#include <QCheckBox>

#include "src/ui/calls/call_button.h"
#include "src/ui/calls/gcall_banner.h"
#include "src/ui/calls/gcall_entry.h"
#include "src/ui/calls/gcall_host.h"
#include "src/ui/calls/gcall_pages.h"
#include "src/ui/calls/gcall_tile.h"
#include "src/ui/calls/gcall_view_model.h"
#include "src/ui/calls/video_view.h"
#include "src/ui/groups/info_rows.h"
#include "src/ui/widgets/avatar.h"
#include "tests/gcalls/gcall_service_fixture.h"

namespace kesh::test {
namespace {

using gcalls::GcallPhase;
using ui::calls::CallButton;
using ui::calls::GcallHost;
using ui::calls::GcallLayout;
using ui::calls::GcallTile;

// The first two numbers of a layout multiply to at least the count: 5 people get 4 by 2, and 17
// get 4 by 5. The third flag turns on past 16 people. A shared screen turns on all three flags and
// puts the tiles in a single line, 1 by 3 for three people. A count of 0 still gives 1 by 1, so no
// side is ever zero in these cases.
TEST(GcallLayoutTest, GridByCountAndStage)
{
    struct Case {
        int count;
        bool shared;
        GcallLayout want;
    };
    const Case cases[] = {
        {0, false, {1, 1, false, false, false}},   {1, false, {1, 1, false, false, false}},
        {2, false, {2, 1, false, false, false}},   {3, false, {2, 2, false, false, false}},
        {4, false, {2, 2, false, false, false}},   {5, false, {4, 2, false, false, false}},
        {16, false, {4, 4, false, false, false}},  {17, false, {4, 5, true, false, false}},
        {3, true, {1, 3, true, true, true}},       {0, true, {1, 1, true, true, true}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ui::calls::gcallLayout(c.count, c.shared), c.want) << c.count << (c.shared ? " shared" : "");
}

class GcallHostTest : public GcallServiceTest {
public:
    GcallHostTest()
    {
        window.resize(480, 720);
        auto* layout = new QVBoxLayout(&window);
        // Without margins the overlay fills the window exactly, which lets the mini view's test
        // state its positions from the window's size.
        layout->setContentsMargins(0, 0, 0, 0);
        page = new QLabel(QStringLiteral("the page"), &window);
        host = new GcallHost(page, *service, &window);
        // The overlay reads the fixture's clock, so call durations depend only on the now value
        // that a test sets.
        host->clock = [this] { return now; };
        layout->addWidget(host);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    // Null means either that no such widget exists or that it is hidden within the host.
    // Visibility is taken relative to the host, so the state of the window itself plays no part.
    template <typename W = QWidget>
    W* shown(const QString& name) const
    {
        auto* w = host->findChild<W*>(name);
        return w && w->isVisibleTo(host) ? w : nullptr;
    }
    // A missing or hidden label gives a null string, so a comparison with the expected text fails
    // instead of dereferencing null.
    QString text(const QString& name) const
    {
        auto* l = shown<QLabel>(name);
        return l ? l->text() : QString();
    }
    // Keeps the order in which findChildren returns the buttons, so the expected lists check the
    // order as well as the set. Hidden buttons are left out.
    QStringList buttons(QWidget* in) const
    {
        QStringList out;
        for (const CallButton* b : in->findChildren<CallButton*>())
            if (b->isVisibleTo(in))
                out << b->objectName();
        return out;
    }
    void press(const QString& name)
    {
        auto* b = shown<QAbstractButton>(name);
        // A fatal assertion leaves only this helper; the calling test goes on with its next line.
        ASSERT_TRUE(b) << name.toStdString();
        QTest::mouseClick(b, Qt::LeftButton);
        settle();
    }
    // A view of the call c1 with me and the given others.
    void update(const QJsonArray& others)
    {
        QJsonArray people{QJsonObject{{"uid", "me"}, {"joinedAt", 1000}, {"kinds", QJsonArray{"audio"}}}};
        for (const QJsonValue& o : others)
            people.append(o);
        notice("update", {{"call", QJsonObject{{"callID", "c1"}, {"groupID", "g1"}, {"createdAt", now - 65000},
                                               {"participants", people}}}});
    }

    QWidget window;
    QLabel* page = nullptr;
    GcallHost* host = nullptr;
};

TEST_F(GcallHostTest, ARingShowsTheIncomingPageAndDecliningTellsTheServer)
{
    EXPECT_EQ(shown("gcall-incoming"), nullptr);
    // Scripted before the ring, because the page takes its count and its faces from the server's
    // view of the call: two people, two avatars.
    send.replies.insert("g1", QJsonObject{{"call", view("c1", {"amy", "bob"})}});
    ring();
    ASSERT_NE(shown("gcall-incoming"), nullptr);
    EXPECT_TRUE(page->isVisibleTo(host));
    EXPECT_EQ(text("gcall-group"), "Group g1");
    EXPECT_EQ(text("gcall-invite"), t("gcall.incoming.voice", {{"name", "Name of amy"}}));
    EXPECT_EQ(text("gcall-ring-count"), t("gcall.incoming.count", {{"n", "2"}}));
    EXPECT_EQ(shown("gcall-ring-faces")->findChildren<ui::Avatar*>().size(), 2);
    EXPECT_EQ(buttons(host->incoming()), (QStringList{"gcall-decline", "gcall-accept"}));

    press("gcall-decline");
    ASSERT_EQ(send.of("decline").size(), 1);
    EXPECT_EQ(send.of("decline")[0].path, "/c1/decline");
    EXPECT_EQ(shown("gcall-incoming"), nullptr);
    // Declining goes straight back to idle, whereas hanging up an active call passes through the
    // ended phase first.
    EXPECT_EQ(phase(), GcallPhase::idle);
}

TEST_F(GcallHostTest, AcceptingShowsTheGridTheControlsAndTheEnd)
{
    ring();
    press("gcall-accept");
    ASSERT_EQ(phase(), GcallPhase::active);
    EXPECT_EQ(shown("gcall-incoming"), nullptr);
    ASSERT_NE(shown("gcall-screen"), nullptr);
    EXPECT_EQ(buttons(host->screen()), (QStringList{"gcall-mute", "gcall-camera", "gcall-share", "gcall-hangup"}));
    EXPECT_TRUE(host->ticking());

    update({QJsonObject{{"uid", "amy"}, {"joinedAt", 5}, {"mic", false}, {"kinds", QJsonArray{"audio"}}},
            QJsonObject{{"uid", "bob"}, {"joinedAt", 6}, {"kinds", QJsonArray{"audio"}}}});
    // 65 seconds since the call's creation read as 1:05, and the three people are me plus the two
    // others.
    EXPECT_EQ(text("gcall-status"), QStringLiteral("1:05 · ") + t("gcall.people", {{"n", "3"}}));
    // Me first, then the others in the view's order; a grid of two by two.
    GcallTile* mine = host->screen()->tile("me");
    GcallTile* amy = host->screen()->tile("amy");
    GcallTile* bob = host->screen()->tile("bob");
    ASSERT_TRUE(mine && amy && bob);
    EXPECT_EQ(mine->name(), t("gcall.me"));
    EXPECT_EQ(amy->name(), "Name of amy");
    // Three people fill a grid of two by two: amy sits to my right in the same row, and bob starts
    // the second row.
    EXPECT_LT(mine->x(), amy->x());
    EXPECT_EQ(mine->y(), amy->y());
    EXPECT_GT(bob->y(), mine->y());
    EXPECT_EQ(mine->width(), amy->width());
    // amy's microphone is off, bob's key is absent: only amy is marked.
    EXPECT_TRUE(amy->muted());
    EXPECT_FALSE(bob->muted());
    EXPECT_TRUE(host->screen()->findChild<QLabel*>("gcall-tile-muted") != nullptr);

    // Muting marks my tile and lights the button; the tiles stay the same widgets.
    press("gcall-mute");
    EXPECT_TRUE(svc().muted());
    EXPECT_TRUE(mine->muted());
    EXPECT_TRUE(host->screen()->findChild<CallButton*>("gcall-mute")->isChecked());
    EXPECT_EQ(host->screen()->findChild<CallButton*>("gcall-mute")->face().icon, "micOff");
    // Comparing pointers proves that the tile was updated in place and not built anew.
    EXPECT_EQ(host->screen()->tile("me"), mine);

    // bob leaves: his tile goes, amy's stays in place of the same widget.
    update({QJsonObject{{"uid", "amy"}, {"joinedAt", 5}, {"mic", false}, {"kinds", QJsonArray{"audio"}}}});
    EXPECT_EQ(host->screen()->tile("bob"), nullptr);
    EXPECT_EQ(host->screen()->tile("amy"), amy);
    // With two people left the grid is two by one, so both tiles share the only row.
    EXPECT_EQ(amy->y(), mine->y());

    // Hanging up: the ended page without controls or minimise, then nothing.
    press("gcall-hangup");
    EXPECT_EQ(phase(), GcallPhase::ended);
    EXPECT_EQ(text("gcall-status"), t("gcall.ended"));
    EXPECT_TRUE(buttons(host->screen()).isEmpty());
    EXPECT_EQ(shown("gcall-min"), nullptr);
    EXPECT_FALSE(host->ticking());
    // The ended page stays until the linger timer runs out. The timers are fake, so the test fires
    // it by hand instead of waiting.
    timers.fire(gcalls::GcallService::kLingerMs);
    settle();
    EXPECT_EQ(shown("gcall-screen"), nullptr);
    EXPECT_EQ(shown("gcall-mini"), nullptr);
}

TEST_F(GcallHostTest, MyCameraAndMyVoiceShowOnMyTile)
{
    enterActive();
    GcallTile* mine = host->screen()->tile("me");
    ASSERT_NE(mine, nullptr);
    EXPECT_FALSE(mine->showsVideo());
    press("gcall-camera");
    ASSERT_TRUE(svc().cameraOn());
    // The tile may switch to video some event-loop turns after the service reports the camera on,
    // so this polls for up to two seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return mine->showsVideo(); }, 2000));
    EXPECT_TRUE(host->screen()->findChild<CallButton*>("gcall-camera")->isChecked());
    // A frame of my camera is painted on my tile.
    auto* track = dynamic_cast<rtc::fake::FakeTrack*>(svc().cameraStream()->getVideoTracks().first().get());
    QImage frame(64, 36, QImage::Format_RGB32);
    frame.fill(Qt::blue);
    track->frames()->deliver(frame);
    // Painting happens in the event loop after the frame is delivered, and the tile may not have a
    // video view yet, hence the null check inside the poll.
    EXPECT_TRUE(QTest::qWaitFor([&] { return mine->videoView() && mine->videoView()->paintedFrames() > 0; }, 2000));

    // Speaking gives the border; silence for the window takes it away.
    auto mic = std::dynamic_pointer_cast<rtc::fake::FakeTrack>(svc().micStream()->getAudioTracks().first());
    mic->level = 0.5;
    // The level is sampled only when this timer fires, so a changed level has no effect on the
    // tile before that.
    timers.fire(gcalls::GcallService::kLevelEveryMs);
    settle();
    EXPECT_TRUE(mine->speaking());
    mic->level = 0;
    // The clock has to move on before the next sample: the border goes only after the silence has
    // lasted a while, not at the first quiet sample.
    now += 600;
    timers.fire(gcalls::GcallService::kLevelEveryMs);
    settle();
    EXPECT_FALSE(mine->speaking());

    press("gcall-camera");
    EXPECT_FALSE(mine->showsVideo());
}

TEST_F(GcallHostTest, TheMiniViewStaysInsideTheWindowAndOpensTheCall)
{
    enterActive();
    press("gcall-min");
    ASSERT_EQ(shown("gcall-screen"), nullptr);
    auto* mini = shown<ui::calls::GcallMini>("gcall-mini");
    ASSERT_NE(mini, nullptr);
    // The mini view starts 12 pixels from the right edge: 480 - 12 - 84 puts its left side at 384.
    EXPECT_EQ(mini->geometry(), QRect(480 - 12 - 84, 142, 84, 64));
    EXPECT_TRUE(page->isVisibleTo(host));

    // Dragged far beyond the bottom left corner: it stops at the edges, also when the window shrinks.
    QTest::mousePress(mini, Qt::LeftButton, {}, QPoint(10, 10));
    // The local position stays at the point pressed while the global one lies far outside, so the
    // mini view can move only by following the global position. A move event names no button of
    // its own; the held left button goes into the buttons argument.
    QMouseEvent move(QEvent::MouseMove, QPointF(10, 10), mini->mapToGlobal(QPointF(-2000, 3000)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(mini, &move);
    QTest::mouseRelease(mini, Qt::LeftButton, {}, QPoint(10, 10));
    settle();
    // Both axes are clamped: x stops at 0, and y at 720 - 64 = 656, where the mini view's lower
    // edge touches the window's.
    EXPECT_EQ(mini->geometry(), QRect(0, 720 - 64, 84, 64));
    EXPECT_EQ(phase(), GcallPhase::active);
    window.resize(300, 400);
    settle();
    // The shrunken window pulls the mini view up to 400 - 64 = 336, while x stays at the left
    // edge.
    EXPECT_EQ(mini->geometry(), QRect(0, 400 - 64, 84, 64));

    // A tap opens the call again.
    QTest::mouseClick(mini, Qt::LeftButton, {}, QPoint(20, 20));
    settle();
    EXPECT_FALSE(svc().minimized());
    EXPECT_NE(shown("gcall-screen"), nullptr);
}

TEST_F(GcallHostTest, AnErrorOfTheServiceIsShownOnce)
{
    QJsonObject reply = joinReply("c1", {"me"}, "video");
    reply.insert("camAllowed", false);
    send.replies.insert("", reply);
    // Joining succeeds although the camera is not allowed, so start returns no error and the user
    // learns of it through the overlay's snack alone.
    EXPECT_EQ(await(svc().start("g1", "video")), std::nullopt);
    settle();
    EXPECT_EQ(host->snack(), t("gcall.err.cam_fullNoN"));
    // The service's text is empty once the overlay has shown it, which keeps a later change from
    // showing the same error again.
    EXPECT_TRUE(svc().errorText().isEmpty());
}

// Holds a banner for the group g1 on its own, without the overlay. No call is scripted before the
// banner is built, so it starts out hidden.
class GcallBannerTest : public GcallServiceTest {
public:
    GcallBannerTest()
    {
        window.resize(400, 300);
        auto* layout = new QVBoxLayout(&window);
        banner = new ui::calls::GcallBanner("g1", "Hikers", "", *service, &window);
        layout->addWidget(banner);
        layout->addStretch();
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        // Lets the banner's first load finish, so that a test scripting a call afterwards knows
        // the earlier answer is already in.
        settle();
    }
    // The group's running call as the server gives it.
    void running(const QJsonObject& call) { send.replies.insert("g1", QJsonObject{{"call", call}}); }

    QWidget window;
    ui::calls::GcallBanner* banner = nullptr;
};

TEST_F(GcallBannerTest, ShowsTheRunningCallAndJoinsIt)
{
    EXPECT_FALSE(banner->isVisible());
    // The banner asked for the group's call once by itself, when it was built.
    ASSERT_EQ(send.of("g1").size(), 1);
    // A notice for the group loads at once; count 0 counts the participants.
    QJsonObject call = view("c7", {"amy", "bob", "cid"}, "video");
    call.insert("count", 0);
    running(call);
    notice("update", {{"callID", "c7"}, {"call", call}});
    // Only a lower bound: the test needs at least one more load after the notice and leaves open
    // how many there are.
    EXPECT_GE(send.of("g1").size(), 2);
    ASSERT_TRUE(banner->isVisible());
    EXPECT_FALSE(banner->heldElsewhere());
    EXPECT_EQ(banner->text(), t("gcall.banner.text", {{"n", "3"}}));

    // A tap joins that call with its media; in it on this device, the banner goes.
    send.replies.insert("join", joinReply("c7", {"amy", "bob", "cid", "me"}, "video"));
    QTest::mouseClick(banner, Qt::LeftButton);
    settle();
    ASSERT_EQ(send.of("join").size(), 1);
    EXPECT_EQ(send.of("join")[0].path, "/c7/join");
    EXPECT_TRUE(svc().video());
    EXPECT_FALSE(banner->isVisible());
    // Leaving and then firing the linger timer takes the service out of its ended phase before the
    // fixture is torn down.
    await(svc().leave());
    timers.fire(gcalls::GcallService::kLingerMs);
    settle();
}

TEST_F(GcallBannerTest, MyAccountInTheCallElsewhereTurnsItSlate)
{
    // The server lists me as a participant while this device's service is in no call, so the
    // banner must take it that another device holds the call.
    running(view("c7", {"amy", "me"}));
    banner->load();
    settle();
    ASSERT_TRUE(banner->isVisible());
    EXPECT_TRUE(banner->heldElsewhere());
    EXPECT_EQ(banner->text(), t("gcall.otherDevice"));
    // Hidden while the chat's search is open.
    banner->setSuppressed(true);
    EXPECT_FALSE(banner->isVisible());
    banner->setSuppressed(false);
    EXPECT_TRUE(banner->isVisible());
    // The call ended: nothing.
    send.replies.insert("g1", QJsonObject{});
    banner->load();
    settle();
    EXPECT_FALSE(banner->isVisible());
}

// The switch gets no service through its constructor and uses the global instance, so this fixture
// installs its own. The derived destructor runs before the base fixture's members go, so the
// global pointer is cleared while the service still exists.
class GcallSwitchTest : public GcallServiceTest {
public:
    GcallSwitchTest() { gcalls::GcallService::setInstanceForTesting(service.get()); }
    ~GcallSwitchTest() override { gcalls::GcallService::setInstanceForTesting(nullptr); }
};

TEST_F(GcallSwitchTest, TheAdminOnlySettingFlipsAndARefusalFlipsItBack)
{
    // A local window is destroyed at the end of the test body, together with the switch, before
    // the fixture clears the instance.
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    send.replies.insert("g1", QJsonObject{{"adminOnly", true}});
    // Holding the answer gives the test a moment in which the setting is unknown; the row must
    // stay hidden then instead of showing a guess.
    send.hold("g1");
    auto* row = new ui::calls::GcallAdminOnlySwitch("g1", &window);
    layout->addWidget(row);
    window.show();
    settle();
    EXPECT_FALSE(row->isVisible());
    send.release("g1");
    settle();
    ASSERT_TRUE(row->isVisible());
    EXPECT_TRUE(row->row()->box()->isChecked());
    EXPECT_EQ(row->row()->subtitle(), t("gcall.setting.adminOnlyOn"));

    QTest::mouseClick(row->row()->box(), Qt::LeftButton);
    settle();
    ASSERT_EQ(send.of("setting").size(), 1);
    // The request carries the new value, false, and not the one the server reported.
    EXPECT_EQ(send.of("setting")[0].object(), (QJsonObject{{"adminOnly", false}}));
    EXPECT_FALSE(row->row()->box()->isChecked());
    EXPECT_EQ(row->row()->subtitle(), t("gcall.setting.adminOnlyOff"));

    // The box is off at this point. The click asks to turn it on, the server refuses with 403, and
    // both the box and the subtitle must end at off again.
    send.refuse("setting", 403, QJsonObject{{"code", "admin_only"}});
    QTest::mouseClick(row->row()->box(), Qt::LeftButton);
    settle();
    EXPECT_FALSE(row->row()->box()->isChecked());
    EXPECT_EQ(row->row()->subtitle(), t("gcall.setting.adminOnlyOff"));
}

} // namespace
} // namespace kesh::test
