#pragma once

#include "src/api/notes/note_records.h"
#include "src/delta/delta.h"
#include "src/delta/delta_wire.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

// Small functions of collaborative editing: the wire form of changes, ranges
// carried through changes, comment threads and mentions.
namespace kesh::notes {

using delta::deltaFromWire;

// {"ops": [...]}
QJsonObject deltaToWire(const delta::Delta& change);

// A range end moved through a change; an insert exactly at it goes before it.
qint64 shiftPosition(const delta::Delta& change, qint64 position);

// The selection after change; none when its selected text was deleted. A
// caret is never lost.
std::optional<api::NoteSel> shiftRange(const delta::Delta& change, const api::NoteSel& sel);

// Thread roots follow the change; a root whose text went keeps its index with
// length 0 and is marked gone. Replies and gone comments stay as they are.
QList<api::NoteComment> shiftComments(const QList<api::NoteComment>& comments, const delta::Delta& change);

struct CommentThread {
    api::NoteComment root;
    QList<api::NoteComment> replies;
};

// Roots by index, then time; each with its replies by time. Orphan replies
// are left out.
QList<CommentThread> commentThreads(const QList<api::NoteComment>& comments);

// The text cut into plain pieces and "@name" mentions (true), longest names
// first, matched literally.
QList<std::pair<QString, bool>> mentionSpans(const QString& text, const QStringList& names);

// The partial name typed after the last "@" before the caret, or none when
// there is none or it holds white space.
std::optional<QString> mentionQuery(const QString& text, qsizetype caret);

} // namespace kesh::notes
