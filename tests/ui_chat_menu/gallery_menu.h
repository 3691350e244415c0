#pragma once

#include <QWidget>

#include <functional>

#include "src/theme/tg.h"

namespace kesh::test {

// The chat page's message menu in its states, the delete dialog and the
// selection bar.
void chatMenuGallery(Brightness b, const std::function<void(QWidget*, const QString&)>& save,
                     const std::function<void(QWidget*, QWidget*, const QString&)>& saveOver);

} // namespace kesh::test
