#pragma once

#include <QImage>
#include <QMediaFormat>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

namespace kesh::ui {
class ModalDialog;
}

namespace kesh::ui::composer {

// The container and codecs of a camera recording: MPEG-4 with H.264, with
// AAC sound when withSound; none when this system cannot encode it.
std::optional<QMediaFormat> cameraVideoFormat(bool withSound);

// Records a video with the default camera (and the default microphone when
// the format can carry its sound) into a temporary ".mp4" file, in a modal
// dialog with the camera's picture, the time recorded, Done and Cancel. Gives
// the file once Done stopped the recording; none when cancelled or closed.
// Throws AppError "unavailable" without a camera or a format to record in,
// and "camera" when the recording fails. A cancelled or failed recording
// leaves no file.
QCoro::Task<std::optional<QString>> recordCameraVideo(QWidget* context);

// The recording dialog's look in one of its states, with frame in place of
// the camera's picture and no camera behind it: starting (no picture yet),
// recording (Done enabled once recordedMs is above 0), stopping (the file is
// being written). Not shown.
enum class CameraVideoState { starting, recording, stopping };
ModalDialog* cameraVideoPreview(QWidget* parent, CameraVideoState state, const QImage& frame, qint64 recordedMs);

} // namespace kesh::ui::composer
