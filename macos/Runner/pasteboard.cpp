/*
 * Moves images and files between the application and the clipboard. Reading an image takes PNG
 * bytes as they are and re-encodes only when none are offered; an empty result at one step sends
 * the search on to the next. Both writers hand a new QMimeData to the clipboard and then read it
 * back, as setMimeData itself reports nothing.
 */
#include "pasteboard.h"

#include <QBuffer>
#include <QClipboard>
#include <QFileInfo>
#include <QImage>
#include <QMimeData>
#include <QUrl>

namespace kesh::host {

namespace {

const QString kPngType = QStringLiteral("image/png");

// Empty bytes stand for every failure, be it a null image, a buffer that did not open or a failed
// encoding, so callers test only isEmpty().
QByteArray encodePNG(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (image.isNull() || !buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG"))
        return {};
    return bytes;
}

} // namespace

QByteArray clipboardPNG(const QClipboard* clipboard)
{
    const QMimeData* data = clipboard->mimeData();
    if (!data)
        return {};
    const QByteArray png = data->data(kPngType);
    if (!png.isEmpty())
        return png;
    if (data->hasImage()) {
        const QByteArray bytes = encodePNG(qvariant_cast<QImage>(data->imageData()));
        if (!bytes.isEmpty())
            return bytes;
    }
    // TIFF, BMP, JPEG...: whatever the image readers can decode.
    for (const QString& format : data->formats()) {
        // PNG data was already found empty above, so decoding it here could not help.
        if (!format.startsWith(QLatin1String("image/")) || format == kPngType)
            continue;
        const QByteArray bytes = encodePNG(QImage::fromData(data->data(format)));
        if (!bytes.isEmpty())
            return bytes;
    }
    return {};
}

QStringList clipboardFiles(const QClipboard* clipboard)
{
    const QMimeData* data = clipboard->mimeData();
    if (!data || !data->hasUrls())
        return {};
    QStringList paths;
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile())
            paths.append(url.toLocalFile());
    }
    return paths;
}

bool setClipboardPNG(QClipboard* clipboard, const QByteArray& png)
{
    // The clipboard takes ownership of the data, so it is not deleted here.
    auto* data = new QMimeData();
    data->setData(kPngType, png);
    clipboard->setMimeData(data);
    const QMimeData* now = clipboard->mimeData();
    return now && now->data(kPngType) == png;
}

bool setClipboardFiles(QClipboard* clipboard, const QStringList& paths)
{
    QList<QUrl> urls;
    for (const QString& path : paths) {
        if (!path.isEmpty())
            urls.append(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()));
    }
    if (urls.isEmpty())
        return false;
    auto* data = new QMimeData();
    data->setUrls(urls);
    // File managers of GNOME and KDE paste this as copied files.
    QByteArray copied = "copy";
    for (const QUrl& url : urls)
        copied += '\n' + url.toEncoded();
    data->setData(QStringLiteral("x-special/gnome-copied-files"), copied);
    clipboard->setMimeData(data);
    const QMimeData* now = clipboard->mimeData();
    return now && now->urls() == urls;
}

} // namespace kesh::host
