/*
 * Drives a real ChatPage over a FakeChat and checks how a jump to a message ends: true when found,
 * false when it cannot be reached, nullopt when it was cancelled or replaced. Target ids are
 * looked up in the loaded rows first, then older pages are fetched within a budget that depends on
 * whether a seq is given. The fake's history gate holds requests open so that a test can act in
 * the middle of a jump, and its timers are fired by hand. Requests can also arrive through the
 * shared pendingChatJump slot, which the page of the named chat empties.
 */
#include <QScrollBar>

#include <gtest/gtest.h>

#include "src/i18n/i18n.h"
#include "src/ui/chat/chat_jump.h"
#include "src/ui/chat/chat_layout.h"
#include "src/ui/chat/chat_timeline.h"
#include "src/ui/message/timeline_model.h"
#include "src/ui/message/timeline_view.h"
#include "tests/ui_chat/chat_fixture.h"

namespace kesh::ui::chat::testing {
namespace {

class ChatJumpTest : public ::testing::Test {
protected:
    // Declared before the page so that it is destroyed after it; the page works on the
    // dependencies handed out here.
    FakeChat chat;
    std::unique_ptr<ChatPage> page;

    // Returns once the window is exposed and the first page is in, because centring is measured on
    // real geometry and the request counts start from a loaded page.
    void open()
    {
        page = std::make_unique<ChatPage>(FakeChat::conversation(), chat.deps());
        page->resize(480, 640);
        page->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !page->state().loading && !page->state().firstLoad; }));
    }
    std::optional<bool> jump(const QString& id, std::optional<qint64> seq)
    {
        auto jumping = page->state().jump().jumpTo(id, seq);
        return test::await(std::move(jumping), 30000);
    }
    // Whether the row of the id is on screen, near the middle.
    bool centred(const QString& id)
    {
        message::TimelineView* list = page->layoutView().list();
        const QRect r = list->visualRect(page->layoutView().model()->index(page->layoutView().model()->indexOf(id)));
        // The row's middle may be off the viewport's middle by up to one row height: a row 50
        // pixels high passes at a distance of 50 and not at 51.
        return r.isValid() && std::abs(r.center().y() - list->viewport()->height() / 2) <= r.height();
    }
};

TEST_F(ChatJumpTest, ALoadedMessageIsCentredAndFlashedWithoutThePill)
{
    // Forty messages fill exactly the first page, so the target is loaded already and nothing has
    // to be fetched.
    chat.history = texts(40);
    open();
    bool pill = false;
    // Collects with |= so that a locating state that comes and goes during the jump is still
    // noticed afterwards.
    QObject::connect(&page->state(), &ChatPageState::changed, page.get(), [&] { pill |= page->state().locating; });
    EXPECT_EQ(jump("m00005", std::nullopt), true);
    EXPECT_FALSE(pill);
    EXPECT_TRUE(centred("m00005"));
    EXPECT_TRUE(page->state().highlight);
    EXPECT_EQ(page->state().highlighted, "m00005");
    EXPECT_EQ(chat.timers.fire(ChatJump::kHighlightMs), 1);
    EXPECT_FALSE(page->state().highlight);
    EXPECT_TRUE(chat.toasts.isEmpty());
    // An empty id fails quietly: the result is false, but no toast is shown.
    EXPECT_EQ(jump("", std::nullopt), false);
    EXPECT_TRUE(chat.toasts.isEmpty());
}

TEST_F(ChatJumpTest, PagesBackUntilFoundWithinTheBudgetOfItsKind)
{
    struct Case {
        const char* name;
        int history;
        QString target;
        std::optional<qint64> seq;
        bool found;
        int pages;     // history requests after the first page
        int pageSize;
        const char* toast;
    };
    // The first page holds the newest 40. For m00010 of 200 that is 160 to 199, and four pages of
    // 40 reach 0. For seq 250 of 300, one page of 100 goes down to seq 161, past the target, so
    // paging stops. With seq 0 the remaining 260 take three pages. In the 1400 case 30 pages end
    // at m00160, short of m00001.
    const Case cases[] = {
        {"found without seq", 200, "m00010", std::nullopt, true, 4, 40, nullptr},
        {"found with seq", 400, "m00020", 21, true, 4, 100, nullptr},
        {"beyond 30 pages without seq", 1400, "m00001", std::nullopt, false, 30, 40, "chat.quoteGone"},
        {"passed seq stops at once", 300, "gone", 250, false, 1, 100, "chatSearch.cannotLoad"},
        {"seq 0 pages to the end", 300, "gone", 0, false, 3, 100, "chatSearch.cannotLoad"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeChat f;
        f.history = texts(c.history);
        ChatPage p(FakeChat::conversation(), f.deps());
        p.resize(480, 640);
        p.show();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !p.state().loading && !p.state().firstLoad; }));
        // Drops the first page's request so that the count below covers the jump alone.
        f.historyCalls.clear();
        auto jumping = p.state().jump().jumpTo(c.target, c.seq);
        EXPECT_EQ(test::await(std::move(jumping), 30000), c.found);
        EXPECT_EQ(f.historyCalls.size(), c.pages);
        for (const auto& call : std::as_const(f.historyCalls))
            EXPECT_EQ(call.second, c.pageSize);
        EXPECT_FALSE(p.state().locating);
        if (c.toast)
            EXPECT_EQ(f.toasts, QStringList({t(QString::fromLatin1(c.toast))}));
        else
            EXPECT_TRUE(f.toasts.isEmpty());
    }
}

