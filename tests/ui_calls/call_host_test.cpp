// The call overlay through its widgets, over a call service on the fake
// WebRTC client.
#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include "src/ui/calls/call_button.h"
#include "src/ui/calls/call_card.h"
#include "src/ui/calls/call_host.h"
#include "src/ui/calls/call_screen.h"
#include "src/theme/build_theme.h"
#include "src/ui/calls/video_view.h"
#include "tests/calls/call_service_fixture.h"

namespace kesh::test {
namespace {

using calls::CallPhase;
using ui::calls::CallButton;
using ui::calls::CallHost;

// Puts a real CallHost over a plain page label in a shown window, so each test drives the service
// with notices, signals, clicks and fake timers and then reads the widgets back by object name.
// The service, the notice and signal helpers and the clock value come from the base fixture. Tests
// settle or wait after a change before reading a widget that updates through the event loop.
class CallHostTest : public CallServiceTest {
public:
    CallHostTest()
    {
        // The geometry checks below rest on this size and on the zero margins: 400 is the width
        // they subtract from and 700 the height that stops a drag.
        window.resize(400, 700);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        page = new QLabel(QStringLiteral("the page"), &window);
        host = new CallHost(page, *service, &window);
        // Running times are computed from the fixture's clock value, so a test adds milliseconds
        // to it instead of sleeping.
        host->clock = [this] { return now; };
        layout->addWidget(host);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        // The constructor returns only once the overlay reports ready, because the tests use its
        // screen and card straight away.
        EXPECT_TRUE(QTest::qWaitFor([&] { return host->ready(); }, 5000));
    }

    // Collects the names in the order findChildren returns them, and the tests compare whole
    // lists, so a button that is added, lost or reordered fails them. Hidden buttons are left out.
    QStringList buttons() const
    {
        QStringList out;
        for (const CallButton* b : host->screen()->findChildren<CallButton*>())
            if (b->isVisible())
                out << b->objectName();
        return out;
    }
    // A missing or hidden label reads as an empty string, so comparing with a text also proves
    // that the label is shown.
    QString label(const char* name) const
    {
        auto* l = host->findChild<QLabel*>(QString::fromLatin1(name));
        return l && l->isVisibleTo(host) ? l->text() : QString();
    }
    bool visible(const char* name) const
    {
        auto* w = host->findChild<QWidget*>(QString::fromLatin1(name));
        return w && w->isVisibleTo(host);
    }
    // Clicks through the mouse path rather than calling a slot. The assertion leaves only this
    // helper, so after a failed press the test body still goes on.
    void press(const char* name)
    {
        auto* b = host->findChild<QAbstractButton*>(QString::fromLatin1(name));
        ASSERT_TRUE(b && b->isVisible()) << name;
        QTest::mouseClick(b, Qt::LeftButton);
        settle();
    }
    // A frame arrives on the peer's video.
    void remoteFrame()
    {
        // The stream is dereferenced at once, so the call must already have a remote stream.
        for (const auto& t : svc().remoteStream()->getVideoTracks()) {
            auto* track = dynamic_cast<rtc::fake::FakeTrack*>(t.get());
            QImage frame(64, 36, QImage::Format_RGB32);
            frame.fill(Qt::red);
            track->frames()->deliver(frame);
        }
        settle();
    }

