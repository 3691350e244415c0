#pragma once

#include <qcoro/qcorotask.h>

class QWidget;

namespace kesh::ui::moments {

// The square's publish menu: a sheet offering a square note (the composer in
// its note mode) or a story (the new-story flow); dismissing it does nothing.
QCoro::Task<> openPublish(QWidget* context);

} // namespace kesh::ui::moments
