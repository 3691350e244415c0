/*
 * Turns combo texts into X11 keysyms and modifier masks. parseHotKey splits the text and tries
 * each piece as a modifier first, then as a key name in a table built on first use.
 */
#include "hot_key.h"

#include <QHash>
#include <QStringList>

namespace kesh::host {

namespace {

const QHash<QString, quint32>& keySyms()
{
    static const QHash<QString, quint32> table = [] {
        QHash<QString, quint32> t;
        // Letters map to the lowercase keysym, so "A" gives 0x61; Shift is expressed by its mask
        // alone.
        for (char c = 'A'; c <= 'Z'; ++c)
            t.insert(QString(QLatin1Char(c)), quint32('a' + (c - 'A'))); // XK_a..XK_z
        for (char c = '0'; c <= '9'; ++c)
            t.insert(QString(QLatin1Char(c)), quint32(c)); // XK_0..XK_9
        // F-key keysyms are consecutive: F5 gives 0xffbe + 4 = 0xffc2.
        for (int n = 1; n <= 12; ++n)
            t.insert(QStringLiteral("F%1").arg(n), 0xffbeu + quint32(n - 1)); // XK_F1..XK_F12
        return t;
    }();
    return table;
}

std::optional<quint16> modifierMask(const QString& piece)
{
    // "Mod" is the platform's primary shortcut key, Control here; "Ctrl" is then Super.
    if (piece == QLatin1String("Mod"))
        return kControlMask;
    if (piece == QLatin1String("Ctrl"))
        return kSuperMask;
    if (piece == QLatin1String("Alt"))
        return kAltMask;
    if (piece == QLatin1String("Shift"))
        return kShiftMask;
    return std::nullopt;
}

} // namespace

std::optional<quint32> hotKeySym(const QString& name)
{
    const auto it = keySyms().constFind(name);
    if (it == keySyms().constEnd())
        return std::nullopt;
    return *it;
}

int hotKeyNameCount() { return int(keySyms().size()); }

std::optional<HotKey> parseHotKey(const QString& combo)
{
    const QStringList pieces = combo.split(QLatin1Char('+'), Qt::SkipEmptyParts);
    if (pieces.isEmpty())
        return std::nullopt;
    const QString& last = pieces.last();
    // The length test keeps the letter "F", which needs a modifier, apart from "F1" to "F12",
    // which may stand alone.
    const bool functionKey = last.size() >= 2 && last.startsWith(QLatin1Char('F'));

    quint16 modifiers = 0;
    std::optional<quint32> key;
    // "Mod+Shift+A" yields 0x0004 | 0x0001 = 0x0005 with keysym 0x61. An unknown name clears a key
    // found earlier, so "Mod+A+Foo" gives none.
    for (const QString& piece : pieces) {
        if (const auto mask = modifierMask(piece))
            modifiers |= *mask;
        else
            key = hotKeySym(piece);
    }
    if (!key)
        return std::nullopt;
    if (modifiers == 0 && !functionKey)
        return std::nullopt;
    return HotKey{*key, modifiers};
}

} // namespace kesh::host
