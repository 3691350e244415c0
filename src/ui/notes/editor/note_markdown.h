#pragma once

#include "src/delta/delta.h"
#include "src/ui/notes/editor/note_text_edit.h"

#include <QObject>
#include <QPointer>

// Markdown-like typing shortcuts of the note body: "# " at a line's start makes
// a header, "**word**" bold, "---" a divider, and so on.
namespace kesh::ui::notes {

class NoteMarkdown : public QObject {
    Q_OBJECT
public:
    explicit NoteMarkdown(NoteTextEdit* editor);

    // Each change of the document: a single typed character schedules apply
    // for after the change is delivered.
    void onChange(const delta::Delta& change, ChangeSource source);
    // Rewrites the line when the text before offset (just after the typed
    // character typed) completes a shortcut.
    void apply(int offset, const QString& typed);

private:
    QPointer<NoteTextEdit> editor_;
    bool applying_ = false;
};

} // namespace kesh::ui::notes
