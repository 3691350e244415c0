/*
 * Drives AuthPage through its fields and buttons against FakeAuth, then checks the recorded calls,
 * the toast and which widgets show. A test sets the configuration or a failure in the fake first,
 * acts on the page, and calls settle() before it looks at the results of a request. Login refusals
 * 20101 and 20102 open a second step, whose ticket goes out with the next login; a login that
 * succeeds is followed by signIn. Table tests build pages straight under the window, while the
 * others go through open() and its navigator.
 */
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "src/i18n/i18n.h"
#include "src/ui/auth/auth_elements.h"
#include "src/ui/auth/auth_page.h"
#include "src/ui/widgets/err_text.h"
#include "src/ui/widgets/navigator.h"
#include "src/ui/widgets/toast.h"
#include "tests/ui/ui_fixture.h"
#include "tests/ui_auth/auth_fake.h"

using namespace kesh;
using namespace kesh::ui;

namespace {

class AuthPageTest : public test::UiTest {
protected:
    // The fake is installed before a test builds a page, since the page takes its configuration
    // and services from it.
    void SetUp() override
    {
        UiTest::SetUp();
        fake.install();
    }

    // The page becomes the bottom entry of a navigator, which the reset link needs in order to
    // push another page. The navigator belongs to the window.
    AuthPage* open(std::optional<QString> reason = std::nullopt)
    {
        nav = new Navigator(new AuthPage(std::move(reason)), window);
        nav->resize(window->size());
        show();
        return qobject_cast<AuthPage*>(nav->page(0));
    }

    template <typename T = QPushButton>
    T* find(AuthPage* page, const char* name)
    {
        return page->findChild<T*>(QString::fromLatin1(name));
    }

    bool shown(AuthPage* page, const char* name)
    {
        auto* w = page->findChild<QWidget*>(QString::fromLatin1(name));
        return w && w->isVisibleTo(page);
    }

    // Gives an empty string when no toast is up.
    QString lastToast() const { return currentToast() ? currentToast()->text() : QString(); }

    test::FakeAuth fake;
    // Stays null in tests that build their page without open().
    Navigator* nav = nullptr;
};

api::PublicConfig withCodes(bool email, bool sms)
{
    api::PublicConfig c;
    c.emailCode = email;
    c.smsCode = sms;
    return c;
}

} // namespace

// With both switches off the page starts in password mode and offers no mode button. With either
// one on it starts in code mode, and only the button to password mode shows.
TEST_F(AuthPageTest, StartModeAndModeButtonsFollowTheCodeSwitches)
{
    const struct {
        bool email, sms;
        AuthPage::Mode mode;
        bool codeButton, passwordButton;
    } cases[] = {
        {false, false, AuthPage::Mode::password, false, false},
        {true, false, AuthPage::Mode::code, false, true},
        {false, true, AuthPage::Mode::code, false, true},
    };
    for (const auto& c : cases) {
        // Set before the page is built, because the start mode is taken from it.
        fake.config.set(withCodes(c.email, c.sms));
        auto* page = new AuthPage(std::nullopt, false, {}, window);
        EXPECT_EQ(page->mode(), c.mode) << c.email << c.sms;
        // The page itself is not shown here; isVisibleTo(page) tells whether the button would be
        // visible if it were.
        EXPECT_EQ(page->findChild<QPushButton*>("mode-code")->isVisibleTo(page), c.codeButton);
        EXPECT_EQ(page->findChild<QPushButton*>("mode-password")->isVisibleTo(page), c.passwordButton);
        EXPECT_EQ(page->passwordField()->isVisibleTo(page), c.mode == AuthPage::Mode::password);
        EXPECT_EQ(page->codeField()->isVisibleTo(page), c.mode == AuthPage::Mode::code);
        delete page;
    }
    // Three pages were built, so at least one load each; the last load must not have been forced.
    EXPECT_GE(fake.loads, 3);
    EXPECT_EQ(fake.lastForce, false);
}

