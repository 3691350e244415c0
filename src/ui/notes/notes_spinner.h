#pragma once

#include "src/ui/widgets/busy_ring.h"

namespace kesh::ui::notes {

// The notes screens' loading mark: the shared ring in the accent colour.
using NotesSpinner = kesh::ui::BusyRing;

} // namespace kesh::ui::notes
