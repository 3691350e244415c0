/*
 * Runs an upload as one coroutine with three waits: turning the picture, readiness of the service,
 * and the transfer. The service is held by a weak pointer and tested before each use, since it may
 * be destroyed during a wait. Failures reach the caller as exceptions.
 */
#include "src/im/im_upload.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QUuid>

#include <chrono>

#include "src/i18n/i18n.h"
#include "src/im/im.h"
#include "src/im/upload/upload_content.h"
#include "src/media/image_orientation.h"
#include "src/media/media_url.h"
#include "src/util/app_error.h"

namespace kesh::im {

QCoro::Task<QString> uploadMomentFile(QString path)
{
    auto uploading = uploadMomentFileWith(&Im::I(), std::move(path));
    co_return co_await std::move(uploading);
}

QCoro::Task<QString> uploadMomentFileWith(Im* im, QString path)
{
    QPointer<Im> service(im);
    // The type is taken from the original path: it decides whether a picture is turned, and the
    // same value goes along with the upload.
    const QString type = contentTypeOf(path);
    QString file = path;
    if (type.startsWith(QLatin1String("image/"))) {
        auto turning = media::uprightImage(path, [](const QString& ext) { return media::tempPath(ext); });
        file = co_await std::move(turning);
    }
    if (!service)
        throw AppError(0, t(QStringLiteral("app.moments.widgets.uploadFailed")));
    auto waiting = service->untilReady();
    co_await std::move(waiting);
    if (!service)
        throw AppError(0, t(QStringLiteral("app.moments.widgets.uploadFailed")));
    // The extension comes from the file's own name (a dot in a folder does not count).
    const QString fileName = QFileInfo(file).fileName();
    // With no dot, or only a trailing one, ext is empty and the name gets no suffix: "a.b.JPG"
    // gives "jpg", "photo." gives just the base.
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    const QString ext = dot < 0 ? QString() : fileName.mid(dot + 1).toLower();
    const qint64 micros =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    const QString base = QStringLiteral("moment-%1").arg(micros);
    const QString name = ext.isEmpty() ? base : base + QLatin1Char('.') + ext;
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    openim::UploadFileResult result;
    try {
        auto uploading = service->sdk().uploadFile(id, file, name, type);
        result = co_await std::move(uploading);
    } catch (...) {
        // Removal is skipped when turning gave back the same path, because that is the caller's
        // own file.
        if (file != path)
            QFile::remove(file);
        throw;
    }
    // The upright copy was made for this upload only.
    if (file != path)
        QFile::remove(file);
    const std::optional<QString> url = media::safeMediaUrl(result.url);
    if (!url || url->isEmpty())
        throw AppError(0, t(QStringLiteral("app.moments.widgets.uploadFailed")));
    co_return *url;
}

} // namespace kesh::im
