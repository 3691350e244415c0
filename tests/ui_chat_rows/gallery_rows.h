#pragma once

#include <QWidget>

#include <functional>

#include "src/theme/tg.h"

namespace kesh::test {

// Chat rows around their bubbles: group names and avatars, forwarded-from
// lines, failure lines, chips, a channel post with its tail, service lines
// with actions, the jump highlight, selection mode and a text selection.
void chatRowsGallery(Brightness b, const std::function<void(QWidget*, const QString&)>& save);

} // namespace kesh::test
