/*
 * Checks where a pushed page ends up in the split window, on the main stack or in the right pane,
 * on both sides of the 900-pixel limit. A test sets the width first and then pushes from some
 * widget; in the wide layout the place of that widget, sidebar or pane, decides which navigator
 * takes the page. The open pane is state shared outside the window, so the fixture clears it
 * before and after each test. push returns a task for the page's result, and opening a pane from
 * the sidebar ends that task at once without a value.
 */
#include <QLabel>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

#include "src/ui/widgets/nav.h"
#include "src/ui/widgets/navigator.h"
#include "src/ui/widgets/page_header.h"
#include "src/ui/widgets/split.h"
#include "src/ui/widgets/toast.h"
#include "tests/support/await.h"
#include "tests/ui/split_window_fixture.h"

using namespace kesh;
using namespace kesh::ui;

// The split window with a labelled empty pane.
class PaneNavTest : public test::SplitWindowTest {
protected:
    // The base SetUp calls this while it builds the split view. That works because SetUp runs
    // after construction, when the override is already in force.
    QWidget* emptyPane() override { return new QLabel(QStringLiteral("nothing open")); }
    void TearDown() override
    {
        SplitWindowTest::TearDown();
        // The finder is global too, so one set by a test would otherwise still answer in the next.
        setConversationFinder({});
    }
    // Sets the size before the first show, then settles so that the layout has seen the new width
    // when the test goes on.
    void widthTo(int w)
    {
        window->resize(w, 700);
        if (!window->isVisible())
            show();
        settle();
    }
};

TEST_F(PaneNavTest, WideFlagSwitchesAtNineHundredPixels)
{
    widthTo(899);
    EXPECT_FALSE(wideLayout());
    widthTo(900);
    EXPECT_TRUE(wideLayout());
    EXPECT_EQ(split->sidebar()->width(), SplitView::kSidebarWidth);
}

TEST_F(PaneNavTest, WidePushFromTheSidebarReplacesThePaneAndReturnsAtOnce)
{
    widthTo(900);
    // Pushed straight onto the main stack, which makes its depth 2, so the return to 1 below is a
    // real change.
    auto deep = root->push(named(QStringLiteral("deep")));
    auto result = push(sidebarButton, named(QStringLiteral("first")));
    EXPECT_EQ(root->depth(), 1) << "the main stack went back to its first route";
    EXPECT_FALSE(test::await(std::move(result)).isValid());
    ASSERT_TRUE(pane().value());
    EXPECT_EQ(pane().value()->pageView()->objectName(), QStringLiteral("first"));
    Navigator* paneNav = split->paneNavigator();
    ASSERT_NE(paneNav, nullptr);
    EXPECT_EQ(paneNav->topPage()->objectName(), QStringLiteral("first"));

    auto again = push(sidebarButton, named(QStringLiteral("second")));
    settle();
    EXPECT_EQ(pane().value()->pageView()->objectName(), QStringLiteral("second"));
    EXPECT_NE(split->paneNavigator(), paneNav) << "a new pane gets a new navigator";
    EXPECT_EQ(split->paneNavigator()->depth(), 1);
}

TEST_F(PaneNavTest, WidePushInsideThePaneStaysInThePane)
{
    widthTo(900);
    auto opened = push(sidebarButton, named(QStringLiteral("list")));
    QWidget* inPane = pane().value()->pageView();
    // The origin is now a page inside the pane, so the page stacks up there and its task stays
    // open until pop hands over a value.
    auto inner = push(inPane, named(QStringLiteral("detail")));
    Navigator* paneNav = split->paneNavigator();
    EXPECT_EQ(paneNav->depth(), 2);
    EXPECT_EQ(paneNav->topPage()->objectName(), QStringLiteral("detail"));
    EXPECT_EQ(root->depth(), 1);
    paneNav->pop(7);
    EXPECT_EQ(test::await(std::move(inner)).toInt(), 7) << "a page in the pane gives its result";
}

TEST_F(PaneNavTest, BackInThePaneStepsBackThenClosesThePane)
{
    widthTo(900);
    auto* list = named(QStringLiteral("list"));
    auto* listBack = pageBackButton(list, list);
    auto opened = push(sidebarButton, list);
    auto* detail = named(QStringLiteral("detail"));
    auto* detailBack = pageBackButton(detail, detail);
    auto inner = push(list, detail);
    settle();

    // Back on a pushed page steps back inside the pane; on the pane's first
    // page it closes the pane.
    detailBack->click();
    ASSERT_TRUE(pane().value());
    EXPECT_EQ(split->paneNavigator()->topPage(), list);
    listBack->click();
    EXPECT_FALSE(pane().value());
    // The pane's value is cleared at once by the click, but its navigator is only expected to be
    // gone after queued work has run.
    settle();
    EXPECT_EQ(split->paneNavigator(), nullptr);

    // The main stack's first page has nowhere to go back to.
    auto* sideBack = pageBackButton(sidebar, sidebar);
    sideBack->click();
    EXPECT_EQ(root->depth(), 1);
    EXPECT_FALSE(pane().value());
}

