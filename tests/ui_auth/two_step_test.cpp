/*
 * Drives TwoStepPage through its visible fields and buttons, with a fake in place of the server
 * calls. A test sets what the fake answers, opens the page through a Navigator, acts on it and
 * lets pending work settle, then compares the recorded calls, the toast and the page's state. The
 * installed calls find the fake through one static pointer, which is set before a page is opened
 * and cleared after the base teardown.
 */
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "src/api/auth_api.h"
#include "src/i18n/i18n.h"
#include "src/ui/auth/auth_deps.h"
#include "src/ui/me/two_step_page.h"
#include "src/ui/widgets/navigator.h"
#include "src/ui/widgets/toast.h"
#include "src/util/one_shot.h"
#include "tests/ui/ui_fixture.h"

using namespace kesh;
using namespace kesh::ui;

namespace {

// getTwoStep answers with settings and putTwoStep with reply, or with an exception when putFails
// is set. A non-null holdPut suspends the put until the test completes it, which keeps the page
// busy for as long as needed.
struct FakeTwoStep {
    QJsonObject settings;
    QJsonObject reply;
    bool putFails = false;
    std::shared_ptr<OneShot<bool>> holdPut;
    struct Put {
        bool on;
        QString password;
        QString hint;
    };
    QList<Put> puts;

    // Returns a reference to the pointer itself, so that SetUp and TearDown can assign to it. This
    // spares the coroutine lambdas any captures.
    static FakeTwoStep*& I()
    {
        static FakeTwoStep* f = nullptr;
        return f;
    }
};

class TwoStepTest : public test::UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        FakeTwoStep::I() = &fake;
        AuthDeps d;
        d.getTwoStep = []() -> QCoro::Task<QJsonObject> { co_return FakeTwoStep::I()->settings; };
        d.putTwoStep = [](bool on, QString password, QString hint) -> QCoro::Task<QJsonObject> {
            auto* f = FakeTwoStep::I();
            // Recorded before the hold and the failure, so puts counts attempts, not successes.
            f->puts.append({on, password, hint});
            // The local copy keeps the OneShot alive while the coroutine is suspended on it.
            if (auto hold = f->holdPut) {
                auto waiting = hold->wait();
                co_await std::move(waiting);
            }
            if (FakeTwoStep::I()->putFails)
                throw api::ApiException(403, QStringLiteral("wrong password"));
            co_return FakeTwoStep::I()->reply;
        };
        setAuthDeps(d);
        nav = new Navigator(new QWidget, window);
        nav->resize(window->size());
        show();
    }
    void TearDown() override
    {
        UiTest::TearDown();
        setAuthDeps(AuthDeps{});
        FakeTwoStep::I() = nullptr;
    }

    // The settings must be in place before the page exists, since it asks for them itself. The
    // push task is kept in pushed rather than dropped.
    QPointer<TwoStepPage> open(const QJsonObject& settings)
    {
        fake.settings = settings;
        QPointer<TwoStepPage> page = new TwoStepPage;
        pushed.push_back(nav->push(page));
        settle();
        return page;
    }
    // Gives null for a widget that is hidden as well as for one that is missing, so a test need
    // not know which way the page leaves it out.
    template <typename T>
    static T* shown(QWidget* page, const char* name)
    {
        auto* w = page->findChild<T*>(QString::fromLatin1(name));
        return w && w->isVisible() ? w : nullptr;
    }
    static QString lastToast() { return currentToast() ? currentToast()->text() : QString(); }

    FakeTwoStep fake;
    Navigator* nav = nullptr;
    std::vector<QCoro::Task<QVariant>> pushed;
};

