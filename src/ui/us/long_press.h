#pragma once

#include <QPoint>

#include <functional>

class QWidget;

namespace kesh::ui::us {

// A left press held still on target for the platform's press-and-hold time
// runs action with the press position (in target's coordinates); the release
// that follows is swallowed, so the press does not also count as a tap. A
// move beyond the drag distance or an early release cancels it. For item
// views, pass the viewport. The watcher lives as long as target.
void onLongPress(QWidget* target, std::function<void(QPoint)> action);

} // namespace kesh::ui::us
