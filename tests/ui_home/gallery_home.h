#pragma once

#include <QWidget>

#include <functional>

#include "src/theme/tg.h"

namespace kesh::test {

// The home frame wide and narrow on each tab, with a sample chat list, the
// tile menu and the empty views.
void homeGallery(Brightness b, const std::function<void(QWidget*, const QString&)>& save);

} // namespace kesh::test
