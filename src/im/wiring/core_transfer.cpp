#include "src/im/wiring/core_transfer.h"

#include <QDir>
#include <QFile>
#include <QUrl>
#include <QUuid>

#include <stdexcept>

#include "openim/client/openim.h"
#include "src/api/http_client.h"
#include "src/media/media_url.h"

namespace kesh::im {

namespace {

// Removes the temporary file however the upload ends.
struct TempFile {
    QString path;
    ~TempFile() { QFile::remove(path); }
};

} // namespace

QCoro::Task<QString> uploadThroughCore(openim::IMManager* sdk, QByteArray bytes)
{
    if (!sdk)
        throw std::runtime_error("no IM core to upload with");
    // An opaque name in the folder only this user can read.
    const QString folder = media::privateTempFolder();
    if (folder.isEmpty())
        throw std::runtime_error("no private folder for the upload");
    const QString name = QString::fromLatin1(QUuid::createUuid().toRfc4122().toHex().left(24)) + QStringLiteral(".bin");
    TempFile file{QDir(folder).filePath(name)};
    {
        QFile out(file.path);
        if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly) || out.write(bytes) != bytes.size() || !out.flush())
            throw std::runtime_error("the upload could not be written to a temporary file");
    }
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    auto task = sdk->uploadFile(id, file.path, name, QStringLiteral("application/octet-stream"));
    const openim::UploadFileResult result = co_await std::move(task);
    // Only an address on our own server.
    const std::optional<QString> url = media::safeMediaUrl(result.url);
    if (!url || url->isEmpty())
        throw std::runtime_error("the upload gave no address on the server");
    co_return *url;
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
