/*
 * Loads remote pictures through two process-wide tables keyed by address: decoded pictures and
 * loads still running. A request takes the decoded picture if it is held, else joins the running
 * load of its address or starts one. That load gets the local file, reads it on a worker, decodes
 * its frames and fills the first table before it wakes the waiters. A failure reaches the waiters
 * and leaves no entry, so a later request tries again. The tables have no lock, so calls must stay
 * on one thread.
 */
#include "src/media/cached_url_image.h"

#include "src/media/download_cache.h"
#include "src/util/one_shot.h"
#include "src/util/worker.h"

#include <QBuffer>
#include <QCache>
#include <QFile>
#include <QHash>
#include <QImageReader>

#include <memory>

namespace kesh::media {

namespace {

using ImageFlight = kesh::OneShot<CachedImage>;

// Decoded pictures by address, weighed in kilobytes of pixels.
QCache<QString, CachedImage>& memoryCache()
{
    // The limit uses the unit of weightOf: 262144 kilobytes, which is 256 MB of pixels.
    static QCache<QString, CachedImage> cache(256 * 1024);
    return cache;
}

QHash<QString, std::shared_ptr<ImageFlight>>& loading()
{
    static QHash<QString, std::shared_ptr<ImageFlight>> table;
    return table;
}

CachedUrlImage::FileSource& fileSource()
{
    static CachedUrlImage::FileSource source;
    return source;
}

QCoro::Task<QString> fileOf(QString url)
{
    if (fileSource()) {
        auto task = fileSource()(std::move(url));
        QString path = co_await std::move(task);
        co_return path;
    }
    QString name = QStringLiteral("image");
    QString path = co_await cachedDownload(std::move(url), std::move(name));
    co_return path;
}

CachedImage decode(const QByteArray& bytes, const QString& url)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    CachedImage image;
    for (;;) {
        QImage frame = reader.read();
        if (frame.isNull())
            break;
        image.frames.append(frame);
        image.delaysMs.append(reader.nextImageDelay());
        // A still format ends after its single frame; an animated one goes on until the reader has
        // no more.
        if (!reader.supportsAnimation() || !reader.canRead())
            break;
    }
    if (image.frames.isEmpty())
        throw ImageLoadError(QStringLiteral("cannot decode %1: %2").arg(url, reader.errorString()).toStdString());
    return image;
}

qsizetype weightOf(const CachedImage& image)
{
    qsizetype bytes = 0;
    for (const QImage& frame : image.frames)
        bytes += frame.sizeInBytes();
    // A 1920 x 1080 frame at 4 bytes a pixel weighs 8100. The minimum of 1 keeps tiny pictures
    // from being free.
    return qMax<qsizetype>(1, bytes / 1024);
}

// Nobody awaits this task, so it takes copies that outlive the caller, and it must send errors to
// the flight.
QCoro::Task<void> runLoad(CachedUrlImage source, std::shared_ptr<ImageFlight> flight)
{
    const QString url = source.url();
    try {
        QByteArray bytes = co_await source.loadBytes();
        CachedImage image = decode(bytes, url);
        // The cache owns the new object and deletes it at once if it outweighs the whole limit, so
        // waiters get the local copy.
        memoryCache().insert(url, new CachedImage(image), weightOf(image));
        loading().remove(url);
        flight->complete(std::move(image));
    } catch (...) {
        loading().remove(url);
        flight->fail(std::current_exception());
    }
}

} // namespace

QCoro::Task<QByteArray> CachedUrlImage::loadBytes() const
{
    QString url = url_;
    const QString path = co_await fileOf(std::move(url));
    // Keeps pruning away from the folder while the worker reads.
    CacheUse use(path);
    auto reading = readFileOnWorker(path);
    const std::optional<QByteArray> bytes = co_await std::move(reading);
    if (!bytes)
        throw ImageLoadError(QStringLiteral("cannot read %1").arg(path).toStdString());
    if (bytes->isEmpty()) {
        // Left in place, the empty file would be found by the next download call and never fetched
        // again.
        QFile::remove(path);
        throw ImageLoadError("empty image");
    }
    co_return *bytes;
}

QCoro::Task<CachedImage> CachedUrlImage::load() const
{
    if (const CachedImage* held = memoryCache().object(url_)) {
        const CachedImage shared = *held; // co_return would move from the cache
        co_return shared;
    }
    std::shared_ptr<ImageFlight> flight = loading().value(url_);
    if (!flight) {
        flight = std::make_shared<ImageFlight>();
        // Must come before runLoad, which may finish before it returns; its removal would then
        // miss the entry.
        loading().insert(url_, flight);
        runLoad(*this, flight);
    }
    QCoro::Task<CachedImage> waiting = flight->wait();
    CachedImage image = co_await std::move(waiting);
    co_return image;
}

void CachedUrlImage::clearMemoryCache()
{
    memoryCache().clear();
}

void CachedUrlImage::setFileSource(FileSource source)
{
    fileSource() = std::move(source);
}

size_t qHash(const CachedUrlImage& image, size_t seed)
{
    return qHash(image.url(), seed);
}

} // namespace kesh::media
