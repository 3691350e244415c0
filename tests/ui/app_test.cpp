/*
 * Tests the error reporter, the automatic update check and the application's root view, with their
 * outside effects replaced by functions that record calls in lists and counters. Time comes from
 * values the tests control, so intervals of minutes or a day pass without waiting. Asynchronous
 * work is either awaited to its end, or started and then observed by running the event loop until
 * a condition holds. The reporter and the lifecycle are shared instances, so tests put them into a
 * known state before relying on them.
 */
#include <QTemporaryDir>

#include "kesh/runtime/uncaught.h"
#include "src/platform/preferences.h"
#include "src/ui/app/error_report.h"
#include "src/ui/app/renka_app.h"
#include "src/ui/app/update_check.h"
#include "src/util/one_shot.h"
#include "src/ui/widgets/navigator.h"
#include "src/ui/widgets/toast.h"
#include "tests/support/await.h"
#include "tests/ui/ui_fixture.h"

using namespace kesh;
using namespace kesh::ui;

namespace {
// A sender's task that finishes at once, for tests that only look at what was sent.
QCoro::Task<> noop() { co_return; }
} // namespace

TEST(ErrorReporter, SendsOnlyTheFirstFiveButLogsEvery)
{
    auto& r = ErrorReporter::I();
    // The reporter is shared by the whole process, so counts left by an earlier test would use up
    // the five sends.
    r.resetForTesting();
    QStringList sent;
    r.setSender([&sent](QString text) {
        sent << text;
        return noop();
    });
    // Report 6 comes without a stack and is past the limit: the count reaches 6 while the list of
    // sent texts stops at "boom 5".
    for (int i = 1; i <= 6; ++i)
        r.report(QStringLiteral("boom %1").arg(i), i == 6 ? QString() : QStringLiteral("at f()"));
    EXPECT_EQ(r.reportedCount(), 6);
    ASSERT_EQ(sent.size(), 5);
    EXPECT_EQ(sent.first(), QStringLiteral("boom 1\nat f()"));
    EXPECT_EQ(sent.last(), QStringLiteral("boom 5\nat f()"));
    // The sender refers to the local list, so it must be removed before the list goes out of
    // scope.
    r.setSender({});
}

TEST(ErrorReporter, AFailingSenderDoesNotStopReporting)
{
    auto& r = ErrorReporter::I();
    r.resetForTesting();
    int calls = 0;
    r.setSender([&calls](QString) -> QCoro::Task<> {
        ++calls;
        // The co_return after the throw is never reached, but it makes this lambda a coroutine, so
        // the exception is stored in the task instead of leaving the sender call itself.
        return [](int) -> QCoro::Task<> {
            throw std::runtime_error("offline");
            co_return;
        }(0);
    });
    // Three ways in: a plain text, an exception pointer and a task that fails. Each must reach the
    // sender although the one before it failed.
    r.report(QStringLiteral("a"), {});
    r.report(std::make_exception_ptr(std::runtime_error("b")));
    runReported([]() -> QCoro::Task<> {
        throw std::runtime_error("c");
        co_return;
    }());
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(r.reportedCount(), 3);
    r.setSender({});
}

TEST(ErrorReporter, InstalledHooksReportFailuresEscapingEventHandlers)
{
    auto& r = ErrorReporter::I();
    r.resetForTesting();
    QStringList sent;
    r.setSender([&sent](QString text) {
        sent << text;
        return noop();
    });
    installErrorHooks();
    kesh::rt::reportViewError(std::make_exception_ptr(std::runtime_error("paint failed")),
                              QStringLiteral("while delivering Paint to QWidget"));
    // The hook is process-wide too; left in place, it would go on reporting errors from later
    // tests.
    kesh::rt::setViewErrorHook({});
    r.setSender({});
    EXPECT_EQ(r.reportedCount(), 1);
    EXPECT_EQ(sent, QStringList{QStringLiteral("paint failed\nwhile delivering Paint to QWidget")});
}

