#pragma once

#include <QWidget>

#include <functional>

#include "src/theme/tg.h"

namespace kesh::test {

// The moments tab with sample posts (text, folded text, pictures, a video,
// likes and comments, an open popup, the comment bar), its empty and failed
// states, the composer, the visibility page and the friend picker.
void momentsGallery(Brightness b, const std::function<void(QWidget*, const QString&)>& save);

} // namespace kesh::test
