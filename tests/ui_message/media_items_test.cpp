/*
 * Checks how chat messages become gallery items, which picture address is preferred, and when a
 * local file path may be used. The fixture sets the server address in the environment and creates
 * a real file in a temporary directory. The tests then build messages around both and compare what
 * mediaItems, pictureUrl, localPath and quoteThumb return.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "src/ui/message/media_items.h"

using namespace kesh::ui::message;

namespace {

const QString kSelf = QStringLiteral("me");
const QString kHost = QStringLiteral("https://127.0.0.1:8787/m/");

class MediaItemsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Names the same host and port as kHost. The tests expect addresses under kHost to be kept
        // and those on another host to be dropped.
        qputenv("KESH_SERVER", "127.0.0.1:8787");
        ASSERT_TRUE(dir.isValid());
        file = dir.filePath(QStringLiteral("pic.jpg"));
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
    }
    // An empty url leaves the field unset, so a message can carry a path and dimensions but no
    // address, as the local path test needs.
    openim::Message picture(const QString& id, const QString& from, qint64 w, qint64 h, const QString& path,
                            const QString& url)
    {
        openim::Message m;
        m.clientMsgID = id;
        m.sendID = from;
        m.contentType = 102;
        auto& p = m.pictureElem.emplace();
        p.sourcePath = path;
        auto& src = p.sourcePicture.emplace();
        src.width = w;
        src.height = h;
        if (!url.isEmpty())
            src.url = url;
        return m;
    }
    QTemporaryDir dir;
    QString file;
};

} // namespace

TEST_F(MediaItemsTest, PicturesAndVideosInOrder)
{
    openim::Message video;
    video.clientMsgID = QStringLiteral("v");
    video.sendID = kSelf;
    video.contentType = 104;
    auto& v = video.videoElem.emplace();
    v.videoUrl = kHost + "v.mp4";
    v.snapshotUrl = kHost + "v.jpg";
    v.snapshotPath = file;
    v.snapshotWidth = 640;
    v.snapshotHeight = 360;
    v.duration = 12;
    openim::Message text;
    text.contentType = 101;
    openim::Message once = picture(QStringLiteral("o"), kSelf, 10, 10, {}, kHost + "o.jpg");
    once.ex = QStringLiteral("{\"once\":true}");
    const QList<openim::Message> list = {
        picture(QStringLiteral("own"), kSelf, 800, 600, file, kHost + "a.jpg"),
        text,
        picture(QStringLiteral("other"), QStringLiteral("peer"), 0, 600, file, kHost + "b.jpg"),
        picture(QStringLiteral("nothing"), QStringLiteral("peer"), 1, 1, file, QStringLiteral("https://elsewhere.example/x.jpg")),
        once,
        video,
    };
    // Six messages give three items. The text, the view-once picture and the picture whose only
    // address lies on another host drop out; that last one comes from a peer, so its path cannot
    // stand in for the address.
    const QList<MediaItem> items = mediaItems(list, kSelf);
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items[0].id, QStringLiteral("own"));
    EXPECT_EQ(items[0].localPath, file);
    EXPECT_EQ(items[0].thumbPath, file);
    EXPECT_EQ(items[0].size, QSize(800, 600));
    EXPECT_EQ(items[0].url, kHost + "a.jpg");
    // Another sender's path is never used, even when a file exists there.
    EXPECT_EQ(items[1].id, QStringLiteral("other"));
    EXPECT_FALSE(items[1].localPath);
    EXPECT_FALSE(items[1].size); // a width of 0
    EXPECT_EQ(items[2].id, QStringLiteral("v"));
    EXPECT_TRUE(items[2].isVideo);
    EXPECT_EQ(items[2].duration, 12);
    EXPECT_EQ(items[2].thumbPath, file);
    EXPECT_EQ(items[2].thumbUrl, kHost + "v.jpg");
    // Only snapshotPath was set on the video, so the file serves as its thumbnail while the video
    // itself has no local path.
    EXPECT_FALSE(items[2].localPath);

    // With the third argument true the view-once picture is kept at its place in the list, between
    // "other" and the video, hence index 2.
    const QList<MediaItem> withOnce = mediaItems(list, kSelf, true);
    ASSERT_EQ(withOnce.size(), 4);
    EXPECT_EQ(withOnce[2].id, QStringLiteral("o"));
}

TEST_F(MediaItemsTest, PictureUrlPrefersBySize)
{
    openim::Message m = picture(QStringLiteral("p"), kSelf, 1, 1, {}, kHost + "src.jpg");
    m.pictureElem->bigPicture.emplace().url = kHost + "big.jpg";
    m.pictureElem->snapshotPicture.emplace().url = QStringLiteral("https://elsewhere.example/s.jpg");
    EXPECT_EQ(pictureUrl(m), kHost + "big.jpg"); // the unsafe snapshot is skipped
    // With true the source picture beats the big one. Without it the snapshot comes first, then
    // the big picture.
    EXPECT_EQ(pictureUrl(m, true), kHost + "src.jpg");
    m.pictureElem->snapshotPicture->url = kHost + "s.jpg";
    EXPECT_EQ(pictureUrl(m), kHost + "s.jpg");
    EXPECT_FALSE(pictureUrl(openim::Message()));
}

TEST_F(MediaItemsTest, LocalPathOnlyForOwnExistingFiles)
{
    const openim::Message own = picture(QStringLiteral("a"), kSelf, 1, 1, file, {});
    const openim::Message other = picture(QStringLiteral("b"), QStringLiteral("peer"), 1, 1, file, {});
    EXPECT_EQ(localPath(own, file, kSelf), file);
    EXPECT_FALSE(localPath(own, dir.filePath(QStringLiteral("missing.jpg")), kSelf));
    EXPECT_FALSE(localPath(own, QString(), kSelf));
    EXPECT_FALSE(localPath(other, file, kSelf));
    // With an empty own id the message is not recognised as one's own, although the file exists.
    EXPECT_FALSE(localPath(own, file, QString()));
    // The quote thumbnail of another sender's picture takes no local path.
    const auto thumb = quoteThumb(other, kSelf);
    // The message has no address either, so with the path refused nothing is left to show and the
    // whole result is empty.
    EXPECT_FALSE(thumb);
    const auto ownThumb = quoteThumb(own, kSelf);
    ASSERT_TRUE(ownThumb);
    EXPECT_EQ(ownThumb->localPath, file);
}
