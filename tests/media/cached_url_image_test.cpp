/*
 * Loads pictures from a local test server through the image cache and counts requests to tell a
 * cached answer from a new download. A load passes through two layers: a downloaded file on disk
 * and decoded frames in memory. The tests check that good results are shared, that bad ones are
 * kept in neither layer, and that equality follows the address. The memory layer is shared by the
 * whole process, so the tests that load start by emptying it.
 */
#include "src/media/cached_url_image.h"
#include "src/media/download_cache.h"
#include "tests/media/test_origin.h"
#include "tests/support/await.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QSet>

#include <gtest/gtest.h>

using namespace kesh::media;
using kesh::test::TestOrigin;

namespace {

QByteArray png(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::red);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, "png").write(image);
    return buffer.data();
}

TEST(CachedUrlImage, SameAddressOneDownloadOneDecode)
{
    CachedUrlImage::clearMemoryCache();
    TestOrigin origin;
    origin.put(QStringLiteral("/avatar.png"), png(12, 7));
    const QString url = origin.url(QStringLiteral("/avatar.png"));

    // Both loads are created before either is awaited, so the second has to share the work of the
    // first instead of finding a finished result.
    auto a = CachedUrlImage(url).load();
    auto b = CachedUrlImage(url).load();
    const CachedImage first = kesh::test::await(std::move(a));
    const CachedImage second = kesh::test::await(std::move(b));
    EXPECT_EQ(origin.requests(), 1);
    EXPECT_EQ(first.first().size(), QSize(12, 7));
    // One decode: both hold the very same pixel buffer.
    EXPECT_EQ(first.first().cacheKey(), second.first().cacheKey());
    const CachedImage third = kesh::test::await(CachedUrlImage(url).load());
    EXPECT_EQ(third.first().cacheKey(), first.first().cacheKey());
    EXPECT_EQ(origin.requests(), 1);
}

TEST(CachedUrlImage, EmptyFileIsDroppedAndFetchedAgain)
{
    CachedUrlImage::clearMemoryCache();
    TestOrigin origin;
    origin.put(QStringLiteral("/empty.png"), QByteArray());
    const QString url = origin.url(QStringLiteral("/empty.png"));
    try {
        kesh::test::await(CachedUrlImage(url).load());
        ADD_FAILURE() << "an empty image loaded";
    } catch (const ImageLoadError& e) {
        EXPECT_STREQ(e.what(), "empty image");
    }
    // An empty file left on disk would answer the next load, and the origin would never be asked
    // again.
    EXPECT_FALSE(QFileInfo::exists(cachedPathIn(downloadCacheDir(), url, QStringLiteral("image"))));

    origin.put(QStringLiteral("/empty.png"), png(3, 3));
    EXPECT_EQ(kesh::test::await(CachedUrlImage(url).load()).first().size(), QSize(3, 3));
    // One request brought the empty body and one the 3x3 picture.
    EXPECT_EQ(origin.requests(), 2);
}

TEST(CachedUrlImage, UndecodableAndFailedLoadsAreNotRemembered)
{
    CachedUrlImage::clearMemoryCache();
    TestOrigin origin;
    origin.put(QStringLiteral("/junk"), QByteArray("not a picture at all"));
    TestOrigin::File gone;
    gone.status = 500;
    origin.put(QStringLiteral("/gone"), gone);
    EXPECT_THROW(kesh::test::await(CachedUrlImage(origin.url(QStringLiteral("/junk"))).load()), ImageLoadError);
    EXPECT_ANY_THROW(kesh::test::await(CachedUrlImage(origin.url(QStringLiteral("/gone"))).load()));
    // The same address now serves a picture, so this load succeeds only if the earlier status 500
    // was not kept.
    origin.put(QStringLiteral("/gone"), png(2, 2));
    EXPECT_EQ(kesh::test::await(CachedUrlImage(origin.url(QStringLiteral("/gone"))).load()).first().size(), QSize(2, 2));
}

TEST(CachedUrlImage, AnimatedPicturesKeepTheirFrames)
{
    CachedUrlImage::clearMemoryCache();
    // A two-frame GIF (two 1x1 frames, 100 ms each).
    const QByteArray gif = QByteArray::fromBase64(
        "R0lGODlhAQABAPAAAP8AAAAA/yH/C05FVFNDQVBFMi4wAwEAAAAh+QQACgAAACwAAAAAAQABAAACAkQBACH5BAAKAAAALAAAAAABAAEAgAAA/wAAAAICRAEAOw==");
    TestOrigin origin;
    origin.put(QStringLiteral("/a.gif"), gif);
    const CachedImage image = kesh::test::await(CachedUrlImage(origin.url(QStringLiteral("/a.gif"))).load());
    EXPECT_EQ(image.frames.size(), 2);
    // Frames and delays are parallel lists: each frame needs its own delay.
    EXPECT_EQ(image.delaysMs.size(), image.frames.size());
}

TEST(CachedUrlImage, EqualityAndHashFollowTheAddress)
{
    const CachedUrlImage a(QStringLiteral("https://h/a.png"));
    const CachedUrlImage b(QStringLiteral("https://h/a.png"));
    const CachedUrlImage c(QStringLiteral("https://h/c.png"));
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a == c);
    EXPECT_EQ(qHash(a), qHash(b));
    // The equal pair a and b collapses into one element, which needs equality and hash to agree.
    QSet<CachedUrlImage> set{a, b, c};
    EXPECT_EQ(set.size(), 2);
}

} // namespace
