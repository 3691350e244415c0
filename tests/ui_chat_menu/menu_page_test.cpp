// The message menu joined to a chat page over test doubles: the list's menu
// request opens the entries of that message, selection mode puts the bar in
// the composer's place and rows toggle on a tap, and edit mode shows in the
// composer with the draft coming back.
#include <QApplication>
#include <QPushButton>
#include <QStackedWidget>

#include "src/ui/chat/chat_layout.h"
#include "src/ui/chat/chat_menu_wiring.h"
#include "src/ui/chat/chat_page_wiring.h"
#include "src/ui/chat/chat_selection_bar.h"
#include "src/ui/chat/chat_timeline.h"
#include "src/ui/composer/composer.h"
#include "src/ui/message/timeline_model.h"
#include "src/ui/message/timeline_view.h"
#include "tests/ui_chat/chat_fixture.h"

namespace kesh::ui::chat::testing {
namespace {

// Takes the answer by value so that the coroutine frame holds its own copy, whatever the fixture's
// field is set to later.
QCoro::Task<std::optional<QString>> menuPageAnswer(std::optional<QString> answer) { co_return answer; }

// A shown page over a fake chat with two messages and a stubbed menu picker. chat is declared
// before page, so it is destroyed after it and outlives the page that uses its deps.
struct MenuPageFixture {
    FakeChat chat;
    std::unique_ptr<ChatPage> page;
    QList<QStringList> menus; // the entry ids of each opened menu
    std::optional<QString> answer;

    MenuPageFixture()
    {
        // The history is filled before the page is built: a came from Bob a minute ago, b from me
        // half a minute ago, so the two menus differ by sender.
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        chat.history << text(QStringLiteral("a"), kBob, now - 60000, 2, 1)
                     << text(QStringLiteral("b"), kMe, now - 30000, 2, 2);
        page = std::make_unique<ChatPage>(FakeChat::conversation(QStringLiteral("draft")), chat.deps());
        // The page needs a size and has to be shown so that rows get real rectangles for rowCenter
        // to aim at.
        page->resize(480, 720);
        page->show();
        // Replaces the popup: the ids offered are logged and the present value of answer is
        // returned as the pick. A test can therefore set answer after construction, as long as it
        // does so before the menu request.
        menus_().seams().pickAction = [this](QList<im::MenuEntry> entries, std::optional<QPoint>, QStringList,
                                             QString) {
            QStringList ids;
            for (const im::MenuEntry& e : entries)
                ids << e.id;
            menus << ids;
            return menuPageAnswer(answer);
        };
    }
    // Not the menus field, which is the log of opened menus; this reaches the page's own actions.
    ChatActions& menus_() { return page->wiring().menus()->actions(); }
    message::TimelineView* list() { return page->layoutView().list(); }
    // The point is in viewport coordinates, which is why the tests click on the viewport and not
    // on the list.
    QPoint rowCenter(const QString& id)
    {
        const int row = page->layoutView().model()->indexOf(id);
        return list()->visualRect(page->layoutView().model()->index(row)).center();
    }
    // Looks the row up anew on each call, so a waiting test sees the present flags. Waits test the
    // pointer before reading it.
    const message::MessageRow* row(const QString& id)
    {
        return page->layoutView().model()->rowAt(page->layoutView().model()->indexOf(id));
    }
};

TEST(MenuOnThePage, TheListsMenuRequestOpensThatMessagesEntries)
{
    MenuPageFixture f;
    // History arrives asynchronously, so the request waits until both messages are in the state.
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.page->state().messages.size() == 2; }, 5000));
    emit f.list()->menuRequested(QStringLiteral("b"), QPoint(10, 10));
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.menus.size() == 1; }, 5000));
    // My own message offers edit, readers and revoke; Bob's, below, offers report in their place.
    EXPECT_EQ(f.menus[0], (QStringList{"reply", "edit", "copy", "forward", "pin", "readers", "revoke", "select", "delete"}));
    emit f.list()->menuRequested(QStringLiteral("a"), QPoint(10, 10));
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.menus.size() == 2; }, 5000));
    EXPECT_EQ(f.menus[1], (QStringList{"reply", "copy", "forward", "pin", "select", "delete", "report"}));
}

