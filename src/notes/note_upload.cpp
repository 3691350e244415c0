/*
 * Uploads a file for a note through the IM core and reports its progress to the caller that
 * started it. uploadNoteFileWith waits for the service, registers the callback under a new id,
 * makes the routes the listener and starts the upload with that id; the core's progress events
 * then find their callback by it.
 */
#include "src/notes/note_upload.h"

#include <QPointer>

#include <chrono>

#include "openim/client/openim.h"
#include "src/i18n/i18n.h"
#include "src/im/im.h"
#include "src/media/media_url.h"
#include "src/util/app_error.h"

namespace kesh::notes {

NoteUploadRoutes& NoteUploadRoutes::I()
{
    static NoteUploadRoutes routes;
    return routes;
}

QString NoteUploadRoutes::nextID() const
{
    qint64 micros =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    while (routes_.contains(QStringLiteral("note-%1").arg(micros)))
        ++micros;
    return QStringLiteral("note-%1").arg(micros);
}

void NoteUploadRoutes::add(const QString& id, UploadProgress onProgress)
{
    // An empty callback is not stored: its events find no route, and the later remove does
    // nothing.
    if (onProgress)
        routes_.insert(id, std::move(onProgress));
}

void NoteUploadRoutes::remove(const QString& id) { routes_.remove(id); }

void NoteUploadRoutes::uploadProgress(const QString& id, qint64 fileSize, qint64 streamSize, qint64 storageSize)
{
    Q_UNUSED(streamSize)
    const auto found = routes_.constFind(id);
    // A size of zero or less would make the division below meaningless; 50 stored of 200 gives
    // 0.25.
    if (found == routes_.constEnd() || fileSize <= 0)
        return;
    // A copy: the callback may end its own upload.
    const UploadProgress call = found.value();
    call(double(storageSize) / double(fileSize));
}

QCoro::Task<QString> uploadNoteFile(QString path, QString contentType, QString name, UploadProgress onProgress)
{
    auto uploading = uploadNoteFileWith(&im::Im::I(), std::move(path), std::move(contentType), std::move(name),
                                        std::move(onProgress));
    co_return co_await std::move(uploading);
}

QCoro::Task<QString> uploadNoteFileWith(im::Im* im, QString path, QString contentType, QString name,
                                        UploadProgress onProgress)
{
    // The service may be destroyed while this coroutine waits, so the pointer is tested again
    // after untilReady. Nothing after the upload touches the service, so no third test is needed.
    const QPointer<im::Im> service(im);
    const auto failed = [] { return AppError(0, t(QStringLiteral("app.settingsTab.uploadFailed"))); };
    if (!service)
        throw failed();
    auto waiting = service->untilReady();
    co_await std::move(waiting);
    if (!service)
        throw failed();
    NoteUploadRoutes& routes = NoteUploadRoutes::I();
    const QString id = routes.nextID();
    // Added before the upload starts, so that its first progress event finds the route.
    routes.add(id, std::move(onProgress));
    // The routes are the only upload listener; set again after the IM manager changed.
    openim::IMManager& sdk = service->sdk();
    if (sdk.uploadFileListener() != &routes)
        sdk.setUploadFileListener(&routes);
    openim::UploadFileResult result;
    try {
        auto uploading = sdk.uploadFile(id, path, name, contentType);
        result = co_await std::move(uploading);
    } catch (...) {
        // The route must go on failure too, or the entry and its callback would outlive the
        // upload.
        routes.remove(id);
        throw;
    }
    routes.remove(id);
    const std::optional<QString> url = media::safeMediaUrl(result.url);
    if (!url || url->isEmpty())
        throw failed();
    co_return *url;
}

} // namespace kesh::notes
