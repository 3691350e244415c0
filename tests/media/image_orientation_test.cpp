/*
 * Builds small JPEG files with hand-made Exif data and checks how orientation is read from them
 * and how pictures are turned upright. The put functions write numbers in either byte order, app1
 * assembles them into a segment, and jpegWith splices that segment into a real encoded picture.
 * The tests then cover three stages: reading the tag, rewriting the bytes, and the file-level step
 * that returns either a new path or the one it was given. Pictures with a red and a blue half show
 * which way the pixels were turned.
 */
#include "tests/media/test_origin.h"
#include "src/media/image_orientation.h"
#include "tests/support/await.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <libexif/exif-data.h>

using namespace kesh::media;

namespace {

// Writes the low 16 bits of v. For example 0x0112 becomes 12 01 when little and 01 12 otherwise.
void put16(QByteArray& out, quint32 v, bool little)
{
    if (little)
        out.append(char(v & 0xFF)).append(char((v >> 8) & 0xFF));
    else
        out.append(char((v >> 8) & 0xFF)).append(char(v & 0xFF));
}

// Both the order of the halves and the order inside each half follow the flag: 8 becomes 08 00 00
// 00 when little and 00 00 00 08 otherwise.
void put32(QByteArray& out, quint32 v, bool little)
{
    if (little) {
        put16(out, v & 0xFFFF, true);
        put16(out, v >> 16, true);
    } else {
        put16(out, v >> 16, false);
        put16(out, v & 0xFFFF, false);
    }
}

struct Entry {
    quint16 tag, type;
    quint32 count, value;
};

// An APP1 Exif segment with one directory of the given entries.
QByteArray app1(const QList<Entry>& entries, bool little, int truncateTo = -1)
{
    QByteArray tiff = little ? QByteArray("II") : QByteArray("MM");
    put16(tiff, 42, little);
    // Offsets count from the start of the TIFF header. The header is 8 bytes long, so 8 places the
    // directory right behind it.
    put32(tiff, 8, little);
    put16(tiff, quint32(entries.size()), little);
    for (const Entry& e : entries) {
        put16(tiff, e.tag, little);
        put16(tiff, e.type, little);
        put32(tiff, e.count, little);
        // A SHORT sits in the first two bytes of the four-byte value field. In big-endian order 6
        // must be 00 06 00 00; written as 32 bits it would be 00 00 00 06 and read back as 0.
        if (e.type == 3) {
            put16(tiff, e.value, little);
            put16(tiff, 0, little);
        } else {
            put32(tiff, e.value, little);
        }
    }
    // A next-directory offset of zero ends the chain.
    put32(tiff, 0, little);
    // Counts from the TIFF header and comes before the segment length is computed, so a shortened
    // segment still announces its true size.
    if (truncateTo >= 0)
        tiff.truncate(truncateTo);
    QByteArray body = QByteArray("Exif\0\0", 6) + tiff;
    QByteArray seg("\xFF\xE1", 2);
    // The length field counts its own two bytes but not the marker, and JPEG stores it big-endian
    // whatever order the Exif data uses.
    put16(seg, quint32(body.size() + 2), false);
    return seg + body;
}

// Encodes the picture, or a white 4x2 one if none is given, and inserts the segments right after
// the two-byte start marker.
QByteArray jpegWith(const QByteArray& segments, const QImage& image = {})
{
    QImage picture = image;
    if (picture.isNull()) {
        picture = QImage(4, 2, QImage::Format_RGB32);
        picture.fill(Qt::white);
    }
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, "jpeg").write(picture);
    const QByteArray jpeg = buffer.data();
    return jpeg.left(2) + segments + jpeg.mid(2);
}

