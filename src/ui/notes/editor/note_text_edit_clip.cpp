// Copy, paste and drops of the note editor.
#include "src/delta/delta_wire.h"
#include "src/ui/notes/editor/delta_view.h"
#include "src/ui/notes/editor/note_text_edit.h"

#include <QDragEnterEvent>
#include <QJsonDocument>
#include <QMimeData>

namespace kesh::ui::notes {

namespace {

bool noteDropCarriesMedia(const QMimeData* data)
{
    if (data->hasImage())
        return true;
    // Only local files count; a dragged web link is left to Qt's handling.
    for (const QUrl& url : data->urls())
        if (url.isLocalFile())
            return true;
    return false;
}

} // namespace

void NoteTextEdit::pasteDelta(const delta::Delta& pasted)
{
    const auto [index, length] = selectionRange();
    // With 2 characters selected at 5 and "abc" pasted, this is retain 5, delete 2, insert "abc",
    // and the caret ends at 8.
    const delta::Delta change = delta::Delta().retain(index).remove(length).concat(pasted).chop();
    if (change.isEmpty())
        return;
    applyChange(change, ChangeSource::user);
    setSelectionRange(int(index + pasted.length()), 0);
}

bool NoteTextEdit::canInsertFromMimeData(const QMimeData* source) const
{
    // Qt asks here whether pasting is possible, so the note format and media have to be admitted
    // besides what it knows itself.
    return source->hasFormat(QLatin1String(kDeltaMime)) || noteDropCarriesMedia(source) ||
           QTextEdit::canInsertFromMimeData(source);
}

void NoteTextEdit::insertFromMimeData(const QMimeData* source)
{
    if (isReadOnly() || !source)
        return;
    // Text moved within the editor by dragging goes the plain way (Qt moves it).
    if (internalDrop_) {
        // The document changes directly, and onContentsChange turns that into a recorded user
        // edit.
        QTextEdit::insertFromMimeData(source);
        return;
    }
    // From the most specific source to the least: the page's hook, the note format, HTML, then
    // plain text.
    if (media_.paste && media_.paste(source))
        return;
    if (source->hasFormat(QLatin1String(kDeltaMime))) {
        const delta::Delta copied = delta::deltaFromWire(QString::fromUtf8(source->data(QLatin1String(kDeltaMime))));
        // Data that is no usable document falls through to the HTML or text carried along with it.
        if (copied.isDocument() && !copied.isEmpty()) {
            pasteDelta(copied);
            return;
        }
    }
    if (source->hasHtml()) {
        delta::Delta pasted = deltaOfHtml(source->html());
        if (media_.richPaste)
            if (std::optional<delta::Delta> replaced = media_.richPaste(pasted))
                pasted = *replaced;
        pasteDelta(pasted);
        return;
    }
    if (source->hasText())
        QTextEdit::insertFromMimeData(source);
}

QMimeData* NoteTextEdit::createMimeDataFromSelection() const
{
    // Qt supplies the formats other programs read; the exact Delta of the selection is added
    // beside them.
    QMimeData* data = QTextEdit::createMimeDataFromSelection();
    const auto [index, length] = selectionRange();
    if (length > 0)
        data->setData(QLatin1String(kDeltaMime),
                      QJsonDocument(model_.slice(index, index + length).toJsonOps()).toJson(QJsonDocument::Compact));
    return data;
}

void NoteTextEdit::dragEnterEvent(QDragEnterEvent* event)
{
    // Without a drop hook, or when read only, the drag is left to Qt. Drags starting in this
    // editor are excluded because they move its own content.
    if (media_.drop && !isReadOnly() && event->source() != this && noteDropCarriesMedia(event->mimeData())) {
        event->acceptProposedAction();
        if (media_.dragging)
            media_.dragging(true);
        return;
    }
    QTextEdit::dragEnterEvent(event);
}

void NoteTextEdit::dragMoveEvent(QDragMoveEvent* event)
{
    // The same conditions as on entering, since acceptance is asked again while the drag moves.
    if (media_.drop && !isReadOnly() && event->source() != this && noteDropCarriesMedia(event->mimeData())) {
        event->acceptProposedAction();
        return;
    }
    QTextEdit::dragMoveEvent(event);
}

void NoteTextEdit::dragLeaveEvent(QDragLeaveEvent* event)
{
    if (media_.dragging)
        media_.dragging(false);
    QTextEdit::dragLeaveEvent(event);
}

void NoteTextEdit::dropEvent(QDropEvent* event)
{
    // A drop brings no leave event, so the dragging state is ended here as well.
    if (media_.dragging)
        media_.dragging(false);
    if (media_.drop && !isReadOnly() && event->source() != this && noteDropCarriesMedia(event->mimeData())) {
        const int position = cursorForPosition(event->position().toPoint()).position();
        // A drop the hook declines goes on to Qt below.
        if (media_.drop(event->mimeData(), position)) {
            event->acceptProposedAction();
            return;
        }
    }
    // Qt calls insertFromMimeData from within its drop handling, so the flag has to hold for
    // exactly that call; left set, it would send later pastes the plain way.
    internalDrop_ = event->source() == this;
    QTextEdit::dropEvent(event);
    internalDrop_ = false;
}

} // namespace kesh::ui::notes
