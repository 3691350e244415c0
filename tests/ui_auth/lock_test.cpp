/*
 * Tests the app lock as the user meets it: the gate that hides the application, the lock screen in
 * front of it, and the settings page that sets, changes or removes the passcode. They share one
 * AppLock over a temporary preferences file, with a clock that moves only when a test changes now.
 * lockNow(), or noteAway() followed by noteBack(), raises the lock; enter() submits a passcode;
 * the tests then read the gate, the screen and the stored count of failures. The settings page
 * tests reuse the fixture but put a navigator beneath the gate.
 */
#include <QDialog>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <memory>

#include "src/i18n/i18n.h"
#include "src/im/lock/app_lock.h"
#include "src/platform/preferences.h"
#include "src/ui/lock/app_lock_gate.h"
#include "src/ui/lock/app_lock_page.h"
#include "src/ui/lock/app_lock_screen.h"
#include "src/ui/widgets/navigator.h"
#include "src/ui/widgets/overlay.h"
#include "src/ui/widgets/toast.h"
#include "tests/support/await.h"
#include "tests/ui/ui_fixture.h"

using namespace kesh;
using namespace kesh::ui;
using kesh::im::AppLock;
using kesh::test::await;

namespace {

// n is the number of whole seconds still to wait.
QString waitText(int n)
{
    return t(QStringLiteral("appLock.wait"), {{QStringLiteral("n"), n}});
}

// A lock over a real preferences file with a settable clock and a quick
// stand-in derivation, and a gate around a stand-in application in the window.
class LockUiTest : public test::UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        prefs = std::make_unique<Preferences>(dir.filePath(QStringLiteral("preferences.json")));
        AppLock::Deps deps;
        // Read at each call, so a test moves time by assigning to now.
        deps.nowMs = [this] { return now; };
        // Both values are by-value parameters, kept in the coroutine frame. The salt takes part in
        // the result, so one passcode under two salts gives two different strings.
        deps.derive = [](QString password, QString salt) -> QCoro::Task<QString> {
            co_return salt + QLatin1Char(':') + password;
        };
        lock = std::make_unique<AppLock>(*prefs, signedIn, deps);
    }

    void TearDown() override
    {
        UiTest::TearDown();
        // The gate was built on *lock, so the lock is dropped only after the base tear-down.
        lock.reset();
    }

    // The application beneath: one field that could take focus.
    void makeGate()
    {
        app = new QWidget;
        appField = new QLineEdit(app);
        appField->setObjectName(QStringLiteral("app-field"));
        // Not a coroutine itself: it hands back the task of a static function that gets the
        // fixture as a parameter, so a suspended task does not depend on this closure's capture.
        auto forget = [this]() -> QCoro::Task<> { return forgetAction(this); };
        gate = new AppLockGate(*lock, signedIn, forget, app, window);
        auto* lay = new QVBoxLayout(window);
        lay->setContentsMargins(0, 0, 0, 0);
        lay->addWidget(gate);
        show();
    }

    // What the IM service does: sign out and drop the passcode.
    static QCoro::Task<> forgetAction(LockUiTest* self)
    {
        ++self->forgets;
        // The sign-out comes first and the passcode goes in a later, awaited step, so a test that
        // checks the result has to wait for both.
        self->signedIn.set(false);
        auto removing = self->lock->remove();
        co_await std::move(removing);
    }

    // Waits until the passcode is stored, so the lock can be raised right afterwards.
    void setPasscode(const QString& passcode) { await(lock->setPassword(passcode)); }

    AppLockScreen* screen() const { return gate->screen(); }
    // Goes through screen() without a check, so call it only while the lock is shown.
    QLineEdit* passField() const { return screen()->field(); }

    // Types into the lock screen and presses Enter; waits for the answer.
    void enter(const QString& passcode)
    {
        ASSERT_TRUE(screen());
        passField()->setText(passcode);
        QPointer<AppLockScreen> s = screen();
        // submit() is called directly, so that its task can be awaited and the answer is there
        // when enter() returns.
        await(s->submit());
    }

    int failedCount() const
    {
        // Reads the stored JSON rather than the lock object, so it sees what a restart would find.
        // A missing key, an empty text or a missing "failed" gives 0.
        return QJsonDocument::fromJson(prefs->getString(AppLock::kKey).value_or(QString()).toUtf8())
            .object()
            .value(QLatin1String("failed"))
            .toInt();
    }

    static QString lastToast() { return currentToast() ? currentToast()->text() : QString(); }

    // Declared before prefs and lock, so it is destroyed after them and the directory outlasts its
    // users.
    QTemporaryDir dir;
    std::unique_ptr<Preferences> prefs;
    Observable<bool> signedIn{true};
    // Milliseconds; time stands still until a test changes it.
    qint64 now = 5'000'000;
    std::unique_ptr<AppLock> lock;
    QWidget* app = nullptr;
    QLineEdit* appField = nullptr;
    AppLockGate* gate = nullptr;
    int forgets = 0;
};

