/*
 * Checks the emoji and sticker panel, first by itself and then inside a composer in a real window.
 * The panel reports through a set of actions: an emoji is inserted, the delete button goes back
 * one character, and a sticker is handed on at once. Sticker tabs come before the emoji tabs, so
 * the index of the smileys depends on whether stickers are enabled. In the composer the panel and
 * the text field share the focus, and the reason of a focus change decides whether the panel
 * closes. The composer tests therefore wait until their window is active and the field focused
 * before they start.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFocusEvent>
#include <QScrollArea>
#include <QTest>
#include <QToolButton>

#include "src/ui/composer/composer.h"
#include "src/ui/composer/desktop_toolbar.h"
#include "src/ui/composer/emoji_panel.h"
#include "src/ui/message/sticker_views.h"
#include "tests/ui_chat/composer_fakes.h"

using namespace kesh;
using namespace kesh::ui::composer;

namespace {

// Leaving the sticker action unset is how a caller turns stickers off: the panel then builds 8
// tabs instead of 12. The log is captured as a pointer and must outlive the panel.
EmojiPanel::Actions actions(QStringList* log, bool stickers)
{
    EmojiPanel::Actions a;
    a.insert = [log](const QString& e) { *log << QStringLiteral("insert:") + e; };
    a.backspace = [log] { *log << QStringLiteral("backspace"); };
    if (stickers)
        a.sticker = [log](const im::Sticker& s) { *log << QStringLiteral("sticker:") + s.key(); };
    return a;
}

// Gives the widget inside the scroll area of an emoji tab, because clicks have to go there and not
// to the area around it. The result is null if the page is no scroll area.
QWidget* grid(EmojiPanel& panel, int tab)
{
    auto* area = qobject_cast<QScrollArea*>(panel.page(tab));
    return area ? area->widget() : nullptr;
}

} // namespace

TEST(EmojiPanel, CategoriesHoldTheirLists)
{
    const auto& cats = emojiCategories();
    ASSERT_EQ(cats.size(), 8);
    // Exact sizes for the first four categories catch a lost or split entry. The loop below holds
    // all eight to at least 30 entries without repeats.
    const int sizes[] = {104, 42, 39, 46};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(cats[i].second.size(), sizes[i]) << cats[i].first.toStdString();
    EXPECT_EQ(cats[4].second.mid(0, 4), (QStringList{"🍏", "🍎", "🍐", "🍊"}));
    // The joined sequence stays one emoji.
    EXPECT_TRUE(cats[0].second.contains(QStringLiteral("😮\u200d💨")));
    for (const auto& [key, emoji] : cats) {
        SCOPED_TRACE(key.toStdString());
        EXPECT_GE(emoji.size(), 30);
        EXPECT_EQ(QSet<QString>(emoji.begin(), emoji.end()).size(), emoji.size()); // no duplicates
    }
}

// With stickers there are 4 tabs for them, the recent one and the mascots, then 8 for emoji. The
// panel opens on the recent tab if it has entries, otherwise on the preferred mascot, as with ruv
// at 2. An unknown mascot falls back to tab 0.
TEST(EmojiPanel, FirstTabAndDeleteButtonFollowTheStickers)
{
    QStringList log;
    struct Case {
        const char* name;
        bool stickers;
        QList<im::Sticker> recent;
        QString mascot;
        int tabs;
        int first;
    };
    const im::Sticker hug{QStringLiteral("vaz"), im::stickerIds().value(3)};
    const Case cases[] = {
        {"emoji only", false, {}, QStringLiteral("ruv"), 8, 0},
        {"no recent: preferred mascot", true, {}, QStringLiteral("ruv"), 12, 2},
        {"no recent: first mascot", true, {}, QStringLiteral("rariza"), 12, 1},
        {"no recent: unknown mascot", true, {}, QStringLiteral("bob"), 12, 0},
        {"with recent", true, {hug}, QStringLiteral("vaz"), 12, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EmojiPanel panel(actions(&log, c.stickers), c.recent, c.mascot);
        panel.resize(600, 280);
        panel.show();
        EXPECT_EQ(panel.tabCount(), c.tabs);
        EXPECT_EQ(panel.currentTab(), c.first);
        EXPECT_EQ(panel.stickerTabs(), c.stickers ? 4 : 0);
        EXPECT_EQ(panel.findChildren<ui::message::StickerGrid*>().size(), c.stickers ? 4 : 0);
        // Delete acts on text, so it shows only on emoji tabs. Opening at tab 2 with 4 sticker
        // tabs hides it, while tab 0 without sticker tabs shows it.
        EXPECT_EQ(panel.deleteButton()->isVisible(), c.first >= panel.stickerTabs());
        // The number of sticker tabs is also the index of the first emoji tab: 4 with stickers, 0
        // without.
        QTest::mouseClick(panel.tab(panel.stickerTabs()), Qt::LeftButton); // the smileys
        EXPECT_EQ(panel.currentTab(), panel.stickerTabs());
        EXPECT_TRUE(panel.deleteButton()->isVisible());
        if (c.stickers) {
            QTest::mouseClick(panel.tab(0), Qt::LeftButton);
            EXPECT_FALSE(panel.deleteButton()->isVisible());
        }
    }
}

// The recent tab lists the stickers pushed last first; a click sends one at once.
TEST(EmojiPanel, RecentStickersAndSendingAtOnce)
{
    QString recent;
    const im::Sticker a{QStringLiteral("ruv"), im::stickerIds().value(0)};
    const im::Sticker b{QStringLiteral("vaz"), im::stickerIds().value(7)};
    recent = im::pushRecent(recent, a);
    recent = im::pushRecent(recent, b);
    // Pushing a sticker that is already listed moves it to the front. Three pushes of two stickers
    // thus give two tiles, with the first sticker leading again.
    recent = im::pushRecent(recent, a);
    QStringList log;
    EmojiPanel panel(actions(&log, true), im::parseRecent(recent), QStringLiteral("ruv"));
    panel.resize(600, 280);
    panel.show();
    auto* grid0 = qobject_cast<ui::message::StickerGrid*>(panel.page(0));
    ASSERT_NE(grid0, nullptr);
    ASSERT_EQ(grid0->tiles().size(), 2);
    EXPECT_EQ(grid0->tiles()[0]->sticker(), a);
    EXPECT_EQ(grid0->tiles()[1]->sticker(), b);
    QTest::mouseClick(grid0->tiles()[1], Qt::LeftButton);
    EXPECT_EQ(log, QStringList{QStringLiteral("sticker:") + b.key()});
}

TEST(EmojiPanel, ComposerInsertsEmojiAndDeletesGraphemes)
{
    // The toolbar keeps state outside the composer, so a test that ran earlier could otherwise
    // change the tools found here.
    resetDesktopToolbarForTesting();
    QWidget window;
    window.resize(820, 700);
    QStringList sent;
    ComposerCallbacks cb;
    cb.onSticker = [&](const im::Sticker& s) { sent << s.key(); };
    auto script = std::make_shared<test::FakeRecorder::Script>();
    ComposerDeps deps;
    // The recorder is replaced as well, so that building a composer does not depend on audio
    // hardware.
    deps.recorder = [script] { return std::make_unique<test::FakeRecorder>(script); };
    ComposerArgs args;
    args.recentStickers = {{QStringLiteral("ruv"), im::stickerIds().value(1)}};
    // The composer is a local object with the window as its parent. Declared after the window, it
    // is destroyed first and leaves the parent's child list, so the window does not delete it
    // again.
    Composer c(cb, args, &window, deps);
    c.setGeometry(0, 0, 820, 700);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitFor([&] { return c.field()->hasFocus(); }, 2000));
    c.setText(QStringLiteral("ab"));

    QTest::mouseClick(c.findChild<QWidget*>(QStringLiteral("tool-emoji")), Qt::LeftButton);
    ASSERT_TRUE(c.emojiOpen());
    EmojiPanel* panel = c.emojiPanel();
    EXPECT_EQ(panel->height(), 280);
    // One recent sticker was passed in, so the panel opens on the recent tab and the smileys have
    // to be selected by hand at index 4.
    EXPECT_EQ(panel->currentTab(), 0);
    panel->selectTab(4);
    QWidget* smileys = grid(*panel, 4);
    ASSERT_NE(smileys, nullptr);
    // A tab that was just selected may not be laid out yet, and a click at a fixed point needs the
    // grid to have its width.
    ASSERT_TRUE(QTest::qWaitFor([&] { return smileys->isVisible() && smileys->width() > 0; }, 2000));
    QTest::mouseClick(smileys, Qt::LeftButton, {}, QPoint(10, 10)); // the first cell
    EXPECT_EQ(c.text(), QStringLiteral("ab😀"));
    // This emoji is a thumb plus a skin tone, two code points in four UTF-16 units. One press of
    // delete has to remove all of it, not leave the bare thumb or half a surrogate pair.
    c.insert(QStringLiteral("👍🏽"));
    QTest::mouseClick(panel->deleteButton(), Qt::LeftButton);
    EXPECT_EQ(c.text(), QStringLiteral("ab😀"));

    // With a range selected only its last character goes.
    QTextCursor cursor = c.field()->textCursor();
    cursor.setPosition(0);
    // Selects \"ab\". Backspace removes just the \"b\" and leaves the cursor at 1, behind the
    // \"a\", whereas the field's own backspace would remove the whole selection.
    cursor.setPosition(2, QTextCursor::KeepAnchor);
    c.field()->setTextCursor(cursor);
    c.backspace();
    EXPECT_EQ(c.text(), QStringLiteral("a😀"));
    EXPECT_EQ(c.field()->textCursor().position(), 1);

    // A sticker from the panel is sent and leaves the text alone.
    panel->selectTab(0);
    auto* recentGrid = qobject_cast<ui::message::StickerGrid*>(panel->page(0));
    QTest::mouseClick(recentGrid->tiles().first(), Qt::LeftButton);
    // A sticker's key is the mascot name and the sticker id joined by a slash.
    EXPECT_EQ(sent, QStringList{QStringLiteral("ruv/") + im::stickerIds().value(1)});
    EXPECT_EQ(c.text(), QStringLiteral("a😀"));

    // Clicks in the panel leave the focus where it was; the field taking the
    // focus back closes the panel.
    window.setFocus();
    EXPECT_TRUE(c.emojiOpen());
    // Without an argument setFocus uses the reason OtherFocusReason, which counts as the user
    // turning to the field.
    c.field()->setFocus();
    EXPECT_FALSE(c.emojiOpen());
}

// The panel stays open when the field gets the focus back without the user
// turning to it (the window activated by the click on the emoji button, a
// popup closing) and when a sticker is sent from it; a focus the user gives
// the field closes it.
TEST(EmojiPanel, OnlyAFocusTheUserGivesTheFieldClosesThePanel)
{
    resetDesktopToolbarForTesting();
    QWidget window;
    window.resize(820, 700);
    int stickers = 0;
    ComposerCallbacks cb;
    cb.onSticker = [&](const im::Sticker&) { ++stickers; };
    auto script = std::make_shared<test::FakeRecorder::Script>();
    ComposerDeps deps;
    deps.recorder = [script] { return std::make_unique<test::FakeRecorder>(script); };
    ComposerArgs args;
    args.recentStickers = {{QStringLiteral("ruv"), im::stickerIds().value(1)}};
    Composer c(cb, args, &window, deps);
    c.setGeometry(0, 0, 820, 700);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitFor([&] { return c.field()->hasFocus(); }, 2000));
    // The tool row is built again as the panel opens and closes.
    const auto button = [&c] { return c.findChild<QWidget*>(QStringLiteral("tool-emoji")); };
    ASSERT_NE(button(), nullptr);

    // Another window is active; the click on the emoji button opens the
    // panel and activates the window, whose focus comes back to the field.
    QWidget other;
    other.resize(200, 200);
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    ASSERT_FALSE(c.field()->hasFocus());
    QTest::mouseClick(button(), Qt::LeftButton);
    ASSERT_TRUE(c.emojiOpen());
    // Activating the window makes Qt give the focus back to its former holder with the reason
    // ActiveWindowFocusReason, which must not count as a choice by the user.
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    ASSERT_TRUE(QTest::qWaitFor([&] { return c.field()->hasFocus(); }, 2000));
    EXPECT_TRUE(c.emojiOpen()) << "the window's activation closed the panel";

    // A sticker sent from the panel leaves the focus in the field and the panel open.
    auto* recent = qobject_cast<ui::message::StickerGrid*>(c.emojiPanel()->page(0));
    ASSERT_NE(recent, nullptr);
    ASSERT_FALSE(recent->tiles().isEmpty());
    QTest::mouseClick(recent->tiles().first(), Qt::LeftButton);
    EXPECT_EQ(stickers, 1);
    EXPECT_TRUE(c.field()->hasFocus());
    EXPECT_TRUE(c.emojiOpen());

    struct Case {
        const char* name;
        Qt::FocusReason reason;
        bool closes;
    };
    const Case cases[] = {
        {"window activated", Qt::ActiveWindowFocusReason, false},
        {"popup closed", Qt::PopupFocusReason, false},
        {"click", Qt::MouseFocusReason, true},
        {"tab", Qt::TabFocusReason, true},
        {"back tab", Qt::BacktabFocusReason, true},
        {"shortcut", Qt::ShortcutFocusReason, true},
        {"other", Qt::OtherFocusReason, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // A row that closed the panel leaves it closed for the next one. After \"click\", for
        // instance, the panel is opened again here before \"tab\" is tried.
        if (!c.emojiOpen())
            QTest::mouseClick(button(), Qt::LeftButton);
        ASSERT_TRUE(c.emojiOpen());
        // The events are sent straight to the field so that the reason is exactly the one in the
        // table, whatever the window system would report. Focus-out comes first, so that the
        // focus-in follows as in a real change.
        QFocusEvent out(QEvent::FocusOut, k.reason);
        QCoreApplication::sendEvent(c.field(), &out);
        QFocusEvent in(QEvent::FocusIn, k.reason);
        QCoreApplication::sendEvent(c.field(), &in);
        EXPECT_EQ(c.emojiOpen(), !k.closes);
    }
}
