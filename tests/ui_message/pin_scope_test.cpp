/*
 * Checks the dialog that asks whether a pin is for everyone, first on the dialog itself, then
 * through the coroutine askPinScope(). The options decide whether the choice is shown, enabled and
 * preselected; accepting returns the choice and rejecting returns nothing.
 */
#include <gtest/gtest.h>

#include <QRadioButton>
#include <QTest>

#include "src/i18n/i18n.h"
#include "src/ui/message/pin_scope.h"

using namespace kesh;
using namespace kesh::ui::message;

TEST(PinScopeTest, ChoicesFollowTheOptions)
{
    struct Case {
        PinScopeOptions options;
        bool forAllShown, forAllEnabled, startsForAll;
        bool answerAfterPickingForAll;
    };
    // Judging by the results, the first option enables the choice, the second preselects it and
    // the third shows it even when it is disabled.
    const Case cases[] = {
        {{true, true, true}, true, true, true, true},
        {{true, false, true}, true, true, false, true},
        {{false, false, true}, true, false, false, false}, // group without the right
        {{false, false, false}, false, false, false, false}, // one-to-one without the right
    };
    for (const auto& c : cases) {
        PinScopeDialog dialog(QStringLiteral("hint"), c.options);
        ASSERT_EQ(dialog.forAll() != nullptr, c.forAllShown);
        EXPECT_EQ(dialog.answer(), c.startsForAll);
        // forAll() is null when the choice is hidden, so the checks below do not apply.
        if (!dialog.forAll())
            continue;
        EXPECT_EQ(dialog.forAll()->isEnabled(), c.forAllEnabled);
        // Qt lets code check a disabled button, so the third case proves that answer() stays false
        // without the right, whatever the button says.
        dialog.forAll()->setChecked(true);
        EXPECT_EQ(dialog.answer(), c.answerAfterPickingForAll);
    }
}

TEST(PinScopeTest, CancelGivesNothingAndPinGivesTheChoice)
{
    QWidget window;
    window.show();
    for (bool cancel : {true, false}) {
        std::optional<std::optional<bool>> answer;
        QCoro::connect(askPinScope(&window, QStringLiteral("hint"), {true, true, true}), &window,
                       [&answer](std::optional<bool> v) { answer = v; });
        auto* dialog = window.findChild<PinScopeDialog*>();
        ASSERT_NE(dialog, nullptr);
        cancel ? dialog->reject() : dialog->accept();
        ASSERT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, 2000));
        EXPECT_EQ(*answer, cancel ? std::nullopt : std::optional<bool>(true));
        // Remove the closed dialog now, or the second round's findChild() might find it again.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}
