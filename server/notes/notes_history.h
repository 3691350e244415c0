#pragma once

#include "server/notes/notes_live.h"
#include "server/notes/notes_store.h"

namespace devserver::notes {

// Comments with their live events, saved versions, public links, appending,
// and the trash: restoring a note and emptying it. Installed before the
// note routes so that "/notes/trash" is not read as a note id.
void installNoteHistoryRoutes(NotesStore& store, NotesLive& live);

} // namespace devserver::notes
