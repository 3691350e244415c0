/*
 * Turns key presses into combo texts such as "Mod+F", matches them against a table of bindings,
 * and converts that table to and from JSON and display labels. A key event goes through
 * comboOfEvent and comboOf to shortcutFor, which compares whole strings, so stored combos must use
 * the spelling and modifier order that comboOf produces. bindingsFrom and bindingsJson share the
 * member names given by storedName, which makes those names part of the saved format.
 */
#include "src/desktop/shortcuts.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include "src/i18n/i18n.h"

namespace kesh {

namespace {

// Gives the key part of a combo. An empty result means the key cannot end a combo, and comboOf
// then returns empty as well.
QString keyName(int key)
{
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_CapsLock:
        // A modifier pressed on its own is not a combo; it counts only through the flags passed to
        // comboOf.
        return {};
    case Qt::Key_Up: return QStringLiteral("ArrowUp");
    case Qt::Key_Down: return QStringLiteral("ArrowDown");
    case Qt::Key_Left: return QStringLiteral("ArrowLeft");
    case Qt::Key_Right: return QStringLiteral("ArrowRight");
    case Qt::Key_Escape: return QStringLiteral("Escape");
    case Qt::Key_Space: return QStringLiteral("Space");
    case Qt::Key_Return:
    case Qt::Key_Enter: return QStringLiteral("Enter");
    case Qt::Key_Tab: return QStringLiteral("Tab");
    case Qt::Key_Comma: return QStringLiteral(",");
    case Qt::Key_Period: return QStringLiteral(".");
    case Qt::Key_Slash: return QStringLiteral("/");
    case Qt::Key_Semicolon: return QStringLiteral(";");
    case Qt::Key_Backspace: return QStringLiteral("Backspace");
    case Qt::Key_Delete: return QStringLiteral("Delete");
    case Qt::Key_Apostrophe: return QStringLiteral("'");
    case Qt::Key_BracketLeft: return QStringLiteral("[");
    case Qt::Key_BracketRight: return QStringLiteral("]");
    case Qt::Key_Backslash: return QStringLiteral("\\");
    case Qt::Key_Minus: return QStringLiteral("-");
    case Qt::Key_Equal: return QStringLiteral("=");
    case Qt::Key_QuoteLeft: return QStringLiteral("`");
    default: break;
    }
    // Qt's codes for these keys equal their ASCII characters, so Key_F becomes "F", a capital
    // whether or not Shift is held.
    if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9))
        return QString(QChar(key));
    // The function key codes are consecutive, so Key_F5 gives 4 + 1, "F5".
    if (key >= Qt::Key_F1 && key <= Qt::Key_F12)
        return QStringLiteral("F") + QString::number(key - Qt::Key_F1 + 1);
    return {};
}

} // namespace

QList<ShortcutAction> allShortcutActions()
{
    return {ShortcutAction::search, ShortcutAction::prev,    ShortcutAction::next,
            ShortcutAction::close,  ShortcutAction::newChat, ShortcutAction::settings};
}

QString storedName(ShortcutAction action)
{
    // Indexed by the enum's value, so the order must follow ShortcutAction and a new action needs
    // an entry here and in toString. Changing a name makes bindingsFrom miss the saved combo and
    // fall back to the default.
    static const char* names[] = {"search", "prev", "next", "close", "new", "settings"};
    return QLatin1String(names[int(action)]);
}

QString toString(ShortcutAction action)
{
    static const char* names[] = {"search", "prev", "next", "close", "newChat", "settings"};
    return QStringLiteral("ShortcutAction.") + QLatin1String(names[int(action)]);
}

QString toString(ShortcutKind kind)
{
    // This follows the order of ShortcutKind, which differs from that of ShortcutAction; the two
    // lists are not interchangeable.
    static const char* names[] = {"search", "newChat", "settings", "jump", "move", "close"};
    return QStringLiteral("ShortcutKind.") + QLatin1String(names[int(kind)]);
}

QString toString(const Shortcut& s)
{
    return QStringLiteral("Shortcut(%1, %2)").arg(toString(s.kind)).arg(s.arg);
}

Bindings defaultBindings()
{
    return {{ShortcutAction::search, QStringLiteral("Mod+F")},   {ShortcutAction::prev, QStringLiteral("Alt+ArrowUp")},
            {ShortcutAction::next, QStringLiteral("Alt+ArrowDown")}, {ShortcutAction::close, QStringLiteral("Escape")},
            {ShortcutAction::newChat, QStringLiteral("Mod+N")},  {ShortcutAction::settings, QStringLiteral("Mod+,")}};
}

// The modifiers are always written as Mod, Ctrl, Alt, Shift, whatever order they were pressed in.
// Meta and Shift with F give "Mod+Shift+F"; a binding stored as "Shift+Mod+F" would not match it.
QString comboOf(int key, bool alt, bool control, bool meta, bool shift)
{
    const QString name = keyName(key);
    if (name.isEmpty())
        return {};
    QStringList parts;
    if (meta)
        parts << QStringLiteral("Mod");
    if (control)
        parts << QStringLiteral("Ctrl");
    if (alt)
        parts << QStringLiteral("Alt");
    if (shift)
        parts << QStringLiteral("Shift");
    parts << name;
    return parts.join(QLatin1Char('+'));
}

// Qt's Control modifier is passed as meta and its Meta modifier as control. Qt reports the Command
// key as Control on macOS, so "Mod" means Command there and Ctrl elsewhere.
QString comboOfEvent(int key, Qt::KeyboardModifiers modifiers)
{
    return comboOf(key, modifiers & Qt::AltModifier, modifiers & Qt::MetaModifier, modifiers & Qt::ControlModifier,
                   modifiers & Qt::ShiftModifier);
}

