#pragma once

#include "src/delta/delta.h"

#include <optional>
#include <utility>

namespace kesh::delta {

// A range {index, length} carried through change: an insert exactly at its
// start goes before it, one at its end extends it. None when the range had
// text and all of it was deleted; a caret (length 0) is never lost.
std::optional<std::pair<qint64, qint64>> shiftRange(const Delta& change, qint64 index, qint64 length);

} // namespace kesh::delta