// The page starts in code mode, and once password is picked, turning on the second switch does not
// move it back. Code mode, picked next, even survives both switches going off, where a page that
// is newly built would start in password mode.
TEST_F(AuthPageTest, APickedModeOutlivesConfigurationChanges)
{
    fake.config.set(withCodes(true, false));
    auto* page = open();
    find(page, "mode-password")->click();
    EXPECT_EQ(page->mode(), AuthPage::Mode::password);
    fake.config.set(withCodes(true, true));
    EXPECT_EQ(page->mode(), AuthPage::Mode::password);
    find(page, "mode-code")->click();
    fake.config.set(withCodes(false, false));
    EXPECT_EQ(page->mode(), AuthPage::Mode::code);
    EXPECT_TRUE(page->codeField()->isVisibleTo(page));
}

// A row with a toast key must not reach the login service at all; a row without one must produce
// exactly one login followed by one signIn.
TEST_F(AuthPageTest, FirstStepChecksBeforeAnyRequestAndSendsWhatWasTyped)
{
    const struct {
        bool codeMode;
        const char* account;
        const char* secret;
        const char* toast;  // none: a request with the trimmed account and the secret
    } cases[] = {
        {false, "", "secret", "login.needBoth"},
        {false, "   ", "secret", "login.needBoth"},
        {false, "ann", "", "login.needBoth"},
        {false, "  ann  ", "   ", nullptr},  // passwords are not trimmed
        {true, "ann", " ", "login.needCode"},
        {true, "", "123456", "login.needCode"},
        {true, " ann ", " 1234 ", nullptr},
    };
    for (const auto& c : cases) {
        // The fake is shared by all rows, so the log is emptied to make the counts below belong to
        // this row.
        fake.calls.clear();
        // The email switch selects the start mode, so the row needs no click on a mode button.
        fake.config.set(withCodes(c.codeMode, false));
        auto* page = new AuthPage(std::nullopt, false, {}, window);
        page->accountField()->setText(QString::fromUtf8(c.account));
        (c.codeMode ? page->codeField() : page->passwordField())->setText(QString::fromUtf8(c.secret));
        page->submit();
        settle();
        const auto logins = fake.callsOf(QStringLiteral("login"));
        if (c.toast) {
            EXPECT_TRUE(logins.isEmpty()) << c.account << "|" << c.secret;
            EXPECT_EQ(lastToast(), t(QString::fromLatin1(c.toast)));
        } else {
            ASSERT_EQ(logins.size(), 1) << c.account << "|" << c.secret;
            // The order is identifier, password, ticket, code. "  ann  " with three spaces as
            // password gives {"ann", "   ", "", ""}, while " ann " with " 1234 " in code mode
            // gives {"ann", "", "", "1234"}: codes are trimmed, passwords are not.
            const QStringList want = c.codeMode ? QStringList{QStringLiteral("ann"), {}, {}, QStringLiteral("1234")}
                                                : QStringList{QStringLiteral("ann"), QStringLiteral("   "), {}, {}};
            EXPECT_EQ(logins[0].args, want);
            const auto signIns = fake.callsOf(QStringLiteral("signIn"));
            ASSERT_EQ(signIns.size(), 1);
            // signIn gets the account as typed, spaces included, unlike the identifier of the
            // login request.
            EXPECT_EQ(signIns[0].args.last(), QString::fromUtf8(c.account));
        }
        delete page;
    }
}