// The automatic update check with a clock the test moves.
class UpdateCheckTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        prefs = std::make_unique<Preferences>(dir.filePath(QStringLiteral("prefs.json")));
        check = std::make_unique<UpdateCheck>(*prefs, [this] { return now; });
        check->setCheck([this](QString skipped) { return offerFor(this, skipped); });
        check->setShowDialog([this](QWidget*, UpdateOffer o) { return showDialog(this, o); });
        check->setContext([this] { return &context; });
    }
    // Static, with the fixture passed as a parameter: parameters are copied into the coroutine's
    // frame, while a lambda's captures would stay in the lambda object.
    static QCoro::Task<std::optional<UpdateOffer>> offerFor(UpdateCheckTest* self, QString skipped)
    {
        self->checks << skipped;
        // A copy: QCoro moves from an lvalue given to co_return.
        std::optional<UpdateOffer> offer = self->offer;
        co_return offer;
    }
    static QCoro::Task<> showDialog(UpdateCheckTest* self, UpdateOffer o)
    {
        // Noted before the wait, so a test can count a dialog that is still open. The wait ends
        // when the test completes the fixture's dialog.
        self->shown << o.version;
        kesh::OneShot<bool> closed = self->dialog;
        co_await closed.wait();
    }
    void run() { test::await(check->maybeCheck()); }

    // One minute in milliseconds. Its 64-bit type also keeps the products below, such as the start
    // time, from overflowing int.
    static constexpr qint64 kMin = 60'000;
    QTemporaryDir dir;
    std::unique_ptr<Preferences> prefs;
    std::unique_ptr<UpdateCheck> check;
    QWidget context;
    qint64 now = 1'000 * kMin * 60 * 24 * 365; // some day at midnight-ish
    std::optional<UpdateOffer> offer = UpdateOffer{QStringLiteral("2.0.0"), false, {}};
    QStringList checks, shown;
    kesh::OneShot<bool> dialog;
};

TEST_F(UpdateCheckTest, OptionalOfferAtMostOnceADayAndChecksAtMostEveryThirtyMinutes)
{
    // Completed in advance, so each dialog closes as soon as it is shown and run() can return.
    dialog.complete(true);
    prefs->setString(QStringLiteral("skippedVersion"), QStringLiteral("1.9.0"));
    run();
    EXPECT_EQ(checks, QStringList{QStringLiteral("1.9.0")});
    EXPECT_EQ(shown.size(), 1);
    EXPECT_EQ(prefs->getInt(QStringLiteral("lastUpdateCheck")), now);
    EXPECT_EQ(prefs->getInt(QStringLiteral("prompted-2.0.0")), now);

    // One millisecond short of the limit: 1,799,999 ms after the first check. The single
    // millisecond added next reaches 1,800,000, which must already allow a check.
    now += 30 * kMin - 1;
    run();
    EXPECT_EQ(checks.size(), 1) << "within thirty minutes nothing is fetched";

    now += 1;
    run();
    EXPECT_EQ(checks.size(), 2);
    EXPECT_EQ(shown.size(), 1) << "an optional offer waits a day";

    // The day counts from the time of the prompt, not from the later check that showed nothing:
    // exactly 86,400,000 ms after it, the offer is due again.
    now = *prefs->getInt(QStringLiteral("prompted-2.0.0")) + 24 * 60 * kMin;
    run();
    EXPECT_EQ(checks.size(), 3);
    EXPECT_EQ(shown.size(), 2);
}

TEST_F(UpdateCheckTest, MandatoryOfferIsShownAtEveryCheck)
{
    dialog.complete(true);
    offer->mandatory = true;
    run();
    // Enough for a new check but far less than a day, so an optional offer would stay hidden here.
    now += 30 * kMin;
    run();
    EXPECT_EQ(shown.size(), 2);
}

TEST_F(UpdateCheckTest, NothingHappensWhileTheDialogIsOpen)
{
    offer->mandatory = true;
    // Not awaited yet, because it can't finish while the dialog is open. The task is kept and
    // awaited once the dialog has been completed.
    auto first = check->maybeCheck();
    ASSERT_TRUE(QTest::qWaitFor([&] { return check->promptOpen(); }, 5000));
    // Well past the thirty minutes, so only the open dialog can be what holds the next check back.
    now += 60 * kMin;
    run();
    EXPECT_EQ(checks.size(), 1);
    dialog.complete(true);
    test::await(std::move(first));
    EXPECT_FALSE(check->promptOpen());
    // The clock hasn't moved since the ignored call. Had that call stored its time, this run would
    // fall within thirty minutes and fetch nothing.
    run();
    EXPECT_EQ(checks.size(), 2) << "the call during the dialog left no trace";
    run();
    EXPECT_EQ(checks.size(), 2) << "and the thirty minutes count again from here";
}

