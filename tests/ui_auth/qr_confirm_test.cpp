/*
 * Drives the page a signed-in device shows after scanning a login code, with scripted functions in
 * place of the scan, confirm and cancel requests. A test sets the answers in the fixture's fake,
 * opens the page on a navigator, clicks its buttons, then reads the recorded calls, the texts
 * shown and whether the page still exists. The scripted functions reach the fake through a static
 * pointer, so it must be set before a page opens and is cleared only after the base teardown.
 */
#include <QLabel>
#include <QPushButton>

#include "src/api/auth_api.h"
#include "src/i18n/i18n.h"
#include "src/ui/auth/auth_deps.h"
#include "src/ui/auth/auth_elements.h"
#include "src/ui/auth/qr_confirm_page.h"
#include "src/ui/widgets/navigator.h"
#include "src/ui/widgets/toast.h"
#include "src/util/one_shot.h"
#include "tests/ui/ui_fixture.h"

using namespace kesh;
using namespace kesh::ui;

namespace {

// The signed-in side's service: scripted scan, confirm and cancel.
struct FakeConfirm {
    std::optional<api::QrScanned> scanAnswer;  // none: the scan fails
    QString scanError = QStringLiteral("this code has expired");
    bool confirmFails = false;
    bool cancelFails = false;
    // While set, a confirm request is recorded and then waits here, so a test can look at the page
    // in mid-request. Null lets the request answer at once.
    std::shared_ptr<OneShot<bool>> holdConfirm;
    QStringList calls;

    // Returns a reference, so the fixture can assign the pointer through it. It is null outside a
    // running test.
    static FakeConfirm*& I()
    {
        static FakeConfirm* f = nullptr;
        return f;
    }
};

class QrConfirmTest : public test::UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        FakeConfirm::I() = &fake;
        AuthDeps d;
        // The lambda captures nothing: a coroutine does not keep its lambda's captures alive, so
        // it takes the token by value and finds the fake through the static pointer.
        d.qrScan = [](QString token) -> QCoro::Task<api::QrScanned> {
            auto* f = FakeConfirm::I();
            f->calls << QStringLiteral("scan ") + token;
            if (!f->scanAnswer)
                throw api::ApiException(410, f->scanError);
            co_return *f->scanAnswer;
        };
        d.qrConfirm = [](QString token) -> QCoro::Task<QJsonValue> {
            auto* f = FakeConfirm::I();
            // Recorded before the wait, so a second request would be counted even while the first
            // is held.
            f->calls << QStringLiteral("confirm ") + token;
            // The local copy of the shared pointer keeps the one-shot alive across the suspension,
            // even if a test replaces the one in the fake.
            if (auto hold = f->holdConfirm) {
                auto waiting = hold->wait();
                co_await std::move(waiting);
            }
            if (FakeConfirm::I()->confirmFails)
                throw api::ApiException(403, QStringLiteral("scan the code first"));
            co_return QJsonValue();
        };
        d.qrCancel = [](QString token) -> QCoro::Task<QJsonValue> {
            auto* f = FakeConfirm::I();
            f->calls << QStringLiteral("cancel ") + token;
            // A plain runtime error, not an ApiException, stands for a request that got no answer
            // from a server.
            if (f->cancelFails)
                throw std::runtime_error("offline");
            co_return QJsonValue();
        };
        setAuthDeps(d);
        nav = new Navigator(new QWidget, window);
        nav->resize(window->size());
        show();
    }
    void TearDown() override
    {
        // The base teardown runs first, while the scripted functions and the fake are still in
        // place for whatever it sets off.
        UiTest::TearDown();
        setAuthDeps(AuthDeps{});
        FakeConfirm::I() = nullptr;
    }

    // The returned QPointer turns null when the page is deleted, which is how the tests see that
    // it closed.
    QPointer<QrConfirmPage> open()
    {
        QPointer<QrConfirmPage> page = new QrConfirmPage(QStringLiteral("code-1"));
        pushed.push_back(nav->push(page));
        settle();
        return page;
    }

    // Gives null for a hidden widget as well as a missing one, so a false result covers both. The
    // page must be on screen, since isVisible() also depends on the parents.
    template <typename T>
    T* find(QWidget* page, const char* name)
    {
        auto* w = page->findChild<T*>(QString::fromLatin1(name));
        return w && w->isVisible() ? w : nullptr;
    }

    FakeConfirm fake;
    Navigator* nav = nullptr;
    std::vector<QCoro::Task<QVariant>> pushed;
};

