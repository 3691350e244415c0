/*
 * Builds message content for pictures, videos and files: checks the size, uploads, and fills a
 * description that is returned as a plain JSON object. Each of the three checks the limit first,
 * so an oversized file throws UploadError before anything is sent. A video also gets a thumbnail,
 * made locally and uploaded after the video itself.
 */
#include "src/im/upload/upload_content.h"

#include <QFileInfo>
#include <QImageReader>
#include <QUuid>

#include "src/im/channels/channel_rules.h"
#include "src/media/media_url.h"
#include "src/media/upload_limits.h"

namespace kesh::im {

namespace {

QString newUuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// The file's size, checked against the kind's limit.
qint64 checkedSize(const QString& kind, const QString& path)
{
    // A file that does not exist counts as size 0 here.
    const qint64 size = QFileInfo(path).size();
    // checkSize() gives a text only when it refuses; that text becomes the error.
    if (const std::optional<QString> refusal = media::checkSize(kind, size))
        throw UploadError(*refusal);
    return size;
}

QJsonObject plain(const OrderedJsonObject& o)
{
    return o.toObject();
}

} // namespace

QString contentTypeOf(const QString& path)
{
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    // "IMG.PNG" gives "png"; a path without a dot has no extension, is not found in the table and
    // so ends as "image/jpeg".
    const QString ext = dot < 0 ? QString() : path.mid(dot + 1).toLower();
    static const QHash<QString, QString> types{
        {QStringLiteral("png"), QStringLiteral("image/png")},       {QStringLiteral("gif"), QStringLiteral("image/gif")},
        {QStringLiteral("webp"), QStringLiteral("image/webp")},     {QStringLiteral("heic"), QStringLiteral("image/heic")},
        {QStringLiteral("mp4"), QStringLiteral("video/mp4")},       {QStringLiteral("m4v"), QStringLiteral("video/mp4")},
        {QStringLiteral("mov"), QStringLiteral("video/quicktime")}, {QStringLiteral("webm"), QStringLiteral("video/webm")},
        {QStringLiteral("3gp"), QStringLiteral("video/3gpp")},      {QStringLiteral("mkv"), QStringLiteral("video/x-matroska")},
        {QStringLiteral("avi"), QStringLiteral("video/x-msvideo")},
    };
    return types.value(ext, QStringLiteral("image/jpeg"));
}

QCoro::Task<QJsonObject> uploadImageContent(QString path, UploadFn upload)
{
    channels::PictureUpload p;
    p.size = checkedSize(QStringLiteral("image"), path);
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    // A picture whose size can't be read is still uploaded, described as 0 by 0.
    p.width = size.isValid() ? size.width() : 0;
    p.height = size.isValid() ? size.height() : 0;
    auto uploading = upload(path);
    p.url = co_await std::move(uploading);
    p.type = contentTypeOf(path);
    p.uuid = newUuid();
    co_return plain(channels::pictureContent(p));
}

QCoro::Task<std::optional<QJsonObject>> uploadVideoContent(QString path, UploadFn upload, VideoProbe probe)
{
    const VideoProbe steps = probe.filled();
    channels::VideoUpload v;
    v.size = checkedSize(QStringLiteral("video"), path);
    const QString thumb = media::tempPath(QStringLiteral("jpg"));
    auto thumbnailing = steps.thumbnail(path, thumb);
    // Returning here, before the first upload, leaves nothing on the server for a video without a
    // thumbnail.
    if (!co_await std::move(thumbnailing))
        co_return std::nullopt;
    const QSize thumbSize = QImageReader(thumb).size();
    // These describe the thumbnail, not the video's own frame.
    v.snapshotWidth = thumbSize.isValid() ? thumbSize.width() : 0;
    v.snapshotHeight = thumbSize.isValid() ? thumbSize.height() : 0;
    v.snapshotSize = QFileInfo(thumb).size();
    auto reading = steps.seconds(path);
    v.duration = co_await std::move(reading);
    // The uploads run one after the other: if the video's fails, the exception leaves here and the
    // thumbnail is not sent.
    auto videoUp = upload(path);
    v.url = co_await std::move(videoUp);
    auto thumbUp = upload(thumb);
    v.snapshotUrl = co_await std::move(thumbUp);
    v.type = videoTypeOf(path);
    v.uuid = newUuid();
    co_return plain(channels::videoContent(v));
}

QCoro::Task<QJsonObject> uploadFileContent(QString path, QString name, UploadFn upload)
{
    const qint64 size = checkedSize(QStringLiteral("file"), path);
    auto uploading = upload(path);
    const QString url = co_await std::move(uploading);
    // The name comes from the caller, so it may differ from the one in path.
    co_return plain(channels::fileContent(name, size, url, newUuid()));
}

} // namespace kesh::im
