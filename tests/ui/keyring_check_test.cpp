/*
 * Checks that a keyring that cannot be reached leads to a warning the user can close, and that a
 * working one leads to no dialog at all. An in-memory store with failAll set plays the broken
 * keyring.
 */
#include <QLabel>

#include "src/i18n/i18n.h"
#include "src/ui/app/keyring_check.h"
#include "src/ui/widgets/modal.h"
#include "tests/support/await.h"
#include "tests/ui/ui_fixture.h"

using namespace kesh;
using namespace kesh::ui;

namespace {

class KeyringCheckTest : public test::UiTest {};

TEST_F(KeyringCheckTest, AnUnreachableKeyringIsToldNotFatal)
{
    show();
    MemoryCredentialStore reachable;
    EXPECT_TRUE(test::await(keyringReachable(&reachable)));
    test::await(warnWithoutKeyring(window, &reachable));
    EXPECT_EQ(window->findChild<ModalDialog*>(QStringLiteral("confirmDialog")), nullptr);

    MemoryCredentialStore unreachable;
    unreachable.failAll = true;
    EXPECT_FALSE(test::await(keyringReachable(&unreachable)));
    // The task is kept rather than awaited here, because it ends only after the dialog is closed
    // further down.
    auto warning = warnWithoutKeyring(window, &unreachable);
    ModalDialog* dlg = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (dlg = window->findChild<ModalDialog*>(QStringLiteral("confirmDialog"))); },
                                5000));
    auto* body = dlg->findChild<QLabel*>(QStringLiteral("dialogBody"));
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->text(), t(QStringLiteral("app.keyring.unreachableBody")));
    // The check before this one would also pass if the lookup merely gave back its key.
    EXPECT_NE(body->text(), QStringLiteral("app.keyring.unreachableBody")) << "the text is in the language pack";
    dlg->closeWith(true);
    test::await(std::move(warning));
}

} // namespace
