/*
 * Checks how a key press becomes a composer action, and when a click in the message list gives the
 * focus back to the field. The key mapping is a plain function and is tested with a table of
 * flags, then through Qt key events, whose modifiers have to be translated first. The focus part
 * sends mouse events to a list and counts the refocus callbacks, some of which come after a pause.
 */
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QListWidget>
#include <QTest>

#include "src/ui/composer/composer_keys.h"
#include "src/ui/composer/keep_typing.h"

using namespace kesh::ui::composer;

namespace {

// One row of the key table. The six flags stand in the order in which composerKeyFor takes them,
// so a row can be passed on as it is.
struct KeyCase {
    const char* name;
    int key;
    bool shift, alt, control, meta, composing, empty;
    ComposerKey want;
};

// Flags: shift, alt, control, meta (the command key), composing, empty.
const KeyCase kKeyCases[] = {
    {"enter sends", Qt::Key_Return, false, false, false, false, false, false, ComposerKey::send},
    {"keypad enter sends", Qt::Key_Enter, false, false, false, false, false, true, ComposerKey::send},
    {"enter while composing", Qt::Key_Return, false, false, false, false, true, false, ComposerKey::none},
    {"escape while composing", Qt::Key_Escape, false, false, false, false, true, false, ComposerKey::none},
    {"shift enter", Qt::Key_Return, true, false, false, false, false, false, ComposerKey::newline},
    {"alt enter", Qt::Key_Return, false, true, false, false, false, false, ComposerKey::newline},
    {"control enter", Qt::Key_Return, false, false, true, false, false, false, ComposerKey::newline},
    {"shift command enter", Qt::Key_Return, true, false, false, true, false, false, ComposerKey::newline},
    {"control command enter", Qt::Key_Enter, false, false, true, true, false, false, ComposerKey::newline},
    {"command enter", Qt::Key_Return, false, false, false, true, false, false, ComposerKey::none},
    {"up in empty field", Qt::Key_Up, false, false, false, false, false, true, ComposerKey::editLast},
    {"up with text", Qt::Key_Up, false, false, false, false, false, false, ComposerKey::none},
    {"up with shift", Qt::Key_Up, true, false, false, false, false, true, ComposerKey::none},
    {"up with command", Qt::Key_Up, false, false, false, true, false, true, ComposerKey::none},
    {"escape", Qt::Key_Escape, false, false, false, false, false, false, ComposerKey::cancel},
    {"escape with alt", Qt::Key_Escape, false, true, false, false, false, false, ComposerKey::none},
    {"command v", Qt::Key_V, false, false, false, true, false, false, ComposerKey::paste},
    {"command control v", Qt::Key_V, false, false, true, true, false, true, ComposerKey::paste},
    {"command shift v", Qt::Key_V, true, false, false, true, false, false, ComposerKey::none},
    {"command alt v", Qt::Key_V, false, true, false, true, false, false, ComposerKey::none},
    {"control v alone", Qt::Key_V, false, false, true, false, false, false, ComposerKey::none},
    {"plain letter", Qt::Key_A, false, false, false, false, false, true, ComposerKey::none},
};

} // namespace

// Composing wins over everything else: Enter and Escape then belong to the input method. For
// Enter, any of shift, alt or control breaks the line, even together with command, while command
// alone is left to the field. Up edits the last message only in an empty field without modifiers.
// Paste needs command and allows control, but neither shift nor alt.
TEST(ComposerKeys, TableOfKeys)
{
    for (const KeyCase& c : kKeyCases) {
        SCOPED_TRACE(c.name);
        // The streamed name shows the action that was actually returned when a row fails.
        EXPECT_EQ(composerKeyFor(c.key, c.shift, c.alt, c.control, c.meta, c.composing, c.empty), c.want)
            << toString(composerKeyFor(c.key, c.shift, c.alt, c.control, c.meta, c.composing, c.empty)).toStdString();
    }
}

