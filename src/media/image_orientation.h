#pragma once

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace kesh::media {

// The EXIF orientation (1 to 8) of JPEG bytes; 1 when the bytes are no JPEG
// or carry no usable orientation. Reads only inside the given bytes.
int jpegOrientation(const QByteArray& bytes);

// The bytes of an upright JPEG (pixels turned, orientation tag removed, the
// other EXIF entries kept, quality 90), or none when already upright or the
// picture does not decode. Blocking: run it off the event loop.
std::optional<QByteArray> uprightJpegBytes(const QByteArray& bytes);

// The path of an upright version of the picture at path: path itself when
// nothing has to change or anything fails, else a new JPEG file at temp("jpg").
using TempPathFn = std::function<QString(const QString& ext)>;
QCoro::Task<QString> uprightImage(QString path, TempPathFn temp = {});

} // namespace kesh::media
