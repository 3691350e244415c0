#include "src/im/wiring/core_transfer.h"

#include <QDir>
#include <QFile>
#include <QUrl>

#include <stdexcept>

#include "src/api/http_client.h"
#include "src/im/vault/vault_crypto.h"
#include "src/media/media_url.h"
#include "src/notes/note_upload.h"

namespace kesh::im {

namespace {

// Removes the temporary file however the upload ends.
struct TempFile {
    QString path;
    ~TempFile() { QFile::remove(path); }
};

} // namespace

QCoro::Task<QString> uploadOpaqueFile(Im* im, QByteArray bytes, std::function<void(double)> onProgress)
{
    // An opaque name in the folder only this user can read.
    const QString folder = media::privateTempFolder();
    if (folder.isEmpty())
        throw std::runtime_error("no private folder for the upload");
    const QString name = QString::fromLatin1(vault::randomBytes(12).toHex()) + QStringLiteral(".bin");
    TempFile file{QDir(folder).filePath(name)};
    {
        QFile out(file.path);
        if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly) || out.write(bytes) != bytes.size() || !out.flush())
            throw std::runtime_error("the upload could not be written to a temporary file");
    }
    // Waits for the IM service and accepts only an address on our own server.
    auto task = notes::uploadNoteFileWith(im, file.path, QStringLiteral("application/octet-stream"), name,
                                          std::move(onProgress));
    co_return co_await std::move(task);
}

QCoro::Task<QByteArray> downloadFromServer(QString address)
{
    const std::optional<QString> safe = media::safeMediaUrl(address);
    if (!safe)
        throw std::runtime_error("not a file of the server");
    api::HttpRequest request;
    request.url = QUrl(*safe);
    auto task = api::sharedHttpClient().send(request);
    const api::HttpResponse response = co_await std::move(task);
    if (response.status != 200)
        throw std::runtime_error("download failed with HTTP " + std::to_string(response.status));
    co_return response.body;
}

} // namespace kesh::im
