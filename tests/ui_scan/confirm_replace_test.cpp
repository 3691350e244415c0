// A confirmed sign-in puts the devices page in the confirmation's place.
#include <QPushButton>
#include <QVBoxLayout>

#include "src/api/auth_api.h"
#include "src/ui/auth/auth_deps.h"
#include "src/ui/auth/qr_confirm_page.h"
#include "src/ui/auth/replace_page.h"
#include "src/ui/widgets/nav.h"
#include "src/ui/widgets/navigator.h"
#include "src/ui/widgets/split.h"
#include "tests/ui/split_window_fixture.h"

using namespace kesh;
using namespace kesh::ui;

namespace {

// Read when the confirmation is sent, so each case can set it just before its click. SetUp clears
// it, so a refusal does not carry over into another test.
bool gConfirmRefused = false;

// Sets up a navigator whose first page is root, with QR calls answered on the spot and a
// confirmation that can be made to fail. Pages are told apart by object name, since the devices
// page here is only a named plain widget.
class ConfirmReplaceTest : public test::UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        gConfirmRefused = false;
        AuthDeps d;
        d.qrScan = [](QString) -> QCoro::Task<api::QrScanned> {
            co_return api::QrScanned{QStringLiteral("4"), QStringLiteral("10.0.0.7")};
        };
        d.qrConfirm = [](QString) -> QCoro::Task<QJsonValue> {
            // Thrown inside the coroutine, so the error is kept in the task and comes out where
            // the page awaits it, as a failed request would.
            if (gConfirmRefused)
                throw api::ApiException(403, QStringLiteral("scan the code first"));
            co_return QJsonValue();
        };
        d.qrCancel = [](QString) -> QCoro::Task<QJsonValue> { co_return QJsonValue(); };
        setAuthDeps(d);
        root = new QWidget;
        nav = new Navigator(root, window);
        // No layout is used here, so the navigator is given the window's size by hand.
        nav->resize(window->size());
        show();
    }
    void TearDown() override
    {
        UiTest::TearDown();
        setAuthDeps(AuthDeps{});
    }

    QWidget* namedPage(const QString& name)
    {
        auto* w = new QWidget;
        w->setObjectName(name);
        return w;
    }

    QWidget* root = nullptr;
    Navigator* nav = nullptr;
    std::vector<QCoro::Task<QVariant>> pushed;
};

// Every case starts from root, "under" and the confirmation, a depth of 3. Success with a factory
// swaps the top page and keeps 3, a refusal leaves the page standing at 3, and success without a
// factory only pops it, which gives 2.
TEST_F(ConfirmReplaceTest, ConfirmedSignInShowsTheDevicesPageInPlace)
{
    struct Case {
        const char* what;
        bool refused;
        bool withFactory;
        QString top;  // object name of the top page afterwards
        int depth;
    };
    const Case cases[] = {
        {"confirmed", false, true, QStringLiteral("devices"), 3},
        {"refused", true, true, QStringLiteral("qr-confirm-page"), 3},
        {"confirmed, no devices page given", false, false, QStringLiteral("under"), 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gConfirmRefused = c.refused;
        int made = 0;
        pushed.push_back(nav->push(namedPage(QStringLiteral("under"))));
        // Stays empty in the case without a factory; that empty function is what tells the page
        // that it has no successor.
        std::function<QWidget*()> devices;
        if (c.withFactory)
            devices = [&] {
                ++made;
                return namedPage(QStringLiteral("devices"));
            };
        QPointer<QrConfirmPage> page = new QrConfirmPage(QStringLiteral("code-1"), devices);
        pushed.push_back(nav->push(page));
        settle();
        ASSERT_TRUE(page->findChild<QPushButton*>(QStringLiteral("confirm")));
        page->findChild<QPushButton*>(QStringLiteral("confirm"))->click();
        settle();
        EXPECT_EQ(page.isNull(), !c.refused);
        // The factory may run only after a successful confirmation, and then once: a refused case
        // must not build a page that nobody shows.
        EXPECT_EQ(made, c.withFactory && !c.refused ? 1 : 0);
        EXPECT_EQ(nav->topPage()->objectName(), c.top);
        EXPECT_EQ(nav->depth(), c.depth);
        EXPECT_EQ(nav->page(1)->objectName(), QStringLiteral("under"));
        // Unwinds to root, which cannot be popped, so that the depths of the next case count from
        // 1 again.
        while (nav->canPop())
            nav->pop();
        settle();
    }
}

// Checks the three situations in which the old page cannot simply be swapped: it is the
// navigator's first page, it lies under another page, or it is in no navigator at all.
TEST_F(ConfirmReplaceTest, ReplacingAPageThatIsNotPushedPushesOverIt)
{
    // The first page of a navigator cannot be popped: the new page goes over it.
    replacePage(root, namedPage(QStringLiteral("next")));
    settle();
    EXPECT_EQ(nav->depth(), 2);
    EXPECT_EQ(nav->page(0), root);
    EXPECT_EQ(nav->topPage()->objectName(), QStringLiteral("next"));

    // A page covered by another is not popped from under it.
    QPointer<QWidget> covered = namedPage(QStringLiteral("covered"));
    pushed.push_back(nav->push(covered));
    pushed.push_back(nav->push(namedPage(QStringLiteral("cover"))));
    replacePage(covered, namedPage(QStringLiteral("after")));
    settle();
    EXPECT_FALSE(covered.isNull());
    EXPECT_EQ(nav->topPage()->objectName(), QStringLiteral("after"));
    // From the bottom: root, "next", "covered", "cover" and "after". Nothing was removed, so the
    // count is 5.
    EXPECT_EQ(nav->depth(), 5);

    // Outside any navigator nothing is shown and the new page is dropped.
    QWidget loose;
    QPointer<QWidget> dropped = namedPage(QStringLiteral("dropped"));
    // There is no settle() before the check, so the unused page has to be destroyed by the time
    // replacePage returns.
    replacePage(&loose, dropped);
    EXPECT_TRUE(dropped.isNull());
}

} // namespace

