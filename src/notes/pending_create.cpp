#include "src/notes/pending_create.h"

#include <stdexcept>

namespace kesh::notes {

std::optional<PendingRebase> rebasePending(const delta::Delta& sent, const delta::Delta& server, const delta::Delta& pending)
{
    // Compared as documents, not as JSON texts: the same body may be written
    // in more than one way.
    if (sent == server)
        return PendingRebase{pending, {}};
    try {
        const delta::Delta serverChange = sent.diff(server);
        return PendingRebase{serverChange.transform(pending, true), pending.transform(serverChange, false)};
    } catch (const std::invalid_argument&) {
        return std::nullopt;
    }
}

} // namespace kesh::notes
