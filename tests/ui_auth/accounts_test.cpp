/*
 * Tests the page for switching between remembered accounts, and the MeRow widget. For the page,
 * SetUp replaces the session list, the current user and the switch function with ones that read a
 * FakeAccounts object, so a test scripts the outcome by setting its fields before it opens the
 * page and clicks. The outcome is then read from the navigator's depth, the page on top and the
 * toast. The MeRow part needs no accounts: it builds rows directly and checks which labels show,
 * how long values are shortened and what triggers the action.
 */
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "src/i18n/i18n.h"
#include "src/ui/auth/auth_page.h"
#include "src/ui/me/account_rows.h"
#include "src/ui/me/accounts_page.h"
#include "src/ui/widgets/navigator.h"
#include "src/ui/widgets/toast.h"
#include "tests/ui/ui_fixture.h"
#include "tests/ui_auth/auth_fake.h"

using namespace kesh;
using namespace kesh::ui;

namespace {

// Remembered sessions and a scripted switch.
struct FakeAccounts {
    Observable<QList<Session>> sessions;
    std::optional<QString> current;
    QStringList switched;
    bool result = true;
    std::exception_ptr failure;

    // Points to the running test's accounts, so that the lambdas below need no capture. It returns
    // a reference to the pointer, which is how SetUp assigns it.
    static FakeAccounts*& I()
    {
        static FakeAccounts* f = nullptr;
        return f;
    }
};

class AccountsTest : public test::UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        fake.install();
        FakeAccounts::I() = &accounts;
        // Starts from the functions in place after fake.install(), changes the account ones and
        // sets the whole back, so the install has to come first.
        AuthDeps d = authDeps();
        d.sessions = []() -> Observable<QList<Session>>* { return &FakeAccounts::I()->sessions; };
        d.currentUserID = [] { return FakeAccounts::I()->current; };
        d.switchAccount = [](QString userID) -> QCoro::Task<bool> {
            auto* f = FakeAccounts::I();
            f->switched << userID;
            // Checked after the user is recorded and before result is used: a set failure wins
            // over whatever result holds.
            if (f->failure)
                std::rethrow_exception(f->failure);
            co_return f->result;
        };
        setAuthDeps(d);
        nav = new Navigator(new QWidget, window);
        nav->resize(window->size());
        show();
    }

    // Makes users u0 to u(n-1). Only u1 lacks a nickname, so remembered(3) gives "User 0", an
    // empty one and "User 2", which covers both forms of a row.
    static QList<Session> remembered(int n)
    {
        QList<Session> out;
        for (int i = 0; i < n; ++i) {
            Session s;
            s.userID = QStringLiteral("u%1").arg(i);
            s.account = QStringLiteral("user%1@x.com").arg(i);
            s.nickname = i == 1 ? QString() : QStringLiteral("User %1").arg(i);
            out << s;
        }
        return out;
    }

    AccountsPage* open()
    {
        auto* page = new AccountsPage;
        nav->push(page);
        // Lets the push take effect before the caller searches the page or clicks in it.
        settle();
        return page;
    }

    test::FakeAuth fake;
    FakeAccounts accounts;
    Navigator* nav = nullptr;
};

} // namespace

TEST_F(AccountsTest, ListsTheOtherAccountsAndAnAddRowBelowFive)
{
    accounts.current = QStringLiteral("u0");
    // The remembered count includes the current user u0, who is not listed. Four sessions thus
    // give three rows and the add row; five give four rows and no add row.
    const struct {
        int remembered;
        int listed;
        bool addRow;
    } cases[] = {{1, 0, true}, {4, 3, true}, {5, 4, false}};
    for (const auto& c : cases) {
        accounts.sessions.set(remembered(c.remembered));
        auto* page = open();
        int listed = 0;
        for (int i = 0; i < c.remembered; ++i)
            listed += page->findChild<QWidget*>(QStringLiteral("account-u%1").arg(i)) ? 1 : 0;
        EXPECT_EQ(listed, c.listed) << c.remembered;
        EXPECT_EQ(page->findChild<QWidget*>("account-u0"), nullptr);
        EXPECT_EQ(page->findChild<QWidget*>("account-add") != nullptr, c.addRow) << c.remembered;
        // Closes this page so that the next case opens a new one from its own session list.
        nav->popUntilFirst();
        settle();
    }
    // Without a nickname the label is the name and there is no second line.
    accounts.sessions.set(remembered(3));
    auto* page = open();
    auto* row = page->findChild<QWidget*>("account-u1");
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->findChild<QLabel*>("name")->text(), QStringLiteral("user1@x.com"));
    EXPECT_EQ(row->findChild<QLabel*>("account"), nullptr);
    EXPECT_EQ(page->findChild<QWidget*>("account-u2")->findChild<QLabel*>("account")->text(),
              QStringLiteral("user2@x.com"));
}

