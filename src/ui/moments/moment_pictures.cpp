/*
 * Supplies pixmaps at the size a painter asks for. made() looks in QPixmapCache for that exact
 * size, then among the decoded originals, and only then starts load(). The call that starts a load
 * returns null; after ready() a new call can scale the stored original. loading_ keeps an address
 * from being loaded twice at once, and failed_ ends further tries for the life of the object.
 */
#include "src/ui/moments/moment_pictures.h"

#include <QCache>
#include <QImage>
#include <QPixmapCache>
#include <QPointer>

#include "src/media/cached_url_image.h"
#include "src/media/media_url.h"

namespace kesh::ui::moments {

namespace {

// Decoded originals, bounded by their size in KiB.
QCache<QString, QImage>& originals()
{
    static QCache<QString, QImage> cache(64 * 1024);
    return cache;
}

QPixmap cropped(const QImage& image, QSize size)
{
    // The larger ratio makes the picture cover the target: 400x200 into 100x100 gives k = 0.5, so
    // the centred 200x200 part is cut out and scaled.
    const qreal k = std::max(qreal(size.width()) / image.width(), qreal(size.height()) / image.height());
    const QSizeF crop(size.width() / k, size.height() / k);
    const QRect source = QRectF(QPointF((image.width() - crop.width()) / 2, (image.height() - crop.height()) / 2), crop)
                             .toAlignedRect() & image.rect();
    return QPixmap::fromImage(image.copy(source).scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}

} // namespace

MomentPictures& MomentPictures::I()
{
    static MomentPictures pictures;
    return pictures;
}

QPixmap MomentPictures::picture(const QString& url, QSize deviceSize) { return made(url, deviceSize, Fit::Crop); }

QPixmap MomentPictures::fitted(const QString& url, QSize deviceBox) { return made(url, deviceBox, Fit::Whole); }

QPixmap MomentPictures::made(const QString& url, QSize deviceSize, Fit fit)
{
    if (url.isEmpty() || deviceSize.isEmpty() || failed_.contains(url))
        return {};
    const QString key = QStringLiteral("moment-%1:%2@%3x%4")
                            .arg(fit == Fit::Crop ? QStringLiteral("pic") : QStringLiteral("whole"), url)
                            .arg(deviceSize.width())
                            .arg(deviceSize.height());
    QPixmap out;
    if (QPixmapCache::find(key, &out))
        return out;
    if (const QImage* image = originals().object(url)) {
        out = fit == Fit::Crop ? cropped(*image, deviceSize)
                               : QPixmap::fromImage(image->scaled(deviceSize, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        QPixmapCache::insert(key, out);
        return out;
    }
    if (!loading_.contains(url)) {
        if (!kesh::media::safeMediaUrl(url)) {
            failed_.insert(url);
            return {};
        }
        loading_.insert(url);
        load(url);
    }
    return {};
}

QCoro::Task<> MomentPictures::load(QString url)
{
    // The object may be gone when the load resumes, so after the co_await its members are reached
    // through self only.
    QPointer<MomentPictures> self(this);
    QImage image;
    try {
        const kesh::media::CachedUrlImage source(*kesh::media::safeMediaUrl(url));
        auto loading = source.load();
        const kesh::media::CachedImage loaded = co_await std::move(loading);
        image = loaded.first();
    } catch (const std::exception&) {
        image = QImage();
    }
    if (!self)
        co_return;
    self->loading_.remove(url);
    if (image.isNull()) {
        self->failed_.insert(url);
    } else {
        if (image.width() > 1200 || image.height() > 1200)
            image = image.scaled(1200, 1200, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        // The cost is in KiB like the cache limit, and at least 1 so that tiny pictures count too.
        // At 4 bytes a pixel, 1200x1200 costs 5625, so eleven of them fit.
        originals().insert(url, new QImage(image), std::max<qsizetype>(1, image.sizeInBytes() / 1024));
    }
    emit self->ready(url);
}

} // namespace kesh::ui::moments