TEST_F(TwoStepTest, ShowsTheFormTheSettingsAllow)
{
    struct Case {
        const char* name;
        QJsonObject settings;
        bool hintField;
        bool form;
        bool hintNow;
    };
    // A missing canEnable counts as permission. It only matters while the setting is off: with
    // "on" true the form stays, so that it can still be turned off.
    const Case cases[] = {
        {"off, may enable", {{"on", false}}, true, true, false},
        {"off, may not enable", {{"on", false}, {"canEnable", false}}, false, false, false},
        {"on with hint", {{"on", true}, {"hint", "pet"}, {"canEnable", false}}, false, true, true},
        {"on without hint", {{"on", true}}, false, true, false},
        {"on as text counts as off", {{"on", "true"}}, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto page = open(c.settings);
        ASSERT_TRUE(page->settings());
        EXPECT_EQ(bool(shown<QLineEdit>(page, "hint")), c.hintField);
        EXPECT_EQ(bool(shown<QLineEdit>(page, "password")), c.form);
        EXPECT_EQ(bool(shown<QPushButton>(page, "save")), c.form);
        EXPECT_EQ(bool(shown<QLabel>(page, "cannot")), !c.form);
        EXPECT_EQ(bool(shown<QLabel>(page, "hint-now")), c.hintNow);
        nav->pop();
        settle();
    }
}

TEST_F(TwoStepTest, TurningOnSendsTheTrimmedHintAndOffSendsNone)
{
    auto page = open({{"on", false}});
    auto* hint = shown<QLineEdit>(page, "hint");
    // The text has 10 + 40 = 50 characters, and the field must cut it to kMaxHint.
    hint->setText(QStringLiteral("  my pet  ") + QString(40, QLatin1Char('x')));
    EXPECT_EQ(hint->text().size(), TwoStepPage::kMaxHint);
    hint->setText(QStringLiteral("  my pet  "));
    shown<QLineEdit>(page, "password")->setText(QStringLiteral(" pw "));
    fake.reply = {{"on", true}, {"hint", "my pet"}};
    shown<QPushButton>(page, "save")->click();
    settle();
    ASSERT_EQ(fake.puts.size(), 1);
    EXPECT_TRUE(fake.puts[0].on);
    EXPECT_EQ(fake.puts[0].hint, QStringLiteral("my pet"));
    // Only the hint is trimmed. The spaces around the password are part of it and go into the
    // digest.
    EXPECT_EQ(fake.puts[0].password, api::md5Hex(QStringLiteral(" pw ")));
    EXPECT_EQ(lastToast(), t(QStringLiteral("twoStep.enabled")));
    EXPECT_TRUE(page->isOn());
    EXPECT_TRUE(shown<QLabel>(page, "hint-now"));
    // The password is cleared after a success, so turning the setting off needs it typed again.
    EXPECT_EQ(shown<QLineEdit>(page, "password")->text(), QString());

    shown<QLineEdit>(page, "password")->setText(QStringLiteral("pw"));
    fake.reply = {{"on", false}, {"hint", ""}};
    shown<QPushButton>(page, "save")->click();
    settle();
    ASSERT_EQ(fake.puts.size(), 2);
    EXPECT_FALSE(fake.puts[1].on);
    EXPECT_EQ(fake.puts[1].hint, QString());
    EXPECT_EQ(lastToast(), t(QStringLiteral("twoStep.disabled")));
    EXPECT_FALSE(page->isOn());
}

TEST_F(TwoStepTest, EmptyPasswordBusyAndFailure)
{
    // With an empty password, save only shows a toast and sends nothing.
    auto page = open({{"on", true}});
    shown<QPushButton>(page, "save")->click();
    settle();
    EXPECT_EQ(lastToast(), t(QStringLiteral("changePassword.enterCurrent")));
    EXPECT_TRUE(fake.puts.isEmpty());

    fake.putFails = true;
    // Holds the first put open, so that the second save meets a busy page.
    fake.holdPut = std::make_shared<OneShot<bool>>();
    shown<QLineEdit>(page, "password")->setText(QStringLiteral("pw"));
    page->save();
    page->save();  // a second press while the first runs
    settle();
    EXPECT_TRUE(page->busy());
    // Lets the put run on into its exception.
    fake.holdPut->complete(true);
    settle();
    EXPECT_EQ(fake.puts.size(), 1);
    EXPECT_EQ(lastToast(), QStringLiteral("wrong password"));
    EXPECT_FALSE(page->busy());
    EXPECT_TRUE(page->isOn());
    // After a failure the setting and the typed password stay as they were, ready for another try.
    EXPECT_EQ(shown<QLineEdit>(page, "password")->text(), QStringLiteral("pw"));
}

} // namespace
