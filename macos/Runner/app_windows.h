#pragma once

class MainWindow;

namespace kesh::host {

// The first main window among the application's top-level windows, or none.
MainWindow* firstMainWindow();
// Hides every shown top-level window of the application.
void hideApplication();
// Shows again what hideApplication hid, then brings the first main window to the
// front as the active window.
void activateApplication();

} // namespace kesh::host
