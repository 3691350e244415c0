/*
 * Takes one still from the default camera as a coroutine. The picture, a capture error, a camera
 * error and the time limit all feed one awaited image, in which null stands for failure. The
 * handlers are connected before the camera starts so that no early signal is missed. After the
 * wait the image is shrunk if needed, written as a JPEG and its path returned.
 */
#include "src/ui/composer/camera_photo.h"

#include "src/media/media_url.h"
#include "src/util/app_error.h"
#include "src/util/one_shot.h"

#include <QCamera>
#include <QCameraDevice>
#include <QImage>
#include <QImageCapture>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QTimer>

#include <memory>

namespace kesh::ui::composer {

namespace {

constexpr int kPhotoCaptureLimitMs = 15000;

} // namespace

bool hasCamera()
{
    return !QMediaDevices::videoInputs().isEmpty();
}

QCoro::Task<QString> captureCameraPhoto(int maxSide, int quality)
{
    if (!hasCamera())
        throw AppError(0, QStringLiteral("unavailable"));
    auto camera = std::make_shared<QCamera>(QMediaDevices::defaultVideoInput());
    auto capture = std::make_shared<QImageCapture>();
    auto session = std::make_shared<QMediaCaptureSession>();
    session->setCamera(camera.get());
    session->setImageCapture(capture.get());
    capture->setQuality(QImageCapture::HighQuality);
    OneShot<QImage> shot;
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(capture.get(), &QImageCapture::imageCaptured, capture.get(),
                     [shot](int, const QImage& image) mutable { shot.complete(image); });
    QObject::connect(capture.get(), &QImageCapture::errorOccurred, capture.get(), [shot]() mutable { shot.complete(QImage()); });
    QObject::connect(camera.get(), &QCamera::errorOccurred, camera.get(), [shot]() mutable { shot.complete(QImage()); });
    QObject::connect(capture.get(), &QImageCapture::readyForCaptureChanged, capture.get(), [capture](bool ready) {
        if (ready)
            capture->capture();
    });
    QObject::connect(&limit, &QTimer::timeout, &limit, [shot]() mutable { shot.complete(QImage()); });
    // Started before the camera, so the limit also covers a camera that never reports ready.
    limit.start(kPhotoCaptureLimitMs);
    camera->start();
    QCoro::Task<QImage> waiting = shot.wait();
    const QImage image = co_await std::move(waiting);
    // Stopped before the null check, so the throw below does not leave it running.
    camera->stop();
    if (image.isNull())
        throw AppError(0, QStringLiteral("camera"));
    const QString out = media::tempPath(QStringLiteral("jpg"));
    // Only shrinks: with maxSide 1000, 4000 by 3000 becomes 1000 by 750, while 800 by 600 stays as
    // it is.
    const QImage fitted = image.width() > maxSide || image.height() > maxSide
                              ? image.scaled(maxSide, maxSide, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                              : image;
    // RGB32 drops an alpha channel, which JPEG cannot store.
    if (!fitted.convertToFormat(QImage::Format_RGB32).save(out, "JPEG", quality))
        throw AppError(0, QStringLiteral("camera"));
    co_return out;
}

} // namespace kesh::ui::composer
