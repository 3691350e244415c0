/*
 * Tests the registration and password reset pages against a scripted fake that supplies the public
 * configuration, records requests by name and can make chosen ones fail. The configuration decides
 * which methods and fields a page offers, and an open page must follow later changes to it. Tests
 * fill in the fields, call submit() and settle(), then read the toast, the recorded calls and,
 * where a navigator is used, its depth.
 */
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "src/i18n/i18n.h"
#include "src/ui/auth/auth_elements.h"
#include "src/ui/auth/forgot_page.h"
#include "src/ui/auth/register_page.h"
#include "src/ui/widgets/navigator.h"
#include "src/ui/widgets/toast.h"
#include "tests/ui/ui_fixture.h"
#include "tests/ui_auth/auth_fake.h"

using namespace kesh;
using namespace kesh::ui;

namespace {

class RegisterTest : public test::UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        fake.install();
    }
    // Gives an empty string when there is no toast, so a comparison fails cleanly and does not
    // read through null.
    QString lastToast() const { return currentToast() ? currentToast()->text() : QString(); }

    test::FakeAuth fake;
};

// Sets just the three method switches. Tests that need codes or an invitation turn those on in the
// returned value.
api::PublicConfig methods(bool email, bool phone, bool username)
{
    api::PublicConfig c;
    c.registerEmail = email;
    c.registerPhone = phone;
    c.registerUsername = username;
    return c;
}

} // namespace

TEST_F(RegisterTest, OpeningReloadsAtOnceAndTheMethodFollowsTheConfiguration)
{
    fake.config.set(methods(true, false, false));
    RegisterPage page;
    // Opening the page must ask for a forced reload of the configuration.
    EXPECT_EQ(fake.lastForce, true);
    EXPECT_EQ(page.method(), QStringLiteral("email"));
    // With a single method there is nothing to choose, so the row holding the method buttons is
    // hidden. The page itself is not shown here, hence isVisibleTo() in place of isVisible().
    EXPECT_FALSE(page.findChild<QPushButton*>("method-email")->parentWidget()->isVisibleTo(&page));

    fake.config.set(methods(true, true, true));
    page.findChild<QPushButton*>("method-phone")->click();
    EXPECT_EQ(page.method(), QStringLiteral("phone"));
    EXPECT_TRUE(page.phoneField()->isVisibleTo(&page));
    // Phone is switched off while chosen, so the page falls back to the method that is left. The
    // choice is remembered: once phone is enabled again below, the page returns to it.
    fake.config.set(methods(false, false, true));
    EXPECT_EQ(page.method(), QStringLiteral("username"));
    fake.config.set(methods(true, true, true));
    EXPECT_EQ(page.method(), QStringLiteral("phone"));
    fake.config.set(methods(false, false, false));
    EXPECT_EQ(page.method(), QStringLiteral("phone"));  // nothing enabled: the chosen one stays

    // Closed registration replaces the form with a notice, whatever methods are enabled.
    api::PublicConfig closed;
    closed.registerOpen = false;
    fake.config.set(closed);
    EXPECT_TRUE(page.findChild<QLabel*>("closed")->isVisibleTo(&page));
    EXPECT_FALSE(page.nicknameField()->isVisibleTo(&page));
}

TEST_F(RegisterTest, SwitchingMethodClearsOnlyTheCodeAndGivesAnIdleButton)
{
    auto c = methods(true, true, false);
    c.emailCode = true;
    c.smsCode = true;
    fake.config.set(c);
    RegisterPage page;
    page.codeField()->setText(QStringLiteral("111111"));
    page.nicknameField()->setText(QStringLiteral("Ann"));
    page.passwordField()->setText(QStringLiteral("secret"));
    page.emailField()->setText(QStringLiteral("a@x.com"));
    // Sending the email code starts the 60-second countdown on the button.
    page.codeBox()->button()->click();
    settle();
    EXPECT_EQ(page.codeBox()->button()->secondsLeft(), 60);
    // The code and its countdown belong to the email address, so after the switch the field is
    // empty and the button can be pressed at once. Nickname and password do not depend on the
    // method and stay.
    page.findChild<QPushButton*>("method-phone")->click();
    ASSERT_NE(page.codeField(), nullptr);
    EXPECT_TRUE(page.codeField()->text().isEmpty());
    EXPECT_EQ(page.codeBox()->button()->secondsLeft(), 0);
    EXPECT_TRUE(page.codeBox()->button()->isEnabled());
    EXPECT_EQ(page.nicknameField()->text(), QStringLiteral("Ann"));
    EXPECT_EQ(page.passwordField()->text(), QStringLiteral("secret"));
    // The body names the purpose and carries the email address, with no phone entry.
    EXPECT_EQ(fake.callsOf(QStringLiteral("send"))[0].body,
              (QJsonObject{{"purpose", "register"}, {"email", "a@x.com"}}));
}