std::optional<Shortcut> shortcutFor(const QString& combo, const Bindings& bindings)
{
    // Tested before the bindings, so Mod+1 to Mod+9 cannot be taken over by one. The argument
    // counts from zero: "Mod+3" gives jump with 2. "Mod+0" does not match and goes on to the
    // bindings.
    static const QRegularExpression jump(QStringLiteral("^Mod\\+([1-9])$"));
    if (const QRegularExpressionMatch m = jump.match(combo); m.hasMatch())
        return Shortcut{ShortcutKind::jump, m.captured(1).toInt() - 1};
    // When two actions share a combo, the earlier one in the bindings wins.
    for (const auto& [action, bound] : bindings) {
        if (bound != combo)
            continue;
        switch (action) {
        case ShortcutAction::search: return Shortcut{ShortcutKind::search, 0};
        // For move the argument is the step, -1 for prev and 1 for next.
        case ShortcutAction::prev: return Shortcut{ShortcutKind::move, -1};
        case ShortcutAction::next: return Shortcut{ShortcutKind::move, 1};
        case ShortcutAction::close: return Shortcut{ShortcutKind::close, 0};
        case ShortcutAction::newChat: return Shortcut{ShortcutKind::newChat, 0};
        case ShortcutAction::settings: return Shortcut{ShortcutKind::settings, 0};
        }
    }
    return std::nullopt;
}

QString comboLabel(const QString& combo, ComboLabelStyle style)
{
    // Splitting at "+" is unambiguous because keyName never returns a plus sign.
    const QStringList pieces = combo.split(QLatin1Char('+'));
    QString label;
    // Each piece but the last is a modifier. In this style "Mod+Shift+F" becomes "Ctrl+Shift+F"
    // and a stored "Ctrl" is shown as "Super"; the symbols style gives "⌘⇧F", with no separators.
    if (style == ComboLabelStyle::names) {
        for (qsizetype i = 0; i + 1 < pieces.size(); ++i) {
            const QString& m = pieces[i];
            label += m == QLatin1String("Mod") ? QStringLiteral("Ctrl") : m == QLatin1String("Ctrl") ? QStringLiteral("Super") : m;
            label += QLatin1Char('+');
        }
    }
    for (qsizetype i = 0; style == ComboLabelStyle::symbols && i + 1 < pieces.size(); ++i) {
        const QString& m = pieces[i];
        if (m == QLatin1String("Mod"))
            label += QStringLiteral("⌘");
        else if (m == QLatin1String("Ctrl"))
            label += QStringLiteral("⌃");
        else if (m == QLatin1String("Alt"))
            label += QStringLiteral("⌥");
        else if (m == QLatin1String("Shift"))
            label += QStringLiteral("⇧");
        else
            label += m;
    }
    // split returns at least one piece even for an empty combo, so last() is valid.
    const QString key = pieces.last();
    if (key == QLatin1String("ArrowUp"))
        label += QStringLiteral("↑");
    else if (key == QLatin1String("ArrowDown"))
        label += QStringLiteral("↓");
    else if (key == QLatin1String("ArrowLeft"))
        label += QStringLiteral("←");
    else if (key == QLatin1String("ArrowRight"))
        label += QStringLiteral("→");
    else if (key == QLatin1String("Escape"))
        label += QStringLiteral("Esc");
    else if (key == QLatin1String("Space"))
        label += t("shortcuts.key.space");
    else if (key == QLatin1String("Enter"))
        label += t("shortcuts.key.enter");
    else if (key == QLatin1String("Backspace"))
        label += t("shortcuts.key.backspace");
    else
        label += key;
    return label;
}

// Built on each call, so the texts are whatever t() gives at that moment.
QList<std::pair<ShortcutAction, QString>> actionLabels()
{
    return {{ShortcutAction::search, t("shortcuts.action.search")},
            {ShortcutAction::prev, t("shortcuts.action.prev")},
            {ShortcutAction::next, t("shortcuts.action.next")},
            {ShortcutAction::close, t("shortcuts.action.close")},
            {ShortcutAction::newChat, t("shortcuts.action.new")},
            {ShortcutAction::settings, t("shortcuts.action.settings")}};
}

// Starts from the defaults and replaces only what the text supplies as a non-empty string.
// {"new":"Mod+T"} changes newChat alone; malformed text leaves all the defaults, and unknown
// members are ignored. The combos themselves are not checked.
Bindings bindingsFrom(const QString& text)
{
    Bindings bindings = defaultBindings();
    const QJsonDocument doc = QJsonDocument::fromJson(text.isEmpty() ? QByteArray("{}") : text.toUtf8());
    if (!doc.isObject())
        return bindings;
    const QJsonObject o = doc.object();
    // The reference lets the assignment below change the entry in place and keep the order.
    for (auto& [action, combo] : bindings) {
        const QJsonValue v = o.value(storedName(action));
        if (v.isString() && !v.toString().isEmpty())
            combo = v.toString();
    }
    return bindings;
}

QString bindingsJson(const Bindings& bindings)
{
    // Members in the bindings' order (QJsonObject would sort them).
    QStringList members;
    for (const auto& [action, combo] : bindings) {
        // Wrapping the combo in an array lets Qt do the quoting and escaping; dropping the first
        // and last byte then removes the brackets, so ["Mod+F"] leaves "Mod+F" with its quotes.
        // The member names need no escaping, being fixed plain words.
        const QByteArray value = QJsonDocument(QJsonArray{combo}).toJson(QJsonDocument::Compact);
        members << QLatin1Char('"') + storedName(action) + QStringLiteral("\":") +
                       QString::fromUtf8(value.mid(1, value.size() - 2));
    }
    return QLatin1Char('{') + members.join(QLatin1Char(',')) + QLatin1Char('}');
}

} // namespace kesh