TEST(JpegOrientation, Table)
{
    const Entry o6{0x0112, 3, 1, 6};
    const Entry make{0x010F, 2, 4, 0};
    struct Case {
        const char* label;
        QByteArray bytes;
        int expected;
    };
    // 1 means upright and is also the answer for absent, invalid or damaged data. The truncated
    // case keeps 8 header bytes, 2 of the entry count, the first entry's 12 and 6 of the second,
    // so the orientation entry breaks off before its value.
    const Case cases[] = {
        {"little-endian SHORT", jpegWith(app1({o6}, true)), 6},
        {"big-endian SHORT", jpegWith(app1({o6}, false)), 6},
        {"LONG", jpegWith(app1({{0x0112, 4, 1, 8}}, true)), 8},
        {"after other entries", jpegWith(app1({make, {0x0112, 3, 1, 3}}, false)), 3},
        {"orientation 9", jpegWith(app1({{0x0112, 3, 1, 9}}, true)), 1},
        {"orientation 0", jpegWith(app1({{0x0112, 3, 1, 0}}, true)), 1},
        {"wrong type", jpegWith(app1({{0x0112, 5, 1, 6}}, true)), 1},
        {"fill bytes before", jpegWith(QByteArray("\xFF\xFF\xFF", 3) + app1({o6}, true)), 6},
        {"XMP first", jpegWith(QByteArray("\xFF\xE1\x00\x08http:/", 10) + app1({o6}, true)), 6},
        {"entry past the segment end", jpegWith(app1({make, o6}, true, 8 + 2 + 12 + 6)), 1},
        {"no EXIF", jpegWith({}), 1},
        {"PNG", QByteArray("\x89PNG\r\n\x1A\n\0\0\0\0", 12), 1},
        {"empty", QByteArray(), 1},
        {"SOI only", QByteArray("\xFF\xD8", 2), 1},
        {"length past the end", QByteArray("\xFF\xD8\xFF\xE1\x7F\xFF" "Exif\0\0II", 14), 1},
        {"length below 2", QByteArray("\xFF\xD8\xFF\xE1\x00\x01\x00\x00", 8), 1},
        {"bad byte order", jpegWith(app1({o6}, true).replace("Exif\0\0II", QByteArray("Exif\0\0IM", 8))), 1},
        {"directory offset inside header", [&] {
             QByteArray seg = app1({o6}, true);
             // Index 14 is the low byte of the directory offset: 2 marker bytes, 2 of length, 6 of
             // "Exif" header, then 4 of byte order and the number 42.
             seg[14] = 4; // offset 4 < 8
             return jpegWith(seg);
         }(), 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(jpegOrientation(c.bytes), c.expected) << c.label;
}

// A 40x20 picture: red left half, blue right half.
QImage halves()
{
    QImage image(40, 20, QImage::Format_RGB32);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 40; ++x)
            image.setPixel(x, y, x < 20 ? qRgb(255, 0, 0) : qRgb(0, 0, 255));
    return image;
}

// JPEG is lossy, so colours are compared with wide margins instead of exact values.
bool reddish(QRgb c) { return qRed(c) > 200 && qBlue(c) < 60; }
bool bluish(QRgb c) { return qBlue(c) > 200 && qRed(c) < 60; }

TEST(UprightImage, TurnsOrientationSixAndKeepsOtherExif)
{
    QByteArray make("Cam\0", 4);
    // Make ("Cam") stored inline, then the orientation.
    QByteArray seg = app1({{0x010F, 2, 4, 0}, {0x0112, 3, 1, 6}}, false);
    // Entry values are written as numbers, so the four text bytes are patched in afterwards. The
    // replacement is as long as the pattern, which keeps the segment length and the offsets valid.
    seg.replace(QByteArray("\x01\x0F\x00\x02\x00\x00\x00\x04\x00\x00\x00\x00", 12),
                QByteArray("\x01\x0F\x00\x02\x00\x00\x00\x04", 8) + make);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("photo.jpg"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(jpegWith(seg, halves()));
    f.close();

    int temps = 0;
    const QString out = kesh::test::await(uprightImage(path, [&](const QString& ext) {
        ++temps;
        return dir.filePath(QStringLiteral("upright.") + ext);
    }));
    EXPECT_EQ(temps, 1);
    ASSERT_EQ(out, dir.filePath(QStringLiteral("upright.jpg")));
    QFile result(out);
    ASSERT_TRUE(result.open(QIODevice::ReadOnly));
    const QByteArray bytes = result.readAll();
    EXPECT_EQ(jpegOrientation(bytes), 1);

    QImageReader reader(out);
    // Without this the reader could apply an orientation itself and hide that the stored pixels
    // were not turned.
    reader.setAutoTransform(false);
    const QImage image = reader.read();
    ASSERT_EQ(image.size(), QSize(20, 40));
    // A quarter turn clockwise: the left (red) half is now on top.
    EXPECT_TRUE(reddish(image.pixel(10, 5)));
    EXPECT_TRUE(bluish(image.pixel(10, 35)));

    ExifData* exif = exif_data_new_from_data(reinterpret_cast<const unsigned char*>(bytes.constData()),
                                             unsigned(bytes.size()));
    ASSERT_NE(exif, nullptr);
    // The tag is gone rather than set to 1, and the orientation check above reads its absence as
    // 1. The maker entry must survive.
    EXPECT_EQ(exif_content_get_entry(exif->ifd[EXIF_IFD_0], EXIF_TAG_ORIENTATION), nullptr);
    ExifEntry* kept = exif_content_get_entry(exif->ifd[EXIF_IFD_0], EXIF_TAG_MAKE);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(kept->data), 3), QByteArray("Cam"));
    // The entry belongs to the exif data, so this comes after the last use of it.
    exif_data_unref(exif);
}