// Qt reports Ctrl, the command key here, as ControlModifier and Super as
// MetaModifier: Ctrl+V pastes, Ctrl+Enter is left to the field, Super+Enter
// breaks the line and Super+V does nothing.
TEST(ComposerKeys, QtEventsReadCtrlAsTheCommandKey)
{
    struct EventCase {
        const char* name;
        int key;
        Qt::KeyboardModifiers mods;
        bool empty;
        ComposerKey want;
    };
    const EventCase cases[] = {
        {"ctrl v", Qt::Key_V, Qt::ControlModifier, false, ComposerKey::paste},
        {"ctrl super v", Qt::Key_V, Qt::ControlModifier | Qt::MetaModifier, false, ComposerKey::paste},
        {"super v", Qt::Key_V, Qt::MetaModifier, false, ComposerKey::none},
        {"ctrl enter", Qt::Key_Return, Qt::ControlModifier, false, ComposerKey::none},
        {"super enter", Qt::Key_Return, Qt::MetaModifier, false, ComposerKey::newline},
        {"keypad enter", Qt::Key_Enter, Qt::KeypadModifier, false, ComposerKey::send},
        {"shift enter", Qt::Key_Return, Qt::ShiftModifier, false, ComposerKey::newline},
        {"up", Qt::Key_Up, Qt::NoModifier, true, ComposerKey::editLast},
    };
    // Traced for \"ctrl super v\": ControlModifier becomes the command flag and MetaModifier the
    // control flag, which is the row \"command control v\" of the table above, a paste. The keypad
    // modifier changes nothing, so the keypad's Enter still sends.
    for (const EventCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QKeyEvent e(QEvent::KeyPress, c.key, c.mods);
        EXPECT_EQ(composerKeyFor(e, false, c.empty), c.want);
    }
}

// Clicks into the list give the focus back after a pause; drags, secondary
// clicks and clicks that leave text selected do not; picking a chat does at once.
TEST(KeepTyping, RefocusesAfterPlainClicksOnly)
{
    QListWidget list;
    list.resize(300, 300);
    list.show();
    int refocused = 0;
    bool selected = false;
    // The first callback gives the focus back, here by counting. The second tells whether text is
    // selected, and the test switches its answer through a variable.
    KeepTyping keep(&list, [&] { ++refocused; }, [&] { return selected; });
    // An item view receives its mouse events on the viewport, so presses sent to the list itself
    // would not take the usual path.
    QWidget* vp = list.viewport();

    QTest::mousePress(vp, Qt::LeftButton, {}, QPoint(50, 50));
    // A move of 10 px on both axes, about 14 px in a straight line, still passes as a click. The
    // move of 20 px below does not, so small slips of the hand are forgiven.
    QTest::mouseRelease(vp, Qt::LeftButton, {}, QPoint(60, 60));
    EXPECT_TRUE(keep.refocusPending());
    EXPECT_TRUE(QTest::qWaitFor([&] { return refocused == 1; }, 2000));

    QTest::mousePress(vp, Qt::LeftButton, {}, QPoint(50, 50));
    QTest::mouseRelease(vp, Qt::LeftButton, {}, QPoint(50, 70)); // 20 px: a drag
    EXPECT_FALSE(keep.refocusPending());

    QTest::mousePress(vp, Qt::RightButton, {}, QPoint(50, 50));
    QTest::mouseRelease(vp, Qt::RightButton, {}, QPoint(50, 50));
    EXPECT_FALSE(keep.refocusPending());

    selected = true; // a double click selected a word
    QTest::mousePress(vp, Qt::LeftButton, {}, QPoint(50, 50));
    QTest::mouseRelease(vp, Qt::LeftButton, {}, QPoint(50, 50));
    ASSERT_TRUE(keep.refocusPending());
    // The selection is looked at when the pause ends, not at the release: the refocus is pending
    // at first, then lapses and the count stays at 1. Taking the focus would disturb the selected
    // word.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !keep.refocusPending(); }, 2000));
    EXPECT_EQ(refocused, 1);

    // The value is shared and may have been changed before, so it is raised by one instead of set
    // to a fixed number. Text still counts as selected here, yet the refocus happens, because
    // picking a chat does not ask about the selection.
    chatPicked().set(chatPicked().value() + 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return refocused == 2; }, 2000));
}