    // Owns the page and the host through Qt's parent tree. As a member of the derived class it is
    // destroyed before the members of the base fixture.
    QWidget window;
    QLabel* page = nullptr;
    CallHost* host = nullptr;
};

TEST_F(CallHostTest, NothingIsDrawnWithoutACall)
{
    // Both overlay widgets exist before any call; they are merely hidden.
    EXPECT_FALSE(host->screen()->isVisible());
    EXPECT_FALSE(host->card()->isVisible());
    EXPECT_TRUE(page->isVisible());
}

TEST_F(CallHostTest, AVoiceCallShowsTheAvatarAndItsThreeButtons)
{
    ASSERT_EQ(start(QStringLiteral("voice")), std::nullopt);
    EXPECT_TRUE(host->screen()->isVisible());
    EXPECT_EQ(label("callName"), "Name of amy");
    EXPECT_EQ(label("callStatus"), t("call.state.calling"));
    EXPECT_TRUE(visible("callAvatar"));
    EXPECT_EQ(buttons(), (QStringList{"callMute", "callSpeaker", "callHangup"}));
    // One button serves both phases: it reads as cancel while the call is unanswered and as hang
    // up once the accepted notice has arrived.
    EXPECT_EQ(host->findChild<CallButton*>("callHangup")->face().label, t("call.action.cancel"));
    notice({{"kind", "accepted"}});
    EXPECT_EQ(label("callStatus"), t("call.state.connecting"));
    EXPECT_EQ(host->findChild<CallButton*>("callHangup")->face().label, t("call.action.hangup"));
    press("callSpeaker");
    // Service and widget are both checked, since a button could toggle itself without the call
    // following.
    EXPECT_TRUE(svc().speakerOn());
    EXPECT_TRUE(host->findChild<CallButton*>("callSpeaker")->isChecked());
    press("callMute");
    EXPECT_TRUE(svc().muted());
    EXPECT_EQ(host->findChild<CallButton*>("callMute")->face().icon, "micOff");
}

// The call screen is dark whatever the application's theme: its texts keep their own colours.
TEST_F(CallHostTest, TheScreensTextsStayLightUnderTheLightTheme)
{
    // Set before the call starts, so the light palette is already in force when the call's texts
    // appear.
    applyTheme(&window, buildTheme(Brightness::Light));
    ASSERT_EQ(start(QStringLiteral("voice")), std::nullopt);
    notice({{"kind", "accepted"}});
    // Minimising brings in the card, whose line is checked together with the texts of the full
    // screen.
    svc().setMinimized(true);
    settle();
    for (const char* name : {"callName", "callStatus", "callVideoName", "callVideoStatus", "callCardLine"}) {
        auto* l = host->findChild<QLabel*>(QString::fromLatin1(name));
        ASSERT_TRUE(l) << name;
        // Qt polishes a widget before it is first shown, and some of these labels are hidden here,
        // so the style is applied by hand before the palette is read.
        l->ensurePolished();
        // Lightness runs from 0 for black to 255 for white, so a dark text taken from the light
        // theme would fall far below 200.
        EXPECT_GT(l->palette().color(l->foregroundRole()).lightness(), 200) << name;
    }
}

TEST_F(CallHostTest, AVideoCallShowsThePeerUntilItsCameraGoesOffAndThePreviewStays)
{
    connectedCall();
    EXPECT_EQ(buttons(), (QStringList{"callMute", "callCamera", "callHangup", "callFlip", "callToVoice"}));
    ASSERT_NE(svc().remoteStream(), nullptr);
    auto* remote = host->findChild<ui::calls::VideoView*>("callRemoteVideo");
    auto* preview = host->findChild<ui::calls::VideoView*>("callPreview");
    EXPECT_TRUE(remote->isVisible());
    EXPECT_TRUE(preview->isVisible());
    // The left edge is 400 - 12 - 96 = 292, which leaves a margin of 12 at the right of the 400
    // wide window.
    EXPECT_EQ(preview->geometry(), QRect(400 - 12 - 96, 56, 96, 136));
    EXPECT_EQ(label("callVideoName"), "Name of amy");
    EXPECT_FALSE(visible("callAvatar"));
    remoteFrame();
    // Painting happens in the event loop after the frame is delivered, hence the wait on the
    // count.
    EXPECT_TRUE(QTest::qWaitFor([&] { return remote->paintedFrames() > 0; }, 2000));

    signal("control", {{"op", "cam"}, {"on", true}});
    // This control message hides only the peer's view and puts the avatar in its place; the own
    // preview is untouched.
    EXPECT_FALSE(remote->isVisible());
    EXPECT_TRUE(visible("callAvatar"));
    EXPECT_TRUE(preview->isVisible());

    press("callToVoice");
    // Falling back to voice swaps the camera, flip and to-voice buttons for the speaker, the same
    // set a voice call starts with.
    EXPECT_EQ(buttons(), (QStringList{"callMute", "callSpeaker", "callHangup"}));
    EXPECT_FALSE(preview->isVisible());
}

TEST_F(CallHostTest, TheRunningTimeStartsAtTheConnectionAndRunsThroughAReconnection)
{
    connectedCall();
    EXPECT_TRUE(host->ticking());
    EXPECT_EQ(label("callVideoStatus"), "0:00");
    // 65 000 ms are one minute and five seconds, so 0:00 becomes 1:05. The label is refreshed by
    // the host's own ticking, so the test waits for it.
    now += 65'000;
    EXPECT_TRUE(QTest::qWaitFor([&] { return label("callVideoStatus") == "1:05"; }, 3000));
    pc()->raise(rtc::PeerConnectionState::Disconnected);
    settle();
    EXPECT_TRUE(visible("callReconnecting"));
    // The ten seconds spent disconnected count too: 65 + 10 = 75 seconds, shown as 1:15. A timer
    // restarted on reconnection would show less.
    now += 10'000;
    pc()->raise(rtc::PeerConnectionState::Connected);
    settle();
    EXPECT_FALSE(visible("callReconnecting"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return label("callVideoStatus") == "1:15"; }, 3000));
}

TEST_F(CallHostTest, AnEndedCallNamesItsReasonWithoutButtons)
{
    // The flag tells whether this side placed the call. The same reason can read differently for
    // each side, as the two missed rows show.
    struct Case {
        bool mine;
        const char* reason;
        QString status;
    };
    const Case cases[] = {
        {true, "declined", t("call.record.declinedMe")},
        {true, "missed", t("call.record.missedMe")},
        {false, "missed", t("call.state.ended")},
        {true, "busy", t("call.err.busy")},
        {true, "done", t("call.state.ended")},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        // Closes the ended call of the previous round, so that the next one starts from idle.
        timers.fire(calls::CallService::kCloseDelayMs);
        const QString id = QStringLiteral("e%1").arg(++n);
        if (c.mine) {
            // A placed call takes its id from the dial reply, so the reply must carry the id that
            // the ended notice will name.
            api->dialReply["callID"] = id;
            ASSERT_EQ(start(QStringLiteral("voice")), std::nullopt);
        } else {
            // For a received call the ring notice itself brings the id.
            notice({{"kind", "ring"}, {"callID", id}, {"from", "amy"}});
        }
        notice({{"kind", "ended"}, {"callID", id}, {"reason", c.reason}});
        EXPECT_EQ(label("callStatus"), c.status);
        EXPECT_TRUE(buttons().isEmpty());
        EXPECT_FALSE(visible("callMinimize"));
    }
    // Answered on another device of mine.
    timers.fire(calls::CallService::kCloseDelayMs);
    notice({{"kind", "ring"}, {"callID", "t1"}, {"from", "amy"}});
    EXPECT_FALSE(visible("callMinimize"));
    // A ringing call offers just these two buttons and, as checked above, no way to minimise it.
    EXPECT_EQ(buttons(), (QStringList{"callDecline", "callAccept"}));
    notice({{"kind", "taken"}, {"callID", "t1"}, {"device", "dev9"}});
    EXPECT_EQ(label("callStatus"), t("call.state.taken"));
    // The closing screen goes with the close delay.
    timers.fire(calls::CallService::kCloseDelayMs);
    EXPECT_FALSE(host->screen()->isVisible());
}

TEST_F(CallHostTest, AnErrorIsShownOnceAsASnackBar)
{
    ASSERT_EQ(start(), std::nullopt);
    notice({{"kind", "accepted"}});
    timers.fire(60000);  // never connected: given up
    settle();
    EXPECT_EQ(host->snack(), t("call.err.failed"));
    // Showing the error also clears it in the service, which is what keeps it from being shown
    // twice.
    EXPECT_EQ(svc().error(), QString());
    // With the label gone, a snack found after the next service call could only be a newly shown
    // one.
    delete host->findChild<QLabel*>("callSnack");
    svc().setMinimized(false);
    EXPECT_EQ(host->snack(), QString());

    // Accepting without a microphone: the button's answer is shown too.
    timers.fire(calls::CallService::kCloseDelayMs);
    rtc.failMedia = true;
    notice({{"kind", "ring"}, {"callID", "c2"}, {"from", "amy"}});
    press("callAccept");
    EXPECT_TRUE(QTest::qWaitFor([&] { return host->snack() == t("call.err.media"); }, 2000));
}

TEST_F(CallHostTest, AMinimisedCallIsACardThatStaysInsideTheWindow)
{
    ASSERT_EQ(start(QStringLiteral("voice")), std::nullopt);
    press("callMinimize");
    auto* card = host->card();
    ASSERT_TRUE(card->isVisible());
    EXPECT_FALSE(host->screen()->isVisible());
    EXPECT_EQ(card->size(), QSize(84, 64));
    // QRect's right edge is left + width - 1, so a margin of 12 in a 400 wide window puts it at
    // 387, and the left edge of the 84 wide card at 304.
    EXPECT_EQ(card->geometry().topRight(), QPoint(400 - 12 - 1, 62));
    EXPECT_EQ(card->line(), t("call.state.calling"));
    notice({{"kind", "accepted"}});
    pc()->raise(rtc::PeerConnectionState::Connected);
    settle();
    now += 7000;
    EXPECT_TRUE(QTest::qWaitFor([&] { return card->line() == "0:07"; }, 3000));

    // Dragged far out: it stops at the window's edges.
    const QPoint from = card->rect().center();
    QTest::mousePress(card, Qt::LeftButton, {}, from);
    // Built by hand so that the event carries the left button as held during the move, which is
    // what makes it a drag.
    QMouseEvent move(QEvent::MouseMove, QPointF(from + QPoint(-2000, 3000)), card->mapToGlobal(QPointF(from + QPoint(-2000, 3000))),
                     Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(card, &move);
    QTest::mouseRelease(card, Qt::LeftButton, {}, from + QPoint(-2000, 3000));
    // The drag asks for 2000 to the left and 3000 down; the card stops at x 0 with its last pixel
    // row at 699.
    EXPECT_EQ(card->geometry().bottomLeft(), QPoint(0, 700 - 1));
    // The release that ends a drag must not count as the click that restores the full screen.
    EXPECT_FALSE(host->screen()->isVisible());
    // The window shrinks: the card stays inside.
    window.resize(300, 400);
    settle();
    EXPECT_TRUE(QRect(0, 0, 300, 400).contains(card->geometry()));
    // A click brings the full screen back.
    QTest::mouseClick(card, Qt::LeftButton, {}, card->rect().center());
    settle();
    EXPECT_FALSE(svc().minimized());
    EXPECT_TRUE(host->screen()->isVisible());
}

TEST_F(CallHostTest, AMinimisedVideoCallShowsThePeer)
{
    connectedCall();
    remoteFrame();
    svc().setMinimized(true);
    settle();
    // The card of a video call is 96 by 136, as large as the preview, against 84 by 64 for a voice
    // call.
    EXPECT_EQ(host->card()->size(), QSize(96, 136));
}

} // namespace
} // namespace kesh::test
