#pragma once

#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

namespace kesh::ui::composer {

// The composer's attach tools (only compared, never stored).
enum class AttachKind { media, file, camera, location, contact, article, favorite, once };

enum class CameraMode { photo, video };

// A sheet with "take photo" and "record video"; nothing when dismissed.
QCoro::Task<std::optional<CameraMode>> showCameraChoice(QWidget* context);

// The video extensions of the media pickers (lower case, without the dot).
bool isVideoExtension(const QString& path);

} // namespace kesh::ui::composer
