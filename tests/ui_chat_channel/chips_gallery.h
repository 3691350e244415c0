#pragma once

#include <QWidget>

#include <functional>

#include "src/theme/tg.h"

namespace kesh::test {

// A member's channel chat with the pointer over a latest comment's reaction
// row: the hover chips after the like chip.
void chatChipsGallery(Brightness b, const std::function<void(QWidget*, const QString&)>& save);

} // namespace kesh::test
