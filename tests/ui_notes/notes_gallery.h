#pragma once

#include <QString>

#include <functional>

#include "src/theme/tg.h"

class QWidget;

// The note editor in the gallery program: a note with every format and
// embed, and the same note with a selection.
namespace kesh::test {

void notesGallery(Brightness b, const std::function<void(QWidget*, const QString&)>& save);

} // namespace kesh::test
