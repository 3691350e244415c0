#pragma once

#include <QString>

#include <functional>

#include "src/theme/tg.h"

class QWidget;

// The image editor with each tool and the location sheet with and without a
// position, for the gallery.
namespace kesh::gallery {

void editorAndLocationPages(Brightness b, const std::function<void(QWidget*, const QString&)>& save);

} // namespace kesh::gallery
