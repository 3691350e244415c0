/*
 * Drives a chat page, or only its state, against an in-process fake and checks which rows, flags
 * and cache writes come out. Each test fills the fake's history or cache, opens the page, waits
 * for the first load to finish, then publishes events on the fake's channels and reads the result.
 * Row order is read from the model behind the list view, while unseen counts, progress and failure
 * reasons come from the page state. Timers belong to the fake too, so delays pass when a test
 * fires them. Drafts and the last cache write are checked by destroying the page, which counts as
 * closing the chat.
 */
#include <QTextEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStackedWidget>

#include <gtest/gtest.h>

#include "src/ui/chat/chat_layout.h"
#include "src/ui/chat/chat_page_wiring.h"
#include "src/ui/composer/composer.h"
#include "src/ui/chat/chat_timeline.h"
#include "src/ui/message/timeline_model.h"
#include "src/ui/message/timeline_view.h"
#include "tests/ui_chat/chat_fixture.h"

namespace kesh::ui::chat::testing {
namespace {

// The message ids of the page's list, oldest first.
QStringList rowIds(ChatPage& page)
{
    // Flushing first brings the model up to date with the state, so a test can publish an event
    // and read the rows in the next statement without running the event loop.
    page.state().flush();
    QStringList out;
    const message::TimelineModel& model = *page.layoutView().model();
    // Date rows are separators in the same model and stand for no message. Leaving them out lets
    // the result be compared directly with a list of message ids.
    for (int i = 0; i < model.rowCount(); ++i)
        if (model.rowAt(i)->kind != message::MessageRow::Kind::Date)
            out << model.rowAt(i)->id();
    return out;
}

// Holds one fake and at most one page per test. Opening is left to the test, because history,
// cache and gate have to be in place before the page asks for them.
class ChatTimelineTest : public ::testing::Test {
protected:
    FakeChat chat;
    // Declared after the fake so that it is destroyed first: a page writes its draft and cache
    // while closing and still needs the fake's dependencies then.
    std::unique_ptr<ChatPage> page;

    void open(const QString& draft = {})
    {
        page = std::make_unique<ChatPage>(FakeChat::conversation(draft), chat.deps());
        page->resize(480, 720);
        page->show();
    }
    ChatPageState& state() { return page->state(); }
    // Both flags are needed: one tells that a request is running, the other that the first page
    // has not been taken in yet. Expectations about history only hold once both are false.
    bool settled() { return !state().loading && !state().firstLoad; }
};

TEST_F(ChatTimelineTest, OpensOnTheCachedCopyThenTheFirstPageKeepsRowsStillSendingOrFailed)
{
    chat.history = texts(50);
    // The two unsent rows carry times one unit after history rows 45 and 46, so their places in
    // the merged list are fixed: one between m00045 and m00046, the other between m00046 and
    // m00047. Status 1 is a row still sending, 3 a failed one.
    chat.cached = {chat.history[40], chat.history[41], text("sending", kMe, at(45) + 1, 1),
                   text("failed", kMe, at(46) + 1, 3)};
    // The gate holds back the history answer until it is completed, which leaves a stretch in
    // which the cached copy alone is on screen.
    chat.gate = OneShot<bool>();
    open();
    // The cached copy shows before the history answers.
    EXPECT_EQ(rowIds(*page), QStringList({"m00040", "m00041", "sending", "failed"}));
    EXPECT_TRUE(state().cached);
    EXPECT_EQ(page->layoutView().areaPage(), page->layoutView().list());
    // Created after the cached rows are in, so it counts only what the server page does. The merge
    // has to go through row changes, since a model reset would make the view drop its position.
    QSignalSpy resets(page->layoutView().model(), &QAbstractItemModel::modelReset);

    chat.gate->complete(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return settled(); }));
    // The newest 40 from the server, with the unsent rows sorted in.
    QStringList want = idsOf(chat.history.mid(10));
    // The list starts as m00010 to m00049, so this inserts at index 36. The next lookup runs after
    // that shift and finds m00047 at 38, not 37, which is why each index is looked up just before
    // its insert.
    want.insert(want.indexOf("m00046"), "sending");
    want.insert(want.indexOf("m00047"), "failed");
    EXPECT_EQ(rowIds(*page), want);
    EXPECT_FALSE(state().cached);
    ASSERT_EQ(chat.historyCalls.size(), 1);
    // The first request names no message to start from, which asks for the newest 40.
    EXPECT_EQ(chat.historyCalls[0], std::make_pair(QString(), 40));
    EXPECT_EQ(resets.count(), 0);
}

