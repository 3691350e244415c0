#pragma once

#include <QString>

#include <optional>

namespace kesh::host {

// X11 modifier masks of the combo's modifier names.
inline constexpr quint16 kShiftMask = 0x0001; // "Shift"
inline constexpr quint16 kControlMask = 0x0004; // "Mod", the primary shortcut key
inline constexpr quint16 kAltMask = 0x0008; // "Alt" (Mod1)
inline constexpr quint16 kSuperMask = 0x0040; // "Ctrl" (Mod4, the Super key)

// A global hot key: an X keysym and the modifier masks held with it.
struct HotKey {
    quint32 keysym = 0;
    quint16 modifiers = 0;
    friend bool operator==(const HotKey&, const HotKey&) = default;
};

// The keysym of one of the 48 key names a global hot key may use (A-Z, 0-9, F1-F12;
// case-sensitive), or none.
std::optional<quint32> hotKeySym(const QString& name);
int hotKeyNameCount();

// Reads a combo text such as "Mod+Shift+A": pieces split at "+" (empty pieces
// dropped), modifier names add their mask, the last other piece decides the key.
// None when there is no key, or no modifier with a key that is not a function key.
std::optional<HotKey> parseHotKey(const QString& combo);

} // namespace kesh::host
