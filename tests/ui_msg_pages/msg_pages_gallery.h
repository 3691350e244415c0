#pragma once

#include "src/theme/tg.h"

#include <QString>

#include <functional>

class QWidget;

namespace kesh::test {

// The scheduled-messages and pinned pages, the article editor and reader and
// the bot chat panels, for the gallery program.
void msgPagesGallery(Brightness b, const std::function<void(QWidget*, const QString&)>& save);

} // namespace kesh::test