// 20101 and 20102 open the second step. 20104 shows the server's own text unless that is empty,
// other API refusals show the login.loginFailed message, and an exception that is no ApiException
// counts as a network error.
TEST_F(AuthPageTest, RefusalsShowTheRightMessageOrTheSecondStep)
{
    const auto refusal = [](qint64 code, QString msg, QJsonObject data = {}) {
        return std::make_exception_ptr(api::ApiException(code, std::move(msg), std::move(data)));
    };
    const QJsonObject codeStep{{"ticket", "tk1"}, {"sentTo", "a***@x.com"}};
    const QJsonObject pwStep{{"ticket", "tk2"}, {"hint", "pet"}};
    const struct {
        const char* name;
        std::exception_ptr failure;
        // No value means that no second step opens. Otherwise it is the expected step()->first:
        // true when a code is asked for, false when a password is.
        std::optional<bool> stepFirst;
        QString toast;
    } cases[] = {
        {"code step", refusal(20101, "need code", codeStep), true, {}},
        {"password step", refusal(20102, "need pw", pwStep), false, {}},
        {"wrong", refusal(20103, "bad ticket"), std::nullopt,
         t(QStringLiteral("login.loginFailed"), {{"msg", errText(api::ApiException(20103, "bad ticket"))}})},
        {"server text", refusal(20104, "frozen"), std::nullopt, tServer(QStringLiteral("frozen"))},
        {"server text empty", refusal(20104, ""), std::nullopt,
         t(QStringLiteral("login.loginFailed"), {{"msg", errText(api::ApiException(20104, ""))}})},
        {"other", refusal(10001, "nope"), std::nullopt,
         t(QStringLiteral("login.loginFailed"), {{"msg", errText(api::ApiException(10001, "nope"))}})},
        {"no network", std::make_exception_ptr(std::runtime_error("unreachable")), std::nullopt,
         t(QStringLiteral("common.networkError"))},
    };
    for (const auto& c : cases) {
        // A marker toast replaces the one from the previous row. Rows that open a step expect it
        // to be still there, and an old message cannot pass for a new one.
        toast(window, QStringLiteral("-"));
        fake.loginFailure = c.failure;
        auto* page = new AuthPage(std::nullopt, false, {}, window);
        page->accountField()->setText(QStringLiteral("ann"));
        page->passwordField()->setText(QStringLiteral("secret"));
        page->submit();
        settle();
        EXPECT_FALSE(page->busy()) << c.name;
        EXPECT_EQ(page->step().has_value(), c.stepFirst.has_value()) << c.name;
        if (c.stepFirst) {
            EXPECT_EQ(page->step()->first, *c.stepFirst) << c.name;
            EXPECT_EQ(lastToast(), QStringLiteral("-")) << c.name;
            EXPECT_TRUE(page->findChild<QLabel*>("two-step")->isVisibleTo(page));
            EXPECT_FALSE(page->passwordField()->isVisibleTo(page));
        } else {
            EXPECT_EQ(lastToast(), c.toast) << c.name;
        }
        // The texts must survive in both outcomes, even though the second step hides the password
        // field.
        EXPECT_EQ(page->accountField()->text(), QStringLiteral("ann")) << c.name;
        EXPECT_EQ(page->passwordField()->text(), QStringLiteral("secret")) << c.name;
        delete page;
    }
}

// Follows one sign-in through both steps. The first login is refused with 20101 and ticket tk1;
// the second must carry that ticket, and signIn must still get the account from the first step.
TEST_F(AuthPageTest, SecondStepSendsTheTicketAndKeepsTheFirstStepLabel)
{
    auto* page = open();
    page->accountField()->setText(QStringLiteral(" Ann@X.com "));
    page->passwordField()->setText(QStringLiteral("secret"));
    fake.loginFailure = std::make_exception_ptr(
        api::ApiException(20101, "need code", QJsonObject{{"ticket", "tk1"}, {"sentTo", "a***@x.com"}}));
    page->submit();
    settle();
    ASSERT_TRUE(page->step());
    ASSERT_NE(page->secondField(), nullptr);
    // The server has just sent a code: the code button counts from the start.
    auto* second = qobject_cast<CodeField*>(page->secondField()->parentWidget());
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->button()->secondsLeft(), 60);
    EXPECT_FALSE(second->button()->isEnabled());
    // The second field is still empty, so the page asks for the code.
    page->submit();
    settle();
    EXPECT_EQ(lastToast(), t(QStringLiteral("login.enterCode")));

    // The failure would be thrown again on the next login, and the refused first attempt is in the
    // log too, so both are cleared.
    fake.loginFailure = {};
    fake.calls.clear();
    page->secondField()->setText(QStringLiteral("654321"));
    page->submit();
    settle();
    const auto logins = fake.callsOf(QStringLiteral("login"));
    ASSERT_EQ(logins.size(), 1);
    // The ticket stands in for the first step: identifier and password go out empty.
    EXPECT_EQ(logins[0].args, (QStringList{{}, {}, QStringLiteral("tk1"), QStringLiteral("654321")}));
    const auto signIns = fake.callsOf(QStringLiteral("signIn"));
    ASSERT_EQ(signIns.size(), 1);
    // The first three values come from the fake's result; the last is the typed account with its
    // spaces and capitals.
    EXPECT_EQ(signIns[0].args, (QStringList{"u1", "im", "chat", " Ann@X.com "}));
}

