/*
 * Follows what an open chat does about reading: marking the conversation read, reporting it,
 * applying the peer's receipts, fetching edited texts and asking for group read counts. A new
 * message arms a short mark timer; when it fires, the mark leaves a report pending, and that goes
 * out on a second timer. The tests fire these timers by hand and then let the event loop run,
 * since the work behind them is asynchronous. The mark and count timers end with the page, while
 * pending reports belong to the fake chat and outlive it.
 */
#include <gtest/gtest.h>

#include "src/ui/chat/chat_read.h"
#include "src/ui/chat/chat_timeline.h"
#include "tests/ui_chat/chat_fixture.h"

namespace kesh::ui::chat::testing {
namespace {

class ChatReadTest : public ::testing::Test {
protected:
    FakeChat chat;
    std::unique_ptr<ChatPage> page;

    // Waits for the first page and then for the edit fetch that follows it, so that the work of
    // opening is not mistaken for the effect of a test's own step.
    void open(openim::ConversationInfo conversation = FakeChat::conversation())
    {
        page = std::make_unique<ChatPage>(std::move(conversation), chat.deps());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !page->state().loading && !page->state().firstLoad; }));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !page->state().read().fetchingEdits(); }));
    }
};

TEST_F(ChatReadTest, ABurstOfMessagesGivesOneMarkAndOneReportAndNoneInTheBackground)
{
    chat.history = texts(3);
    open();
    // The opening asked for a mark; a burst from bob restarts the same one.
    for (int i = 0; i < 5; ++i)
        chat.newMessages.publish(text(QStringLiteral("b%1").arg(i), kBob, at(10 + i)));
    // A message of mine asks for nothing more.
    chat.newMessages.publish(text("mine", kMe, at(20)));
    // One armed timer after the opening and five messages shows that the delay is restarted, not
    // stacked.
    EXPECT_EQ(chat.timers.armedCount(ChatRead::kMarkDelayMs), 1);
    EXPECT_EQ(chat.timers.fire(ChatRead::kMarkDelayMs), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return chat.reports->pending(kChat); }));
    EXPECT_EQ(chat.marks, 1);
    EXPECT_EQ(chat.timers.fire(ReadReports::kDelayMs), 1);
    // Gives the event loop a turn so that the send started by the timer can finish.
    QTest::qWait(0);
    EXPECT_EQ(chat.reportsSent, 1);

    // In the background a message marks nothing; coming back does.
    chat.front = false;
    page->state().lifecycleChanged(false);
    chat.newMessages.publish(text("away", kBob, at(30)));
    // The number of timers fired does not matter here; what counts is that no second mark follows.
    chat.timers.fire(ChatRead::kMarkDelayMs);
    QTest::qWait(0);
    EXPECT_EQ(chat.marks, 1);
    chat.front = true;
    page->state().lifecycleChanged(true);
    EXPECT_EQ(chat.open, kChat);
    chat.timers.fire(ChatRead::kMarkDelayMs);
    ASSERT_TRUE(QTest::qWaitFor([&] { return chat.marks == 2; }));
}

TEST_F(ChatReadTest, APendingReportIsStillSentAfterClosingAndTheOtherTimersEnd)
{
    chat.history = texts(3);
    open();
    chat.timers.fire(ChatRead::kMarkDelayMs);
    ASSERT_TRUE(QTest::qWaitFor([&] { return chat.reports->pending(kChat); }));
    // Arms the mark timer once more, so that there is one for closing the page to end.
    chat.newMessages.publish(text("b", kBob, at(9)));
    // Set by hand so that the check after the reset shows closing the page clears it.
    chat.open = kChat;
    page.reset();
    EXPECT_EQ(chat.open, std::nullopt);
    EXPECT_EQ(chat.timers.fire(ChatRead::kMarkDelayMs), 0);
    EXPECT_EQ(chat.timers.fire(ReadReports::kDelayMs), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return chat.reportsSent == 1; }));
}

TEST_F(ChatReadTest, ReceiptsMarkLoadedRowsReadOnlyWhenSomethingChanges)
{
    chat.history = {text("a", kMe, at(0), 2, 1), text("b", kMe, at(1), 2, 2)};
    open();
    // Delivers the changes left over from opening before the spy starts counting.
    page->state().flush();
    QSignalSpy redraws(&page->state(), &ChatPageState::changed);
    openim::ReadReceiptInfo receipt;
    // Mixes an id that is not loaded with one that is; the unknown id must not keep b from being
    // marked.
    receipt.msgIDList = QList<QString>{"zz", "b"};
    chat.receipts.publish({receipt});
    page->state().flush();
    EXPECT_EQ(redraws.count(), 1);
    EXPECT_TRUE(page->state().messages[1].isRead.value_or(false));
    EXPECT_FALSE(page->state().messages[0].isRead.value_or(false));
    // Again, or for ids not loaded: no redraw.
    chat.receipts.publish({receipt});
    page->state().flush();
    EXPECT_EQ(redraws.count(), 1);
}