TEST_F(QrConfirmTest, ShowsTheAskingDeviceOrWhyItCannot)
{
    fake.scanAnswer = api::QrScanned{QStringLiteral("OSX"), QStringLiteral("10.0.0.7")};
    auto page = open();
    EXPECT_EQ(fake.calls, QStringList{QStringLiteral("scan code-1")});
    ASSERT_TRUE(find<QLabel>(page, "qr-ask"));
    // The platform is translated for display: the scan answers "OSX" and the text must say "Mac".
    EXPECT_EQ(find<QLabel>(page, "qr-ask")->text(),
              t(QStringLiteral("qrConfirm.ask"), {{QStringLiteral("platform"), QStringLiteral("Mac")}}));
    EXPECT_EQ(find<QLabel>(page, "qr-from")->text(),
              t(QStringLiteral("qrConfirm.from"), {{QStringLiteral("ip"), QStringLiteral("10.0.0.7")}}));
    EXPECT_TRUE(find<QPushButton>(page, "confirm"));
    EXPECT_FALSE(find<QLabel>(page, "qr-error"));
    nav->pop();
    settle();

    // With no answer set, the next scan throws scanError, and the page must show that text in
    // place of the question and the confirm button.
    fake.scanAnswer.reset();
    page = open();
    ASSERT_TRUE(find<QLabel>(page, "qr-error"));
    EXPECT_EQ(find<QLabel>(page, "qr-error")->text(), QStringLiteral("this code has expired"));
    EXPECT_FALSE(find<QPushButton>(page, "confirm"));
    EXPECT_FALSE(find<QLabel>(page, "qr-ask"));
    find<QPushButton>(page, "back-button")->click();
    settle();
    EXPECT_TRUE(page.isNull());
}

TEST_F(QrConfirmTest, ConfirmSendsOnceThenClosesOrStaysOnFailure)
{
    struct Case {
        bool fails;
        QString toastText;
        bool closes;
    };
    const Case cases[] = {
        {false, t(QStringLiteral("qrConfirm.signedIn")), true},
        {true, QStringLiteral("scan the code first"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fails ? "refused" : "confirmed");
        fake.calls.clear();
        fake.scanAnswer = api::QrScanned{QStringLiteral("4"), QStringLiteral("127.0.0.1")};
        fake.confirmFails = c.fails;
        // Each case needs a new one-shot, because the one before has already been completed.
        fake.holdConfirm = std::make_shared<OneShot<bool>>();
        auto page = open();
        auto* confirm = qobject_cast<PrimaryButton*>(find<QPushButton>(page, "confirm"));
        ASSERT_TRUE(confirm);
        confirm->click();
        confirm->click();  // a second press while the first is sent
        settle();
        EXPECT_TRUE(page->busy());
        EXPECT_TRUE(confirm->busy());
        EXPECT_FALSE(find<QPushButton>(page, "cancel")->isEnabled());
        fake.holdConfirm->complete(true);
        settle();
        // Two clicks must leave one request, since the button was busy for the second.
        EXPECT_EQ(fake.calls.count(QStringLiteral("confirm code-1")), 1);
        ASSERT_TRUE(currentToast());
        EXPECT_EQ(currentToast()->text(), c.toastText);
        EXPECT_EQ(page.isNull(), c.closes);
        // Only the refused case gets here. The page must be usable again, and it is popped by hand
        // because it did not close itself.
        if (page) {
            EXPECT_FALSE(page->busy());
            EXPECT_TRUE(find<QPushButton>(page, "cancel")->isEnabled());
            nav->pop();
            settle();
        }
    }
}

TEST_F(QrConfirmTest, CancelClosesThePageEvenOffline)
{
    for (bool offline : {false, true}) {
        SCOPED_TRACE(offline ? "offline" : "online");
        fake.calls.clear();
        fake.cancelFails = offline;
        fake.scanAnswer = api::QrScanned{QStringLiteral("4"), QStringLiteral("127.0.0.1")};
        auto page = open();
        find<QPushButton>(page, "cancel")->click();
        settle();
        EXPECT_TRUE(page.isNull());
        // Comparing the whole list also proves that the cancel was sent once and that nothing was
        // confirmed.
        EXPECT_EQ(fake.calls, (QStringList{QStringLiteral("scan code-1"), QStringLiteral("cancel code-1")}));
    }
}

} // namespace
