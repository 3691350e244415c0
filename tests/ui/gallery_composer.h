#pragma once

#include <QString>

#include <functional>

#include "src/theme/tg.h"

class QWidget;

namespace kesh::gallery {

// The composer in its states (plain, reply, edit, disabled, commands,
// recording), the emoji and sticker tabs and the tool-bar dialog.
void composerPages(Brightness b, const std::function<void(QWidget*, const QString&)>& save,
                   const std::function<void(QWidget*, QWidget*, const QString&)>& saveOver);

} // namespace kesh::gallery
