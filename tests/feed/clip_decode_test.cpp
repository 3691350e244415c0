// The development server's generated clips decode in the real player of the
// videos pane: from a whole cached file, and through the loopback proxy when
// only a 1 MiB head is cached and the rest comes from the origin.
#include "src/square/feed_video.h"

#include "tests/media/proxy_support.h"
#include "tests/support/await.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using kesh::square::FeedVideo;

namespace {

QString clipSample(const QString& name)
{
    return QDir(QStringLiteral(KESH_TEST_SAMPLES)).filePath(name);
}

// Builds the sources for one of two routes: with proxied null and file set, playback comes from
// that local file; with proxied set and file empty, from the proxy. The lambdas keep the raw
// pointer, so proxied must outlive the video that gets these sources.
FeedVideo::Sources clipSources(kesh::test::ProxiedVideo* proxied, std::optional<QString> file)
{
    FeedVideo::Sources s;
    s.ready = []() -> QCoro::Task<> { co_return; };
    s.fileFor = [file](const QString&) { return file; };
    // Answers false for a null proxied. The proxy lambda below has no such check, so the tests
    // that pass null also give a file.
    s.has = [proxied](const QString& url) { return proxied && proxied->cache.has(url); };
    s.proxy = [proxied](QString url) { return proxied->proxy.urlFor(std::move(url)); };
    s.touch = [](const QString&) {};
    s.resolve = [](QString url) -> QCoro::Task<QString> { co_return url; };
    s.players = kesh::square::qtVideoPlayers();
    return s;
}

// Plays until a picture of the clip's size arrives and the position moves.
void expectPictures(FeedVideo& video, QSize size, int seconds)
{
    int frames = 0;
    QObject::connect(&video, &FeedVideo::frame, &video, [&frames] { ++frames; });
    video.play();
    // qWaitFor keeps the event loop running, which the player needs to deliver frames, and gives
    // up after 30 s. Waiting for three frames rather than one shows that the picture moves on. A
    // failed ASSERT returns from this helper alone, not from the test that called it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return frames >= 3 && video.showing(); }, 30000))
        << "frames " << frames << ", error " << (video.value() && video.value()->error ? video.value()->error->toStdString() : "none");
    ASSERT_TRUE(video.controller());
    EXPECT_EQ(video.controller()->picture().size(), size);
    EXPECT_EQ(video.value()->size, size);
    // The container's duration may differ a little from the nominal length: a 5 s clip passes from
    // 4850 to 5150 ms.
    EXPECT_NEAR(video.value()->durationMs, seconds * 1000, 150);
    EXPECT_EQ(video.load().look().value(), kesh::media::VideoLoad::ok);
    video.dispose();
}

TEST(ClipDecodeTest, EveryClipPlaysFromTheCachedFile)
{
    struct Clip {
        const char* name;
        QSize size;
        int seconds;
    };
    const Clip clips[] = {{"clip-ball", {540, 960}, 5},    {"clip-bars", {540, 960}, 5},     {"clip-wheel", {960, 540}, 4},
                          {"clip-circles", {640, 360}, 3}, {"clip-gradient", {540, 960}, 8}, {"clip-zones", {960, 540}, 6}};
    for (const Clip& c : clips) {
        SCOPED_TRACE(c.name);
        const QString file = clipSample(QString::fromLatin1(c.name) + ".webm");
        // GTEST_SKIP returns from the test body, so the first missing clip ends the whole loop,
        // not just its own round.
        if (!QFile::exists(file))
            GTEST_SKIP() << "no sample clips (GStreamer encoders missing at build time)";
        FeedVideo video(QStringLiteral("https://origin.invalid/") + c.name, {}, clipSources(nullptr, file));
        expectPictures(video, c.size, c.seconds);
    }
}

TEST(ClipDecodeTest, AWholeClipPlaysUnderTheCachesOwnFileName)
{
    // The video cache keeps whole videos as "<key>.mp4", whatever they hold.
    const QString source = clipSample(QStringLiteral("clip-gradient.webm"));
    if (!QFile::exists(source))
        GTEST_SKIP() << "no sample clips (GStreamer encoders missing at build time)";
    // Declared before the video, so the directory and the copy in it are removed after the video
    // object has been destroyed.
    QTemporaryDir dir;
    const QString cached = dir.filePath(QStringLiteral("0123456789abcdef0123456789abcdef.mp4"));
    ASSERT_TRUE(QFile::copy(source, cached));
    FeedVideo video(QStringLiteral("https://origin.invalid/clip-gradient.webm"), {}, clipSources(nullptr, cached));
    expectPictures(video, QSize(540, 960), 8);
}

TEST(ClipDecodeTest, AClipLargerThanItsHeadPlaysThroughTheProxy)
{
    QFile file(clipSample(QStringLiteral("clip-bars.webm")));
    if (!file.open(QIODevice::ReadOnly))
        GTEST_SKIP() << "no sample clips (GStreamer encoders missing at build time)";
    const QByteArray bytes = file.readAll();
    // With a 1 MiB head cached, a clip of more than 2 MiB leaves over 1 MiB that the head cannot
    // supply.
    ASSERT_GT(bytes.size(), 2 * 1048576) << "the rest must come from the origin";
    kesh::test::ProxiedVideo proxied;
    ASSERT_TRUE(proxied.serve(QStringLiteral("/clip-bars.webm"), bytes, 1048576));
    FeedVideo video(proxied.url, {}, clipSources(&proxied, std::nullopt));
    expectPictures(video, QSize(540, 960), 5);
    EXPECT_GE(proxied.origin.fetches(), 1) << "the proxy fetched the rest";
}

} // namespace
