/*
 * Tests the account security page with a scripted identity loader and a real AppLock that stores
 * into a temporary directory. The fixture builds the preferences first, then the lock on top of
 * them, and page() hands the lock to each page. The tests then read the rows by object name, to
 * see what they show after a good load, after a failed one and after a passcode is set.
 */
#include <QTemporaryDir>

#include <memory>
#include <stdexcept>

#include "src/i18n/i18n.h"
#include "src/im/lock/app_lock.h"
#include "src/platform/preferences.h"
#include "src/ui/me/account_rows.h"
#include "src/ui/me/account_security_page.h"
#include "tests/support/await.h"
#include "tests/ui/ui_fixture.h"

using namespace kesh;
using namespace kesh::ui;
using kesh::im::AppLock;
using kesh::test::await;

namespace {

class AccountSecurityTest : public test::UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        prefs = std::make_unique<Preferences>(dir.filePath(QStringLiteral("preferences.json")));
        AppLock::Deps deps;
        deps.derive = [](QString password, QString salt) -> QCoro::Task<QString> {
            co_return salt + QLatin1Char(':') + password;
        };
        lock = std::make_unique<AppLock>(*prefs, signedIn, deps);
    }

    void TearDown() override
    {
        UiTest::TearDown();
        lock.reset();
    }

    // The caller owns the returned page. It holds a bare pointer to the lock, so it has to be
    // deleted before TearDown resets that.
    AccountSecurityPage* page(std::function<QCoro::Task<MyIdentity>()> identity)
    {
        AccountSecurityPage::Deps deps;
        deps.identity = std::move(identity);
        deps.lock = lock.get();
        return new AccountSecurityPage(std::move(deps));
    }

    static QString valueOf(QWidget* page, const QString& row)
    {
        auto* r = page->findChild<MeRow*>(row);
        // A missing row gives a marker text, so the comparison fails with a readable message
        // instead of following a null pointer.
        return r ? r->value() : QStringLiteral("<no row>");
    }

    // Declared before prefs and lock: members are destroyed in reverse order, so the directory
    // outlasts the store whose file lies in it.
    QTemporaryDir dir;
    std::unique_ptr<Preferences> prefs;
    Observable<bool> signedIn{true};
    std::unique_ptr<AppLock> lock;
};

TEST_F(AccountSecurityTest, SignInContactsShowWhatTheIdentityHolds)
{
    struct Case {
        const char* name;
        MyIdentity identity;
        QString email;
        QString phone;
    };
    const QString unbound = t(QStringLiteral("myProfile.unbound"));
    const Case cases[] = {
        {"both", {"ann@example.com", "+86", "13800000000", "ann"}, "ann@example.com", "+86 13800000000"},
        {"none", {}, unbound, unbound},
        {"area code without a number", {"", "+86", "", ""}, unbound, unbound},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MyIdentity identity = c.identity;
        std::unique_ptr<AccountSecurityPage> p(page([identity]() -> QCoro::Task<MyIdentity> {
            // The identity is passed as a parameter because a coroutine copies its parameters into
            // its own frame, while captures stay in the lambda object, which may be gone by the
            // time the coroutine resumes.
            return [](MyIdentity i) -> QCoro::Task<MyIdentity> { co_return i; }(identity);
        }));
        ASSERT_TRUE(QTest::qWaitFor([&] { return p->identity().has_value(); }, 5000));
        EXPECT_EQ(valueOf(p.get(), QStringLiteral("acct-email")), c.email);
        EXPECT_EQ(valueOf(p.get(), QStringLiteral("acct-phone")), c.phone);
    }
}

TEST_F(AccountSecurityTest, AFailedLoadKeepsTheUnboundTextAndTheLockRowFollowsThePasscode)
{
    std::unique_ptr<AccountSecurityPage> p(page([]() -> QCoro::Task<MyIdentity> {
        return []() -> QCoro::Task<MyIdentity> {
            throw std::runtime_error("offline");
            co_return {};
        }();
    }));
    const QString unbound = t(QStringLiteral("myProfile.unbound"));
    EXPECT_FALSE(p->identity().has_value());
    EXPECT_EQ(valueOf(p.get(), QStringLiteral("acct-email")), unbound);
    EXPECT_EQ(valueOf(p.get(), QStringLiteral("app-lock")), t(QStringLiteral("appLock.stateOff")));
    await(lock->setPassword(QStringLiteral("2468")));
    // A lock (the passcode's first use) rebuilds the row.
    lock->lockNow();
    // The row is looked up again by name on each call, which matters here because the lock has
    // rebuilt it; a MeRow pointer kept from before could be stale.
    EXPECT_EQ(valueOf(p.get(), QStringLiteral("app-lock")), t(QStringLiteral("appLock.stateOn")));
    // Without a devices page or contact editor their rows are not offered.
    EXPECT_EQ(p->findChild<MeRow*>(QStringLiteral("acct-devices")), nullptr);
    // Unlike the devices row, which is absent, the email row stays in place and is merely
    // disabled.
    EXPECT_FALSE(p->findChild<MeRow*>(QStringLiteral("acct-email"))->isEnabled());
}

} // namespace
