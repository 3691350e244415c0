#include "src/im/im_upload.h"

#include <QDateTime>
#include <QPointer>
#include <QUuid>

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
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    const QString ext = dot < 0 ? QString() : path.mid(dot + 1).toLower();
    const QString name = QStringLiteral("moment-%1.%2").arg(QDateTime::currentMSecsSinceEpoch() * 1000).arg(ext);
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    auto uploading = service->sdk().uploadFile(id, file, name, type);
    const openim::UploadFileResult result = co_await std::move(uploading);
    const std::optional<QString> url = media::safeMediaUrl(result.url);
    if (!url || url->isEmpty())
        throw AppError(0, t(QStringLiteral("app.moments.widgets.uploadFailed")));
    co_return *url;
}

} // namespace kesh::im
