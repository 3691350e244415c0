#pragma once

#include "src/theme/tg.h"

#include <QString>

#include <functional>

class QWidget;

namespace kesh::test {

// The live map in its panel states, the invitation card kinds, the banner and
// the pin, for the gallery program.
void liveGallery(Brightness b, const std::function<void(QWidget*, const QString&)>& save);

} // namespace kesh::test
