// The sign-in pages against the in-process development server, with the real
// account client, Im and the root view.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "src/api/app_config.h"
#include "src/desktop/openim/desktop_im_binding.h"
#include "src/im/im.h"
#include "src/platform/credential_store.h"
#include "src/platform/preferences.h"
#include "src/session/session_store.h"
#include "src/ui/app/renka_app.h"
#include "src/ui/auth/auth_deps.h"
#include "src/ui/auth/auth_page.h"
#include "src/ui/auth/register_page.h"
#include "src/ui/widgets/navigator.h"
#include "tests/support/await.h"
#include "tests/support/im_stack.h"
#include "tests/ui_auth/sign_in_root.h"

using namespace kesh;
using namespace kesh::test;
using namespace kesh::ui;

namespace {

// Finishes at once, for a callback that has to return a task but has no work to do.
QCoro::Task<> nothing()
{
    co_return;
}

class AuthFullStack : public ::testing::Test, protected ImStack {
protected:
    Observable<QString> userID;
    QWidget* window = nullptr;
    RenkaApp* app = nullptr;

    // The order matters: the stack is prepared before Im is made from it, the sign-out callback is
    // in place before bootIm(), and the real dependencies are set before the root opens its
    // sign-in page.
    void SetUp() override
    {
        ASSERT_TRUE(prepareStack({}));
        makeIm(imDeps(), true);
        im->onSignedOut = [](std::optional<QString>) { return nothing(); };
        bootIm();
        setAuthDeps(defaultAuthDeps());
        // AppConfig::I() is shared by the whole process, so it is reset before the pages are
        // built.
        api::AppConfig::I().reset();

        window = new QWidget;
        app = openSignInRoot(window, *this, userID);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    }

    void TearDown() override
    {
        // The window goes first, while the stack its pages work with is still up.
        delete window;
        stopStack();
        setAuthDeps(AuthDeps{});
    }

    // The null check matters because qWaitFor polls this while the root page is being replaced.
    bool atHome() const { return app->currentRootPage() && app->currentRootPage()->objectName() == "home"; }
};

} // namespace

// Also guards the hand-over of the new account's tokens to Im: a lost reference
// on them corrupted the heap when the store was torn down.
TEST_F(AuthFullStack, RegistrationSignsInAndTheRootLeavesTheSignInPage)
{
    auto* page = qobject_cast<AuthPage*>(app->currentRootPage());
    ASSERT_NE(page, nullptr);
    page->findChild<QPushButton*>("register")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return app->rootNavigator()->depth() == 2; }, 5000));
    auto* reg = qobject_cast<RegisterPage*>(app->rootNavigator()->topPage());
    ASSERT_NE(reg, nullptr);
    // Holds the form back until a configuration load has been recorded.
    ASSERT_TRUE(QTest::qWaitFor([] { return api::AppConfig::I().lastLoadMs() > 0; }, 10000));
    reg->choose(QStringLiteral("email"));
    reg->emailField()->setText(QStringLiteral(" Neu@Example.com "));
    reg->nicknameField()->setText(QStringLiteral("Neu"));
    reg->passwordField()->setText(QStringLiteral("secret1"));
    reg->submit();
    ASSERT_TRUE(QTest::qWaitFor([&] { return atHome(); }, 30000));
    ASSERT_TRUE(im->session());
    EXPECT_EQ(im->session()->account, QStringLiteral("neu@example.com"));
    // Depth was 2 with the registration page open; 1 shows that it went away together with the
    // sign-in page.
    EXPECT_EQ(app->rootNavigator()->depth(), 1);
}
