#pragma once

#include <optional>

namespace kesh::ui {

// Whether windows of the application can have see-through parts: on X11 only
// while a compositing manager runs (a plain X11 desktop shows black where a
// window is transparent); other platforms always composite. Dialogs and
// sheets draw square, opaque corners without it. Asked afresh each time, as a
// compositor may start or stop.
bool translucentWindows();
// Tests: a fixed answer; none asks the platform again.
void setTranslucentWindowsForTesting(std::optional<bool> answer);

} // namespace kesh::ui