TEST_F(PaneNavTest, NarrowPushGoesOnTheNearestNavigatorWithoutPopping)
{
    widthTo(899);
    auto a = push(sidebarButton, named(QStringLiteral("a")));
    auto b = push(root->topPage(), named(QStringLiteral("b")));
    // The split view itself counts as the first route: split view, a and b make 3.
    EXPECT_EQ(root->depth(), 3);
    EXPECT_FALSE(pane().value().has_value());
    root->pop(QStringLiteral("done"));
    EXPECT_EQ(test::await(std::move(b)).toString(), QStringLiteral("done"));
}

TEST_F(PaneNavTest, NarrowingMovesThePaneToAFullPageAndWideningDoesNotBringItBack)
{
    widthTo(1000);
    auto opened = push(sidebarButton, named(QStringLiteral("settings")));
    // A QPointer turns null if the page is deleted, so the later comparison with the top page
    // shows that the widget was moved and not built again.
    QPointer<QWidget> page = pane().value()->pageView();
    auto above = push(page, named(QStringLiteral("above")));
    widthTo(899);
    // Depth 2 is the split view plus the moved page; the page above it in the pane does not come
    // along.
    ASSERT_TRUE(QTest::qWaitFor([&] { return root->depth() == 2; }, 5000));
    EXPECT_FALSE(pane().value().has_value());
    EXPECT_EQ(root->topPage(), page.data()) << "the same page, now a full page";
    EXPECT_FALSE(test::await(std::move(above)).isValid()) << "pages above it in the pane closed";
    widthTo(1000);
    EXPECT_FALSE(pane().value().has_value());
}

TEST_F(PaneNavTest, ShowChatKeepsTheSameChatAndCountsEveryPick)
{
    widthTo(900);
    const int picked = chatPicked().value();
    showChat(root, {QStringLiteral("si_a"), {}});
    ASSERT_TRUE(pane().value());
    EXPECT_EQ(paneConversationID(), QStringLiteral("si_a"));
    const auto key = pane().value()->paneKey();
    auto onTop = split->paneNavigator()->push(named(QStringLiteral("info")));
    showChat(root, {QStringLiteral("si_a"), {}});
    EXPECT_EQ(pane().value()->paneKey(), key) << "the same chat keeps its pane";
    EXPECT_EQ(split->paneNavigator()->depth(), 1) << "pages above the chat closed";
    showChat(root, {QStringLiteral("si_b"), {}});
    EXPECT_NE(pane().value()->paneKey(), key);
    // Three calls to showChat give three picks, although the second one named the chat that was
    // already open.
    EXPECT_EQ(chatPicked().value(), picked + 3);

    // Closing goes by conversation ID, so a late request for another chat leaves the open one
    // alone.
    closePaneChat(QStringLiteral("si_other"));
    EXPECT_EQ(paneConversationID(), QStringLiteral("si_b"));
    closePaneChat(QStringLiteral("si_b"));
    EXPECT_FALSE(pane().value().has_value());
}

TEST_F(PaneNavTest, NarrowShowChatPopsToTheFirstRouteFirst)
{
    widthTo(899);
    auto a = root->push(named(QStringLiteral("a")));
    auto b = root->push(named(QStringLiteral("b")));
    showChat(root, {QStringLiteral("si_c"), {}});
    // The stack was 3 deep. Popping to the first route and pushing the chat gives 2; without the
    // pop it would be 4.
    EXPECT_EQ(root->depth(), 2);
    EXPECT_EQ(root->topPage()->property("conversationID").toString(), QStringLiteral("si_c"));
}

TEST_F(PaneNavTest, OpenChatFailureBecomesAToast)
{
    widthTo(900);
    // The throw sits inside a coroutine, thanks to the unreachable co_return, so openChat meets it
    // while awaiting the finder and the test's await still returns normally.
    setConversationFinder([](ChatTarget) -> QCoro::Task<Conversation> {
        throw std::runtime_error("Exception: no such user");
        co_return Conversation{};
    });
    test::await(openChat(sidebarButton, {QStringLiteral("u9"), {}}));
    ASSERT_NE(currentToast(), nullptr);
    EXPECT_TRUE(currentToast()->text().contains(QStringLiteral("no such user")));

    setConversationFinder([](ChatTarget target) -> QCoro::Task<Conversation> {
        co_return Conversation{QStringLiteral("si_") + target.userID, {}};
    });
    test::await(openChat(sidebarButton, {QStringLiteral("u9"), {}}));
    EXPECT_EQ(paneConversationID(), QStringLiteral("si_u9"));
}
