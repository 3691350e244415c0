/*
 * Turns JPEG pictures upright when their EXIF data says the pixels are stored rotated or mirrored.
 * uprightImage() probes the start of the file with jpegOrientation() and hands the full bytes to
 * uprightJpegBytes() on a worker thread when there is something to turn. That function decodes,
 * applies turned(), encodes again and puts the old EXIF block back without its orientation entry,
 * so that viewers do not turn the picture a second time. Failures on the way lead back to the
 * original path.
 */
#include "src/media/image_orientation.h"

#include "src/media/media_url.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QSaveFile>
#include <QTransform>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <libexif/exif-data.h>

#include <cstdlib>
#include <memory>

namespace kesh::media {

namespace {

// A picture that needs no turning is judged by this many leading bytes and is not loaded whole.
constexpr qint64 kProbeBytes = 262144;
constexpr int kOrientationTag = 0x0112;

// Makes the byte unsigned, since a plain char may be negative and would spoil comparisons and
// shifts. The index is not checked against the size here; callers check their bounds first.
quint8 at(const QByteArray& b, qsizetype i)
{
    return quint8(b[i]);
}

// The bytes 01 12 give 0x0112 in big-endian order and 0x1201 in little-endian order. Both i and i
// + 1 must lie inside the array.
quint32 read16(const QByteArray& b, qsizetype i, bool little)
{
    return little ? (at(b, i) | (at(b, i + 1) << 8)) : ((at(b, i) << 8) | at(b, i + 1));
}

quint32 read32(const QByteArray& b, qsizetype i, bool little)
{
    return little ? (read16(b, i, true) | (read16(b, i + 2, true) << 16))
                  : ((read16(b, i, false) << 16) | read16(b, i + 2, false));
}

// The orientation in the TIFF data between start and end, 0 for none.
int tiffOrientation(const QByteArray& b, qsizetype start, qsizetype end)
{
    // The TIFF header takes 8 bytes: byte order mark, the number 42 and the offset of the first
    // directory.
    if (end - start < 8)
        return 0;
    bool little;
    if (at(b, start) == 0x49 && at(b, start + 1) == 0x49)
        little = true;
    else if (at(b, start) == 0x4D && at(b, start + 1) == 0x4D)
        little = false;
    else
        return 0;
    if (read16(b, start + 2, little) != 42)
        return 0;
    const quint32 offset = read32(b, start + 4, little);
    // Offsets count from the TIFF start, so one below 8 would point into the header. The sum is
    // taken in 64 bits because a huge 32-bit offset could wrap around and pass the check.
    if (offset < 8 || qint64(offset) + 2 > end - start)
        return 0;
    const qsizetype dir = start + offset;
    const quint32 count = read16(b, dir, little);
    for (quint32 i = 0; i < count; ++i) {
        // Entries of 12 bytes follow the 2-byte count: tag at 0, type at 2, count at 4, value at
        // 8. Entry 2 thus starts at dir + 26. A count larger than the data ends the search at the
        // first entry that does not fit.
        const qsizetype e = dir + 2 + qsizetype(i) * 12;
        if (e + 12 > end)
            return 0;
        if (read16(b, e, little) != kOrientationTag)
            continue;
        const quint32 type = read16(b, e + 2, little);
        quint32 value;
        // A 16-bit value (type 3) fills the first two bytes of the value field in either byte
        // order, so reading it as 32 bits would go wrong in big-endian data.
        if (type == 3)
            value = read16(b, e + 8, little);
        else if (type == 4)
            value = read32(b, e + 8, little);
        else
            return 0;
        return value >= 1 && value <= 8 ? int(value) : 0;
    }
    return 0;
}

// Turns pixels stored with EXIF orientation o upright.
QImage turned(const QImage& image, int o)
{
    // Orientations 5 and 7 combine a reflection with a quarter turn, and the reflection must come
    // first. For 5, the vertical flip followed by 90 degrees clockwise moves pixel (x, y) to (y,
    // x).
    const bool mirror = o == 2 || o == 7;
    const bool flip = o == 4 || o == 5;
    QImage out = image;
    if (o == 3)
        return image.transformed(QTransform().rotate(180));
    if (o == 8)
        return image.transformed(QTransform().rotate(270));
    if (mirror || flip)
        out = out.mirrored(mirror, flip);
    if (o == 5 || o == 6 || o == 7)
        out = out.transformed(QTransform().rotate(90));
    return out;
}

struct ExifDeleter {
    void operator()(ExifData* d) const { exif_data_unref(d); }
};

// The EXIF block ("Exif\0\0" + TIFF) of the JPEG without its orientation
// entry; empty when there is none or it cannot be rewritten.
QByteArray exifWithoutOrientation(const QByteArray& jpeg)
{
    std::unique_ptr<ExifData, ExifDeleter> data(exif_data_new());
    if (!data)
        return {};
    // Keep the entries exactly as found: no fixing up, no added tags.
    exif_data_unset_option(data.get(), EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
    // libexif finds the EXIF segment in the JPEG stream itself, so the whole file is passed.
    exif_data_load_data(data.get(), reinterpret_cast<const unsigned char*>(jpeg.constData()),
                        static_cast<unsigned int>(jpeg.size()));
    ExifContent* ifd0 = data->ifd[EXIF_IFD_0];
    if (!ifd0)
        return {};
    // The content holds a reference to its entry; removing it there leaves nothing for this
    // function to free.
    if (ExifEntry* entry = exif_content_get_entry(ifd0, EXIF_TAG_ORIENTATION))
        exif_content_remove_entry(ifd0, entry);
    unsigned char* out = nullptr;
    unsigned int size = 0;
    exif_data_save_data(data.get(), &out, &size);
    // QByteArray copies the block, so libexif's buffer can be freed right after. With no output
    // the size stays 0 and the result is empty.
    QByteArray block(reinterpret_cast<const char*>(out), size);
    std::free(out);
    return block;
}

// Puts an APP1 segment with the EXIF block right after the start of image.
QByteArray withExif(const QByteArray& jpeg, const QByteArray& exif)
{
    // 14 is the 6-byte identifier plus the 8-byte TIFF header. 65533 is the most a segment can
    // carry, as its 16-bit length field counts its own two bytes as well.
    if (exif.size() < 14 || exif.size() > 65533 || !exif.startsWith(QByteArray("Exif\0\0", 6)))
        return jpeg;
    QByteArray segment("\xFF\xE1", 2);
    // The length is stored high byte first: a block of 300 bytes gives 302, written as 01 2E.
    const int length = int(exif.size()) + 2;
    segment.append(char(length >> 8)).append(char(length & 0xFF)).append(exif);
    return jpeg.left(2) + segment + jpeg.mid(2);
}

} // namespace

// Walks the segments from the start of image until a usable orientation, the image data, the end
// or a broken segment is met. An EXIF segment without a usable value does not stop the walk.
int jpegOrientation(const QByteArray& b)
{
    if (b.size() < 4 || at(b, 0) != 0xFF || at(b, 1) != 0xD8)
        return 1;
    qsizetype pos = 2;
    while (b.size() - pos >= 4) {
        if (at(b, pos) != 0xFF)
            return 1;
        const quint8 marker = at(b, pos + 1);
        // Extra FF bytes may pad the space before a marker, so step one byte and look again.
        if (marker == 0xFF) {
            pos += 1;
            continue;
        }
        // These markers stand alone; reading a length after them would misplace the next step.
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {
            pos += 2;
            continue;
        }
        if (marker == 0xD9 || marker == 0xDA)
            return 1;
        // The length includes its own two bytes but not the marker. A segment at 2 with length 16
        // is therefore followed by one at 20.
        const qsizetype length = read16(b, pos + 2, false);
        if (length < 2 || pos + 2 + length > b.size())
            return 1;
        if (marker == 0xE1 && length >= 8 && b.mid(pos + 4, 6) == QByteArray("Exif\0\0", 6)) {
            // The TIFF data starts after the marker (2), the length (2) and the identifier (6).
            const int o = tiffOrientation(b, pos + 10, pos + 2 + length);
            if (o >= 1 && o <= 8)
                return o;
        }
        pos += 2 + length;
    }
    return 1;
}

std::optional<QByteArray> uprightJpegBytes(const QByteArray& bytes)
{
    const int orientation = jpegOrientation(bytes);
    if (orientation == 1)
        return std::nullopt;
    QBuffer source;
    source.setData(bytes);
    source.open(QIODevice::ReadOnly);
    QImageReader reader(&source, "jpeg");
    // The pixels must come as stored: turned() applies the orientation, and doing it in the reader
    // too would turn them twice.
    reader.setAutoTransform(false);
    const QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    const QImage upright = turned(image, orientation);

    QBuffer target;
    target.open(QIODevice::WriteOnly);
    QImageWriter writer(&target, "jpeg");
    writer.setQuality(90);
    if (!writer.write(upright))
        return std::nullopt;
    return withExif(target.data(), exifWithoutOrientation(bytes));
}

QCoro::Task<QString> uprightImage(QString path, TempPathFn temp)
{
    try {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            co_return path;
        const QByteArray head = file.read(kProbeBytes);
        if (jpegOrientation(head) == 1)
            co_return path;
        // The probe moved the read position, so go back before reading the whole file.
        file.seek(0);
        const QByteArray all = file.readAll();
        file.close();
        const std::optional<QByteArray> upright = co_await QtConcurrent::run(uprightJpegBytes, all);
        if (!upright)
            co_return path;
        const QString out = temp ? temp(QStringLiteral("jpg")) : tempPath(QStringLiteral("jpg"));
        // QSaveFile writes to a temporary file and puts it at its final path on commit(), so a
        // failed write leaves no half picture there.
        QSaveFile save(out);
        if (!save.open(QIODevice::WriteOnly) || save.write(*upright) != upright->size() || !save.commit())
            co_return path;
        co_return out;
    } catch (...) {
        co_return path;
    }
}

} // namespace kesh::media