// The lock needs both a passcode and a signed-in user. With either one missing, neither lockNow()
// nor a return after two minutes covers the application.
TEST_F(LockUiTest, GateShowsTheLockOnlyWhileSignedInAndLocked)
{
    struct Case {
        const char* name;
        bool passcode;
        bool signedIn;
        bool shown;
    };
    const Case cases[] = {
        {"passcode, signed in", true, true, true},
        {"passcode, nobody signed in", true, false, false},
        {"no passcode, signed in", false, true, false},
    };
    makeGate();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        await(lock->remove());
        if (c.passcode)
            setPasscode(QStringLiteral("1234"));
        signedIn.set(c.signedIn);
        lock->lockNow();
        EXPECT_EQ(gate->lockShown(), c.shown);
        // The application is hidden whenever the lock is up, not merely covered by it.
        EXPECT_EQ(app->isVisible(), !c.shown);
        // A return after a long time away changes nothing of this.
        lock->noteAway();
        now += 120'000;
        lock->noteBack();
        EXPECT_EQ(gate->lockShown(), c.shown);
        // One gate serves the three cases, so each ends signed in and without a passcode for the
        // next to start from.
        signedIn.set(true);
        await(lock->remove());
        settle();
    }
}

// The limit is 60,000 ms, and exactly that much already locks, while 59,900 does not. With notes
// at 0 and 30,000 and the return at 60,000, only 30 seconds have passed since the second note, yet
// it locks: a further note does not restart the count.
TEST_F(LockUiTest, ReturnLocksAfterAMinuteCountedFromTheFirstBackgroundState)
{
    struct Case {
        const char* name;
        QList<qint64> awayAt; // ms after the start at which a background state is noted
        qint64 backAt;
        bool locked;
    };
    const Case cases[] = {
        {"59 s away", {0}, 59'000, false},
        {"60 s away", {0}, 60'000, true},
        {"hidden then paused, 60 s from the first", {0, 30'000}, 60'000, true},
        {"59.9 s", {0}, 59'900, false},
    };
    setPasscode(QStringLiteral("1234"));
    makeGate();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The clock is not set back between cases, so the times in the table are offsets from
        // here.
        const qint64 start = now;
        for (qint64 at : c.awayAt) {
            now = start + at;
            lock->noteAway();
        }
        now = start + c.backAt;
        lock->noteBack();
        EXPECT_EQ(gate->lockShown(), c.locked);
        // Opens a raised lock again, since the next case must start unlocked.
        if (gate->lockShown())
            enter(QStringLiteral("1234"));
        settle();
        ASSERT_FALSE(gate->lockShown());
    }
}

// Four wrong passcodes only bring the error line; the fifth starts a wait of 30 seconds. Ten
// seconds later even the right passcode is turned away, with 30 - 10 = 20 seconds left. After
// those 20 seconds it unlocks, and the stored count returns to 0.
TEST_F(LockUiTest, WrongPasscodesCountTowardsAWaitAndARightOneUnlocks)
{
    setPasscode(QStringLiteral("right"));
    // Locked before the gate exists, so the gate has to take up the present state when it is
    // built, not just later changes.
    lock->lockNow();
    makeGate();
    ASSERT_TRUE(gate->lockShown());
    EXPECT_TRUE(passField()->hasFocus());
    EXPECT_FALSE(app->isVisible());

    // Empty: nothing is tried.
    QTest::keyClick(passField(), Qt::Key_Return);
    QTest::mouseClick(screen()->findChild<QPushButton*>(QStringLiteral("unlock")), Qt::LeftButton);
    EXPECT_EQ(screen()->errorText(), QString());
    EXPECT_FALSE(screen()->busy());
    EXPECT_EQ(failedCount(), 0);

    // Stops at four because the fifth failure gets a different answer.
    for (int i = 1; i <= 4; ++i) {
        enter(QStringLiteral("wrong"));
        EXPECT_EQ(screen()->errorText(), t(QStringLiteral("appLock.wrong"))) << i;
        EXPECT_EQ(passField()->text(), QString());
        EXPECT_TRUE(passField()->hasFocus());
        EXPECT_FALSE(screen()->busy());
    }
    // The first change of the text clears the error line.
    QTest::keyClick(passField(), Qt::Key_X);
    EXPECT_EQ(screen()->errorText(), QString());

    // The fifth failure. enter() replaces the text, so the typed "x" is not part of it.
    enter(QStringLiteral("wrong"));
    EXPECT_EQ(screen()->errorText(), waitText(30));
    EXPECT_EQ(passField()->text(), QString());
    now += 10'000;
    enter(QStringLiteral("right"));
    EXPECT_EQ(screen()->errorText(), waitText(20));
    ASSERT_TRUE(gate->lockShown());

    now += 20'000;
    enter(QStringLiteral("right"));
    settle();
    EXPECT_FALSE(gate->lockShown());
    EXPECT_TRUE(app->isVisible());
    EXPECT_EQ(failedCount(), 0);
}

// The first screen is left in its forget view when the lock goes. The next lock must open on the
// passcode view without an error, so nothing may carry over from the old screen.
TEST_F(LockUiTest, EveryNewLockStartsAFreshScreen)
{
    setPasscode(QStringLiteral("1234"));
    makeGate();
    lock->lockNow();
    screen()->findChild<QPushButton*>(QStringLiteral("forgot"))->click();
    ASSERT_TRUE(screen()->forgetting());
    signedIn.set(false); // a forced sign-out from elsewhere takes the lock away
    settle();
    EXPECT_FALSE(gate->lockShown());
    signedIn.set(true);
    EXPECT_FALSE(gate->lockShown()); // signing in never locks
    // The passcode is still set, because signedIn was switched directly and not through
    // forgetAction(), so this locks again.
    lock->lockNow();
    ASSERT_TRUE(gate->lockShown());
    EXPECT_FALSE(screen()->forgetting());
    EXPECT_EQ(screen()->errorText(), QString());
}

TEST_F(LockUiTest, ForgetViewCancelsBackToTheFieldOrSignsOut)
{
    setPasscode(QStringLiteral("1234"));
    lock->lockNow();
    makeGate();
    // A wrong passcode first, so that there is an error line that has to outlast the forget view.
    enter(QStringLiteral("0000"));
    ASSERT_EQ(screen()->errorText(), t(QStringLiteral("appLock.wrong")));
    // Both views exist before the button is pressed and are switched by visibility, so these
    // pointers are used across the change.
    auto* forgetView = screen()->findChild<QWidget*>(QStringLiteral("forget-view"));
    auto* unlockView = screen()->findChild<QWidget*>(QStringLiteral("unlock-view"));
    screen()->findChild<QPushButton*>(QStringLiteral("forgot"))->click();
    EXPECT_TRUE(forgetView->isVisible());
    EXPECT_FALSE(unlockView->isVisible());

    screen()->findChild<QPushButton*>(QStringLiteral("forgot-cancel"))->click();
    EXPECT_TRUE(unlockView->isVisible());
    EXPECT_EQ(screen()->errorText(), t(QStringLiteral("appLock.wrong")));
    // The typed text also stays across the forget view.
    passField()->setText(QStringLiteral("12"));
    screen()->findChild<QPushButton*>(QStringLiteral("forgot"))->click();
    screen()->findChild<QPushButton*>(QStringLiteral("forgot-cancel"))->click();
    EXPECT_EQ(passField()->text(), QStringLiteral("12"));
    // Opening the view and cancelling it, twice by now, must not have signed anyone out.
    EXPECT_EQ(forgets, 0);

    screen()->findChild<QPushButton*>(QStringLiteral("forgot"))->click();
    screen()->findChild<QPushButton*>(QStringLiteral("forgot-confirm"))->click();
    // The lock leaves the window at the sign-out, but the passcode is removed in a later step, so
    // both are waited for.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !gate->lockShown() && !lock->isOn(); }, 5000));
    EXPECT_EQ(forgets, 1);
    settle();
    EXPECT_TRUE(app->isVisible());
}

TEST_F(LockUiTest, LockCoversToastsAndOtherWindowsAndGivesThemBack)
{
    setPasscode(QStringLiteral("1234"));
    makeGate();
    appField->setFocus();
    // Puts something on the overlay layer, so that there is a visible overlay for the lock to
    // hide.
    toast(window, QStringLiteral("before"));
    auto* overlay = OverlayLayer::of(window);
    ASSERT_TRUE(overlay->isVisible());
    // The window is the parent, but the dialog is deleted first, at the end of the test, and a
    // QObject deleted early removes itself from its parent.
    auto dialog = std::make_unique<QDialog>(window);
    dialog->setObjectName(QStringLiteral("open-dialog"));
    dialog->show();
    ASSERT_TRUE(dialog->isVisible());

    lock->lockNow();
    ASSERT_TRUE(gate->lockShown());
    EXPECT_FALSE(overlay->isVisible());
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_FALSE(appField->isVisible());
    // With the focus left in the field, keys typed at the lock would reach the application
    // beneath.
    EXPECT_FALSE(appField->hasFocus());

    // A window opened while locked waits for the unlock as well.
    auto late = std::make_unique<QDialog>(window);
    late->show();
    // The dialog may be visible for a moment after show(), so its hiding is waited for rather than
    // checked at once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !late->isVisible(); }, 5000));

    enter(QStringLiteral("1234"));
    settle();
    EXPECT_FALSE(gate->lockShown());
    EXPECT_TRUE(overlay->isVisible());
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(late->isVisible());
    EXPECT_TRUE(appField->isVisible());
}

// In the narrowest window the title of either view stays on one line, its
// type made smaller instead of the phrase wrapped.
TEST_F(LockUiTest, TitlesKeepToOneLineInTheNarrowestWindow)
{
    // The width of the phrase depends on the language, and the prompt is compared with its English
    // text below.
    await(setLang(QStringLiteral("en")));
    setPasscode(QStringLiteral("1234"));
    window->resize(380, 520);
    makeGate();
    lock->lockNow();
    ASSERT_TRUE(gate->lockShown());
    // Looks for the full translated text, so a title cut short with an ellipsis in its text would
    // not be found. Hidden labels are skipped, because the view not on show may hold the same
    // phrase. Gives null when nothing matches.
    const auto titleOf = [&](const QString& key) -> QLabel* {
        for (QLabel* l : screen()->findChildren<QLabel*>())
            if (l->text() == t(key) && l->isVisible())
                return l;
        return nullptr;
    };
    // Measured with the label's own font, so a title passes when its type has been made small
    // enough for the width it got.
    const auto oneLine = [](QLabel* l) {
        return !l->wordWrap() && l->fontMetrics().horizontalAdvance(l->text()) <= l->width();
    };
    settle();
    QLabel* prompt = titleOf(QStringLiteral("appLock.prompt"));
    ASSERT_TRUE(prompt);
    EXPECT_EQ(prompt->text(), QStringLiteral("Enter passcode to unlock"));
    EXPECT_TRUE(oneLine(prompt)) << prompt->width();
    screen()->findChild<QPushButton*>(QStringLiteral("forgot"))->click();
    // The second view gets its layout once it is shown, so its widths are read after this.
    settle();
    QLabel* forgot = titleOf(QStringLiteral("appLock.forgot"));
    ASSERT_TRUE(forgot);
    EXPECT_TRUE(oneLine(forgot));
    await(setLang(QString()));
}

// The settings page inside a navigator beneath the gate.
class LockPageTest : public LockUiTest {
protected:
    // Takes the place of makeGate() in these tests: the navigator stands where the application
    // was, and the forget action is left empty, so the forget button of the lock screen is not for
    // use here. Without a passcode the page opens in Set mode, with one in Menu mode.
    AppLockPage* openPage()
    {
        app = nullptr;
        auto* nav = new Navigator(new QWidget);
        navigator = nav;
        gate = new AppLockGate(*lock, signedIn, {}, nav, window);
        auto* lay = new QVBoxLayout(window);
        lay->setContentsMargins(0, 0, 0, 0);
        lay->addWidget(gate);
        show();
        auto* page = new AppLockPage(*lock);
        // The task is kept in the fixture because the push lasts until the page closes.
        pushing = std::make_unique<QCoro::Task<QVariant>>(nav->push(page));
        settle();
        return page;
    }

    void type(QLineEdit* field, const QString& text)
    {
        // Which fields exist depends on the page's mode; currentField(), for one, is null in Set
        // mode.
        ASSERT_TRUE(field);
        field->setText(text);
    }

    // Awaits the page's own task, so the toast and the stored count are final on return.
    void save(AppLockPage* page) { await(page->save()); }

    QPointer<Navigator> navigator;
    std::unique_ptr<QCoro::Task<QVariant>> pushing;
};

// Four characters are enough and three are not, even when both entries agree. A refused entry
// leaves the page open and the lock off.
TEST_F(LockPageTest, SettingAPasscodeChecksLengthAndRepetitionFirst)
{
    struct Case {
        const char* fresh;
        const char* again;
        const char* toastKey;
        bool on;
    };
    const Case cases[] = {
        {"123", "123", "appLock.tooShort", false},
        {"1234", "1235", "changePassword.mismatch", false},
        {"1234", "1234", "appLock.turnedOn", true},
    };
    // The case that succeeds has to stay last: it turns the lock on, and the next page would no
    // longer open in Set mode.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fresh + std::string("/") + c.again);
        QPointer<AppLockPage> page = openPage();
        ASSERT_EQ(page->mode(), AppLockPage::Mode::Set);
        EXPECT_EQ(page->currentField(), nullptr);
        EXPECT_EQ(page->findChild<QPushButton*>(QStringLiteral("lock-now")), nullptr);
        type(page->newField(), QString::fromLatin1(c.fresh));
        type(page->againField(), QString::fromLatin1(c.again));
        page->findChild<QPushButton*>(QStringLiteral("save"))->click();
        // Success closes the page, so a vanished page ends the wait before busy() is asked.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !page || !page->busy(); }, 5000));
        EXPECT_EQ(lastToast(), t(QString::fromLatin1(c.toastKey)));
        EXPECT_EQ(lock->isOn(), c.on);
        settle();
        EXPECT_EQ(page.isNull(), c.on); // closed after success
        // Still open only after a refusal; the next round makes its own page.
        if (page)
            delete page.data();
        delete gate;
        // A widget holds one layout at a time, so this one must go before openPage() can install
        // the next.
        delete window->layout();
        settle();
    }
}

// The length of the new passcode is checked before the current one is tried: "9999" is wrong, yet
// with the new passcode "12" no failure is counted. Once the new one is long enough, the same
// wrong entry costs one attempt.
TEST_F(LockPageTest, TooShortNewPasscodeCostsNoAttempt)
{
    setPasscode(QStringLiteral("1234"));
    AppLockPage* page = openPage();
    ASSERT_EQ(page->mode(), AppLockPage::Mode::Menu);
    page->findChild<QPushButton*>(QStringLiteral("change"))->click();
    ASSERT_EQ(page->mode(), AppLockPage::Mode::Change);
    type(page->currentField(), QStringLiteral("9999"));
    type(page->newField(), QStringLiteral("12"));
    type(page->againField(), QStringLiteral("12"));
    save(page);
    EXPECT_EQ(lastToast(), t(QStringLiteral("appLock.tooShort")));
    EXPECT_EQ(failedCount(), 0);

    // The current field still holds "9999" from the first try, so only the new passcode is typed
    // again.
    type(page->newField(), QStringLiteral("5678"));
    type(page->againField(), QStringLiteral("5678"));
    save(page);
    EXPECT_EQ(lastToast(), t(QStringLiteral("appLock.wrong")));
    // Just the rejected passcode is known to be wrong, so its field is emptied for another try.
    EXPECT_EQ(page->currentField()->text(), QString());
    EXPECT_EQ(failedCount(), 1);
    EXPECT_FALSE(page->busy());
}

// Goes from the settings page to the lock screen to show that the change reaches the passcode
// checked there: the old one is refused and the new one opens.
TEST_F(LockPageTest, ChangedPasscodeReplacesTheOldOnTheLockScreen)
{
    setPasscode(QStringLiteral("1234"));
    QPointer<AppLockPage> page = openPage();
    page->findChild<QPushButton*>(QStringLiteral("change"))->click();
    type(page->currentField(), QStringLiteral("1234"));
    type(page->newField(), QStringLiteral("abcd"));
    type(page->againField(), QStringLiteral("abcd"));
    save(page);
    EXPECT_EQ(lastToast(), t(QStringLiteral("appLock.changed")));
    settle();
    EXPECT_TRUE(page.isNull());

    lock->lockNow();
    ASSERT_TRUE(gate->lockShown());
    enter(QStringLiteral("1234"));
    EXPECT_EQ(screen()->errorText(), t(QStringLiteral("appLock.wrong")));
    enter(QStringLiteral("abcd"));
    settle();
    EXPECT_FALSE(gate->lockShown());
}

// Locking hides the page together with the navigator but does not close it, so after the unlock
// the same page object is still on top.
TEST_F(LockPageTest, LockNowCoversThePageWhichStaysOpenAfterUnlocking)
{
    setPasscode(QStringLiteral("1234"));
    QPointer<AppLockPage> page = openPage();
    page->findChild<QPushButton*>(QStringLiteral("lock-now"))->click();
    ASSERT_TRUE(gate->lockShown());
    EXPECT_FALSE(page->isVisible());
    enter(QStringLiteral("1234"));
    settle();
    ASSERT_TRUE(page);
    EXPECT_TRUE(page->isVisible());
    EXPECT_EQ(navigator->topPage(), page.data());
}

// The page and the lock screen count failures together. Five wrong entries on the page start the
// 30-second wait; five seconds later the lock screen refuses the right passcode with 30 - 5 = 25
// seconds left, and it opens once those have passed.
TEST_F(LockPageTest, TurningOffSharesTheWaitWithTheLockScreen)
{
    setPasscode(QStringLiteral("1234"));
    QPointer<AppLockPage> page = openPage();
    page->findChild<QPushButton*>(QStringLiteral("turn-off"))->click();
    ASSERT_EQ(page->mode(), AppLockPage::Mode::Off);
    // Turning off asks for the current passcode alone.
    EXPECT_EQ(page->newField(), nullptr);
    for (int i = 1; i <= 5; ++i) {
        type(page->currentField(), QStringLiteral("0000"));
        save(page);
        EXPECT_EQ(lastToast(), i < 5 ? t(QStringLiteral("appLock.wrong")) : waitText(30)) << i;
    }
    now += 5'000;
    lock->lockNow();
    ASSERT_TRUE(gate->lockShown());
    enter(QStringLiteral("1234"));
    EXPECT_EQ(screen()->errorText(), waitText(25));

    now += 25'000;
    enter(QStringLiteral("1234"));
    settle();
    ASSERT_FALSE(gate->lockShown());
    // The page outlived the lock in its Off mode, so the removal can go on where it stopped, now
    // that the wait is over.
    type(page->currentField(), QStringLiteral("1234"));
    save(page);
    EXPECT_EQ(lastToast(), t(QStringLiteral("appLock.turnedOff")));
    EXPECT_FALSE(lock->isOn());
}

} // namespace
