/*
 * Derives what the vault needs to know about a file from its name or bytes: a MIME type, a
 * thumbnail with the picture's size, and an extension for a decrypted copy. The functions share no
 * state and report unusable input through fallback values instead of exceptions.
 */
#include "src/im/vault/vault_files.h"

#include <QBuffer>
#include <QHash>
#include <QImage>
#include <QImageReader>

#include <cmath>

namespace kesh::vault {

QString vaultMime(const QString& path)
{
    static const QHash<QString, QString> types{
        {QStringLiteral("png"), QStringLiteral("image/png")},   {QStringLiteral("gif"), QStringLiteral("image/gif")},
        {QStringLiteral("webp"), QStringLiteral("image/webp")}, {QStringLiteral("heic"), QStringLiteral("image/heic")},
        {QStringLiteral("heif"), QStringLiteral("image/heif")}, {QStringLiteral("bmp"), QStringLiteral("image/bmp")},
        {QStringLiteral("mp4"), QStringLiteral("video/mp4")},   {QStringLiteral("m4v"), QStringLiteral("video/mp4")},
        {QStringLiteral("mov"), QStringLiteral("video/quicktime")}, {QStringLiteral("webm"), QStringLiteral("video/webm")},
        {QStringLiteral("3gp"), QStringLiteral("video/3gpp")},  {QStringLiteral("mkv"), QStringLiteral("video/x-matroska")},
        {QStringLiteral("avi"), QStringLiteral("video/x-msvideo")},
    };
    // "IMG.PNG" gives "png". Without a dot lastIndexOf returns -1, so the whole path is looked up.
    const QString ext = path.mid(path.lastIndexOf(u'.') + 1).toLower();
    return types.value(ext, QStringLiteral("image/jpeg"));
}

VaultThumb vaultImageThumb(const QByteArray& bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // Asked before decoding; without a usable size there is nothing to scale, and the result has
    // no JPEG and 0 for both sides.
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty())
        return {};
    // 4000x3000 scales by 0.08 to 320x240, while 100x50 keeps scale 1. For 10000x10 the height
    // rounds to 0, so it is raised to 1 to keep the target valid.
    const double scale = std::min(1.0, double(kVaultThumbSide) / std::max(size.width(), size.height()));
    const QSize target(std::max(1, int(std::lround(size.width() * scale))), std::max(1, int(std::lround(size.height() * scale))));
    reader.setScaledSize(target);
    // From here on a failure still reports the picture's size, only without a thumbnail.
    const QImage frame = reader.read();
    if (frame.isNull())
        return {std::nullopt, size.width(), size.height()};
    QByteArray jpeg;
    QBuffer out(&jpeg);
    out.open(QIODevice::WriteOnly);
    // JPEG has no alpha channel, so the frame is converted to an opaque format first.
    if (!frame.convertToFormat(QImage::Format_RGB32).save(&out, "JPEG", kVaultThumbQuality))
        return {std::nullopt, size.width(), size.height()};
    return {jpeg, size.width(), size.height()};
}

QString vaultFileExt(const std::optional<VaultMeta>& meta)
{
    const QString name = meta ? meta->name : QString();
    const qsizetype dot = name.lastIndexOf(u'.');
    // The difference counts the dot: "photo.jpeg" gives 5 and is used, "notes.backup" gives 7 and
    // falls back. Case is kept, and "a.j-pg" yields "jpg".
    if (dot > 0 && name.size() - dot <= 6) {
        QString ext;
        for (const QChar c : name.mid(dot + 1))
            if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9'))
                ext += c;
        return ext;
    }
    return meta && meta->video() ? QStringLiteral("mp4") : QStringLiteral("jpg");
}

} // namespace kesh::vault
