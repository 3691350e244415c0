#pragma once

#include <QString>
#include <QWidget>

#include <functional>

#include "src/theme/build_theme.h"

namespace kesh::test {

// Renders the registration page by phone with its area-code list open, in
// English and Vietnamese, and as a list hanging below the box, through
// save(window, name).
void areaCodeListGallery(Brightness b, const std::function<void(QWidget*, const QString&)>& save);

} // namespace kesh::test
