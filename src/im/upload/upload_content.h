#pragma once

#include <QJsonObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

#include "src/im/upload/video_probe.h"

// The IM content objects of media that the server sends later (scheduled
// messages and channel posts): each file is checked against its upload
// limit, uploaded, and described as the element the IM server delivers.
namespace kesh::im {

// Uploads a local file; gives its address on the application's server.
using UploadFn = std::function<QCoro::Task<QString>(QString path)>;

// The MIME type of a file by its extension: png, gif, webp and heic pictures;
// mp4 and m4v "video/mp4", mov "video/quicktime", webm, 3gp, mkv and avi by
// their types; anything else "image/jpeg".
QString contentTypeOf(const QString& path);

// The picture element of an uploaded picture. Fails with the limit's text
// when the file is too large.
QCoro::Task<QJsonObject> uploadImageContent(QString path, UploadFn upload);
// The video element of an uploaded video and its thumbnail; none when no
// thumbnail can be made. Fails with the limit's text when too large.
QCoro::Task<std::optional<QJsonObject>> uploadVideoContent(QString path, UploadFn upload, VideoProbe probe = {});
// The file element of an uploaded file. Fails with the limit's text when too large.
QCoro::Task<QJsonObject> uploadFileContent(QString path, QString name, UploadFn upload);

// A failure with a text meant for the user (the limit's text, for one).
class UploadError : public std::runtime_error {
public:
    explicit UploadError(const QString& text) : std::runtime_error(text.toStdString()) {}
};

} // namespace kesh::im
