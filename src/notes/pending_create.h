#pragma once

#include "src/delta/delta.h"

#include <optional>

// Changes typed while a new note is being created, once the live session
// delivers the server's first document.
namespace kesh::notes {

struct PendingRebase {
    delta::Delta send;  // what to hand to the session
    delta::Delta apply; // what turns the editor's document into the server's plus the typed changes
};

// sent: the document the create request carried; server: the first document
// of the session; pending: the changes typed on top of sent. When the server
// holds exactly what was sent, the changes go as they are; otherwise they are
// rebased over the server's difference, the server's text first. None when
// they cannot be rebased (a body that is not a document).
std::optional<PendingRebase> rebasePending(const delta::Delta& sent, const delta::Delta& server, const delta::Delta& pending);

} // namespace kesh::notes