TEST_F(AccountsTest, ASwitchClosesThePageAndARefusedOneOffersTheSignInPage)
{
    accounts.current = QStringLiteral("u0");
    accounts.sessions.set(remembered(3));
    auto* page = open();
    page->findChild<QWidget*>("account-u2")->findChild<QPushButton*>("account-switch")->click();
    settle();
    EXPECT_EQ(accounts.switched, QStringList{"u2"});
    EXPECT_EQ(nav->depth(), 1);

    accounts.result = false;
    page = open();
    page->findChild<QWidget*>("account-u1")->findChild<QPushButton*>("account-switch")->click();
    settle();
    // The depth is the same as with the accounts page open, so the cast below is what shows that
    // the sign-in page has taken its place.
    ASSERT_EQ(nav->depth(), 2);
    auto* signIn = qobject_cast<AuthPage*>(nav->topPage());
    ASSERT_NE(signIn, nullptr);
    EXPECT_EQ(signIn->accountField()->text(), QStringLiteral("user1@x.com"));
    EXPECT_NE(signIn->findChild<QPushButton*>("cancel"), nullptr);
    EXPECT_EQ(currentToast()->text(), t(QStringLiteral("im.app.sessionExpired")));
    nav->popUntilFirst();
    settle();

    // result is still false here, but the exception is raised before it is read. This path closes
    // the page and offers no sign-in.
    accounts.failure = std::make_exception_ptr(std::runtime_error("boom"));
    page = open();
    page->findChild<QWidget*>("account-u1")->findChild<QPushButton*>("account-switch")->click();
    settle();
    EXPECT_EQ(nav->depth(), 1);
    // Translating with an empty err gives the fixed beginning of the message, so the check does
    // not depend on how the error itself is worded.
    EXPECT_TRUE(currentToast()->text().startsWith(t(QStringLiteral("settings.switchFailed"), {{"err", QString()}})));
}

namespace {

class MeRowTest : public test::UiTest {};

TEST_F(MeRowTest, ShowsOnlyWhatIsGivenAndElidesLongValues)
{
    struct Case {
        const char* name;
        QString subtitle;
        QString value;
        QString badge;
    };
    const Case cases[] = {
        {"title only", {}, {}, {}},
        {"short value", {}, QStringLiteral("On"), {}},
        {"long value", QStringLiteral("second line"), QStringLiteral("amy.chen.with.a.long.address@example.com"),
         QStringLiteral("3")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int runs = 0;
        auto* row = new MeRow(QIcon(), QStringLiteral("Account"), [&runs] { ++runs; }, window);
        row->setSubtitle(c.subtitle);
        row->setValue(c.value);
        row->setBadge(c.badge);
        row->resize(400, row->sizeHint().height());
        show();
        row->show();
        EXPECT_EQ(row->subtitleLabel()->isVisible(), !c.subtitle.isEmpty());
        EXPECT_EQ(row->valueLabel()->isVisible(), !c.value.isEmpty());
        EXPECT_EQ(row->badgeLabel()->isVisible(), !c.badge.isEmpty());
        // value() returns the full text even when the label shows a shortened one.
        EXPECT_EQ(row->value(), c.value);
        const QString shown = row->valueLabel()->text();
        EXPECT_LE(row->valueLabel()->fontMetrics().horizontalAdvance(shown), MeRow::kValueMaxWidth);
        // Whether a value should be cut is measured with the label's own font, so the expectation
        // holds for whichever font the machine provides.
        const bool fits = row->valueLabel()->fontMetrics().horizontalAdvance(c.value) <= MeRow::kValueMaxWidth;
        EXPECT_EQ(shown == c.value, fits);
        if (!fits) {
            EXPECT_TRUE(shown.endsWith(QChar(0x2026)));
        }

        // The whole row, by pointer or keyboard, runs the action.
        QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(10, row->height() / 2));
        row->setFocus();
        QTest::keyClick(row, Qt::Key_Return);
        QTest::keyClick(row, Qt::Key_Space);
        QTest::keyClick(row, Qt::Key_A);
        // The click, Return and Space count one each; the A key must add nothing.
        EXPECT_EQ(runs, 3);
        // Deleted within the pass because the action refers to runs, which ends with it.
        delete row;
    }
}

} // namespace
