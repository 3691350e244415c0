/*
 * Drives the message menu in a real window with synthetic clicks and keys and checks the answer
 * its coroutine gives. openAt() starts the menu, has its result stored in the shared member
 * answer, and returns the layer, whose card exposes items, geometry and focus. A test acts on the
 * card or layer, then runs the event loop until answer is filled. Loops that open several menus
 * reset answer first and flush deferred deletes last, so that each case starts fresh.
 */
#include <gtest/gtest.h>

#include <QTest>

#include "src/im/menu/menu_sync.h"
#include "tests/ui_message/menu_entries.h"
#include "src/ui/message/message_menu.h"

using namespace kesh;
using namespace kesh::ui::message;

namespace {

class MessageMenuTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The menu state belongs to the whole process, so what another test left there could shift
        // the item indexes and heights checked here.
        im::MenuSync::I().resetForTesting();
        window.resize(800, 600);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    MessageMenuLayer* openAt(QPoint pos, const QStringList& ids, const QString& mine = {})
    {
        std::optional<std::optional<QString>>* sink = &answer;
        // A QCoro task runs at once up to its first suspension, so the layer must already exist
        // when findChild() looks for it; the result comes later.
        QCoro::connect(showMessageMenu(&window, pos, im::menuEmojis(), kesh::test::menuEntriesOf(ids), mine), &window,
                       [sink](std::optional<QString> a) { *sink = a; });
        return window.findChild<MessageMenuLayer*>();
    }
    QPoint centerOf(MessageMenuCard* card, int item) const
    {
        return card->items()[item].rect.center().toPoint();
    }
    // An empty answer also matches the More item by its kind, which is how the tests find it. A
    // result of -1 must not go on to centerOf(), which needs a valid index.
    int indexOf(MessageMenuCard* card, const QString& answer) const
    {
        const auto items = card->items();
        for (int i = 0; i < items.size(); ++i)
            if (items[i].answer == answer || (answer.isEmpty() && items[i].kind == MessageMenuCard::Item::More))
                return i;
        return -1;
    }
    QWidget window;
    // The outer optional says whether the menu has finished, the inner one what was chosen; a
    // filled outer with an empty inner means closed without a choice.
    std::optional<std::optional<QString>> answer;
    const QStringList ten = {"reply", "mention", "copy", "translate", "forward", "favorite", "pin", "select", "delete", "report"};
};

} // namespace

TEST_F(MessageMenuTest, FoldedMenuUnfoldsAndAnswersWithTheRow)
{
    auto* layer = openAt(QPoint(100, 100), ten, QStringLiteral("\U0001F525"));
    ASSERT_NE(layer, nullptr);
    MessageMenuCard* card = layer->card();
    EXPECT_EQ(card->height(), 261);
    auto items = card->items();
    EXPECT_EQ(items.size(), 10 + 5); // emoji, four rows and More
    int marked = 0;
    for (const auto& it : items)
        marked += it.mine ? 1 : 0;
    EXPECT_EQ(marked, 1);
    // Items 0 to 9 are reactions and 10 to 13 the four visible rows, so 13 is the last row before
    // More.
    EXPECT_TRUE(items[9].danger == false && items[13].danger); // "delete"

    QTest::mouseClick(card, Qt::LeftButton, {}, centerOf(card, indexOf(card, QString())));
    EXPECT_TRUE(card->unfolded());
    EXPECT_FALSE(answer.has_value());
    // 454 against 261 folded: ten rows of 33 replace five (four entries and More), which adds 165,
    // and the last 28 counts only when unfolded.
    EXPECT_EQ(card->height(), 33 * 10 + 10 + 11 + 32 * 2 + 11 + 28);
    QTest::mouseClick(card, Qt::LeftButton, {}, centerOf(card, indexOf(card, QStringLiteral("pin"))));
    ASSERT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, 2000));
    EXPECT_EQ(*answer, QStringLiteral("pin"));
}

