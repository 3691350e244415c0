#pragma once

#include <QWidget>

#include <functional>

#include "src/theme/tg.h"

namespace kesh::test {

// The conversation and friend pickers, the "@" member sheet, the reaction
// sheet, and the chips and post elements drawn in chats.
void chatPartsGallery(Brightness b, const std::function<void(QWidget*, const QString&)>& save);

} // namespace kesh::test