namespace {

// The wide window: the root navigator's first page is the split view, pages
// pushed from the sidebar open in the right pane.
class ReplaceInPaneTest : public test::SplitWindowTest {
protected:
    void SetUp() override
    {
        SplitWindowTest::SetUp();
        window->resize(1000, 700);
        show();
        settle();
        // The tests below rely on the split view, so a window of this width that did not switch to
        // it stops them here.
        ASSERT_TRUE(wideLayout());
    }
    void TearDown() override
    {
        SplitWindowTest::TearDown();
        // The layout flag is shared state; left on, it would carry the wide layout into later
        // tests.
        setWideLayout(false);
    }
};

// The first page of the pane differs from the first page of the root navigator: it is truly
// replaced, not covered. The root navigator stays at depth 1 throughout.
TEST_F(ReplaceInPaneTest, ThePanesFirstPageGivesThePaneToTheNewPage)
{
    QPointer<QWidget> scanner = named(QStringLiteral("scanner"));
    // Pushing from a sidebar widget is what sends the page to the right pane; the returned task is
    // kept while the page is open.
    auto opening = push(sidebarButton, scanner);
    settle();
    ASSERT_TRUE(split->paneNavigator());
    ASSERT_EQ(split->paneNavigator()->page(0), scanner.data());

    replacePage(scanner, named(QStringLiteral("confirm")));
    settle();
    EXPECT_TRUE(scanner.isNull());
    // The pane's navigator is asked for again rather than remembered, so these checks hold whether
    // the pane kept its navigator or received a new one.
    ASSERT_TRUE(split->paneNavigator());
    EXPECT_EQ(split->paneNavigator()->depth(), 1);
    EXPECT_EQ(split->paneNavigator()->page(0)->objectName(), QStringLiteral("confirm"));
    EXPECT_EQ(root->depth(), 1);

    // A page pushed inside the pane is replaced on the pane's own navigator.
    QPointer<QWidget> inner = named(QStringLiteral("inner"));
    auto innerOpening = split->paneNavigator()->push(inner);
    // Called right after the push, without settle(), so the replacement also has to work on a page
    // that has only just been pushed. "confirm" and "devices" remain, hence the depth of 2.
    replacePage(inner, named(QStringLiteral("devices")));
    settle();
    EXPECT_TRUE(inner.isNull());
    EXPECT_EQ(split->paneNavigator()->depth(), 2);
    EXPECT_EQ(split->paneNavigator()->topPage()->objectName(), QStringLiteral("devices"));
    EXPECT_EQ(root->depth(), 1);
}

} // namespace
