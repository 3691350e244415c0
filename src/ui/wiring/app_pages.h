#pragma once

namespace kesh::ui::wiring {

// Installs every screen area's pages and flows into the application's pages,
// and the chat page's openers of other areas' pages. Needs the IM service
// only when a page is opened.
void installAppPages();

} // namespace kesh::ui::wiring
