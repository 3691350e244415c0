/*
 * Builds the file from the inside out: the pictures are encoded first, because the headers need
 * the size of the largest, then the header, frame and index chunks are nested into one RIFF chunk.
 * Numbers are written little-endian whatever the host, as the format demands.
 */
#pragma once

// A small Motion-JPEG AVI made in memory, for tests that need a real video
// (decoded by the set-up's GStreamer plugins: avi, jpeg).
#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QList>
#include <QtEndian>

namespace kesh::test::sample_video {

inline void put32(QByteArray& out, quint32 v)
{
    char b[4];
    qToLittleEndian(v, b);
    out.append(b, 4);
}
inline void put16(QByteArray& out, quint16 v)
{
    char b[2];
    qToLittleEndian(v, b);
    out.append(b, 2);
}
// The size field leaves out the 8-byte header and the padding: 5 bytes of data store a size of 5
// but take 14 bytes, as chunks start at even offsets.
inline QByteArray chunk(const char* id, const QByteArray& data)
{
    QByteArray out(id, 4);
    put32(out, quint32(data.size()));
    out += data;
    if (data.size() % 2)
        out += '\0';
    return out;
}
inline QByteArray list(const char* type, const QByteArray& data)
{
    return chunk("LIST", QByteArray(type, 4) + data);
}

// A Motion-JPEG AVI of `frames` frames at `fps`, each a coloured picture.
inline QByteArray mjpegAvi(int width, int height, int frames, int fps)
{
    QList<QByteArray> jpegs;
    for (int i = 0; i < frames; ++i) {
        QImage image(width, height, QImage::Format_RGB32);
        // The hue moves 36 degrees a frame, so neighbouring frames differ and the colours repeat
        // after ten.
        image.fill(QColor::fromHsv((i * 36) % 360, 200, 220));
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "JPEG", 80);
        jpegs << bytes;
    }
    quint32 largest = 0;
    for (const QByteArray& j : jpegs)
        largest = qMax<quint32>(largest, quint32(j.size()));

    QByteArray avih;
    // Microseconds per frame: 25 fps gives 40000. The division needs a non-zero fps.
    put32(avih, 1000000 / fps);
    put32(avih, largest * fps);
    put32(avih, 0);
    put32(avih, 0x10);  // has an index
    put32(avih, frames);
    put32(avih, 0);
    put32(avih, 1);
    put32(avih, largest);
    put32(avih, width);
    put32(avih, height);
    for (int i = 0; i < 4; ++i)
        put32(avih, 0);

    QByteArray strh("vidsMJPG", 8);
    put32(strh, 0);
    put16(strh, 0);
    put16(strh, 0);
    put32(strh, 0);
    put32(strh, 1);    // scale
    put32(strh, fps);  // rate
    put32(strh, 0);
    put32(strh, frames);
    put32(strh, largest);
    put32(strh, 0xFFFFFFFF);
    put32(strh, 0);
    put16(strh, 0);
    put16(strh, 0);
    put16(strh, quint16(width));
    put16(strh, quint16(height));

    QByteArray strf;
    put32(strf, 40);
    put32(strf, width);
    put32(strf, height);
    put16(strf, 1);
    put16(strf, 24);
    strf += QByteArray("MJPG", 4);
    put32(strf, width * height * 3);
    for (int i = 0; i < 4; ++i)
        put32(strf, 0);

    const QByteArray hdrl = list("hdrl", chunk("avih", avih) + list("strl", chunk("strh", strh) + chunk("strf", strf)));
    QByteArray movi;
    QByteArray idx;
    for (const QByteArray& j : jpegs) {
        idx += QByteArray("00dc", 4);
        put32(idx, 0x10);
        // Offsets count from the "movi" tag, hence the 4. If the first picture has 101 bytes, its
        // chunk takes 110, so the second entry says 114. The offset must be taken before the chunk
        // is appended.
        put32(idx, quint32(4 + movi.size()));
        put32(idx, quint32(j.size()));
        movi += chunk("00dc", j);
    }
    return chunk("RIFF", QByteArray("AVI ", 4) + hdrl + list("movi", movi) + chunk("idx1", idx));
}

} // namespace kesh::test::sample_video
