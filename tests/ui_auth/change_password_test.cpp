/*
 * Drives ChangePasswordPage with fake dependencies and checks what it sends, announces and
 * schedules. A successful save announces the sign-out reason, sends the change and schedules
 * finishSignOut for later; the fake keeps that delayed call so that the test decides when it runs.
 * The lambdas reach the fake through a static pointer, which SetUp fills before the page exists
 * and TearDown clears after the dependencies are gone.
 */
#include <QLineEdit>
#include <QPushButton>

#include "src/api/auth_api.h"
#include "src/i18n/i18n.h"
#include "src/ui/auth/auth_deps.h"
#include "src/ui/me/change_password_page.h"
#include "src/ui/widgets/navigator.h"
#include "src/ui/widgets/toast.h"
#include "tests/ui/ui_fixture.h"

using namespace kesh;
using namespace kesh::ui;

namespace {

// The account service as the page sees it, with the delayed call kept for the test to run.
struct FakeAccount {
    QList<QStringList> changes;
    // Reasons in the order announced; an entry without a value withdraws the one before it.
    QList<std::optional<QString>> expected;
    int finishes = 0;
    bool fails = false;
    // Delay in milliseconds and the callback. Nothing here runs by itself, so no test has to wait
    // for the delay.
    QList<std::pair<int, std::function<void()>>> scheduled;

    static FakeAccount*& I()
    {
        static FakeAccount* f = nullptr;
        return f;
    }
};

class ChangePasswordTest : public test::UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        FakeAccount::I() = &fake;
        AuthDeps d;
        d.changePassword = [](QString current, QString fresh) -> QCoro::Task<QJsonValue> {
            auto* f = FakeAccount::I();
            f->changes.append({current, fresh});
            // Checked after the call is logged, so a refused change still counts in changes.
            if (f->fails)
                throw api::ApiException(20001, QStringLiteral("wrong password"));
            co_return QJsonValue();
        };
        d.expectSignOut = [](std::optional<QString> reason) { FakeAccount::I()->expected.append(reason); };
        d.finishSignOut = []() -> QCoro::Task<> {
            ++FakeAccount::I()->finishes;
            co_return;
        };
        d.later = [](int ms, std::function<void()> fn) { FakeAccount::I()->scheduled.append({ms, std::move(fn)}); };
        setAuthDeps(d);
        // An empty widget lies at the bottom, so the page under test can be popped.
        nav = new Navigator(new QWidget, window);
        nav->resize(window->size());
        show();
        page = new ChangePasswordPage;
        pushing = std::make_unique<QCoro::Task<QVariant>>(nav->push(page));
        settle();
    }
    void TearDown() override
    {
        UiTest::TearDown();
        // The lambdas dereference the pointer unchecked, so they are taken away before it is
        // cleared.
        setAuthDeps(AuthDeps{});
        FakeAccount::I() = nullptr;
    }

    void fill(const QString& current, const QString& fresh, const QString& again)
    {
        page->findChild<QLineEdit*>(QStringLiteral("current"))->setText(current);
        page->findChild<QLineEdit*>(QStringLiteral("new"))->setText(fresh);
        page->findChild<QLineEdit*>(QStringLiteral("again"))->setText(again);
    }
    void press()
    {
        page->findChild<QPushButton*>(QStringLiteral("save"))->click();
        settle();
    }
    static QString lastToast() { return currentToast() ? currentToast()->text() : QString(); }

    FakeAccount fake;
    Navigator* nav = nullptr;
    // Turns null when the page is destroyed, which lets a test confirm that it is really gone.
    QPointer<ChangePasswordPage> page;
    std::unique_ptr<QCoro::Task<QVariant>> pushing;
};

// A missing current password is reported even when the new one is fine. Five characters are too
// short and six are enough; after that come the mismatch and the unchanged password. One page
// serves all rows, so it must not stay busy after a refusal.
TEST_F(ChangePasswordTest, ChecksComeInOrderAndSendNothing)
{
    struct Case {
        const char* current;
        const char* fresh;
        const char* again;
        const char* toastKey;
    };
    const Case cases[] = {
        {"", "abcdef", "abcdef", "changePassword.enterCurrent"},
        {"old", "", "", "forgot.passwordShort"},
        {"old", "abcde", "abcde", "forgot.passwordShort"},
        {"old", "abcdef", "abcdeg", "changePassword.mismatch"},
        {"abcdef", "abcdef", "abcdef", "changePassword.same"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.current) + "/" + c.fresh + "/" + c.again);
        fill(QString::fromLatin1(c.current), QString::fromLatin1(c.fresh), QString::fromLatin1(c.again));
        press();
        EXPECT_EQ(lastToast(), t(QString::fromLatin1(c.toastKey)));
        EXPECT_FALSE(page->busy());
    }
    EXPECT_TRUE(fake.changes.isEmpty());
    EXPECT_TRUE(fake.expected.isEmpty());
}

TEST_F(ChangePasswordTest, SuccessSignsOutAfterTheDelayEvenWhenThePageClosed)
{
    fill(QStringLiteral(" old pass "), QStringLiteral("abcdef"), QStringLiteral("abcdef"));
    press();
    ASSERT_EQ(fake.changes.size(), 1);
    // Untrimmed, in MD5 form.
    EXPECT_EQ(fake.changes[0], (QStringList{api::md5Hex(QStringLiteral(" old pass ")), api::md5Hex(QStringLiteral("abcdef"))}));
    ASSERT_EQ(fake.expected.size(), 1);
    EXPECT_EQ(fake.expected[0], t(QStringLiteral("changePassword.done")));
    // The page stays busy after success, because the sign-out is scheduled but has not run.
    EXPECT_TRUE(page->busy());
    ASSERT_EQ(fake.scheduled.size(), 1);
    EXPECT_EQ(fake.scheduled[0].first, ChangePasswordPage::kSignOutDelayMs);
    EXPECT_EQ(fake.finishes, 0);

    // Closes the page before the delayed call runs: the callback must finish the sign-out without
    // needing the page.
    nav->pop();
    settle();
    ASSERT_TRUE(page.isNull());
    fake.scheduled[0].second();
    settle();
    EXPECT_EQ(fake.finishes, 1);
}

TEST_F(ChangePasswordTest, FailureDropsThePendingReasonAndKeepsTheForm)
{
    fake.fails = true;
    fill(QStringLiteral("old"), QStringLiteral("abcdef"), QStringLiteral("abcdef"));
    press();
    EXPECT_EQ(fake.changes.size(), 1);
    // The reason is announced before the outcome is known, so a refused change has to withdraw it
    // with an empty one.
    EXPECT_EQ(fake.expected, (QList<std::optional<QString>>{t(QStringLiteral("changePassword.done")), std::nullopt}));
    EXPECT_EQ(lastToast(), QStringLiteral("wrong password"));
    EXPECT_FALSE(page->busy());
    EXPECT_TRUE(page->findChild<QPushButton*>(QStringLiteral("save"))->isEnabled());
    EXPECT_EQ(page->findChild<QLineEdit*>(QStringLiteral("current"))->text(), QStringLiteral("old"));
    // With nothing scheduled, a failed change cannot lead to a delayed sign-out.
    EXPECT_TRUE(fake.scheduled.isEmpty());
}

} // namespace
