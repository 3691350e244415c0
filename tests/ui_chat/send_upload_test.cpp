// The upload content of scheduled media, and video thumbnails and lengths
// read through Qt Multimedia from a generated video.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <QtEndian>

#include "src/im/upload/upload_content.h"
#include "src/im/upload/video_probe.h"
#include "src/media/upload_limits.h"
#include "tests/support/await.h"

namespace kesh::test {
namespace {

void put32(QByteArray& out, quint32 v)
{
    char b[4];
    qToLittleEndian(v, b);
    out.append(b, 4);
}
void put16(QByteArray& out, quint16 v)
{
    char b[2];
    qToLittleEndian(v, b);
    out.append(b, 2);
}
QByteArray chunk(const char* id, const QByteArray& data)
{
    QByteArray out(id, 4);
    put32(out, quint32(data.size()));
    out += data;
    if (data.size() % 2)
        out += '\0';
    return out;
}
QByteArray list(const char* type, const QByteArray& data)
{
    return chunk("LIST", QByteArray(type, 4) + data);
}

// A Motion-JPEG AVI of `frames` frames at `fps`, each a coloured picture.
QByteArray mjpegAvi(int width, int height, int frames, int fps)
{
    QList<QByteArray> jpegs;
    for (int i = 0; i < frames; ++i) {
        QImage image(width, height, QImage::Format_RGB32);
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
        put32(idx, quint32(4 + movi.size()));
        put32(idx, quint32(j.size()));
        movi += chunk("00dc", j);
    }
    return chunk("RIFF", QByteArray("AVI ", 4) + hdrl + list("movi", movi) + chunk("idx1", idx));
}

TEST(VideoProbe, AGeneratedVideoGivesAFittedThumbnailAndItsLength)
{
    // Motion-JPEG in AVI: decoded by the set-up's GStreamer plugins (avi, jpeg).
    QTemporaryDir dir;
    const QString video = dir.filePath("clip.avi");
    QFile f(video);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(mjpegAvi(1280, 960, 25, 10));  // 2.5 s
    f.close();

    const QString thumb = dir.filePath("thumb.jpg");
    ASSERT_TRUE(await(im::videoThumbnail(video, thumb), 30000));
    const QImage frame(thumb);
    EXPECT_EQ(frame.size(), QSize(720, 540));
    EXPECT_EQ(await(im::videoSeconds(video), 30000), 2);
}

TEST(VideoProbe, WhatIsNoVideoGivesNoThumbnailAndNoLength)
{
    QTemporaryDir dir;
    const QString text = dir.filePath("clip.mp4");
    QFile f(text);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("this is no video at all");
    f.close();
    EXPECT_FALSE(await(im::videoThumbnail(text, dir.filePath("t.jpg")), 30000));
    EXPECT_EQ(await(im::videoSeconds(text), 30000), 0);
    EXPECT_FALSE(await(im::videoThumbnail(dir.filePath("missing.mp4"), dir.filePath("t.jpg")), 30000));
}

TEST(UploadContent, TypesByExtension)
{
    const QList<std::pair<QString, QString>> cases{
        {"a.PNG", "image/png"},      {"a.gif", "image/gif"},        {"a.webp", "image/webp"},
        {"a.HEIC", "image/heic"},    {"a.jpg", "image/jpeg"},       {"a", "image/jpeg"},
        {"a.mp4", "video/mp4"},      {"a.m4v", "video/mp4"},        {"a.MOV", "video/quicktime"},
        {"a.webm", "video/webm"},    {"a.3gp", "video/3gpp"},       {"a.mkv", "video/x-matroska"},
        {"a.avi", "video/x-msvideo"},
    };
    for (const auto& [path, type] : cases)
        EXPECT_EQ(im::contentTypeOf(path), type) << path.toStdString();
    EXPECT_EQ(im::videoTypeOf("a.MOV"), "video/quicktime");
    EXPECT_EQ(im::videoTypeOf("a.Mkv"), "video/mkv");
}

class Uploads : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QStringList uploaded;
    im::UploadFn upload = [this](QString path) {
        uploaded << path;
        return [](QString p) -> QCoro::Task<QString> {
            co_return QStringLiteral("https://127.0.0.1/objects/") + p.section('/', -1);
        }(path);
    };
    void TearDown() override { media::resetUploadLimits(); }
};

TEST_F(Uploads, PicturesAndFilesBecomeTheirElements)
{
    const QString photo = dir.filePath("p.png");
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(Qt::yellow);
    ASSERT_TRUE(image.save(photo));
    const QJsonObject picture = await(im::uploadImageContent(photo, upload));
    const QJsonObject source = picture.value("sourcePicture").toObject();
    EXPECT_EQ(source.value("url").toString(), "https://127.0.0.1/objects/p.png");
    EXPECT_EQ(source.value("width").toInt(), 64);
    EXPECT_EQ(source.value("height").toInt(), 48);
    EXPECT_EQ(source.value("type").toString(), "image/png");
    EXPECT_EQ(source.value("size").toInteger(), QFileInfo(photo).size());
    EXPECT_FALSE(source.value("uuid").toString().isEmpty());

    const QJsonObject file = await(im::uploadFileContent(photo, QStringLiteral("Holiday.png"), upload));
    EXPECT_EQ(file.value("fileName").toString(), "Holiday.png");
    EXPECT_EQ(file.value("sourceUrl").toString(), "https://127.0.0.1/objects/p.png");
}

TEST_F(Uploads, AFileOverItsLimitFailsWithTheLimitTextAndUploadsNothing)
{
    media::applyUploadLimits(1, 1, 1);
    const QString big = dir.filePath("big.bin");
    QFile f(big);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(1536 * 1024, 'x'));
    f.close();
    for (const QString& kind : {QStringLiteral("file"), QStringLiteral("image"), QStringLiteral("video")}) {
        try {
            if (kind == "file")
                await(im::uploadFileContent(big, "big.bin", upload));
            else if (kind == "image")
                await(im::uploadImageContent(big, upload));
            else
                await(im::uploadVideoContent(big, upload));
            ADD_FAILURE() << kind.toStdString() << " over its limit was uploaded";
        } catch (const im::UploadError& e) {
            EXPECT_EQ(QString::fromStdString(e.what()), *media::checkSize(kind, 1536 * 1024));
        }
    }
    EXPECT_TRUE(uploaded.isEmpty());
}

