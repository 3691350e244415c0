// The upload content of scheduled media, and video thumbnails and lengths
// read through Qt Multimedia from a generated video.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include "src/im/upload/upload_content.h"
#include "src/im/upload/video_probe.h"
#include "src/media/upload_limits.h"
#include "tests/support/await.h"
#include "tests/support/sample_video.h"

namespace kesh::test {
namespace {

using sample_video::mjpegAvi;

TEST(VideoProbe, AGeneratedVideoGivesAFittedThumbnailAndItsLength)
{
    // Motion-JPEG in AVI: decoded by the set-up's GStreamer plugins (avi, jpeg).
    QTemporaryDir dir;
    const QString video = dir.filePath("clip.avi");
    QFile f(video);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // 25 frames at 10 per second.
    f.write(mjpegAvi(1280, 960, 25, 10));  // 2.5 s
    // Closed before probing, so that the whole video is on disk when the decoder opens it.
    f.close();

    const QString thumb = dir.filePath("thumb.jpg");
    ASSERT_TRUE(await(im::videoThumbnail(video, thumb), 30000));
    const QImage frame(thumb);
    // Scaled by 720 / 1280 = 0.5625, which turns the height of 960 into 540 and keeps the 4:3
    // shape.
    EXPECT_EQ(frame.size(), QSize(720, 540));
    // The 2.5 s come back as 2 whole seconds, not 3.
    EXPECT_EQ(await(im::videoSeconds(video), 30000), 2);
}

TEST(VideoProbe, WhatIsNoVideoGivesNoThumbnailAndNoLength)
{
    QTemporaryDir dir;
    // The name says video and the content does not, so the result must come from reading the file.
    // Failure is reported as false or 0, not as an exception, and a missing file gives no
    // thumbnail either.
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
    // The extension is matched without regard to case, and a name without one counts as JPEG.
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
    // The two functions differ for mkv: contentTypeOf gives video/x-matroska, while the type
    // written into a video element is video/mkv.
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
    // The limits are shared by the whole process and would otherwise reach the next test.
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

    // The same file under another name: fileName follows the argument, while the address still
    // comes from the path on disk.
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
    // 1.5 MiB against limits of 1 MiB. The bytes are no picture or video, so getting the limit
    // text for those kinds shows that the size is checked before the content matters.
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
            // Reached only when the call did not throw.
            ADD_FAILURE() << kind.toStdString() << " over its limit was uploaded";
        } catch (const im::UploadError& e) {
            EXPECT_EQ(QString::fromStdString(e.what()), *media::checkSize(kind, 1536 * 1024));
        }
    }
    // The upload function was not called for any of the three kinds.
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
    // Writes a real JPEG to the path it is given, because the snapshot's size of 320 by 180 and
    // the second upload depend on that file. With the probe replaced, the clip needs no decodable
    // content.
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
    // The video goes first, then the thumbnail made from it.
    ASSERT_EQ(uploaded.size(), 2);
    EXPECT_EQ(uploaded[0], clip);
    EXPECT_TRUE(uploaded[1].endsWith(".jpg"));

    // Emptied so that the last check sees only the second call.
    uploaded.clear();
    probe.thumbnail = [](QString, QString) { return []() -> QCoro::Task<bool> { co_return false; }(); };
    // Without a thumbnail the result is nullopt and the video has not been uploaded, so a caller
    // can fall back to sending it as a file without uploading it twice.
    EXPECT_EQ(await(im::uploadVideoContent(clip, upload, probe)), std::nullopt);
    EXPECT_TRUE(uploaded.isEmpty());
}

} // namespace
} // namespace kesh::test
