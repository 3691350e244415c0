#pragma once

#include <QString>

#include <functional>

#include "src/theme/tg.h"

class QWidget;

namespace kesh::test {

// The sheets opened in a short window, and the live invitation cards at the
// narrowest bubble width in the long languages.
void fitGallery(Brightness b, const std::function<void(QWidget*, const QString&)>& save);

} // namespace kesh::test
