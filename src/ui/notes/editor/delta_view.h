#pragma once

#include "src/delta/delta.h"

#include <QJsonObject>
#include <QTextCharFormat>

class QTextBlock;
class QTextCursor;
class QTextDocument;

// How a note's Delta lives in a QTextDocument, offset for offset: a UTF-16
// unit per character, one U+FFFC object per embed, a block end per "\n", the
// last "\n" being the final block end. The attributes themselves ride on the
// formats, so that whatever the view does not show stays in the model.
namespace kesh::ui::notes {

// The object type of embeds in the document, and the embed a format holds.
inline constexpr int kEmbedObjectType = QTextFormat::UserObject + 7;
QJsonObject embedOf(const QTextFormat& format);

// Characters QTextDocument reads as structure; shown as a one-unit placeholder.
bool isStructural(QChar c);
inline constexpr char16_t kPlaceholderGlyph = u'\u25A1';

// The visible format of inline attributes, carrying the attributes.
QTextCharFormat charFormatFor(const QJsonObject& attributes, const QJsonObject& lineAttributes = {});
// The inline attributes of a format: its own, else those it shows.
QJsonObject attributesOf(const QTextCharFormat& format);

// Replaces the document's content by doc (which ends with "\n").
void renderDocument(QTextDocument* document, const delta::Delta& doc);
// The Delta of [from, to) of the document.
delta::Delta readDocument(const QTextDocument* document, int from, int to);
delta::Delta readDocument(const QTextDocument* document);

// Pasted HTML as the inserts of a Delta: pictures as image embeds (their
// address as given), headings and lists as line attributes.
delta::Delta deltaOfHtml(const QString& html);

// Applies a change whose base is the document's current content; after is
// the model with the change applied (it decides the line formats).
void applyToDocument(QTextDocument* document, const delta::Delta& change, const delta::Delta& after);

// Gives the line at block the format of its attributes (header, list, quote, code block).
void formatLine(const QTextBlock& block, const QJsonObject& lineAttributes);

} // namespace kesh::ui::notes
