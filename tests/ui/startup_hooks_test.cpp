/*
 * Checks that the startup code connects the toolkit-free hooks to real widgets: a toast, a confirm
 * dialog and the source of the presence line. The hooks are process-wide, so the fixture resets
 * them after each test.
 */
#include <QApplication>
#include <QPushButton>

#include "src/desktop/ui_hooks.h"
#include "src/i18n/i18n.h"
#include "src/ui/app/startup_hooks.h"
#include "src/ui/widgets/modal.h"
#include "src/ui/widgets/presence_text.h"
#include "src/ui/widgets/toast.h"
#include "tests/support/await.h"
#include "tests/ui/ui_fixture.h"

using namespace kesh;
using namespace kesh::ui;

namespace {

// Global because the presence source is passed as a plain function pointer, which cannot carry a
// reference to the fixture.
QStringList gAsked;

QCoro::Task<Presence> onlinePresence(QString userID)
{
    gAsked << userID;
    co_return Presence{true, false, 0};
}

class StartupHooksTest : public test::UiTest {
protected:
    void TearDown() override
    {
        // Assigning a fresh object empties all the hooks in one step.
        UiHooks::I() = UiHooks{};
        PresenceText::setFetcher({});
        PresenceText::setLabeler({});
        UiTest::TearDown();
    }
};

TEST_F(StartupHooksTest, ToastAndConfirmReachTheToolkit)
{
    show();
    QApplication::setActiveWindow(window);
    installUiHooks();
    ASSERT_TRUE(UiHooks::I().toast);
    UiHooks::I().toast(QStringLiteral("copied"));
    ASSERT_NE(currentToast(), nullptr);
    EXPECT_EQ(currentToast()->text(), "copied");

    auto answer = UiHooks::I().confirm(window, ConfirmRequest{QStringLiteral("Allow?"), QStringLiteral("Needed."),
                                                              QStringLiteral("No"), QStringLiteral("Open settings")});
    // No waiting is needed: the dialog already exists when confirm returns its task, which then
    // stays open until a button is clicked.
    auto* dlg = window->findChild<ModalDialog*>(QStringLiteral("confirmDialog"));
    ASSERT_NE(dlg, nullptr);
    auto* ok = dlg->findChild<QPushButton*>(QStringLiteral("okButton"));
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->text(), "Open settings");
    ok->click();
    EXPECT_TRUE(test::await(std::move(answer)));

    // A view that is not a widget cannot hold a dialog: the answer is no.
    QObject notAWidget;
    EXPECT_FALSE(test::await(UiHooks::I().confirm(&notAWidget, ConfirmRequest{})));
}

TEST_F(StartupHooksTest, ThePresenceLineReadsFromTheSourceWithTheSharedLabel)
{
    // The list outlives a single test run, so an earlier entry could otherwise be taken for this
    // one.
    gAsked.clear();
    installPresenceHooks(&onlinePresence);
    auto* line = new PresenceText(QStringLiteral("u42"), window);
    show(); // a shown line fetches
    ASSERT_TRUE(QTest::qWaitFor([&] { return !line->fullText().isEmpty(); }, 5000));
    // value(0) gives an empty string if nothing was asked, so the check fails without stopping the
    // program.
    EXPECT_EQ(gAsked.value(0), "u42");
    EXPECT_EQ(line->fullText(), presenceLabel(Presence{true, false, 0}, 0));
}

} // namespace
