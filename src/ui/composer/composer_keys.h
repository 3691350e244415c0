#pragma once

#include <QString>

#include "src/util/observable.h"

class QKeyEvent;

namespace kesh::ui::composer {

// What a key press in a message text field asks for.
enum class ComposerKey { send, newline, editLast, cancel, paste, none };

// "ComposerKey.send", … .
QString toString(ComposerKey key);

// Maps a key press (never a release). meta is the platform's command key and
// control the other one: on Linux Ctrl is the command key (the shortcut
// layer's "Mod") and Super the control key. composing: an input-method
// composition is in progress; empty: the field holds no text at all.
ComposerKey composerKeyFor(int key, bool shift, bool alt, bool control, bool meta, bool composing, bool empty);
// The same for a Qt key event, reading its modifiers as the shortcut layer does.
ComposerKey composerKeyFor(const QKeyEvent& event, bool composing, bool empty);

// Raised each time the user picks a chat, open or not; composers take the
// focus when it changes.
Observable<qint64>& chatPicked();

} // namespace kesh::ui::composer