TEST(MenuOnThePage, SelectionPutsTheBarInTheComposersPlaceAndTapsToggleRows)
{
    MenuPageFixture f;
    // Waits for rows in the model, not just messages in the state, because row and rowCenter read
    // the model.
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.page->layoutView().model()->rowCount() >= 2; }, 5000));
    f.answer = QStringLiteral("select");
    emit f.list()->menuRequested(QStringLiteral("a"), QPoint(10, 10));
    ChatSelectionBar* bar = f.page->wiring().menus()->selectionBar();
    QStackedWidget* bottom = f.page->layoutView().bottomBar();
    ASSERT_TRUE(QTest::qWaitFor([&] { return bottom->currentWidget() == bar; }, 5000));
    // The message whose menu started the selection is picked from the outset, while b is only
    // shown as selectable.
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.row("a") && f.row("a")->selected; }, 5000));
    EXPECT_TRUE(f.row("b")->selecting);
    EXPECT_FALSE(f.row("b")->selected);

    // A tap on a row picks it; the menu stays shut while selecting.
    QTest::mouseClick(f.list()->viewport(), Qt::LeftButton, {}, f.rowCenter(QStringLiteral("b")));
    EXPECT_EQ(f.page->state().picked, (QSet<QString>{"a", "b"}));
    emit f.list()->menuRequested(QStringLiteral("b"), QPoint(10, 10));
    // There is no change to wait for, so pending events are run once and the count must still be
    // 1, from the menu opened at the start.
    QCoreApplication::processEvents();
    EXPECT_EQ(f.menus.size(), 1);
    // A second tap takes a row out again: {a, b} becomes {b}, then empty. An empty pick does not
    // end selection mode; it only disables the delete button.
    QTest::mouseClick(f.list()->viewport(), Qt::LeftButton, {}, f.rowCenter(QStringLiteral("a")));
    QTest::mouseClick(f.list()->viewport(), Qt::LeftButton, {}, f.rowCenter(QStringLiteral("b")));
    EXPECT_TRUE(f.page->state().picked.isEmpty());
    EXPECT_FALSE(bar->deleteButton()->isEnabled());

    bar->cancelButton()->click();
    // The state and the bottom bar are checked right after the click, whereas the rows are given
    // time to follow.
    EXPECT_FALSE(f.page->state().selecting);
    EXPECT_EQ(bottom->currentWidget(), f.page->wiring().composer());
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.row("a") && !f.row("a")->selecting; }, 5000));
}

TEST(MenuOnThePage, EditModeShowsInTheComposerAndCancelBringsTheDraftBack)
{
    MenuPageFixture f;
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.page->state().messages.size() == 2; }, 5000));
    composer::Composer* composer = f.page->wiring().composer();
    // The edit goes through b because it is my message; the menu of a has no edit entry.
    f.answer = QStringLiteral("edit");
    emit f.list()->menuRequested(QStringLiteral("b"), QPoint(10, 10));
    ASSERT_TRUE(QTest::qWaitFor([&] { return composer->args().editing.has_value(); }, 5000));
    // The message's text has replaced the draft that the conversation was opened with.
    EXPECT_EQ(composer->text(), QStringLiteral("text b"));
    // The composer's cancel key.
    QTest::keyClick(composer->field(), Qt::Key_Escape);
    EXPECT_FALSE(f.page->state().editing.has_value());
    EXPECT_FALSE(composer->args().editing.has_value());
    EXPECT_EQ(composer->text(), QStringLiteral("draft"));
}

} // namespace
} // namespace kesh::ui::chat::testing
