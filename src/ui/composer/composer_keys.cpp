/*
 * Turns a key press in a message field into one action, with the event overload translating Qt's
 * modifiers for the plain one, and holds the shared chatPicked() value.
 */
#include "src/ui/composer/composer_keys.h"

#include <QKeyEvent>

namespace kesh::ui::composer {

QString toString(ComposerKey key)
{
    switch (key) {
    case ComposerKey::send: return QStringLiteral("ComposerKey.send");
    case ComposerKey::newline: return QStringLiteral("ComposerKey.newline");
    case ComposerKey::editLast: return QStringLiteral("ComposerKey.editLast");
    case ComposerKey::cancel: return QStringLiteral("ComposerKey.cancel");
    case ComposerKey::paste: return QStringLiteral("ComposerKey.paste");
    case ComposerKey::none: break;
    }
    return QStringLiteral("ComposerKey.none");
}

ComposerKey composerKeyFor(int key, bool shift, bool alt, bool control, bool meta, bool composing, bool empty)
{
    // During a composition Enter and Escape belong to the input method, so confirming a candidate
    // must not send the message.
    if (composing)
        return ComposerKey::none;
    const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
    const bool anyMod = shift || alt || control || meta;
    if (enter) {
        // Tested before meta, so Ctrl+Shift+Enter is a newline while Ctrl+Enter alone gives none.
        if (shift || alt || control)
            return ComposerKey::newline;
        return meta ? ComposerKey::none : ComposerKey::send;
    }
    if (key == Qt::Key_Up && empty && !anyMod)
        return ComposerKey::editLast;
    if (key == Qt::Key_Escape && !anyMod)
        return ComposerKey::cancel;
    if (key == Qt::Key_V && meta && !shift && !alt)
        return ComposerKey::paste;
    return ComposerKey::none;
}

ComposerKey composerKeyFor(const QKeyEvent& event, bool composing, bool empty)
{
    // Qt reports the primary shortcut key (Ctrl here) as ControlModifier and
    // Super as MetaModifier; the keypad flag is not a modifier here.
    const Qt::KeyboardModifiers m = event.modifiers();
    // The last two modifiers cross over: Ctrl+V arrives as meta and pastes, Super+Enter arrives as
    // control and gives a newline.
    return composerKeyFor(event.key(), m & Qt::ShiftModifier, m & Qt::AltModifier, m & Qt::MetaModifier,
                          m & Qt::ControlModifier, composing, empty);
}

Observable<qint64>& chatPicked()
{
    // Created on the first call and shared by every caller.
    static Observable<qint64> picked{0};
    return picked;
}

} // namespace kesh::ui::composer
