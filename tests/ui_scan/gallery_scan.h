#pragma once

#include <QWidget>

#include <functional>

#include "src/theme/tg.h"

namespace kesh::test {

// The scanner page without a camera, with a camera picture, and after reading
// pictures (a text that is not a link, a picture without a code).
void scanGallery(Brightness b, const std::function<void(QWidget*, const QString&)>& save);

} // namespace kesh::test
