#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>

namespace kesh::im {

// A JPEG of the video's first frame, scaled into maxSide by maxSide, written
// to jpegPath; false when the video has no frame that can be read.
QCoro::Task<bool> videoThumbnail(QString videoPath, QString jpegPath, int maxSide = 720, int quality = 80);
// Whole seconds of the video's length (fractions dropped); 0 when it cannot be opened.
QCoro::Task<qint64> videoSeconds(QString videoPath);

// The two steps as replaceable functions (tests pass fakes).
struct VideoProbe {
    std::function<QCoro::Task<bool>(QString videoPath, QString jpegPath)> thumbnail;
    std::function<QCoro::Task<qint64>(QString videoPath)> seconds;

    // Missing members become the Qt Multimedia ones.
    VideoProbe filled() const;
};

// "video/" and the extension in lower case; "mov" gives "video/quicktime".
QString videoTypeOf(const QString& path);

} // namespace kesh::im