TEST_F(ChatTimelineTest, OlderPagesEnterAtTheTopWithoutDuplicatesAndAnEmptyChatSaysSo)
{
    chat.history = texts(100);
    open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return settled(); }));
    EXPECT_EQ(rowIds(*page), idsOf(chat.history.mid(60)));
    QSignalSpy resets(page->layoutView().model(), &QAbstractItemModel::modelReset);
    // A page that overlaps the loaded rows adds only new ones.
    chat.overlap = 5;
    // Of the 45 messages asked for, 5 are already loaded. That leaves 40 new ones, m00020 to
    // m00059, so the list grows from 40 to 80 rows and starts at m00020.
    auto more = state().timeline().loadMore(45);
    const PageStep step = test::await(std::move(more));
    EXPECT_TRUE(step.fetched);
    EXPECT_TRUE(step.more);
    QStringList ids = rowIds(*page);
    // A set drops repeated ids, so equal sizes prove that no id occurs twice.
    EXPECT_EQ(ids.size(), QSet<QString>(ids.begin(), ids.end()).size());
    EXPECT_EQ(ids.first(), "m00020");
    EXPECT_EQ(ids.size(), 80);
    // Older pages are asked for relative to the oldest loaded row, here m00060, and not by an
    // offset that new messages would shift.
    EXPECT_EQ(chat.historyCalls.last().first, "m00060");
    // The rest, then the end: nothing more is asked.
    auto rest = state().timeline().loadMore();
    // Only m00000 to m00019 are left, so this page reaches the start of the history and the state
    // records the end.
    EXPECT_FALSE(test::await(std::move(rest)).more);
    EXPECT_TRUE(state().atEnd);
    EXPECT_EQ(rowIds(*page), idsOf(chat.history));
    const auto calls = chat.historyCalls.size();
    // Once the end is recorded, scrolling must not start another request, so the number of calls
    // stays as it was.
    state().timeline().onScroll(10000, 100);
    EXPECT_EQ(chat.historyCalls.size(), calls);
    EXPECT_EQ(resets.count(), 0);

    FakeChat empty;
    ChatPage blank(FakeChat::conversation(), empty.deps());
    // The settled() helper looks at the fixture's page, so this second page needs its own
    // condition.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !blank.state().firstLoad; }));
    blank.state().flush();
    EXPECT_TRUE(blank.state().atEnd);
    EXPECT_EQ(blank.layoutView().areaPage()->objectName(), "chatEmpty");
}

