/*
 * Turns dropped or pasted data and lists of file paths into a NoteMediaClip. Data with local files
 * goes the path route, where the extension sorts each file into picture, video or skipped. Other
 * data can yield one picture, encoded as PNG, together with its words. The functions share no
 * state, and pasted data that holds nothing usable gives an empty clip instead of an error.
 */
#include "src/notes/note_clip.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMimeData>
#include <QUrl>

namespace kesh::notes {

std::optional<QString> pictureMimeOfPath(const QString& path)
{
    const qsizetype dot = path.lastIndexOf(u'.');
    if (dot < 0)
        return std::nullopt;
    const QString ext = path.mid(dot + 1).toLower();
    if (ext == QLatin1String("png"))
        return QStringLiteral("image/png");
    if (ext == QLatin1String("jpg") || ext == QLatin1String("jpeg"))
        return QStringLiteral("image/jpeg");
    if (ext == QLatin1String("gif"))
        return QStringLiteral("image/gif");
    if (ext == QLatin1String("webp"))
        return QStringLiteral("image/webp");
    if (ext == QLatin1String("bmp"))
        return QStringLiteral("image/bmp");
    return std::nullopt;
}

QList<std::pair<QByteArray, QString>> readImageFiles(const QStringList& paths)
{
    QList<std::pair<QByteArray, QString>> out;
    for (const QString& path : paths) {
        const auto mime = pictureMimeOfPath(path);
        if (!mime)
            continue;
        QFile file(path);
        if (file.size() > kNoteClipMaxPictureBytes || !file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray bytes = file.readAll();
        // readAll has no failure result of its own, so the error state is what keeps a partly read
        // picture out of the list.
        if (file.error() == QFileDevice::NoError)
            out.append({bytes, *mime});
    }
    return out;
}

NoteMediaClip noteClipFromFiles(const QStringList& paths)
{
    NoteMediaClip clip;
    clip.images = readImageFiles(paths);
    for (const QString& path : paths) {
        if (pictureMimeOfPath(path))
            continue;
        const auto mime = videoMimeOfPath(path);
        const QFileInfo info(path);
        if (!mime || !info.isFile()) {
            ++clip.skipped;
            continue;
        }
        // Both separators count, and with neither of them slash is -1, so mid(0) keeps the whole
        // path as the name.
        const qsizetype slash = std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
        clip.videos.append(NoteVideo{path, path.mid(slash + 1), *mime, info.size()});
    }
    return clip;
}

NoteMediaClip noteClipOfMime(const QMimeData* data)
{
    if (!data)
        return {};
    QStringList files;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile())
            files.append(url.toLocalFile());
    // Local files win over a picture in the same data. Web addresses are not collected, so data
    // that has only those can still give its picture below.
    if (!files.isEmpty())
        return noteClipFromFiles(files);
    if (!data->hasImage())
        return {};
    const QImage image = qvariant_cast<QImage>(data->imageData());
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (image.isNull() || !image.save(&buffer, "PNG"))
        return {};
    if (data->hasHtml() && htmlHasWords(data->html()))
        return {};
    NoteMediaClip clip;
    clip.images.append({png, QStringLiteral("image/png")});
    clip.text = pastedWords(data->hasText() ? std::optional<QString>(data->text()) : std::nullopt);
    return clip;
}

} // namespace kesh::notes
