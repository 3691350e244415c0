#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

class QWidget;

namespace kesh::ui::groups {

// The largest side of a channel picture and its JPEG quality.
inline constexpr int kChannelPictureSide = 640;
inline constexpr int kChannelPictureQuality = 85;

// Writes the picture at path, scaled to fit kChannelPictureSide, as JPEG into
// a private temporary file; the new path, or empty when it cannot be read.
QString shrinkChannelPicture(const QString& path);

// Asks for one existing file in folder (filter: a name filter, or empty for
// any file) without a nested event loop; empty when cancelled.
QCoro::Task<QString> askOneFile(QWidget* context, QString title, QString folder, QString filter);

// Asks for a picture in the Pictures folder (without a nested event loop) and
// gives its shrunk copy, or empty when cancelled or unreadable.
QCoro::Task<QString> pickChannelPicture(QWidget* context);

} // namespace kesh::ui::groups