TEST_F(MessageMenuTest, EmojiAnswerAndClosingWithoutChoice)
{
    struct Case {
        const char* what;
        std::function<void(MessageMenuLayer*)> act;
        std::optional<QString> want;
    };
    const Case cases[] = {
        {"emoji", [this](MessageMenuLayer* l) { QTest::mouseClick(l->card(), Qt::LeftButton, {}, centerOf(l->card(), 1)); },
         QStringLiteral("react:") + im::menuEmojis()[1]},
        {"outside", [](MessageMenuLayer* l) { QTest::mouseClick(l, Qt::LeftButton, {}, QPoint(700, 550)); }, std::nullopt},
        {"escape", [](MessageMenuLayer* l) { QTest::keyClick(l->card(), Qt::Key_Escape); }, std::nullopt},
        {"keyboard", [](MessageMenuLayer* l) {
             for (int i = 0; i < 2; ++i) // "reply", "copy": the reactions are not in the way
                 QTest::keyClick(l->card(), Qt::Key_Down);
             QTest::keyClick(l->card(), Qt::Key_Return);
         }, QStringLiteral("copy")},
    };
    for (const auto& c : cases) {
        // Without the reset the wait below would pass at once on the previous case's answer.
        answer.reset();
        auto* layer = openAt(QPoint(300, 200), {"reply", "copy", "delete"});
        ASSERT_NE(layer, nullptr) << c.what;
        c.act(layer);
        ASSERT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, 2000)) << c.what;
        EXPECT_EQ(*answer, c.want) << c.what;
        // Objects released with deleteLater() stay alive until such events are delivered, so
        // deliver them before checking that the layer is gone.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(window.findChild<MessageMenuLayer*>(), nullptr) << c.what;
    }
}

// The arrow keys: Down goes straight to the actions; a row of reactions is one
// stop for Up and Down, walked with Left and Right.
TEST_F(MessageMenuTest, ArrowKeysStepOverTheReactionRows)
{
    const QStringList emojis = im::menuEmojis();
    ASSERT_GE(emojis.size(), 10);
    const QString react = QStringLiteral("react:");
    struct Case {
        const char* what;
        QList<Qt::Key> keys;
        QString focused;  // the answer of the focused item
    };
    // Reactions sit five to a row. In the column case Down reaches "reply", Up enters the lower
    // row at emoji 5, two Rights lead to 7, and the last Up keeps the column: 7 - 5 = 2.
    const Case cases[] = {
        {"down starts at the first action", {Qt::Key_Down}, "reply"},
        {"down walks the actions", {Qt::Key_Down, Qt::Key_Down, Qt::Key_Down}, "delete"},
        {"up from the first action reaches the reactions", {Qt::Key_Down, Qt::Key_Up}, react + emojis[5]},
        {"the column is kept between reaction rows", {Qt::Key_Down, Qt::Key_Up, Qt::Key_Right, Qt::Key_Right, Qt::Key_Up},
         react + emojis[2]},
        {"right stops at the row's end", {Qt::Key_Up, Qt::Key_Up, Qt::Key_Up, Qt::Key_Up, Qt::Key_Right, Qt::Key_Right,
                                          Qt::Key_Right, Qt::Key_Right, Qt::Key_Right, Qt::Key_Right}, react + emojis[9]},
        {"left stops at the row's start", {Qt::Key_Down, Qt::Key_Up, Qt::Key_Left, Qt::Key_Left}, react + emojis[5]},
        {"left and right leave an action alone", {Qt::Key_Down, Qt::Key_Down, Qt::Key_Right, Qt::Key_Left}, "copy"},
        {"up from nothing wraps to the last action", {Qt::Key_Up}, "delete"},
        {"down from the last action wraps to the reactions", {Qt::Key_Up, Qt::Key_Down}, react + emojis[0]},
    };
    for (const auto& c : cases) {
        answer.reset();
        auto* layer = openAt(QPoint(300, 200), {"reply", "copy", "delete"});
        ASSERT_NE(layer, nullptr) << c.what;
        MessageMenuCard* card = layer->card();
        for (Qt::Key key : c.keys)
            QTest::keyClick(card, key);
        const auto items = card->items();
        ASSERT_GE(card->focusItem(), 0) << c.what;
        EXPECT_EQ(items[card->focusItem()].answer, c.focused) << c.what;
        // Enter answers with the focused item.
        QTest::keyClick(card, Qt::Key_Return);
        ASSERT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, 2000)) << c.what;
        EXPECT_EQ(*answer, std::optional<QString>(c.focused)) << c.what;
        // Otherwise findChild() in the next round could return this closed layer instead of the
        // new one.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(MessageMenuTest, CardStaysInsideTheWindowNearEdges)
{
    auto* layer = openAt(QPoint(790, 590), {"reply", "copy", "forward", "delete"});
    ASSERT_NE(layer, nullptr);
    const QRect g = layer->card()->geometry();
    EXPECT_GE(g.left(), 8);
    EXPECT_GE(g.top(), 8);
    // QRect::right() is left + width - 1, hence the + 1. The card may reach 792 across and 592
    // down, which keeps a margin of 8.
    EXPECT_LE(g.right() + 1, 800 - 8);
    EXPECT_LE(g.bottom() + 1, 600 - 8);
    EXPECT_LT(g.right(), 790); // opened leftwards
    // Close the menu so that its result arrives while answer and window still exist.
    QTest::keyClick(layer->card(), Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, 2000));
}
