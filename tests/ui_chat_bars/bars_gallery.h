#pragma once

#include <QWidget>

#include <functional>

#include "src/theme/tg.h"

namespace kesh::test {

// The chat page's bars: title bar states, the more menu, search, the pin bar,
// the milestone chip, the channel mute bar, the translation block and draft bar.
void chatBarsGallery(Brightness b, const std::function<void(QWidget*, const QString&)>& save);

} // namespace kesh::test
