#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

// Formatting the note body editor's selection, as ordinary user changes.
namespace kesh::ui::notes {

class NoteTextEdit;

// Whether an attribute key formats whole lines.
bool isLineAttribute(const QString& key);

// The selection's style: the inline attributes every selected character has
// (at a caret, those typing would use) and the line attributes every touched
// line has.
QJsonObject selectionStyle(const NoteTextEdit* editor);

// Whether the style holds key with exactly value.
bool styleIsOn(const QJsonObject& style, const QString& key, const QJsonValue& value);

// Formats the selection with key = value (a null value removes the key). Line
// attributes go to every touched line, replacing the line's other block kind;
// inline ones to the selected characters, or at a caret to what is typed next.
void formatSelection(NoteTextEdit* editor, const QString& key, const QJsonValue& value);

// Replaces the selection by an embed (before the final line break when there
// is no caret in the document) and puts the caret after it.
void insertEmbed(NoteTextEdit* editor, const QJsonObject& embed);

// A link as typed into the link dialog: "https://" added when it holds no
// "://"; nothing when it is not an http or https address with a host.
std::optional<QString> normalizedNoteLink(const QString& typed);

// Gives the link to the selection, or at a caret inserts the address as linked
// text and puts the caret after it; an empty link removes it from the selection.
void setSelectionLink(NoteTextEdit* editor, const QString& url);

} // namespace kesh::ui::notes
