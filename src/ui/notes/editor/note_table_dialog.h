#pragma once

#include <QJsonObject>
#include <QList>
#include <QStringList>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

namespace kesh::ui::notes {

using NoteTableRows = QList<QStringList>;

// The table editor on the rows (made rectangular, at least one cell): the
// cell texts row by row when done, the empty list when the table is to be
// removed, nothing when cancelled or dismissed.
QCoro::Task<std::optional<NoteTableRows>> editNoteTable(QWidget* context, NoteTableRows rows);

// A table embed holding exactly these rows.
QJsonObject noteTableEmbed(const NoteTableRows& rows);

} // namespace kesh::ui::notes