TEST(UprightImage, EveryOrientationComesOutUpright)
{
    // Stored pixels for each orientation, made by undoing it on the upright picture.
    const QImage upright = halves();
    // Orientation 6 has its own test above. For 5, 7 and 8 the stored picture is 20x40 and must
    // come out as 40x20 again.
    const std::pair<int, QImage> stored[] = {
        {2, upright.mirrored(true, false)},
        {3, upright.transformed(QTransform().rotate(180))},
        {4, upright.mirrored(false, true)},
        {5, upright.transformed(QTransform().rotate(90)).mirrored(true, false)},
        {7, upright.transformed(QTransform().rotate(-90)).mirrored(true, false)},
        {8, upright.transformed(QTransform().rotate(90))},
    };
    for (const auto& [o, pixels] : stored) {
        const auto out = uprightJpegBytes(jpegWith(app1({{0x0112, 3, 1, quint32(o)}}, true), pixels));
        ASSERT_TRUE(out) << o;
        QImage image;
        ASSERT_TRUE(image.loadFromData(*out, "jpeg")) << o;
        ASSERT_EQ(image.size(), QSize(40, 20)) << o;
        EXPECT_TRUE(reddish(image.pixel(5, 10))) << o;
        EXPECT_TRUE(bluish(image.pixel(35, 10))) << o;
    }
}

TEST(UprightImage, NothingToDoOrBrokenGivesThePathItself)
{
    QTemporaryDir dir;
    // The file is closed when the function returns, so the bytes are written out before the path
    // is used.
    auto write = [&dir](const QString& name, const QByteArray& bytes) {
        const QString path = dir.filePath(name);
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return path;
    };
    // Orientation 6 on data that does not decode as a picture.
    QByteArray broken = QByteArray("\xFF\xD8", 2) + app1({{0x0112, 3, 1, 6}}, true) + QByteArray("\xFF\xDA\x00\x02garbage", 11);
    const QStringList paths{
        write(QStringLiteral("upright.jpg"), jpegWith(app1({{0x0112, 3, 1, 1}}, true))),
        write(QStringLiteral("plain.jpg"), jpegWith({})),
        write(QStringLiteral("picture.png"), QByteArray("\x89PNG\r\n\x1A\n", 8)),
        write(QStringLiteral("empty.jpg"), {}),
        write(QStringLiteral("broken.jpg"), broken),
        dir.filePath(QStringLiteral("missing.jpg")),
    };
    int temps = 0;
    for (const QString& path : paths) {
        EXPECT_EQ(kesh::test::await(uprightImage(path, [&](const QString&) {
                      ++temps;
                      return dir.filePath(QStringLiteral("never.jpg"));
                  })),
                  path);
    }
    // The callback must not be called at all: a temporary path is asked for only when there is a
    // turned picture to write.
    EXPECT_EQ(temps, 0);
    EXPECT_FALSE(uprightJpegBytes(jpegWith({})));

    // Orientation data beyond the first 256 KiB is not looked for.
    const QByteArray padding = QByteArray("\xFF\xE2", 2) + QByteArray("\xFF\xFF", 2) + QByteArray(65533, 'p');
    // Each padding segment is 65537 bytes: a 2-byte marker plus the announced 65535, which include
    // the length field. Five make 327685 bytes, past the limit of 262144.
    QByteArray far;
    for (int i = 0; i < 5; ++i)
        far += padding;
    const QString late = write(QStringLiteral("late.jpg"), jpegWith(far + app1({{0x0112, 3, 1, 6}}, true)));
    EXPECT_EQ(kesh::test::await(uprightImage(late, [&](const QString&) { return dir.filePath(QStringLiteral("x.jpg")); })), late);
}

} // namespace
