/*
 * Lets the copy key act on the text selected in the message list even when another widget has the
 * focus. An event filter on the watched widgets checks whether the widget has its own selection
 * and whether the list has one, then puts the list's text on the clipboard. The list is held
 * weakly, so without it the selection is simply empty.
 */
#include "src/ui/chat/chat_text_selection.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

#include "src/ui/message/timeline_view.h"

namespace kesh::ui::chat {

namespace {

// Whether a text field has a selection of its own to copy.
bool fieldHasSelection(QObject* o)
{
    if (auto* edit = qobject_cast<QTextEdit*>(o))
        return edit->textCursor().hasSelection();
    if (auto* plain = qobject_cast<QPlainTextEdit*>(o))
        return plain->textCursor().hasSelection();
    if (auto* line = qobject_cast<QLineEdit*>(o))
        return line->hasSelectedText();
    return false;
}

} // namespace

ChatTextSelection::ChatTextSelection(message::TimelineView* list, QObject* parent) : QObject(parent), list_(list) {}

QString ChatTextSelection::selectedText() const { return list_ ? list_->selectedText() : QString(); }

void ChatTextSelection::copySelection()
{
    const QString text = selectedText();
    if (!text.isEmpty())
        QGuiApplication::clipboard()->setText(text);
}

void ChatTextSelection::watchCopyKey(QWidget* widget)
{
    if (widget)
        widget->installEventFilter(this);
}

bool ChatTextSelection::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::ShortcutOverride && type != QEvent::KeyPress)
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    // Asks the delegate whether a selection exists, which avoids gathering the text on every
    // matching key event.
    if (!key->matches(QKeySequence::Copy) || fieldHasSelection(watched) || !list_ || !list_->messageDelegate()->hasSelection())
        return false;
    if (type == QEvent::ShortcutOverride) {
        // Keeps the key from the field's own copy action.
        event->accept();
        return false;
    }
    copySelection();
    // True consumes the key; if the selection yields no text, the widget still gets it.
    return hasSelection();
}

} // namespace kesh::ui::chat

#include "moc_chat_text_selection.cpp"
