/*
 * Lets the user choose a picture and turns it into a small JPEG for upload or display elsewhere.
 * The choice is awaited through a one-shot value that the dialog's signals complete, and an empty
 * path stands for both cancelling and failure.
 */
#include "src/ui/groups/channel_picture.h"

#include <QDir>
#include <QFileDialog>
#include <QImageReader>
#include <QStandardPaths>
#include <QTemporaryFile>

#include "src/i18n/i18n.h"
#include "src/util/one_shot.h"

namespace kesh::ui::groups {

QString shrinkChannelPicture(const QString& path)
{
    QImageReader reader(path);
    reader.setAutoTransform(true); // upright
    QImage image = reader.read();
    if (image.isNull())
        return {};
    // Only shrinks, keeping the proportions: 1280 x 960 becomes 640 x 480, while 300 x 200 stays
    // as it is.
    if (image.width() > kChannelPictureSide || image.height() > kChannelPictureSide)
        image = image.scaled(kChannelPictureSide, kChannelPictureSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QTemporaryFile out(QDir::tempPath() + QStringLiteral("/kesh-channel-XXXXXX.jpg"));
    // The path is handed out after this object is gone, so the file must stay; removing it is left
    // to the caller.
    out.setAutoRemove(false);
    // JPEG has no alpha channel, hence the conversion to an opaque format before saving.
    if (!out.open() || !image.convertToFormat(QImage::Format_RGB32).save(&out, "JPEG", kChannelPictureQuality))
        return {};
    return out.fileName();
}

QCoro::Task<QString> askOneFile(QWidget* context, QString title, QString folder, QString filter)
{
    auto* dialog = new QFileDialog(context, title, folder);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFile);
    if (!filter.isEmpty())
        dialog->setNameFilter(filter);
    OneShot<QString> chosen;
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [chosen](const QString& file) mutable { chosen.complete(file); });
    QObject::connect(dialog, &QFileDialog::finished, dialog, [chosen]() mutable { chosen.complete(QString()); });
    // Covers a dialog destroyed together with its parent without finishing; otherwise the
    // coroutine below would wait forever.
    QObject::connect(dialog, &QObject::destroyed, [chosen]() mutable { chosen.complete(QString()); });
    dialog->open();
    QCoro::Task<QString> waiting = chosen.wait();
    co_return co_await std::move(waiting);
}

QCoro::Task<QString> pickChannelPicture(QWidget* context)
{
    auto asking = askOneFile(context, t(QStringLiteral("channels.pickPicture")),
                             QStandardPaths::writableLocation(QStandardPaths::PicturesLocation),
                             QStringLiteral("Images (*.png *.jpg *.jpeg *.bmp *.gif *.webp *.heic)"));
    const QString file = co_await std::move(asking);
    co_return file.isEmpty() ? QString() : shrinkChannelPicture(file);
}

} // namespace kesh::ui::groups
