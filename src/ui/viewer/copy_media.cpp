/*
 * Turns a media message into a clipboard copy. copySource() picks the local file and the address
 * by message kind, and copyMedia() takes the local file if there is one, else downloads the
 * address. Pictures then pass through pngOf() and go out as image data, while videos and files go
 * out as a file path. Refusals and undecodable data end in an AppError.
 */
#include "src/ui/viewer/copy_media.h"

#include <QBuffer>
#include <QDateTime>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QRegularExpression>
#include <QUrl>

#include "src/desktop/desktop_bridge.h"
#include "src/media/download_cache.h"
#include "src/media/media_url.h"
#include "src/ui/viewer/media_pages.h"
#include "src/util/app_error.h"
#include "src/util/worker.h"

namespace kesh::ui::viewer {

namespace {

QString copiedText(const std::optional<QString>& v)
{
    return v.value_or(QString());
}

// Gives the path only for an own message, and only if it is non-empty and the file exists now. A
// missing path counts as empty, so dereferencing it in the last test is sound.
std::optional<QString> localOf(const std::optional<QString>& path, bool own)
{
    if (!own || copiedText(path).isEmpty() || !QFile::exists(*path))
        return std::nullopt;
    return path;
}

// The first non-empty address decides the result; later ones serve only when those before are
// missing or empty.
std::optional<QString> firstUrl(std::initializer_list<std::optional<QString>> urls)
{
    for (const auto& u : urls)
        if (!copiedText(u).isEmpty())
            return media::safeMediaUrl(u);
    return std::nullopt;
}

} // namespace

QString defaultSaveName(const QString& source, bool video)
{
    return mediaSaveName(source, video);
}

// A message without a content type counts as 0 and gives nothing. Both localPath and url may be
// set; the choice between them is left to copyMedia().
std::optional<CopySource> copySource(const openim::Message& message, bool own, const SaveNameFn& saveName)
{
    const SaveNameFn name = saveName ? saveName : SaveNameFn(defaultSaveName);
    CopySource out;
    switch (message.contentType.value_or(0)) {
    case 102: {
        const openim::PictureElem e = message.pictureElem.value_or_empty();
        out.localPath = localOf(e.sourcePath, own);
        out.url = firstUrl({e.sourcePicture ? e.sourcePicture->url : std::nullopt,
                            e.bigPicture ? e.bigPicture->url : std::nullopt});
        out.isImage = true;
        out.name = QStringLiteral("image");
        break;
    }
    case 104: {
        const openim::VideoElem e = message.videoElem.value_or_empty();
        out.localPath = localOf(e.videoPath, own);
        out.url = copiedText(e.videoUrl).isEmpty() ? std::nullopt : media::safeMediaUrl(e.videoUrl);
        // The name comes from the address if there is one, else from the local path; with neither,
        // the function returns nothing below.
        if (out.url || out.localPath)
            out.name = name(out.url ? *out.url : *out.localPath, true);
        break;
    }
    case 105: {
        const openim::FileElem e = message.fileElem.value_or_empty();
        out.localPath = localOf(e.filePath, own);
        out.url = copiedText(e.sourceUrl).isEmpty() ? std::nullopt : media::safeMediaUrl(e.sourceUrl);
        out.name = copiedText(e.fileName).isEmpty() ? QStringLiteral("file") : *e.fileName;
        break;
    }
    default:
        return std::nullopt;
    }
    if (!out.localPath && !out.url)
        return std::nullopt;
    return out;
}

bool isPng(const QByteArray& bytes)
{
    // The length is given explicitly so that the array holds exactly the eight signature bytes.
    static const QByteArray signature("\x89PNG\r\n\x1a\n", 8);
    return bytes.size() >= 8 && bytes.startsWith(signature);
}

// Nothing is awaited in here, so decoding and encoding run on the calling thread. The bytes are
// taken by value and stay alive for the buffer that points at them.
QCoro::Task<QByteArray> pngOf(QByteArray bytes)
{
    if (isPng(bytes))
        co_return bytes;
    QByteArray png;
    {
        QBuffer in(&bytes);
        in.open(QIODevice::ReadOnly);
        QImageReader reader(&in);
        const QImage frame = reader.read();
        if (!frame.isNull()) {
            QBuffer out(&png);
            out.open(QIODevice::WriteOnly);
            QImageWriter writer(&out, "png");
            // A failed write may leave partial output, so it is cleared and the empty check below
            // reports the failure.
            if (!writer.write(frame))
                png.clear();
        }
    }
    if (png.isEmpty())
        throw AppError(0, QStringLiteral("png"));
    co_return png;
}

// Source and host are taken by value because the coroutine goes on using them after the caller's
// call has returned. Each callback that is not set gets its default separately, so a caller can
// replace just one.
QCoro::Task<> copyMedia(CopySource source, ClipboardHost host)
{
    if (!host.setImage)
        host.setImage = [](QByteArray png) { return DesktopBridge::setClipboardImage(std::move(png)); };
    if (!host.setFiles)
        host.setFiles = [](QStringList paths) { return DesktopBridge::setClipboardFiles(std::move(paths)); };
    if (!host.download)
        host.download = [](QString url, QString name) { return media::cachedDownload(std::move(url), std::move(name)); };

    QString file;
    if (source.localPath) {
        file = *source.localPath;
    } else if (source.url) {
        auto fetching = host.download(*source.url, source.name);
        file = co_await std::move(fetching);
    } else {
        throw AppError(0, QStringLiteral("clipboard"));
    }
    bool ok = false;
    if (source.isImage) {
        auto reading = readFileOnWorker(file);
        std::optional<QByteArray> bytes = co_await std::move(reading);
        // A file that cannot be read fails with the same "png" error as one that cannot be
        // decoded.
        if (!bytes)
            throw AppError(0, QStringLiteral("png"));
        auto converting = pngOf(std::move(*bytes));
        QByteArray png = co_await std::move(converting);
        auto setting = host.setImage(std::move(png));
        ok = co_await std::move(setting);
    } else {
        QStringList paths{file};
        auto setting = host.setFiles(std::move(paths));
        ok = co_await std::move(setting);
    }
    if (!ok)
        throw AppError(0, QStringLiteral("clipboard"));
}

} // namespace kesh::ui::viewer
