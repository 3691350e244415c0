#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

#include "src/i18n/i18n.h"
#include "src/ui/widgets/dialogs.h"
#include "src/ui/widgets/guard.h"
#include "src/ui/widgets/modal.h"
#include "src/ui/widgets/navigator.h"
#include "tests/support/await.h"
#include "tests/ui/ui_fixture.h"

using namespace kesh;
using namespace kesh::ui;

class NavigatorTest : public test::UiTest {};

TEST_F(NavigatorTest, PushedPageGivesItsResultWhenPopped)
{
    auto* first = new QWidget;
    auto* nav = new Navigator(first, window);
    auto* page = new QWidget;
    auto result = nav->push(page);
    EXPECT_EQ(nav->depth(), 2);
    EXPECT_EQ(nav->topPage(), page);
    EXPECT_EQ(Navigator::of(page), nav);
    EXPECT_FALSE(Navigator::isOnTop(first));
    EXPECT_TRUE(Navigator::isOnTop(page));
    EXPECT_TRUE(nav->pop(QStringLiteral("picked")));
    EXPECT_EQ(test::await(std::move(result)).toString(), QStringLiteral("picked"));
    EXPECT_TRUE(Navigator::isOnTop(first));
    EXPECT_FALSE(nav->pop()) << "the first page stays";
}

TEST_F(NavigatorTest, PopUntilFirstAndDestructionCompleteOpenRoutesEmpty)
{
    auto* nav = new Navigator(new QWidget, window);
    auto a = nav->push(new QWidget);
    auto b = nav->push(new QWidget);
    nav->popUntilFirst();
    EXPECT_EQ(nav->depth(), 1);
    EXPECT_FALSE(test::await(std::move(a)).isValid());
    EXPECT_FALSE(test::await(std::move(b)).isValid());

    auto c = nav->push(new QWidget);
    delete nav;
    EXPECT_FALSE(test::await(std::move(c)).isValid());
}

TEST_F(NavigatorTest, NearestAndRootNavigatorsAndNestedTopState)
{
    auto* outerFirst = new QWidget;
    auto* outer = new Navigator(outerFirst, window);
    auto* innerFirst = new QWidget;
    auto* inner = new Navigator(innerFirst, outerFirst);
    auto* view = new QWidget(innerFirst);
    EXPECT_EQ(Navigator::of(view), inner);
    EXPECT_EQ(Navigator::rootOf(view), outer);
    EXPECT_EQ(Navigator::of(inner), outer);
    EXPECT_TRUE(Navigator::isOnTop(view));
    auto covering = outer->push(new QWidget);
    EXPECT_FALSE(Navigator::isOnTop(view)) << "covered through the outer navigator";
    outer->pop();
    EXPECT_TRUE(Navigator::isOnTop(view));
    EXPECT_TRUE(Navigator::isOnTop(window)) << "outside any navigator";

    auto* pushed = new QWidget;
    auto r = inner->push(pushed);
    auto* deep = new QWidget(pushed);
    EXPECT_TRUE(Navigator::isStillShown(deep));
    inner->pop();
    EXPECT_FALSE(Navigator::isStillShown(deep));
}

TEST_F(NavigatorTest, GuardSeesTheViewGo)
{
    auto* w = new QWidget(window);
    ViewGuard guard(w);
    EXPECT_TRUE(bool(guard));
    EXPECT_TRUE(guard.mounted());
    delete w;
    EXPECT_FALSE(bool(guard));
    EXPECT_FALSE(guard.mounted());
}

class DialogTest : public test::UiTest {};

TEST_F(DialogTest, ModalGivesTheValueItClosedWith)
{
    show();
    auto* dlg = new ModalDialog(window);
    auto task = dlg->run();
    EXPECT_TRUE(dlg->isVisible());
    dlg->closeWith(42);
    const auto value = test::await(std::move(task));
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(value->toInt(), 42);
}

TEST_F(DialogTest, ModalDestroyedWithItsParentGivesNothing)
{
    show();
    auto* parent = new QWidget(window);
    auto* dlg = new ModalDialog(parent);
    auto task = dlg->run();
    delete parent;
    EXPECT_FALSE(test::await(std::move(task)).has_value());
}

TEST_F(DialogTest, ConfirmIsTrueOnlyFromTheConfirmButton)
{
    show();
    auto yes = confirm(window, QStringLiteral("Delete?"), {QStringLiteral("Gone for good."), true, std::nullopt});
    auto* dlg = window->findChild<ModalDialog*>(QStringLiteral("confirmDialog"));
    ASSERT_NE(dlg, nullptr);
    auto* ok = dlg->findChild<QPushButton*>(QStringLiteral("okButton"));
    EXPECT_EQ(ok->text(), t(QStringLiteral("common.confirm")));
    EXPECT_TRUE(ok->styleSheet().contains(Tg::light().negative.name())) << "danger draws it in the error colour";
    ok->click();
    EXPECT_TRUE(test::await(std::move(yes)));

    settle();
    auto dismissed = confirm(window, QStringLiteral("Leave?"));
    dlg = window->findChild<ModalDialog*>(QStringLiteral("confirmDialog"));
    ASSERT_NE(dlg, nullptr);
    dlg->reject(); // Escape or closing the window
    EXPECT_FALSE(test::await(std::move(dismissed)));
}

TEST_F(DialogTest, PromptTrimsAndTellsCancelFromEmpty)
{
    show();
    auto blank = prompt(window, QStringLiteral("Name"), 8, {QStringLiteral("hint"), QStringLiteral("   ")});
    auto* dlg = window->findChild<ModalDialog*>(QStringLiteral("promptDialog"));
    ASSERT_NE(dlg, nullptr);
    auto* field = dlg->findChild<QLineEdit*>(QStringLiteral("promptField"));
    EXPECT_EQ(field->maxLength(), 8);
    EXPECT_EQ(field->placeholderText(), QStringLiteral("hint"));
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_TRUE(dlg->isVisible()) << "Enter does not close the dialog";
    dlg->findChild<QPushButton*>(QStringLiteral("okButton"))->click();
    const auto text = test::await(std::move(blank));
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(*text, QString());

    settle();
    auto cancelled = prompt(window, QStringLiteral("Name"), 8, {QString(), QStringLiteral(" kay ")});
    dlg = window->findChild<ModalDialog*>(QStringLiteral("promptDialog"));
    ASSERT_NE(dlg, nullptr);
    dlg->findChild<QPushButton*>(QStringLiteral("cancelButton"))->click();
    EXPECT_FALSE(test::await(std::move(cancelled)).has_value());

    settle();
    auto kept = prompt(window, QStringLiteral("Name"), 8, {QString(), QStringLiteral(" kay ")});
    dlg = window->findChild<ModalDialog*>(QStringLiteral("promptDialog"));
    ASSERT_NE(dlg, nullptr);
    dlg->findChild<QPushButton*>(QStringLiteral("okButton"))->click();
    EXPECT_EQ(test::await(std::move(kept)).value_or(QStringLiteral("none")), QStringLiteral("kay"));
}
