/*
 * Reads the texts of QR codes from images and files with ZXing. The file version loads the picture
 * and hands it to the image version, and the two tasks run these blocking functions through
 * QtConcurrent and await the result. An unreadable picture and one without codes both give an
 * empty list.
 */
#include "src/ui/auth/scanner_page_decode.h"

#include <QImageReader>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <ZXing/ReadBarcode.h>

namespace kesh::ui {

QStringList qrTextsInImage(const QImage& image)
{
    if (image.isNull())
        return {};
    const QImage gray = image.convertToFormat(QImage::Format_Grayscale8);
    // The view only points into gray, which must outlive it. QImage pads rows to four bytes, so
    // the row length is passed too: 50 pixels take 52 bytes.
    const ZXing::ImageView view(gray.constBits(), gray.width(), gray.height(), ZXing::ImageFormat::Lum,
                                int(gray.bytesPerLine()));
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::QRCode);
    QStringList texts;
    for (const ZXing::Result& r : ZXing::ReadBarcodes(view, hints)) {
        if (!r.isValid())
            continue;
        const QString text = QString::fromStdString(r.text());
        if (!text.isEmpty())
            texts.append(text);
    }
    return texts;
}

QStringList qrTextsInFile(const QString& path)
{
    QImageReader reader(path);
    reader.setAutoTransform(true);
    // A failed read gives a null image, which ends as an empty list.
    return qrTextsInImage(reader.read());
}

QCoro::Task<QStringList> readQrTexts(QImage image)
{
    // The image is shared read-only with the worker; a caller that paints on
    // its copy detaches it first.
    QFuture<QStringList> reading = QtConcurrent::run([image] { return qrTextsInImage(image); });
    co_return co_await std::move(reading);
}

QCoro::Task<QStringList> readQrTextsInFile(QString path)
{
    QFuture<QStringList> reading = QtConcurrent::run([path] { return qrTextsInFile(path); });
    co_return co_await std::move(reading);
}

} // namespace kesh::ui
