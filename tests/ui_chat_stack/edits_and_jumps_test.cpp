// alice's chat page with bob over the real IM stack: bob's edits, and jumps
// to a message far back in the history.
#include "tests/ui_chat_stack/page_stack_fixture.h"

#include "src/ui/chat/chat_jump.h"
#include "src/ui/chat/chat_jump_request.h"

namespace kesh::test {
namespace {

using ui::chat::ChatPage;
using ui::chat::ChatTimeline;

// The drawn row of a message, none when the list has none.
const ui::message::MessageRow* drawnRow(ChatPage& page, const QString& clientMsgID)
{
    // Flushing first brings the model up to date with the page's state, so the lookup does not
    // read a stale list. The result points into the model, so callers look it up again after a
    // wait or a reload instead of keeping it.
    page.state().flush();
    const ui::message::TimelineModel& model = *page.layoutView().model();
    const int at = model.indexOf(clientMsgID);
    return at < 0 ? nullptr : model.rowAt(at);
}

// Whether the message's row is inside the list's viewport.
bool onScreen(ChatPage& page, const QString& clientMsgID)
{
    page.state().flush();
    const ui::message::TimelineModel& model = *page.layoutView().model();
    const int at = model.indexOf(clientMsgID);
    if (at < 0)
        return false;
    QListView* list = page.layoutView().list();
    // visualRect() is in viewport coordinates, as is the viewport's own rect, so the two can be
    // intersected directly. A row that is partly visible counts as on screen.
    return list->viewport()->rect().intersects(list->visualRect(model.index(at, 0)));
}

using EditsAndJumpsTest = PageStackTest;

TEST_F(EditsAndJumpsTest, ThePeersEditShowsTheNewTextWithTheEditedMark)
{
    const QStringList ids = bobSends(2, QStringLiteral("draft "));
    ASSERT_TRUE(QTest::qWaitFor([&] { return record().has_value(); }, 30000));
    const QJsonArray history = bob->history(kStackChat);
    ASSERT_EQ(idsOf(history), ids);
    // The edit request names its target by conversation and seq, which bobSends() does not return.
    // A missing field reads as 0, hence the check that seq is positive.
    const qint64 seq = history[0].toObject().value("seq").toInteger();
    ASSERT_GT(seq, 0);
    const QString fixed = QStringLiteral("draft 0, fixed");
    {
        std::unique_ptr<ChatPage> page = openPageWith({});
        ASSERT_TRUE(firstPageIn(*page));
        const ui::message::MessageRow* before = drawnRow(*page, ids[0]);
        ASSERT_NE(before, nullptr);
        EXPECT_FALSE(before->edited);

        // The request goes to the server as bob, past alice's page. Status 200 shows that the
        // server took it; the new text reaches the page separately, so it is polled for below.
        const api::HttpResponse edited = bizAs(kStackBob, "POST", QStringLiteral("/msgs/edit"),
                                               QJsonObject{{"conversationID", kStackChat}, {"seq", seq},
                                                           {"text", fixed}});
        ASSERT_EQ(edited.status, 200) << edited.body.toStdString();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                const ui::message::MessageRow* row = drawnRow(*page, ids[0]);
                return row && row->message.textElem && row->message.textElem->content.value_or(QString()) == fixed;
            },
            30000))
            << "the edit did not reach the page";
        EXPECT_TRUE(drawnRow(*page, ids[0])->edited);
        // The other message is untouched.
        const ui::message::MessageRow* other = drawnRow(*page, ids[1]);
        ASSERT_NE(other, nullptr);
        EXPECT_FALSE(other->edited);
        ASSERT_TRUE(other->message.textElem.has_value());
        EXPECT_EQ(other->message.textElem->content.value_or(QString()), QStringLiteral("draft 1"));
    }

    // Opened again, the page shows the edit at once.
    std::unique_ptr<ChatPage> again = openPageWith({});
    // Read before waiting for the first page, so the text and the mark must already be there when
    // the page opens. The same checks after firstPageIn() show that the loaded page does not bring
    // the old text back.
    const ui::message::MessageRow* row = drawnRow(*again, ids[0]);
    ASSERT_NE(row, nullptr);
    ASSERT_TRUE(row->message.textElem.has_value());
    EXPECT_EQ(row->message.textElem->content.value_or(QString()), fixed);
    EXPECT_TRUE(row->edited);
    ASSERT_TRUE(firstPageIn(*again));
    row = drawnRow(*again, ids[0]);
    ASSERT_NE(row, nullptr);
    ASSERT_TRUE(row->message.textElem.has_value());
    EXPECT_EQ(row->message.textElem->content.value_or(QString()), fixed);
    EXPECT_TRUE(row->edited);
}

