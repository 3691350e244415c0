#pragma once

#include <QWidget>

#include <functional>

#include "src/theme/tg.h"

namespace kesh::test {

// A subscriber's channel chat with statistics: signed posts with their view
// and comment counts, reactions and latest comments in the tails, the mute bar; then
// with comments folded, the counts in the footers.
void chatChannelStatsGallery(Brightness b, const std::function<void(QWidget*, const QString&)>& save);

} // namespace kesh::test