TEST_F(ChatTimelineTest, FollowsNewRevokedDeletedEditedAndOutboxEvents)
{
    chat.history = texts(5);
    open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return settled(); }));

    // New: bob's message arrives while away and counts as unseen.
    state().timeline().onScroll(900, 5000);
    chat.newMessages.publish(text("new", kBob, at(10), 2, 6));
    chat.newMessages.publish(text("other chat", "carol", at(11)));
    EXPECT_EQ(state().unseen, 1);
    EXPECT_EQ(rowIds(*page).last(), "new");
    state().timeline().onScroll(0, 5000);
    EXPECT_EQ(state().unseen, 0);

    // Sent twice (the live copy, then the outbox's): one row, in place.
    openim::Message mine = text("mine", kMe, at(12), 1);
    // Both copies carry the same client id, and that id decides whether a message is a new row or
    // an update. The second copy only raises the status from 1 to 2 and adds the seq.
    chat.newMessages.publish(mine);
    mine.status = 2;
    mine.seq = 7;
    chat.sent.publish(mine);
    EXPECT_EQ(rowIds(*page).count("mine"), 1);
    EXPECT_EQ(state().messages.last().status, 2);

    // Sent from another page of the app while the chat is open: it joins the
    // list once; one sent to another chat does not.
    openim::Message card = text("card", kMe, at(12) + 1, 2, 8);
    chat.sent.publish(card);
    chat.sent.publish(card);
    openim::Message toCarol = text("to carol", kMe, at(12) + 2, 2, 1);
    // The receiver decides which chat a sent message belongs to. The sender is the same for all of
    // them and cannot tell the chats apart.
    toCarol.recvID = QStringLiteral("carol");
    chat.sent.publish(toCarol);
    EXPECT_EQ(rowIds(*page).mid(rowIds(*page).size() - 2), QStringList({"mine", "card"}));
    EXPECT_EQ(state().unseen, 0);

    // Failed with a reason; replaced by a new id.
    openim::Message up = text("up", kMe, at(13), 1);
    chat.newMessages.publish(up);
    chat.progress.publish({"up", 40});
    EXPECT_EQ(state().sendProgress.value("up"), 40);
    chat.failed.publish({up, QStringLiteral("blocked")});
    EXPECT_EQ(state().messages.last().status, 3);
    EXPECT_EQ(state().failureReasons.value("up"), "blocked");
    // The replacement takes over the place of the old row at the end of the list. The failure
    // reason was stored under the old id and has to go with it.
    chat.replaced.publish({"up", text("up2", kMe, at(13), 1)});
    EXPECT_EQ(rowIds(*page).mid(rowIds(*page).size() - 3), QStringList({"mine", "card", "up2"}));
    EXPECT_FALSE(state().failureReasons.contains("up"));

    // Revoked: the row becomes a notice; an id not loaded is remembered.
    openim::RevokedInfo r;
    r.clientMsgID = "m00002";
    r.revokerID = kBob;
    chat.revoked.publish(r);
    r.clientMsgID = "unloaded";
    chat.revoked.publish(r);
    // Looked up by id because a revoked message keeps its row. Only the content type changes, to
    // the one shown as a notice.
    EXPECT_EQ(state().messages[state().timeline().indexOf("m00002")].contentType, 2101);
    EXPECT_TRUE(state().revoked.contains("unloaded"));

    // Deleted by seq; another chat's deletion is ignored.
    chat.deleted.publish({"si_carol_me", {1}});
    // Seqs 1 and 2 are m00000 and m00001, so m00002 becomes the first row. It was revoked above
    // but still counts as a row.
    chat.deleted.publish({kChat, {1, 2}});
    EXPECT_EQ(rowIds(*page).first(), "m00002");

    // Edited: the row takes the text Im stored.
    chat.edits.insert("m00003", "fixed");
    chat.editNotices.publish({kChat, "m00003", "fixed"});
    const auto& edited = state().messages[state().timeline().indexOf("m00003")];
    EXPECT_EQ(edited.textElem->content, "fixed");
}

// A clear made elsewhere arrives as a change of the conversation, not as a list of deleted
// messages: its latest message disappears.
TEST_F(ChatTimelineTest, AClearElsewhereEmptiesSentRowsAndTheCache)
{
    chat.history = texts(5);
    openim::ConversationInfo withLatest = FakeChat::conversation();
    withLatest.latestMsg = chat.history.last();
    chat.conversations.set({withLatest});
    page = std::make_unique<ChatPage>(withLatest, chat.deps());
    ASSERT_TRUE(QTest::qWaitFor([&] { return settled(); }));
    // A failed message exists only on this side, so the clear must not take it away.
    chat.newMessages.publish(text("failed", kMe, at(9), 3));
    // Forgets the writes made while loading, so the count below belongs to the clear.
    chat.cacheWrites.clear();

    chat.conversations.set({FakeChat::conversation()});
    EXPECT_EQ(rowIds(*page), QStringList({"failed"}));
    EXPECT_TRUE(state().atEnd);
    // No timer is fired here: the cache is rewritten at once, without the usual delay, and holds
    // only the failed row.
    ASSERT_EQ(chat.cacheWrites.size(), 1);
    EXPECT_TRUE(chat.cacheWrites[0].size() == 1 && chat.cacheWrites[0][0].status == 3);
}

