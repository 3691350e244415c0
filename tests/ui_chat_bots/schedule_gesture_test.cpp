// The schedule gesture of the send buttons: a secondary click or a long press
// opens the one-entry menu, a plain click still sends, and the composer
// offers it only while nothing is edited and there is text.
#include <QApplication>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QSignalSpy>
#include <QVBoxLayout>

#include "src/i18n/i18n.h"
#include "src/ui/composer/composer.h"
#include "src/ui/pick/send_preview.h"
#include "src/ui/message/schedule_send_gesture.h"
#include "tests/im/fake_timers.h"
#include "tests/ui_chat/chat_fixture.h"

namespace kesh::ui::chat::testing {
namespace {

using message::ScheduleSendGesture;

// A shown window with one button, a counter for the schedule action and a spy on clicks. The
// member order matters: the button needs the window as its parent, and the spy needs the button.
// The window owns the button and deletes it.
struct GestureRig {
    QWidget window;
    QPushButton* button = new QPushButton(QStringLiteral("Send"), &window);
    test::FakeTimers timers;
    int scheduled = 0;
    QSignalSpy clicks{button, &QPushButton::clicked};

    GestureRig()
    {
        (new QVBoxLayout(&window))->addWidget(button);
        window.resize(200, 80);
        window.show();
    }
    // The gesture takes its timers from the fake factory, so a test fires the long press by hand
    // instead of waiting. The action captures this, so the rig must stay where it was built.
    ScheduleSendGesture* wrap() { return ScheduleSendGesture::wrap(button, [this] { ++scheduled; }, timers.factory()); }
    // Looks the menu up by object name among the button's children; null means that no menu
    // exists.
    QMenu* menu() const { return button->findChild<QMenu*>(QStringLiteral("schedule-menu")); }
};

// Opening the menu must neither click the button nor schedule anything; only triggering the entry
// raises the counter from 0 to 1.
TEST(ScheduleSendGestureTest, ASecondaryClickOpensTheOneEntryMenuWhoseEntrySchedules)
{
    GestureRig rig;
    ASSERT_NE(rig.wrap(), nullptr);
    QTest::mouseClick(rig.button, Qt::RightButton);
    QMenu* menu = rig.menu();
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions().first()->text(), t(QStringLiteral("channels.schedule")));
    EXPECT_EQ(rig.clicks.size(), 0);
    EXPECT_EQ(rig.scheduled, 0);
    menu->actions().first()->trigger();
    EXPECT_EQ(rig.scheduled, 1);
    menu->close();
}

// Holds the button until the fake timer fires, then releases it. Afterwards a short press on the
// same button must behave as an ordinary click.
TEST(ScheduleSendGestureTest, ALongPressOpensTheMenuAndItsReleaseDoesNotClick)
{
    GestureRig rig;
    rig.wrap();
    QTest::mousePress(rig.button, Qt::LeftButton);
    // The press only arms the timer; the menu may not appear before it fires.
    EXPECT_EQ(rig.timers.armedCount(ScheduleSendGesture::kLongPressMs), 1);
    EXPECT_EQ(rig.menu(), nullptr);
    rig.timers.fire(ScheduleSendGesture::kLongPressMs);
    ASSERT_NE(rig.menu(), nullptr);
    // The gesture lifts the button while the mouse is still held. A button that is no longer down
    // does not emit clicked on release, so the message is not sent as well.
    EXPECT_FALSE(rig.button->isDown());
    QTest::mouseRelease(rig.button, Qt::LeftButton);
    EXPECT_EQ(rig.clicks.size(), 0);
    rig.menu()->close();
    // A closed menu waiting for its deferred deletion would still be found by name. Delivering
    // those events now makes the null check further down meaningful.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // A short press is a click: no menu, and its timer is stopped.
    QTest::mouseClick(rig.button, Qt::LeftButton);
    EXPECT_EQ(rig.clicks.size(), 1);
    EXPECT_EQ(rig.timers.armedCount(ScheduleSendGesture::kLongPressMs), 0);
    EXPECT_EQ(rig.menu(), nullptr);
    EXPECT_EQ(rig.scheduled, 0);
}

// Covers wrapping twice and wrapping with an empty action, which takes the gesture off again and
// returns null.
TEST(ScheduleSendGestureTest, WithoutAnActionTheButtonIsJustItself)
{
    GestureRig rig;
    rig.wrap();
    rig.wrap(); // wrapping again replaces the gesture
    // Two gestures on one button would each handle the same press, so the second wrap has to leave
    // exactly one.
    EXPECT_EQ(rig.button->findChildren<ScheduleSendGesture*>().size(), 1);
    EXPECT_EQ(ScheduleSendGesture::wrap(rig.button, {}), nullptr);
    EXPECT_EQ(ScheduleSendGesture::of(rig.button), nullptr);

    QTest::mouseClick(rig.button, Qt::RightButton);
    // Press and release are sent apart so that the armed timers can be counted while the button is
    // held. The one click at the end comes from this pair, not from the right click before it.
    QTest::mousePress(rig.button, Qt::LeftButton);
    EXPECT_EQ(rig.timers.armedCount(ScheduleSendGesture::kLongPressMs), 0);
    QTest::mouseRelease(rig.button, Qt::LeftButton);
    EXPECT_EQ(rig.menu(), nullptr);
    EXPECT_EQ(rig.clicks.size(), 1);
}

// Scheduling is offered when there is an action for it, nothing is being edited and the text is
// more than blanks. Each row after the first breaks one of these conditions.
TEST(ScheduleSendGestureTest, TheComposerOffersSchedulingOnlyWithTextAndNothingEdited)
{
    struct Case {
        const char* name;
        bool onSchedule;
        bool editing;
        QString typed;
        bool offered;
    };
    const Case cases[] = {
        {"text to send", true, false, QStringLiteral("at nine"), true},
        {"no schedule action", false, false, QStringLiteral("at nine"), false},
        {"editing a message", true, true, QStringLiteral("at nine"), false},
        {"nothing typed", true, false, QString(), false},
        {"only blanks", true, false, QStringLiteral("   "), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList log;
        composer::ComposerCallbacks cb;
        // Sending is logged too, so the exact comparison further down also shows that scheduling
        // did not send the message.
        cb.onSendText = [&log] { log << QStringLiteral("send"); };
        if (c.onSchedule)
            cb.onSchedule = [&log] { log << QStringLiteral("schedule"); };
        composer::ComposerArgs args;
        if (c.editing)
            args.editing = text(QStringLiteral("m1"), kMe, at(1));
        composer::Composer composer(cb, args);
        composer.resize(520, 160);
        composer.show();
        // Empties the field in every case, the editing one included, so that c.typed is all the
        // text it holds.
        composer.setText(QString());
        QTest::keyClicks(composer.field(), c.typed);
        auto* send = composer.findChild<QPushButton*>(QStringLiteral("composer-send"));
        ASSERT_NE(send, nullptr);
        // Asked after the typing, because whether the button carries the gesture depends on the
        // current text.
        EXPECT_EQ(ScheduleSendGesture::of(send) != nullptr, c.offered);
        QTest::mouseClick(send, Qt::RightButton);
        QMenu* menu = send->findChild<QMenu*>(QStringLiteral("schedule-menu"));
        EXPECT_EQ(menu != nullptr, c.offered);
        if (menu) {
            menu->actions().first()->trigger();
            menu->close();
            EXPECT_EQ(log, QStringList{QStringLiteral("schedule")});
        } else {
            EXPECT_FALSE(log.contains(QStringLiteral("schedule")));
        }
    }
}

// The preview needs both the schedule option and a caption field; either one alone leaves the send
// button without the gesture.
TEST(ScheduleSendGestureTest, ThePreviewOffersSchedulingOnlyWithACaption)
{
    struct Case {
        const char* name;
        bool captionOffered;
        bool scheduleOffered;
        bool offered;
    };
    const Case cases[] = {
        {"scheduling and a caption", true, true, true},
        {"no scheduling", true, false, false},
        {"no caption", false, true, false},
    };
    // One window serves all cases, so each dialog has to be gone before the next is looked up.
    QWidget window;
    window.resize(900, 700);
    window.show();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears away the dialog of the case before; otherwise findChild could return that one
        // instead of the new dialog.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ui::pick::SendPreviewOptions options;
        options.captionOffered = c.captionOffered;
        options.scheduleOffered = c.scheduleOffered;
        const QList<ui::pick::SendItem> items{
            {QStringLiteral("/tmp/a.txt"), ui::pick::SendKind::file, QStringLiteral("a.txt"), 10},
            {QStringLiteral("/tmp/b.txt"), ui::pick::SendKind::file, QStringLiteral("b.txt"), 20}};
        // The task stays open until the dialog is answered, but the dialog itself exists as soon
        // as this call returns, so it can be looked up right away.
        auto task = ui::pick::showSendPreview(&window, items, options);
        auto* dialog = window.findChild<ui::pick::SendPreview*>();
        ASSERT_NE(dialog, nullptr);
        auto* send = dialog->findChild<QPushButton*>(QStringLiteral("preview-send"));
        ASSERT_NE(send, nullptr);
        EXPECT_EQ(ScheduleSendGesture::of(send) != nullptr, c.offered);
        QTest::mouseClick(send, Qt::RightButton);
        QMenu* menu = send->findChild<QMenu*>(QStringLiteral("schedule-menu"));
        EXPECT_EQ(menu != nullptr, c.offered);
        if (menu)
            menu->close();

        // Rejected before the await: the task ends only with the dialog, so waiting first would
        // never finish. A rejected preview yields no choice.
        dialog->reject();
        const std::optional<ui::pick::SendChoice> choice = test::await(std::move(task));
        EXPECT_FALSE(choice.has_value());
    }
}

} // namespace
} // namespace kesh::ui::chat::testing
