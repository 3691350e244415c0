#pragma once

#include <QWidget>

#include <functional>

#include "src/theme/tg.h"

namespace kesh::test {

// The square's note waterfall with sample notes (pictures, a text note, a
// video and a note with music), its empty state and a note's detail page.
void squareGallery(Brightness b, const std::function<void(QWidget*, const QString&)>& save);

} // namespace kesh::test