TEST_F(UpdateCheckTest, FailuresAreSwallowedAndClearThePromptFlag)
{
    check->setShowDialog([](QWidget*, UpdateOffer) -> QCoro::Task<> {
        throw std::runtime_error("dialog failed");
        co_return;
    });
    EXPECT_NO_THROW(run());
    EXPECT_FALSE(check->promptOpen());
    check->setCheck([](QString) -> QCoro::Task<std::optional<UpdateOffer>> {
        throw std::runtime_error("manifest");
        co_return std::nullopt;
    });
    // Without this step the interval would skip the check, and the failing fetch would never run.
    now += 30 * kMin;
    EXPECT_NO_THROW(run());
}

// The root view with fake services.
class RenkaAppTest : public test::UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        prefs = std::make_unique<Preferences>(dir.filePath(QStringLiteral("prefs.json")));
        AppServices s;
        s.signedIn = &signedIn;
        s.userID = &userID;
        // The object name carries the user ID, so tests can tell from the current page which
        // account it was built for.
        s.homePage = [](QString uid, QWidget* parent) {
            auto* w = new QWidget(parent);
            w->setObjectName(QStringLiteral("home:") + uid);
            return w;
        };
        s.linkKind = [](QString link) { return link.contains(QStringLiteral("login")) ? QStringLiteral("login") : QString(); };
        s.openShareLink = [this](QWidget*, QString link) {
            opened << link;
            return yes();
        };
        s.requestNotifyPermission = [this] {
            ++permissionAsks;
            return yes();
        };
        s.findConversation = [](QString id) { return find(id); };
        // These callbacks share one list, so a test can compare the order of calls across services
        // and not just their number.
        s.noteAway = [this] { events << QStringLiteral("away"); };
        s.setForeground = [this](bool f) { events << (f ? QStringLiteral("front") : QStringLiteral("back")); };
        s.onResumed = [this] { events << QStringLiteral("resumed"); };
        s.checkUpdate = [this](QString) {
            events << QStringLiteral("check");
            return noOffer();
        };
        // The clock is fixed, so after the first update check no interval ever passes and a second
        // one isn't due.
        app = new RenkaApp(std::move(s), *prefs, [] { return qint64(100000000000); }, window);
    }
    static QCoro::Task<bool> yes() { co_return true; }
    static QCoro::Task<std::optional<UpdateOffer>> noOffer() { co_return std::nullopt; }
    static QCoro::Task<std::optional<Conversation>> find(QString id)
    {
        if (id == QLatin1String("si_known"))
            co_return Conversation{id, {}};
        co_return std::nullopt;
    }

    QTemporaryDir dir;
    std::unique_ptr<Preferences> prefs;
    Observable<bool> signedIn{false};
    Observable<QString> userID;
    RenkaApp* app = nullptr;
    QStringList opened;
    int permissionAsks = 0;
    QStringList events;
};

// Inactive still counts as on screen and gives "front"; Hidden and Paused each give "away" before
// "back". Going away must be noted before the foreground flag drops.
TEST_F(RenkaAppTest, LifecycleChangesReachTheServicesInOrder)
{
    app->lifecycleChanged(Lifecycle::Inactive);
    app->lifecycleChanged(Lifecycle::Hidden);
    app->lifecycleChanged(Lifecycle::Paused);
    EXPECT_EQ(events, (QStringList{"front", "away", "back", "away", "back"}));
    events.clear();
    app->lifecycleChanged(Lifecycle::Resumed);
    settle();
    EXPECT_EQ(events, (QStringList{"front", "resumed", "check"}));
    events.clear();
    app->lifecycleChanged(Lifecycle::Resumed);
    settle();
    EXPECT_EQ(events, (QStringList{"front", "resumed"})) << "the clock stood still: no second check";
}

TEST_F(RenkaAppTest, LinksWhileSignedOutWaitForSignInAndLoginLinksAreDropped)
{
    app->openLink(QStringLiteral("kesh://login?code=1"));
    EXPECT_FALSE(app->pendingLink().has_value());
    // Only one link is kept while signed out: the second replaces the first, which is never
    // opened.
    app->openLink(QStringLiteral("kesh://u/first"));
    app->openLink(QStringLiteral("kesh://u/second"));
    EXPECT_EQ(app->pendingLink(), QStringLiteral("kesh://u/second"));
    EXPECT_TRUE(opened.isEmpty());

    userID.set(QStringLiteral("u1"));
    signedIn.set(true);
    EXPECT_EQ(app->currentRootPage()->objectName(), QStringLiteral("home:u1"));
    EXPECT_FALSE(app->pendingLink().has_value());
    // Opening the kept link may need turns of the event loop, whereas the page and the emptied
    // pending link are checked right after sign-in.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !opened.isEmpty(); }, 5000));
    EXPECT_EQ(opened, QStringList{QStringLiteral("kesh://u/second")});
    EXPECT_EQ(permissionAsks, 1);
    EXPECT_EQ(prefs->getBool(QStringLiteral("askedNotify")), true);

    app->openLink(QStringLiteral("kesh://u/third"));
    EXPECT_EQ(opened.size(), 2) << "signed in: opened at once";
}

