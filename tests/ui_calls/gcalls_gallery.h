#pragma once

#include <QString>

#include <functional>

#include "src/theme/tg.h"

class QWidget;

// The group-call screens in the gallery program: the ring and rejoin pages,
// grids of 1, 2, 5 and 17 people with speaking and muted marks, ended, the
// mini view, both banners and the administrators' switch.
namespace kesh::test {

void gcallsGallery(Brightness b, const std::function<void(QWidget*, const QString&)>& save);

} // namespace kesh::test
