#pragma once

#include <QList>
#include <Qt>
#include <QString>

#include <optional>
#include <utility>

namespace kesh {

// The rebindable in-application shortcuts, in declaration order.
enum class ShortcutAction { search, prev, next, close, newChat, settings };
enum class ShortcutKind { search, newChat, settings, jump, move, close };

struct Shortcut {
    ShortcutKind kind;
    int arg = 0; // -1/+1 for move, 0..8 for jump
    friend bool operator==(const Shortcut&, const Shortcut&) = default;
};

// Every action with its combo text, in declaration order.
using Bindings = QList<std::pair<ShortcutAction, QString>>;

QList<ShortcutAction> allShortcutActions();
QString storedName(ShortcutAction action);
QString toString(ShortcutAction action);
QString toString(ShortcutKind kind);
QString toString(const Shortcut& shortcut);

Bindings defaultBindings();

// The combo text of a key event: a Qt::Key and the held modifiers; empty when
// the key has no name (modifier keys, keys outside the named set).
// meta is the Mod key (Command on macOS).
QString comboOf(int key, bool alt, bool control, bool meta, bool shift);
// The combo text of a Qt key event. Qt reports the platform's primary shortcut
// key (Command on macOS, Ctrl elsewhere) as ControlModifier: that key is "Mod";
// MetaModifier (Control on macOS, Super elsewhere) is "Ctrl".
QString comboOfEvent(int key, Qt::KeyboardModifiers modifiers);
std::optional<Shortcut> shortcutFor(const QString& combo, const Bindings& bindings);
// Symbols on macOS (⌘⇧F); names joined by "+" elsewhere (Ctrl+Shift+F), where
// Mod is the Ctrl key and Ctrl the Super key.
enum class ComboLabelStyle { symbols, names };
#ifdef Q_OS_MACOS
inline constexpr ComboLabelStyle kNativeComboLabelStyle = ComboLabelStyle::symbols;
#else
inline constexpr ComboLabelStyle kNativeComboLabelStyle = ComboLabelStyle::names;
#endif
QString comboLabel(const QString& combo, ComboLabelStyle style = kNativeComboLabelStyle);
QList<std::pair<ShortcutAction, QString>> actionLabels();
Bindings bindingsFrom(const QString& text);
QString bindingsJson(const Bindings& bindings);

} // namespace kesh
