#pragma once

namespace kesh::ui {

// Gives assistive tools words for the painted rows of the media gallery, the
// moments feed, the notes lists, the vault grid and the people lists of
// groups. Call once before those screens are built; calling again is harmless.
void installRowNames();

} // namespace kesh::ui
