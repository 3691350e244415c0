#pragma once

#include "src/theme/tg.h"

#include <QString>

#include <functional>

class QWidget;

namespace kesh::test {

// The camera's video recording dialog in its states, over a chat window, with
// a drawn picture in place of a camera, for the gallery program.
void cameraRecorderGallery(Brightness b, const std::function<void(QWidget*, QWidget*, const QString&)>& saveOver);

} // namespace kesh::test