TEST_F(EditsAndJumpsTest, AJumpFarBackLoadsTheHistoryUpToTheMessageAndHighlightsIt)
{
    // More than two pages, so that both targets lie outside what opening loads and a jump has to
    // fetch older history. If a page were 20 messages, this would send 50 and the newest page
    // would start at index 30, well past indexes 0 and 5.
    const int total = 2 * ChatTimeline::kPageSize + 10;
    const QStringList sent = bobSends(total, QStringLiteral("line "));
    ASSERT_TRUE(QTest::qWaitFor([&] { return record().has_value(); }, 30000));
    const QJsonArray history = bob->history(kStackChat, total);
    ASSERT_EQ(idsOf(history), sent);

    struct Case {
        const char* how;
        int index;
        bool bySlot; // the process-wide request slot with the seq, else a jump without seq
    };
    const Case cases[] = {
        {"the oldest message, without seq", 0, false},
        {"an old message through the request slot, with its seq", 5, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        const QString id = sent[c.index];
        std::unique_ptr<ChatPage> page = openPageWith({});
        ASSERT_TRUE(firstPageIn(*page));
        ASSERT_EQ(rowOf(*page, id), nullptr) << "the first page already holds the message";

        if (c.bySlot) {
            const qint64 seq = history[c.index].toObject().value("seq").toInteger();
            ASSERT_GT(seq, 0);
            // The slot is shared by the process, and the test sets it without calling the page:
            // the open page has to pick the request up itself and empty the slot.
            ui::pendingChatJump().set(ui::ChatJumpRequest{kStackChat, id, seq});
            ASSERT_TRUE(QTest::qWaitFor([&] { return page->state().highlighted == id; }, 60000));
            EXPECT_FALSE(ui::pendingChatJump().value().has_value()) << "the page left the request";
        } else {
            const std::optional<bool> shown = await(page->state().jump().jumpTo(id, std::nullopt), 60000);
            ASSERT_EQ(shown, std::optional<bool>(true));
        }
        // Everything from the message to the newest is loaded once, in order.
        const QStringList loaded = idsOf(page->state().messages);
        ASSERT_FALSE(loaded.isEmpty());
        // A jump may load past its target, so the first loaded row may lie anywhere from the
        // oldest sent up to the target. For the target at index 5, a list starting at index 3
        // passes and one starting at 6 fails. Comparing with sent.mid(from) then rules out gaps,
        // duplicates and wrong order down to the newest.
        const qsizetype from = sent.indexOf(loaded.first());
        ASSERT_GE(from, 0);
        ASSERT_LE(from, c.index);
        EXPECT_EQ(loaded, sent.mid(from));
        EXPECT_EQ(drawnIds(*page), loaded);
        EXPECT_FALSE(page->state().locating);
        EXPECT_TRUE(page->state().highlight);
        EXPECT_TRUE(QTest::qWaitFor([&] { return onScreen(*page, id); }, 10000)) << "the message is not in view";
        // The highlight ends on its own.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !page->state().highlight; }, 10000));
    }
}

} // namespace
} // namespace kesh::test