TEST_F(ChatTimelineTest, CacheWritesWaitASecondAndLeaveBurnAndViewOnceRowsOut)
{
    chat.history = texts(3);
    open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return settled(); }));
    openim::Message burn = text("burn", kBob, at(5));
    // The extra JSON marks the message as burning after reading or as viewable once. Such content
    // may show in the list but must not be kept in the cache.
    burn.ex = QStringLiteral("{\"burn\":30}");
    openim::Message once = text("once", kBob, at(6));
    once.ex = QStringLiteral("{\"once\":true}");
    chat.cacheWrites.clear();
    chat.newMessages.publish(burn);
    chat.newMessages.publish(once);
    chat.newMessages.publish(text("plain", kBob, at(7)));
    EXPECT_TRUE(chat.cacheWrites.isEmpty());
    // Three messages came in, yet only one timer is armed, so a burst of messages costs a single
    // write.
    EXPECT_EQ(chat.timers.fire(ChatTimeline::kCacheDelayMs), 1);
    ASSERT_EQ(chat.cacheWrites.size(), 1);
    EXPECT_EQ(idsOf(chat.cacheWrites[0]), QStringList({"m00000", "m00001", "m00002", "plain"}));

    // Closing within the second writes at once.
    chat.newMessages.publish(text("last", kBob, at(8)));
    // Destroying the page with a write still pending must carry it out, or the last message would
    // be absent from the cache at the next opening.
    page.reset();
    ASSERT_EQ(chat.cacheWrites.size(), 2);
    EXPECT_EQ(idsOf(chat.cacheWrites[1]).last(), "last");
}

// The typed text is trimmed before it is compared with the former draft. With former \"hi\",
// typing \" hi \" gives \"hi\" again and nothing is stored, while three spaces give an empty text,
// which differs and is stored to erase the draft.
TEST_F(ChatTimelineTest, TheDraftIsStoredAtClosingOnlyWhenChanged)
{
    struct Case {
        const char* name;
        QString former, typed;
        // No value means that no write is expected. An empty string is a real write that clears
        // the stored draft.
        std::optional<QString> stored;
    };
    const Case cases[] = {
        {"unchanged", "hi", " hi ", std::nullopt},
        {"new text", "", " hello ", QStringLiteral("hello")},
        {"spaces after a draft", "hi", "   ", QString()},
        {"nothing either way", "", "  ", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeChat f;
        {
            ChatPage p(FakeChat::conversation(c.former), f.deps());
            p.wiring().composer()->setText(c.typed);
        }
        // The page is gone by now; one turn of the event loop lets work it left behind finish
        // before the drafts are read.
        QTest::qWait(0);
        if (c.stored) {
            ASSERT_EQ(f.drafts.size(), 1);
            EXPECT_EQ(f.drafts[0].second, *c.stored);
        } else {
            EXPECT_TRUE(f.drafts.isEmpty());
        }
    }
}

// A draft that cannot be stored at closing is held until the service is ready, but only for the
// account that wrote it. A sign-out or a change of account drops it for good, so it never lands
// with somebody else.
TEST_F(ChatTimelineTest, ADraftLeftWhileNotReadyWaitsForTheSameAccount)
{
    struct Case {
        const char* name;
        std::function<void(FakeChat&)> then;
        bool stored;
    };
    const Case cases[] = {
        {"ready again", [](FakeChat& f) { f.ready.set(true); }, true},
        {"signed out first", [](FakeChat& f) { f.userID.set(std::nullopt); f.ready.set(true); }, false},
        {"another account first",
         [](FakeChat& f) {
             f.userID.set(QStringLiteral("other"));
             f.ready.set(true);
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeChat f;
        f.ready.set(false);
        {
            ChatPage p(FakeChat::conversation(), f.deps());
            p.wiring().composer()->setText(QStringLiteral("later"));
        }
        QTest::qWait(0);
        EXPECT_TRUE(f.drafts.isEmpty());
        c.then(f);
        // Back to this account afterwards changes nothing any more.
        f.userID.set(kMe);
        // Going to false and back to true makes readiness change once more. A draft already stored
        // must not be written twice, and a dropped one must not come back.
        f.ready.set(false);
        f.ready.set(true);
        QTest::qWait(0);
        if (c.stored) {
            ASSERT_EQ(f.drafts.size(), 1);
            EXPECT_EQ(f.drafts[0], std::make_pair(kChat, QStringLiteral("later")));
        } else {
            EXPECT_TRUE(f.drafts.isEmpty());
        }
    }
}

TEST_F(ChatTimelineTest, EnterSendsTheTrimmedTextAndShiftEnterBreaksTheLine)
{
    QStringList created;
    QList<openim::Message> submitted;
    ChatDeps d = chat.deps();
    d.createText = [&created](QString t) {
        created << t;
        // The text is passed as a parameter and not captured: parameters are copied into the
        // coroutine frame, while the captures of this temporary lambda would be gone once the full
        // expression ends.
        return [](QString body) -> QCoro::Task<openim::Message> {
            openim::Message m = text("typed", kMe, at(30), 1);
            m.textElem.emplace().content = body;
            co_return m;
        }(t);
    };
    d.submit = [&submitted](openim::ConversationInfo, openim::Message m) {
        submitted << m;
        return [](openim::Message sent) -> QCoro::Task<std::optional<openim::Message>> {
            sent.status = 2;
            sent.seq = 9;
            co_return sent;
        }(m);
    };
    ChatPage p(FakeChat::conversation(), d);
    p.show();
    composer::Composer* composer = p.wiring().composer();
    ASSERT_NE(composer, nullptr);
    QTextEdit* field = composer->field();
    field->setFocus();
    QTest::keyClicks(field, "  hello");
    QTest::keyClick(field, Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClicks(field, "there ");
    QTest::keyClick(field, Qt::Key_Return);
    // The row first appears with status 1 and turns to 2 when the submitted copy comes back, so
    // waiting for the row alone would be too early for the seq check.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !submitted.isEmpty() && p.state().timeline().indexOf("typed") >= 0 &&
                                             p.state().messages.last().status == 2; }));
    // The field held two leading spaces and one trailing space. Trimming removes those at the ends
    // and keeps the line break inside.
    EXPECT_EQ(created, QStringList({"hello\nthere"}));
    EXPECT_TRUE(composer->text().isEmpty());
    EXPECT_EQ(p.state().messages.last().seq, 9);
}

} // namespace
} // namespace kesh::ui::chat::testing

