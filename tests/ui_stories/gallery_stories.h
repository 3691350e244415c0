#pragma once

#include "src/theme/tg.h"

#include <QString>

#include <functional>

class QWidget;

namespace kesh::test {

// The story screens: rings, header, viewer states, canvas filters and the
// chat cards of replies and shares.
void storiesGallery(Brightness b, const std::function<void(QWidget*, const QString&)>& save);

} // namespace kesh::test
