#pragma once

#include <QString>

#include <functional>

#include "src/theme/tg.h"

class QWidget;

// The gallery pages of sending from a chat: the send preview with pictures,
// a video and files, the caption editor, the camera choice and the drop overlay.
namespace kesh::gallery {

using SaveFn = std::function<void(QWidget*, const QString&)>;
using SaveOverFn = std::function<void(QWidget* window, QWidget* dialog, const QString&)>;

void sendPages(Brightness b, const SaveFn& save, const SaveOverFn& saveOver);

} // namespace kesh::gallery
