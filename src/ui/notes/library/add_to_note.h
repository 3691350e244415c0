#pragma once

#include "src/api/biz_api.h"
#include "src/api/notes/note_records.h"

#include <QList>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

#include "openim/client/message_records.h"

namespace kesh::ui::notes {

// The notes a chat message can go into: the user's own (up to 50) then the
// shared ones the user may edit, newest first. A failed shared list counts as
// empty; a failed own list fails the call.
QCoro::Task<QList<api::NoteSummary>> notesToAddTo(api::BizApi api, QString query);

// The note chooser ("addToNote"): a new-note row ("add-note-new", closing with
// an empty summary), a search field and the notes ("add-note-" + id); none
// when dismissed.
QCoro::Task<std::optional<api::NoteSummary>> pickNoteToAddTo(QWidget* context, api::BizApi api);

// Keeps chat messages in a note the user picks (appended, or as a new note),
// then offers to open it. Yes when the content was stored.
QCoro::Task<bool> addMessagesToNote(QWidget* context, QList<openim::Message> messages);
QCoro::Task<bool> addMessagesToNoteWith(api::BizApi api, QString me, QWidget* context, QList<openim::Message> messages);

} // namespace kesh::ui::notes