TEST_F(ChatJumpTest, CancelAndANewerJumpMakeARunningJumpSilent)
{
    chat.history = texts(400);
    open();
    // From here history requests wait on the gate, which keeps the jump running until the test
    // completes it.
    chat.gate = OneShot<bool>();
    auto first = page->state().jump().jumpTo(QStringLiteral("m00001"), std::nullopt);
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->state().locating; }));
    page->state().flush();
    EXPECT_TRUE(page->layoutView().findChild<QWidget*>("chatLocating")->isVisible());
    // Cancelled while its request is still held, so the page that arrives afterwards must yield
    // nullopt rather than false.
    page->state().jump().cancel();
    chat.gate->complete(true);
    EXPECT_EQ(test::await(std::move(first)), std::nullopt);

    chat.gate = OneShot<bool>();
    auto older = page->state().jump().jumpTo(QStringLiteral("m00002"), std::nullopt);
    // m00399 is in the first page, so this jump needs no history; starting it is enough to end the
    // older one without a result.
    auto newer = page->state().jump().jumpTo(QStringLiteral("m00399"), std::nullopt);
    chat.gate->complete(true);
    chat.gate.reset();
    EXPECT_EQ(test::await(std::move(older)), std::nullopt);
    EXPECT_EQ(test::await(std::move(newer)), true);
    EXPECT_TRUE(chat.toasts.isEmpty());

    // A revoked message fails even with its notice loaded.
    openim::RevokedInfo r;
    r.clientMsgID = "m00398";
    chat.revoked.publish(r);
    EXPECT_EQ(jump("m00398", std::nullopt), false);
    EXPECT_EQ(chat.toasts, QStringList({t(QStringLiteral("chat.quoteGone"))}));
}

TEST_F(ChatJumpTest, AJumpThatMeetsARunningLoadWaitsForItWithoutCountingAPage)
{
    // A budget of one page: the wait for a scroll's load must not use it up.
    int calls = 0;
    OneShot<bool> running;
    auto loadPage = [&]() -> QCoro::Task<PageStep> {
        ++calls;
        if (calls == 1)
            return [](OneShot<bool> r) -> QCoro::Task<PageStep> {
                auto waiting = r.wait();
                co_await std::move(waiting);
                co_return PageStep{true, false};
            }(running);
        return []() -> QCoro::Task<PageStep> { co_return PageStep{true, true}; }();
    };
    auto found = [&] { return calls >= 2; };
    // With a budget of 1 the second call happens only if the first step, whose second flag is
    // false, was not counted.
    auto paging = loadUntil(found, loadPage, 1, [] { return false; });
    running.complete(true);
    EXPECT_TRUE(test::await(std::move(paging)));
    EXPECT_EQ(calls, 2);

    // Through the page: a jump started while a scroll's load runs.
    chat.history = texts(200);
    open();
    chat.gate = OneShot<bool>();
    auto scrolling = page->state().timeline().loadMore();
    auto jumping = page->state().jump().jumpTo(QStringLiteral("m00100"), std::nullopt);
    chat.gate->complete(true);
    chat.gate.reset();
    EXPECT_EQ(test::await(std::move(jumping)), true);
    test::await(std::move(scrolling));
    // Of 200 messages the opening loads 160 to 199, the scroll 120 to 159 and the jump 80 to 119,
    // which holds m00100.
    EXPECT_EQ(chat.historyCalls.size(), 3); // first page, the scroll's, the jump's
}

TEST_F(ChatJumpTest, APendingRequestIsTakenByItsChatOnceLoaded)
{
    chat.history = texts(100);
    // Names another conversation, so this page must leave it in the slot.
    pendingChatJump().set(ChatJumpRequest{QStringLiteral("si_carol_me"), QStringLiteral("x"), 0});
    open();
    EXPECT_TRUE(pendingChatJump().value().has_value());
    // The newest 40 of 100 start at m00060, so this target is loaded and the request is taken
    // during the call to set.
    pendingChatJump().set(ChatJumpRequest{kChat, QStringLiteral("m00070"), 71});
    EXPECT_FALSE(pendingChatJump().value().has_value());
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->state().highlighted == QStringLiteral("m00070"); }));
    EXPECT_TRUE(centred("m00070"));

    // Behind another page: left in the slot.
    page->hide();
    const ChatJumpRequest later{kChat, QStringLiteral("m00080"), 0};
    pendingChatJump().set(later);
    EXPECT_EQ(pendingChatJump().value(), later);
    // The slot is reached through a free function and outlives the page, so it is emptied for the
    // tests that follow.
    pendingChatJump().set(std::nullopt);
}

} // namespace
} // namespace kesh::ui::chat::testing