TEST_F(RegisterTest, ChecksRunInOrderBeforeAnyRequest)
{
    // Several rows break more than one rule, so the toast shows which check comes first: the ID,
    // then the username rule, the code, the nickname and password, and last the invitation. "abcd"
    // is too short for a username, while "a_b_c" with five characters passes. A nickname of spaces
    // counts as empty, but a password of six spaces is accepted, as passwords are not trimmed.
    const struct {
        const char* method;
        const char* id;
        const char* code;
        const char* nick;
        const char* password;
        const char* invite;
        const char* toast;  // none: registered
    } cases[] = {
        {"email", " ", "1", "Ann", "secret", "x", "register.needEmail"},
        {"phone", "", "1", "Ann", "secret", "x", "register.needPhone"},
        {"username", "", "", "Ann", "secret", "x", "register.needUsername"},
        {"username", "abcd", "", "", "", "", "register.usernameRule"},
        {"username", "1abcd", "", "Ann", "secret", "x", "register.usernameRule"},
        {"username", "_abcd", "", "Ann", "secret", "x", "register.usernameRule"},
        {"username", "a_b_c", "", " ", "secret", "x", "register.needNickPwd"},
        {"email", "a@x.com", " ", "", "", "", "register.needCode"},
        {"email", "a@x.com", "1", "Ann", "12345", "x", "register.needNickPwd"},
        {"email", "a@x.com", "1", "Ann", "      ", " ", "register.needInvite"},
        {"username", "a_b_c", "", "Ann", "      ", "inv", nullptr},
    };
    for (const auto& c : cases) {
        auto conf = methods(true, true, true);
        // Only the email method asks for a code here, so codeField() may be null for the other
        // methods and is checked before use.
        conf.emailCode = true;
        conf.inviteRequired = true;
        fake.config.set(conf);
        fake.calls.clear();
        RegisterPage page;
        page.choose(QString::fromLatin1(c.method));
        const QString id = QString::fromLatin1(c.id);
        // All three ID fields get the same text, and the page must read the one for the chosen
        // method.
        page.emailField()->setText(id);
        page.phoneField()->edit()->setText(id);
        page.usernameField()->setText(id);
        if (page.codeField())
            page.codeField()->setText(QString::fromLatin1(c.code));
        page.nicknameField()->setText(QString::fromLatin1(c.nick));
        page.passwordField()->setText(QString::fromLatin1(c.password));
        page.inviteField()->setText(QString::fromLatin1(c.invite));
        // A marker toast replaces the one from the row before, so an old message cannot pass for
        // the expected one.
        toast(window, QStringLiteral("-"));
        page.submit();
        settle();
        if (c.toast) {
            EXPECT_EQ(lastToast(), t(QString::fromLatin1(c.toast))) << c.method << " " << c.id;
            // A failed check must stop the page before it sends the request.
            EXPECT_TRUE(fake.callsOf(QStringLiteral("register")).isEmpty());
        } else {
            EXPECT_EQ(fake.callsOf(QStringLiteral("register")).size(), 1);
        }
    }
}

TEST_F(RegisterTest, AccountLabelsFollowTheMethod)
{
    // The label is the account name given to the sign-in that follows a registration. Email is
    // trimmed and lower-cased, and a username is only trimmed. A phone number is trimmed and
    // prefixed with the area code, keeping its inner separators: " 138-0013 8000 " becomes "+86
    // 138-0013 8000".
    const struct {
        const char* method;
        const char* typed;
        const char* label;
    } cases[] = {
        {"email", " Ann@X.COM ", "ann@x.com"},
        {"phone", " 138-0013 8000 ", "+86 138-0013 8000"},
        {"username", " ann_1 ", "ann_1"},
    };
    for (const auto& c : cases) {
        fake.config.set(methods(true, true, true));
        fake.calls.clear();
        RegisterPage page;
        page.choose(QString::fromLatin1(c.method));
        page.emailField()->setText(QString::fromLatin1(c.typed));
        page.phoneField()->edit()->setText(QString::fromLatin1(c.typed));
        page.usernameField()->setText(QString::fromLatin1(c.typed));
        page.nicknameField()->setText(QStringLiteral("Ann"));
        page.passwordField()->setText(QStringLiteral("secret"));
        page.submit();
        settle();
        const auto regs = fake.callsOf(QStringLiteral("register"));
        ASSERT_EQ(regs.size(), 1) << c.method;
        EXPECT_EQ(regs[0].args[0], QString::fromLatin1(c.method));
        // The area code is passed with every method, not just with phone.
        EXPECT_EQ(regs[0].args[2], QStringLiteral("+86"));
        const auto signIns = fake.callsOf(QStringLiteral("signIn"));
        ASSERT_EQ(signIns.size(), 1) << c.method;
        EXPECT_EQ(signIns[0].args.last(), QString::fromLatin1(c.label));
    }
}

