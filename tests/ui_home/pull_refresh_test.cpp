/*
 * Drives pull-to-refresh with synthetic wheel events, first through a whole ChatsTab and then on a
 * bare PullRefresh. The fixture feeds the tab from its own observables and counts refreshes in a
 * shared counter. Tests change the ready and storyOpens values and the scroll position, call
 * wheel, and read the counter. The last test holds a refresh open with a gate, because the
 * fixture's refresh ends at once and its running state could not be seen.
 */
#include <QListView>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "src/ui/home/chats_tab.h"
#include "src/ui/home/pull_refresh.h"
#include "src/util/one_shot.h"
#include "tests/support/await.h"
#include "tests/ui/ui_fixture.h"
#include "tests/ui_home/sample_chats.h"

using namespace kesh;
using namespace kesh::ui::home;

namespace {

// The counter is taken by value, so the coroutine frame keeps it alive. Nothing here suspends, so
// the refresh is over as soon as it has started.
QCoro::Task<> pullRecord(std::shared_ptr<int> count)
{
    ++*count;
    co_return;
}

class PullRefreshTest : public test::UiTest {
protected:
    Observable<QList<openim::ConversationInfo>> chats;
    Observable<std::optional<QString>> user{QStringLiteral("me")};
    Observable<bool> ready{true};
    std::shared_ptr<int> refreshes = std::make_shared<int>(0);
    bool storyOpens = false;
    ChatsTab* tab = nullptr;

    // The base class goes first because it provides the window. The chats are set before the tab
    // is built, and the low window gives the list something to scroll.
    void SetUp() override
    {
        UiTest::SetUp();
        chats.set(test::sampleChats(QDateTime::currentDateTime(), QStringLiteral("me")));
        ChatsSource s;
        s.conversations = &chats;
        s.userID = &user;
        s.ready = &ready;
        auto count = refreshes;
        s.refresh = [count] { return pullRecord(count); };
        // Reads the field through this at each call, so a test can change the answer after the tab
        // exists.
        s.storyPullOpensRow = [this] { return storyOpens; };
        tab = new ChatsTab(s, window);
        auto* lay = new QVBoxLayout(window);
        lay->addWidget(tab);
        window->resize(400, 360);  // shorter than the nine rows
        show();
    }
    // Wheel notches over the list: positive pulls down (scrolls up).
    void wheel(int notches)
    {
        // Events go straight to the viewport, at its centre. A count of 0 sends none and only
        // settles.
        QWidget* vp = tab->list()->viewport();
        const QPointF at(vp->width() / 2.0, vp->height() / 2.0);
        for (int i = 0; i < std::abs(notches); ++i) {
            // 120 is the angle delta of one notch on an ordinary wheel.
            QWheelEvent e(at, vp->mapToGlobal(at), QPoint(), QPoint(0, notches > 0 ? 120 : -120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(vp, &e);
        }
        settle();
    }
};

TEST_F(PullRefreshTest, PullingAtTheTopRefreshesOnce)
{
    ASSERT_EQ(tab->list()->verticalScrollBar()->value(), 0);
    wheel(1);  // one notch is not a pull yet
    EXPECT_EQ(*refreshes, 0);
    // The first notch still counts although the event loop ran in between: 1 + 1 notches reach the
    // pull that refreshes.
    wheel(1);
    EXPECT_EQ(*refreshes, 1);
    EXPECT_FALSE(tab->pull()->refreshing());
    EXPECT_FALSE(tab->pull()->indicator()->isVisible());
}

TEST_F(PullRefreshTest, WhatStopsARefresh)
{
    // Each case has one condition that blocks the refresh while the others would allow it.
    struct Case {
        const char* name;
        bool scrolledDown;
        bool ready;
        bool storyOpens;
    };
    const Case cases[] = {
        {"list not at its top", true, true, false},
        {"not ready", false, false, false},
        {"the pull opens the stories row", false, true, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        *refreshes = 0;
        ready.set(k.ready);
        storyOpens = k.storyOpens;
        QScrollBar* bar = tab->list()->verticalScrollBar();
        ASSERT_GT(bar->maximum(), 200);
        bar->setValue(k.scrolledDown ? 200 : 0);
        if (k.scrolledDown) {
            // Two notches only scroll the list back up, never beyond.
            const int before = bar->value();
            // From 200 one notch moves the bar up but not to 0, so the list never reaches the top
            // where a pull could begin.
            wheel(1);
            EXPECT_LT(bar->value(), before);
            EXPECT_GT(bar->value(), 0);
        } else {
            // One more than the two notches that refresh in the test above, so a count of 0 is due
            // to the case and not to a short pull.
            wheel(3);
        }
        EXPECT_EQ(*refreshes, 0);
    }
}

TEST_F(PullRefreshTest, IndicatorShowsWhileTheRefreshRuns)
{
    // Without a model the list has nothing to scroll and so stays at its top.
    QListView list;
    list.resize(300, 200);
    OneShot<bool> gate;
    auto started = std::make_shared<int>(0);
    PullRefresh pull(
        &list,
        [gate, started]() -> QCoro::Task<> {
            // The inner lambda captures nothing and takes its values as parameters. Parameters are
            // copied into the coroutine frame, while captures would live in the lambda object,
            // which may be gone when the coroutine resumes.
            return [](OneShot<bool> open, std::shared_ptr<int> count) -> QCoro::Task<> {
                ++*count;
                auto waiting = open.wait();
                co_await std::move(waiting);
            }(gate, started);
        },
        nullptr);
    list.show();
    const QPointF at(10, 10);
    for (int i = 0; i < 4; ++i) {
        QWheelEvent e(at, list.viewport()->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
        QApplication::sendEvent(list.viewport(), &e);
    }
    EXPECT_EQ(*started, 1);  // four notches while one runs: still one refresh
    EXPECT_TRUE(pull.refreshing());
    EXPECT_TRUE(pull.indicator()->isVisible());
    gate.complete(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !pull.refreshing(); }, 5000));
    EXPECT_FALSE(pull.indicator()->isVisible());
}

} // namespace