TEST_F(Uploads, AVideoUploadsItselfThenItsThumbnailOrGivesNoneWithoutOne)
{
    const QString clip = dir.filePath("clip.mov");
    QFile f(clip);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("frames");
    f.close();
    im::VideoProbe probe;
    probe.thumbnail = [](QString, QString jpeg) {
        return [](QString out) -> QCoro::Task<bool> {
            QImage frame(320, 180, QImage::Format_RGB32);
            frame.fill(Qt::black);
            co_return frame.save(out, "JPEG");
        }(jpeg);
    };
    probe.seconds = [](QString) { return []() -> QCoro::Task<qint64> { co_return 12; }(); };
    const std::optional<QJsonObject> video = await(im::uploadVideoContent(clip, upload, probe));
    ASSERT_TRUE(video.has_value());
    EXPECT_EQ(video->value("videoUrl").toString(), "https://127.0.0.1/objects/clip.mov");
    EXPECT_EQ(video->value("videoType").toString(), "video/quicktime");
    EXPECT_EQ(video->value("duration").toInt(), 12);
    EXPECT_EQ(video->value("snapshotWidth").toInt(), 320);
    EXPECT_EQ(video->value("snapshotHeight").toInt(), 180);
    ASSERT_EQ(uploaded.size(), 2);
    EXPECT_EQ(uploaded[0], clip);
    EXPECT_TRUE(uploaded[1].endsWith(".jpg"));

    uploaded.clear();
    probe.thumbnail = [](QString, QString) { return []() -> QCoro::Task<bool> { co_return false; }(); };
    EXPECT_EQ(await(im::uploadVideoContent(clip, upload, probe)), std::nullopt);
    EXPECT_TRUE(uploaded.isEmpty());
}

} // namespace
} // namespace kesh::test