namespace kesh::ui::chat::testing {
namespace {

// Runs the state without a page widget and logs each hook by name, so that both the set of calls
// and their order can be compared.
TEST(ChatHooksTest, LaterFeaturesJoinAtTheirPointsAndTheirTimersEndWithThePage)
{
    FakeChat chat;
    chat.history = texts(3);
    ChatDeps deps = chat.deps();
    // Returns the largest value the range allows, which makes the random part of the reactions
    // delay predictable.
    deps.random = [](int bound) { return bound - 1; };
    deps.isPinTip = [](const openim::Message& m) { return m.clientMsgID == QStringLiteral("pin"); };
    QStringList calls;
    auto record = [&calls](const char* name) { return [&calls, name](ChatPageState&) { calls << name; }; };
    // Hooks are set on the state before it opens.
    ChatPageState state(FakeChat::conversation(), deps);
    state.hooks.opened = record("opened");
    state.hooks.rowsChanged = record("rows");
    state.hooks.pinNotice = record("pin");
    state.hooks.resumed = record("resumed");
    state.hooks.pinsTick = record("pinsTick");
    state.hooks.reactionsTick = record("reactionsTick");
    state.hooks.closing = record("closing");
    state.open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !state.firstLoad && !state.loading; }));
    EXPECT_EQ(calls, QStringList({"opened", "rows"}));
    EXPECT_EQ(chat.timers.armedCount(9999), 1); // reactions: 8,000 + the drawn 1,999
    EXPECT_EQ(chat.timers.armedCount(15000), 1);
    EXPECT_EQ(chat.timers.armedCount(30000), 0); // no scheduled hook: no timer

    chat.newMessages.publish(text("pin", kBob, at(20)));
    state.lifecycleChanged(true);
    EXPECT_EQ(chat.timers.fire(15000), 1);
    EXPECT_EQ(chat.timers.armedCount(15000), 1); // periodic
    // The first two entries were checked above. A pin tip calls its own hook before the rows
    // change, and the pins tick comes last because its timer was fired after the resume.
    EXPECT_EQ(calls.mid(2), QStringList({"pin", "rows", "resumed", "pinsTick"}));
    state.close();
    EXPECT_EQ(calls.last(), "closing");
    // A timer left armed would later call hooks on a closed state, so closing has to cancel both.
    EXPECT_EQ(chat.timers.armedCount(15000) + chat.timers.armedCount(9999), 0);
}

} // namespace
} // namespace kesh::ui::chat::testing
