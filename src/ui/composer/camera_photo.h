#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

namespace kesh::ui::composer {

// Whether this system offers a camera.
bool hasCamera();

// Takes a still with the default camera and saves it as a JPEG of the given
// quality in the private temporary folder, fitted into maxSide by maxSide.
// Throws AppError "unavailable" without a camera and "camera" when the
// capture fails or gives nothing within 15 s.
QCoro::Task<QString> captureCameraPhoto(int maxSide, int quality);

} // namespace kesh::ui::composer
