#pragma once

#include <functional>

#include "src/theme/build_theme.h"

class QWidget;
class QString;

namespace kesh::test {

// The me tab and its settings pages with sample data.
void meGallery(Brightness b, const std::function<void(QWidget*, const QString&)>& save);

} // namespace kesh::test