TEST_F(AuthPageTest, AWrongSecondStepReturnsToTheFilledFirstStep)
{
    auto* page = open();
    page->accountField()->setText(QStringLiteral("ann"));
    page->passwordField()->setText(QStringLiteral("secret"));
    fake.loginFailure = std::make_exception_ptr(api::ApiException(20102, "pw", QJsonObject{{"ticket", "tk"}}));
    page->submit();
    settle();
    ASSERT_TRUE(page->step());
    // False here: after 20102 the second step asks for a password, not a code.
    EXPECT_FALSE(page->step()->first);
    page->secondField()->setText(QStringLiteral("wrong"));
    // Replaces the 20102 refusal, so the second login fails for good and the page has to drop its
    // step.
    fake.loginFailure = std::make_exception_ptr(api::ApiException(20103, "expired"));
    page->submit();
    settle();
    EXPECT_FALSE(page->step());
    EXPECT_TRUE(page->passwordField()->isVisibleTo(page));
    EXPECT_EQ(page->passwordField()->text(), QStringLiteral("secret"));
    EXPECT_EQ(lastToast(), t(QStringLiteral("login.loginFailed"), {{"msg", errText(api::ApiException(20103, "expired"))}}));

    // "Back" drops a step as well.
    fake.loginFailure = std::make_exception_ptr(api::ApiException(20102, "pw", QJsonObject{{"ticket", "tk"}}));
    // The first step is still filled in, so submitting alone opens a second step again.
    page->submit();
    settle();
    ASSERT_TRUE(page->step());
    find(page, "back-to-login")->click();
    EXPECT_FALSE(page->step());
    EXPECT_EQ(page->accountField()->text(), QStringLiteral("ann"));
}

// The login itself succeeds, but signIn answers false without throwing. The page must say so, stop
// being busy and leave the form ready for another try.
TEST_F(AuthPageTest, ASignInNotTakenByImIsToldAndKeepsTheFields)
{
    auto* page = open();
    fake.signInTaken = false;
    page->accountField()->setText(QStringLiteral("ann"));
    page->passwordField()->setText(QStringLiteral("secret"));
    page->submit();
    settle();
    EXPECT_EQ(fake.callsOf(QStringLiteral("signIn")).size(), 1);
    EXPECT_EQ(lastToast(), t(QStringLiteral("login.signInBusy")));
    EXPECT_FALSE(page->busy());
    EXPECT_EQ(page->accountField()->text(), QStringLiteral("ann"));
    EXPECT_EQ(page->passwordField()->text(), QStringLiteral("secret"));
}

// Without an account the click sends nothing, and the button stays enabled, so it can be pressed
// again as soon as the account is filled in.
TEST_F(AuthPageTest, LoginCodeRequestNeedsAnAccount)
{
    fake.config.set(withCodes(true, false));
    auto* page = open(QStringLiteral("Signed in elsewhere"));
    EXPECT_EQ(page->findChild<QLabel*>("sign-out-reason")->text(), QStringLiteral("Signed in elsewhere"));
    auto* button = page->findChild<QPushButton*>("code-button");
    button->click();
    settle();
    EXPECT_TRUE(fake.callsOf(QStringLiteral("send")).isEmpty());
    EXPECT_EQ(lastToast(), t(QStringLiteral("forgot.needAccount")));
    EXPECT_TRUE(button->isEnabled());
    page->accountField()->setText(QStringLiteral(" ann "));
    button->click();
    settle();
    const auto sends = fake.callsOf(QStringLiteral("send"));
    ASSERT_EQ(sends.size(), 1);
    // The whole object is compared, so an extra key would fail as well; " ann " is sent trimmed.
    EXPECT_EQ(sends[0].body, (QJsonObject{{"purpose", "login"}, {"identifier", "ann"}}));
}

TEST_F(AuthPageTest, ResetLinkOpensThePasswordResetPageWithTheTrimmedAccount)
{
    auto* page = open();
    page->accountField()->setText(QStringLiteral("  ann  "));
    find(page, "forgot")->click();
    settle();
    // The sign-in page stays underneath, with the reset page on top.
    ASSERT_EQ(nav->depth(), 2);
    auto* account = nav->topPage()->findChild<QLineEdit*>("account");
    ASSERT_NE(account, nullptr);
    EXPECT_EQ(account->text(), QStringLiteral("ann"));
}
