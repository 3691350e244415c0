// A start with a remembered session and a stored passcode, as the host does it:
// its window is on screen before the application builds its root inside it.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include "src/im/im.h"
#include "src/im/lock/app_lock.h"
#include "src/theme/build_theme.h"
#include "src/ui/app/renka_app.h"
#include "src/ui/lock/app_lock_gate.h"
#include "src/ui/lock/app_lock_screen.h"
#include "src/ui/widgets/lifecycle.h"
#include "tests/support/await.h"
#include "tests/support/im_stack.h"

using namespace kesh;
using namespace kesh::test;
using namespace kesh::ui;

namespace {

QCoro::Task<QString> quickDigest(QString password, QString salt)
{
    co_return salt + QLatin1Char(':') + password;
}

class LockAtStart : public ::testing::Test, protected ImStack {
protected:
    std::unique_ptr<im::AppLock> lock;
    Observable<QString> userID;
    qint64 now = 1'000'000;
    QWidget* window = nullptr;
    QLabel* home = nullptr;
    RenkaApp* app = nullptr;

    void SetUp() override
    {
        ASSERT_TRUE(prepareStack({QStringLiteral("amy")}));
        // What the previous run left: the session and the passcode.
        remember(QStringLiteral("amy"));
        {
            Observable<bool> in{true};
            im::AppLock earlier(*prefs, in, deps());
            await(earlier.setPassword(QStringLiteral("2468")));
        }
        makeIm(imDeps(), true);
        bootIm();
        userID.set(im->userID().value_or(QString()));
        lock = std::make_unique<im::AppLock>(*prefs, im->signedIn, deps());
    }

    void TearDown() override
    {
        delete window;
        stopStack();
        lock.reset();
    }

    im::AppLock::Deps deps()
    {
        im::AppLock::Deps d;
        d.derive = &quickDigest;
        d.nowMs = [this] { return now; };
        return d;
    }

    // The host's window first, then the root with the lock gate inside it.
    void start()
    {
        window = new QWidget;
        applyTheme(window, buildTheme(Brightness::Light));
        window->resize(480, 800);
        new QVBoxLayout(window);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        AppServices s;
        s.signedIn = &im->signedIn;
        s.userID = &userID;
        s.homePage = [this](QString user, QWidget* parent) -> QWidget* {
            home = new QLabel(QStringLiteral("home of ") + user, parent);
            return home;
        };
        s.wrapRoot = [this](QWidget* navigator) -> QWidget* {
            return new AppLockGate(*lock, im->signedIn, [this] { return im->forgetLockAndSignOut(); }, navigator);
        };
        s.noteAway = [this] { lock->noteAway(); };
        s.onResumed = [this] { lock->noteBack(); };
        app = new RenkaApp(std::move(s), *prefs, [] { return qint64(100000000000); }, window);
        window->layout()->addWidget(app);
        QCoreApplication::processEvents();
    }

    AppLockGate* gate() const { return app->findChild<AppLockGate*>(); }
};

} // namespace

TEST_F(LockAtStart, TheLockScreenShowsInTheWindowAndLeadsToTheRememberedSession)
{
    ASSERT_TRUE(im->signedIn());
    ASSERT_TRUE(lock->locked());
    start();

    ASSERT_TRUE(gate());
    ASSERT_TRUE(QTest::qWaitFor([&] { return gate()->lockShown() && gate()->screen()->isVisible(); }, 5000));
    EXPECT_TRUE(window->isVisible());
    ASSERT_TRUE(home);
    EXPECT_FALSE(home->isVisible());

    // Wrong, then right.
    QLineEdit* field = gate()->screen()->field();
    field->setText(QStringLiteral("1111"));
    await(gate()->screen()->submit());
    ASSERT_TRUE(gate()->lockShown());
    EXPECT_FALSE(gate()->screen()->errorText().isEmpty());
    field->setText(QStringLiteral("2468"));
    gate()->screen()->findChild<QPushButton*>(QStringLiteral("unlock"))->click();

    ASSERT_TRUE(QTest::qWaitFor([&] { return !gate()->lockShown(); }, 5000));
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(home->isVisible());
    EXPECT_EQ(home->text(), QStringLiteral("home of amy"));
    // The remembered session signs in by itself.
    EXPECT_TRUE(connectIm());
}

// The window closed (hidden) for a minute locks on return; the window's
// visibility is what tells the application it went away.
TEST_F(LockAtStart, AMinuteWithTheWindowHiddenLocksOnReturn)
{
    await(lock->tryPassword(QStringLiteral("2468")));
    ASSERT_FALSE(lock->locked());
    start();
    AppLifecycle::I().set(Lifecycle::Resumed);

    window->hide();
    EXPECT_EQ(AppLifecycle::I().value(), Lifecycle::Hidden);
    now += 60'000;
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    EXPECT_NE(AppLifecycle::I().value(), Lifecycle::Hidden);
    // Back in front: the platform reports the focus.
    AppLifecycle::I().set(Lifecycle::Resumed);
    EXPECT_TRUE(lock->locked());
    ASSERT_TRUE(QTest::qWaitFor([&] { return gate()->lockShown() && gate()->screen()->isVisible(); }, 5000));
    EXPECT_TRUE(window->isVisible());
}