TEST_F(ChatReadTest, EditsAreAskedInBatchesOfAHundredNewestFirstAndLiveTextsWin)
{
    chat.history = texts(250);
    // editAnswers is what the server will reply, edits what is already known live. m00248 is in
    // both, so it shows which text wins.
    chat.editAnswers.insert("m00249", "from the server");
    chat.editAnswers.insert("m00248", "server text");
    chat.edits.insert("m00248", "live text");
    page = std::make_unique<ChatPage>(FakeChat::conversation(), chat.deps());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->state().firstLoad; }));
    // Load everything, then the fetch runs over all loaded rows.
    while (!page->state().atEnd) {
        auto more = page->state().timeline().loadMore(100);
        test::await(std::move(more));
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->state().read().fetchingEdits(); }));
    // Opening has already asked for these ids. Clearing the record of asked ids makes the next
    // fetch cover all 250 rows again.
    chat.editRequests.clear();
    chat.editsAsked.clear();
    auto fetching = page->state().read().fetchEdits();
    test::await(std::move(fetching));
    // The batches run from the newest back, but ids inside a batch stay oldest first: 150 to 249,
    // then 50 to 149, then 0 to 49.
    ASSERT_EQ(chat.editRequests.size(), 3);
    EXPECT_EQ(chat.editRequests[0].size(), 100);
    EXPECT_EQ(chat.editRequests[1].size(), 100);
    EXPECT_EQ(chat.editRequests[2].size(), 50);
    EXPECT_EQ(chat.editRequests[0].last(), "m00249");
    EXPECT_EQ(chat.editRequests[2].first(), "m00000");
    EXPECT_EQ(chat.edits.value("m00249"), "from the server");
    EXPECT_EQ(chat.edits.value("m00248"), "live text");
    // The fetched text must reach the loaded row too, not just the store of edits.
    const auto& row = page->state().messages[page->state().timeline().indexOf("m00249")];
    EXPECT_EQ(row.textElem->content, "from the server");
    // Every id is asked once a session.
    auto again = page->state().read().fetchEdits();
    test::await(std::move(again));
    EXPECT_EQ(chat.editRequests.size(), 3);
}

TEST_F(ChatReadTest, GroupReadCountsFillMissingSeqsAndAskForTheNewestSixty)
{
    openim::ConversationInfo group;
    group.conversationID = QStringLiteral("sg_team");
    group.conversationType = 3;
    group.groupID = QStringLiteral("team");
    QList<openim::Message> list;
    for (int i = 0; i < 70; ++i) {
        // Seqs are one above the index, so g000 has 1 and g069 has 70.
        openim::Message m = text(QStringLiteral("g%1").arg(i, 3, 10, QLatin1Char('0')), kMe, at(i), 2, i + 1);
        m.sessionType = 3;
        m.groupID = QStringLiteral("team");
        list.append(m);
    }
    chat.history = list;
    // The newest one is known to the server but not yet to the loaded row.
    openim::Message unsequenced = list.last();
    unsequenced.seq = std::nullopt;
    open(group);
    // Replaces the loaded row after opening, so the page lacks a seq that the history can still
    // supply.
    page->state().messages.last() = unsequenced;
    chat.timers.fire(ChatRead::kCountsSoonMs);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !chat.countRequests.isEmpty(); }));
    const QList<qint64> asked = chat.countRequests.last();
    ASSERT_EQ(asked.size(), 40); // the loaded page
    // The loaded rows are g030 to g069, seqs 31 to 70. Ending in 70 shows that the missing seq was
    // filled in before asking.
    EXPECT_EQ(asked.last(), 70);
    EXPECT_EQ(page->state().readCounts.total, 3);

    // Periodic every 8 seconds while the page is open; none in the background.
    const auto before = chat.countRequests.size();
    EXPECT_EQ(chat.timers.fire(ChatRead::kCountsEveryMs), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return chat.countRequests.size() == before + 1; }));
    chat.front = false;
    // The timer may still fire in the background, but it must not lead to a request.
    chat.timers.fire(ChatRead::kCountsEveryMs);
    QTest::qWait(0);
    EXPECT_EQ(chat.countRequests.size(), before + 1);
    page.reset();
    EXPECT_EQ(chat.timers.armedCount(ChatRead::kCountsEveryMs), 0);
}

} // namespace
} // namespace kesh::ui::chat::testing
