/*
 * Follows a key press from key code and modifiers to a combo string, and from there to the action
 * bound to it. The same combo strings are turned into labels for display and into JSON for
 * storage. Bindings are an ordered list of pairs, and both lookup and storage depend on that
 * order.
 */
#include <gtest/gtest.h>

#include "src/desktop/shortcuts.h"
#include "src/i18n/i18n.h"

using namespace kesh;

TEST(Shortcuts, ComboOfKeys)
{
    // Modifiers are written in the fixed order Mod, Ctrl, Alt, Shift, whichever are held. A
    // modifier pressed alone, or a key with no name here such as F13 or É, gives an empty combo.
    const struct {
        int key;
        bool alt, control, meta, shift;
        const char* combo;
    } cases[] = {
        {Qt::Key_A, false, false, true, true, "Mod+Shift+A"},
        {Qt::Key_Shift, false, false, false, true, ""},
        {Qt::Key_Control, false, true, false, false, ""},
        {Qt::Key_F5, false, false, false, false, "F5"},
        {Qt::Key_F13, false, false, false, false, ""},
        {Qt::Key_Minus, false, false, true, false, "Mod+-"},
        {Qt::Key_Up, true, false, false, false, "Alt+ArrowUp"},
        {Qt::Key_7, true, true, true, true, "Mod+Ctrl+Alt+Shift+7"},
        {Qt::Key_Backslash, false, false, false, false, "\\"},
        {Qt::Key_Return, false, false, false, false, "Enter"},
        {Qt::Key_Eacute, false, false, false, false, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(comboOf(c.key, c.alt, c.control, c.meta, c.shift), QString(c.combo)) << c.combo;
    // Qt's primary shortcut modifier is Mod; its Meta modifier is Ctrl.
    EXPECT_EQ(comboOfEvent(Qt::Key_N, Qt::ControlModifier), "Mod+N");
    EXPECT_EQ(comboOfEvent(Qt::Key_N, Qt::MetaModifier | Qt::ShiftModifier), "Ctrl+Shift+N");
}

TEST(Shortcuts, ShortcutForJumpsFirstThenBindings)
{
    Bindings bindings = defaultBindings();
    // Entry 0 is search. Binding it to Mod+3 does not take the combo from the jump, which carries
    // the digit less one: 3 gives 2.
    bindings[0].second = "Mod+3";
    EXPECT_EQ(shortcutFor("Mod+3", bindings), (Shortcut{ShortcutKind::jump, 2}));
    EXPECT_EQ(shortcutFor("Mod+0", bindings), std::nullopt);
    // Mod+0 is not a jump, so it is free for a binding; entry 1 moves to the previous chat, hence
    // -1.
    bindings[1].second = "Mod+0";
    EXPECT_EQ(shortcutFor("Mod+0", bindings), (Shortcut{ShortcutKind::move, -1}));
    EXPECT_EQ(shortcutFor("Alt+ArrowDown", defaultBindings()), (Shortcut{ShortcutKind::move, 1}));
    EXPECT_EQ(shortcutFor("Escape", defaultBindings()), (Shortcut{ShortcutKind::close, 0}));
    EXPECT_EQ(shortcutFor("Mod+,", defaultBindings()), (Shortcut{ShortcutKind::settings, 0}));
    // Combos are compared with case, so lower-case letters match nothing.
    EXPECT_EQ(shortcutFor("mod+f", defaultBindings()), std::nullopt);
    // Two actions on one combo: the earlier wins.
    Bindings shared = defaultBindings();
    // Entry 4 is the new-chat action, which comes after search at entry 0.
    shared[4].second = "Mod+F";
    EXPECT_EQ(shortcutFor("Mod+F", shared), (Shortcut{ShortcutKind::search, 0}));
    EXPECT_EQ(toString(Shortcut{ShortcutKind::jump, 2}), "Shortcut(ShortcutKind.jump, 2)");
    EXPECT_EQ(toString(ShortcutAction::newChat), "ShortcutAction.newChat");
}

TEST(Shortcuts, ComboLabels)
{
    EXPECT_EQ(comboLabel("Mod+,", ComboLabelStyle::symbols), "⌘,");
    EXPECT_EQ(comboLabel("Ctrl+Alt+A", ComboLabelStyle::symbols), "⌃⌥A");
    EXPECT_EQ(comboLabel("Mod+Shift+F", ComboLabelStyle::symbols), "⌘⇧F");
    EXPECT_EQ(comboLabel("Alt+ArrowUp", ComboLabelStyle::symbols), "⌥↑");
    EXPECT_EQ(comboLabel("Escape", ComboLabelStyle::symbols), "Esc");
    EXPECT_EQ(comboLabel("Space", ComboLabelStyle::symbols), t("shortcuts.key.space"));
    // In the names style Mod reads Ctrl and Ctrl reads Super, which agrees with how comboOfEvent
    // maps Qt's modifiers.
    EXPECT_EQ(comboLabel("Mod+Shift+F", ComboLabelStyle::names), "Ctrl+Shift+F");
    EXPECT_EQ(comboLabel("Ctrl+Alt+Enter", ComboLabelStyle::names), "Super+Alt+" + t("shortcuts.key.enter"));
}

TEST(Shortcuts, StoredBindings)
{
    Bindings expected = defaultBindings();
    expected[4].second = "Mod+Shift+N";
    // Each stored value is judged alone: the unknown key newChat is ignored, and the empty string
    // and the number leave their defaults in place.
    EXPECT_EQ(bindingsFrom(R"({"new": "Mod+Shift+N", "newChat": "X", "search": "", "prev": 5})"), expected);
    EXPECT_EQ(bindingsFrom("not json"), defaultBindings());
    EXPECT_EQ(bindingsFrom("[1]"), defaultBindings());
    EXPECT_EQ(bindingsFrom(""), defaultBindings());
    EXPECT_EQ(bindingsJson(defaultBindings()),
              R"({"search":"Mod+F","prev":"Alt+ArrowUp","next":"Alt+ArrowDown","close":"Escape","new":"Mod+N","settings":"Mod+,"})");
    Bindings odd = defaultBindings();
    // A quote inside a combo has to be escaped on writing, or the stored text would not parse back
    // to the same bindings.
    odd[0].second = "Mod+\"";
    EXPECT_EQ(bindingsFrom(bindingsJson(odd)), odd);
    const auto labels = actionLabels();
    ASSERT_EQ(labels.size(), 6);
    EXPECT_EQ(labels[4].second, t("shortcuts.action.new"));
}