TEST_F(RenkaAppTest, NotificationPermissionIsAskedOncePerInstallation)
{
    // Stands for an earlier run that has already asked; signing in must then leave the counter at
    // 0.
    prefs->setBool(QStringLiteral("askedNotify"), true);
    signedIn.set(true);
    settle();
    EXPECT_EQ(permissionAsks, 0);
}

TEST_F(RenkaAppTest, AccountSwitchRebuildsTheHomePage)
{
    userID.set(QStringLiteral("u1"));
    signedIn.set(true);
    // The pointer turns null when the page is destroyed. It is checked without running the event
    // loop, so the old account's page must be gone as soon as the user ID changes, not by a
    // deferred deletion.
    QPointer<QWidget> first = app->currentRootPage();
    userID.set(QStringLiteral("u2"));
    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(app->currentRootPage()->objectName(), QStringLiteral("home:u2"));
    signedIn.set(false);
    EXPECT_EQ(app->currentRootPage()->objectName(), QStringLiteral("placeholderPage"));
}

TEST_F(RenkaAppTest, ClickedNotificationOpensAKnownConversationOnTheRootNavigator)
{
    signedIn.set(true);
    Navigator* nav = app->rootNavigator();
    // A page above the root makes the depth 2. The unknown conversation leaves it there; the known
    // one also ends at depth 2, so its page has taken this one's place instead of being stacked on
    // top.
    auto deep = nav->push(new QWidget);
    test::await(app->openConversation(QStringLiteral("si_unknown")));
    EXPECT_EQ(nav->depth(), 2) << "nothing happens for an unknown conversation";
    test::await(app->openConversation(QStringLiteral("si_known")));
    EXPECT_EQ(nav->depth(), 2);
    EXPECT_EQ(nav->topPage()->property("conversationID").toString(), QStringLiteral("si_known"));
}

TEST_F(RenkaAppTest, SwitchedAccountWithAReasonShowsItAsAToast)
{
    signedIn.set(true);
    show();
    auto deep = app->rootNavigator()->push(new QWidget);
    test::await(app->onSwitchedAccount(QStringLiteral("signed in elsewhere")));
    // The page pushed above is gone: switching accounts goes back to the root page as well as
    // showing the reason.
    EXPECT_EQ(app->rootNavigator()->depth(), 1);
    ASSERT_NE(currentToast(), nullptr);
    EXPECT_EQ(currentToast()->text(), QStringLiteral("signed in elsewhere"));
}

// The desktop reports only the focus: hiding or minimising every window is
// what makes the application hidden; menus and tips do not keep it on screen.
TEST_F(RenkaAppTest, HidingOrMinimisingEveryWindowMakesTheApplicationHidden)
{
    auto& life = AppLifecycle::I();
    show();
    auto second = std::make_unique<QWidget>();
    second->resize(200, 200);
    second->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(second.get()));
    // Sets a known starting state, since the shared lifecycle may hold another value from earlier
    // tests or from showing the windows.
    life.set(Lifecycle::Resumed);

    window->hide();
    EXPECT_EQ(life.value(), Lifecycle::Resumed) << "another window is still on screen";
    // A visible tool tip that must not count as a window: with the main window hidden and the
    // second minimised, it is all that is left.
    auto tip = std::make_unique<QWidget>(nullptr, Qt::ToolTip);
    tip->show();
    // Minimising goes through the window system and may take effect later, so the state is polled;
    // the hide() calls are checked directly.
    second->showMinimized();
    EXPECT_TRUE(QTest::qWaitFor([&] { return life.value() == Lifecycle::Hidden; }, 5000));
    EXPECT_TRUE(events.contains(QStringLiteral("away")));

    second->showNormal();
    EXPECT_TRUE(QTest::qWaitFor([&] { return life.value() != Lifecycle::Hidden; }, 5000));
    // Whether the window also gets the focus depends on the platform, so any on-screen state is
    // accepted, not just Resumed.
    EXPECT_TRUE(onScreen(life.value()));
    second->hide();
    EXPECT_EQ(life.value(), Lifecycle::Hidden);
    window->show();
    EXPECT_TRUE(onScreen(life.value()));
}