TEST_F(RegisterTest, ASignInFailureAfterTheRegistrationIsShownOnTheRootOverlay)
{
    show();
    auto* first = new QWidget;
    auto* nav = new Navigator(first, window);
    nav->resize(window->size());
    nav->show();
    fake.config.set(methods(true, false, false));
    auto* page = new RegisterPage;
    nav->push(page);
    settle();
    ASSERT_EQ(nav->depth(), 2);
    page->emailField()->setText(QStringLiteral("a@x.com"));
    page->nicknameField()->setText(QStringLiteral("Ann"));
    page->passwordField()->setText(QStringLiteral("secret"));
    // Registration succeeds and only the sign-in after it fails. The account exists by then, so
    // the page closes all the same, and the toast must outlive it.
    fake.signInFailure = std::make_exception_ptr(std::runtime_error("store locked"));
    page->submit();
    settle();
    EXPECT_EQ(nav->depth(), 1);
    ASSERT_NE(currentToast(), nullptr);
    // With an empty message the translation leaves just its fixed opening words, so the check does
    // not depend on how the error itself is worded.
    EXPECT_TRUE(currentToast()->text().startsWith(t(QStringLiteral("login.loginFailed"), {{"msg", QString()}})))
        << currentToast()->text().toStdString();
    EXPECT_TRUE(currentToast()->isVisible());

    // A refused registration stays on the page with its fields.
    auto* again = new RegisterPage;
    nav->push(again);
    settle();
    again->emailField()->setText(QStringLiteral("a@x.com"));
    again->nicknameField()->setText(QStringLiteral("Ann"));
    again->passwordField()->setText(QStringLiteral("secret"));
    // The error carries no message of its own, so the expected toast takes its wording from
    // text(), as the page does.
    fake.registerFailure = std::make_exception_ptr(api::ApiException(20002, QString()));
    again->submit();
    settle();
    EXPECT_EQ(nav->depth(), 2);
    EXPECT_EQ(currentToast()->text(),
              t(QStringLiteral("register.failed"), {{"err", api::ApiException(20002, QString()).text()}}));
    EXPECT_EQ(again->emailField()->text(), QStringLiteral("a@x.com"));
}

// Adds nothing to the registration fixture; it only gives the reset test its own name.
class ForgotTest : public RegisterTest {};

TEST_F(ForgotTest, UnavailableUntilSwitchedOnThenChecksAndResets)
{
    show();
    auto* nav = new Navigator(new QWidget, window);
    nav->resize(window->size());
    nav->show();
    auto* page = new ForgotPage(QStringLiteral("  ann  "));
    nav->push(page);
    settle();
    // The account handed over is trimmed before it fills the field.
    EXPECT_EQ(page->accountField()->text(), QStringLiteral("ann"));
    EXPECT_FALSE(page->passwordField()->isVisibleTo(page));
    // The page is already open when the reset is switched on, and its fields must appear without
    // reopening it.
    api::PublicConfig on;
    on.passwordReset = true;
    fake.config.set(on);
    EXPECT_TRUE(page->passwordField()->isVisibleTo(page));

    page->codeField()->setText(QStringLiteral("123456"));
    // Five characters are one too few; "123456" is accepted further down.
    page->passwordField()->setText(QStringLiteral("12345"));
    page->submit();
    settle();
    EXPECT_EQ(lastToast(), t(QStringLiteral("forgot.passwordShort")));
    // The password is still too short here, yet the toast is about the account, so account and
    // code are checked before the password.
    page->accountField()->setText(QStringLiteral(" "));
    page->submit();
    settle();
    EXPECT_EQ(lastToast(), t(QStringLiteral("forgot.needAccountCode")));
    EXPECT_TRUE(fake.callsOf(QStringLiteral("reset")).isEmpty());

    page->accountField()->setText(QStringLiteral("ann"));
    page->passwordField()->setText(QStringLiteral("123456"));
    // A refusal must keep the page open and show the server's message as it is.
    fake.resetFailure = std::make_exception_ptr(api::ApiException(20003, QStringLiteral("bad code")));
    page->submit();
    settle();
    EXPECT_EQ(nav->depth(), 2);
    EXPECT_EQ(lastToast(), QStringLiteral("bad code"));
    // Back to a null exception pointer, so the next reset succeeds.
    fake.resetFailure = {};
    page->submit();
    settle();
    const auto resets = fake.callsOf(QStringLiteral("reset"));
    // The refused attempt was recorded as well, so the successful one is the second entry.
    ASSERT_EQ(resets.size(), 2);
    EXPECT_EQ(resets[1].args, (QStringList{"ann", "123456", "123456"}));
    EXPECT_EQ(nav->depth(), 1);
    EXPECT_EQ(lastToast(), t(QStringLiteral("forgot.resetDone")));
}
