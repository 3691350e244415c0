/*
 * Exercises the on-disk video cache: what it finds at start-up, what it fetches and in which
 * order, how it handles cancelled and failed fetches, and how it prunes and completes files. Each
 * test works in its own temporary directory, where file names carry the state: a key with .mp4 is
 * a whole video, a key with a size and .head is its beginning, and .part is unfinished. One test
 * fetches from a TestOrigin; others replace the fetch step with a coroutine to control its timing
 * and result. Waiting for ready() lets the start-up scan finish before files are checked or added.
 */
#include "src/media/http_download.h"
#include "src/media/video_cache.h"
#include "tests/media/test_origin.h"
#include "tests/support/await.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace kesh::media;
using kesh::test::TestOrigin;

namespace {

// A failed assertion in here leaves this helper but not the calling test, which goes on with the
// failure recorded. Without a valid time the file keeps the one it got when it was created.
void makeFile(const QString& path, qint64 size, const QDateTime& modified = {})
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_TRUE(f.resize(size)); // sparse: cheap even for hundreds of MiB
    if (modified.isValid())
        f.setFileTime(modified, QFileDevice::FileModificationTime);
}

QString keyOf(const QString& url)
{
    return VideoCache::keyOf(url);
}

// A fetch step that writes `bytes` bytes and reports `total`, or waits for
// its cancel handle, or fails, as a test sets it.
struct ScriptedFetch {
    // An empty total is a success too, not a failure; failure is an exception.
    std::optional<qint64> total;
    bool fail = false;
    bool hang = false;
    // The addresses in the order in which the cache asked for them, including fetches that fail or
    // are cancelled later.
    QStringList asked;

    VideoCache::FetchStep step()
    {
        // The script must still exist when the cache calls the step. The lambda is no coroutine
        // itself: run() takes everything as parameters, which live in the coroutine's own frame,
        // so a running fetch does not depend on the lambda object.
        return [this](QString url, QString path, qint64 bytes, std::shared_ptr<CancelToken> cancel) {
            return run(this, std::move(url), std::move(path), bytes, std::move(cancel));
        };
    }
    static QCoro::Task<std::optional<qint64>> run(ScriptedFetch* self, QString url, QString path, qint64 bytes,
                                                  std::shared_ptr<CancelToken> cancel)
    {
        self->asked.append(url);
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        // Written before any wait or failure, so that cancelled and failed fetches leave a file
        // behind for the cache to clean up.
        f.write(QByteArray(bytes, 'v'));
        f.close();
        // A token cancelled earlier would send no further signal, so the wait is skipped for it.
        if (self->hang && !cancel->isCancelled()) {
            Wake wake;
            wake.on(cancel.get(), &CancelToken::cancelled);
            co_await wake.wait(60000);
            // A cancelled fetch may outlive the script: it touches nothing more.
            if (cancel->isCancelled())
                throw std::runtime_error("fetch cancelled");
        }
        // Without a hang or a failure the coroutine gets here without suspending, so the whole
        // fetch runs inside the call that started it.
        if (self->fail || cancel->isCancelled())
            throw std::runtime_error("fetch failed");
        const std::optional<qint64> total = self->total;
        co_return total;
    }
};

TEST(VideoCache, StartUpScanKeepsHeadsAndWholesDropsPartsAndEmpties)
{
    QTemporaryDir dir;
    const QString a = keyOf(QStringLiteral("a"));
    const QString b = keyOf(QStringLiteral("b"));
    const QString c = keyOf(QStringLiteral("c"));
    // The total comes from the name, not from the file: 1000 bytes on disk, 5000000 in all, and
    // therefore a head.
    makeFile(dir.filePath(a + QStringLiteral(".5000000.head")), 1000);
    makeFile(dir.filePath(b + QStringLiteral(".mp4")), 700);
    makeFile(dir.filePath(c + QStringLiteral(".mp4")), 0);
    makeFile(dir.filePath(c + QStringLiteral(".part")), 10);
    makeFile(dir.filePath(a + QStringLiteral(".123.rest.part")), 10);
    // A file that does not follow the cache's naming must survive the scan.
    makeFile(dir.filePath(QStringLiteral("notes.txt")), 10);

    VideoCache cache(dir.path());
    kesh::test::await(cache.ready());
    const auto head = cache.entry(QStringLiteral("a"));
    ASSERT_TRUE(head);
    EXPECT_EQ(head->total, 5000000);
    EXPECT_FALSE(head->whole());
    // A head has an entry but no file to play: fileFor() answers for whole videos.
    EXPECT_FALSE(cache.fileFor(QStringLiteral("a")));
    EXPECT_EQ(cache.fileFor(QStringLiteral("b")), dir.filePath(b + QStringLiteral(".mp4")));
    EXPECT_FALSE(cache.has(QStringLiteral("c")));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(c + QStringLiteral(".part"))));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(a + QStringLiteral(".123.rest.part"))));
    EXPECT_TRUE(QFileInfo::exists(dir.filePath(QStringLiteral("notes.txt"))));

    // Deleted behind the cache's back, so the answer cannot rest on the start-up scan alone.
    QFile::remove(dir.filePath(b + QStringLiteral(".mp4")));
    EXPECT_FALSE(cache.has(QStringLiteral("b"))) << "a vanished file is no entry";
}

// The total must be the digits after the slash up to the end, apart from trailing spaces. "12x"
// gives nothing rather than 12, and so does "*".
TEST(VideoCache, TotalOf)
{
    const std::pair<const char*, std::optional<qint64>> cases[] = {
        {"bytes 0-1048575/5000000", 5000000}, {"bytes 0-9/10  ", 10}, {"bytes 0-9/*", std::nullopt},
        {"bytes 0-9", std::nullopt}, {"", std::nullopt}, {"bytes 0-9/12x", std::nullopt}};
    for (const auto& [value, total] : cases)
        EXPECT_EQ(VideoCache::totalOf(value), total) << value;
}

TEST(VideoCache, FetchesHeadsThroughTheOrigin)
{
    TestOrigin origin;
    const QByteArray video = kesh::test::patternBytes(5000000);
    origin.put(QStringLiteral("/ranged.mp4"), video);
    // Answers a range request with status 200 and all 300000 bytes, which the cache may therefore
    // store as a whole video.
    TestOrigin::File ignoring{video.left(300000)};
    ignoring.honourRange = false;
    origin.put(QStringLiteral("/whole.mp4"), ignoring);
    TestOrigin::File star{video};
    star.unknownTotal = true;
    origin.put(QStringLiteral("/star.mp4"), star);

    QTemporaryDir dir;
    VideoCache cache(dir.path());
    QSignalSpy fetched(&cache.fetched, &kesh::ObservableSignal::changed);
    const QString ranged = origin.url(QStringLiteral("/ranged.mp4"));
    const QString whole = origin.url(QStringLiteral("/whole.mp4"));
    const QString unknown = origin.url(QStringLiteral("/star.mp4"));
    // The sizes belong to the addresses by position. The first one gets 2097152 bytes; the second
    // has no size of its own and falls back to 1048576, as the logged ranges show.
    cache.want({ranged, whole, unknown}, {2097152});
    // The star address is last in the list, so once it has been requested and no fetch is running,
    // the list is done. Either condition alone could hold too early.
    ASSERT_TRUE(QTest::qWaitFor([&] { return origin.requestsFor(QStringLiteral("/star.mp4")) > 0 && !cache.fetching(); }, 10000));

    const auto head = cache.entry(ranged);
    ASSERT_TRUE(head);
    EXPECT_EQ(head->total, 5000000);
    // Range ends are inclusive: 0-2097151 is 2097152 bytes.
    EXPECT_EQ(head->length(), 2097152);
    EXPECT_EQ(QFileInfo(head->file).fileName(), keyOf(ranged) + QStringLiteral(".5000000.head"));
    QFile f(head->file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), video.left(2097152));

    EXPECT_EQ(cache.fileFor(whole), dir.filePath(keyOf(whole) + QStringLiteral(".mp4")));
    EXPECT_EQ(origin.fetchRanges().mid(0, 2), (QList<QByteArray>{"bytes=0-2097151", "bytes=0-1048575"}));
    // A head of unknown total cannot be told from a whole video: not cached.
    EXPECT_FALSE(cache.has(unknown));
    // Three fetches but two changes: the one of unknown total stores nothing and so announces
    // nothing.
    EXPECT_EQ(cache.fetched.value(), 2);
    EXPECT_EQ(fetched.count(), 2);
    EXPECT_TRUE(QDir(dir.path()).entryList({QStringLiteral("*.part")}, QDir::Files).isEmpty());
}

TEST(VideoCache, WantReplacesTheListAndCancelsAnUnwantedFetch)
{
    QTemporaryDir dir;
    VideoCache cache(dir.path());
    ScriptedFetch script;
    script.hang = true;
    cache.setFetchStep(script.step());
    // The empty address between the two is passed over, as the order of asked addresses shows
    // below.
    cache.want({QStringLiteral("a"), QStringLiteral(""), QStringLiteral("b")});
    EXPECT_EQ(cache.fetching(), QStringLiteral("a"));
    // a is no longer wanted, so its token is cancelled. The hanging script then throws, and the
    // cache moves on to b.
    cache.want({QStringLiteral("b")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return cache.fetching() == QStringLiteral("b"); }, 2000));
    EXPECT_EQ(script.asked, (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(keyOf(QStringLiteral("a")) + QStringLiteral(".part"))));

    // A cancelled fetch is no failure: a asked again starts at once.
    script.hang = false;
    script.total = std::nullopt;
    // b is still hanging from before; leaving it out of the new list cancels it and makes room for
    // a.
    cache.want({QStringLiteral("a")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return cache.has(QStringLiteral("a")); }, 2000));

    // Paused: nothing new starts until a want allows it.
    cache.want({QStringLiteral("c")}, {}, false);
    EXPECT_FALSE(cache.fetching());
    EXPECT_FALSE(cache.has(QStringLiteral("c")));
    cache.want({QStringLiteral("c")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return cache.has(QStringLiteral("c")); }, 2000));
}

TEST(VideoCache, FailuresSkipForAMinuteAndThreeInARowBackOff)
{
    QTemporaryDir dir;
    VideoCache cache(dir.path());
    qint64 now = 1000000;
    cache.setClock([&now] { return now; });
    ScriptedFetch script;
    script.fail = true;
    cache.setFetchStep(script.step());

    cache.want({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")});
    // The script fails without suspending, so all three attempts are over when want() returns. The
    // third failure in a row starts the back-off, and d is not tried.
    EXPECT_EQ(script.asked, (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty());

    script.fail = false;
    // The failures happened at 1000000. At 1029999 the back-off still holds, and at 1030000 it is
    // over.
    now += 29999;
    cache.want({QStringLiteral("d")});
    EXPECT_EQ(script.asked.size(), 3) << "backing off";
    now += 1;
    // Two limits differ here: the general pause of 30 seconds has ended, but a has its own minute
    // since it failed. It is skipped although it comes first, and d is fetched.
    cache.want({QStringLiteral("a"), QStringLiteral("d")});
    EXPECT_EQ(script.asked.last(), QStringLiteral("d")) << "a failed less than a minute ago";
    EXPECT_TRUE(cache.has(QStringLiteral("d")));
    // Now 1060000, exactly a minute after a failed.
    now += 30000;
    cache.want({QStringLiteral("a")});
    EXPECT_TRUE(cache.has(QStringLiteral("a")));
}

TEST(VideoCache, ThroughputDecidesHowFarAhead)
{
    QTemporaryDir dir;
    VideoCache cache(dir.path());
    // Nothing has been measured yet, so the cache starts with the larger number of videos ahead.
    EXPECT_EQ(cache.ahead(), 5);
    EXPECT_EQ(cache.headBytes(), 1048576);
    EXPECT_EQ(cache.headBytes(true), 2097152);
    // Captures nothing, because a coroutine lambda's captures would be gone if the lambda object
    // were destroyed while it is suspended.
    cache.setFetchStep([](QString, QString path, qint64, std::shared_ptr<CancelToken>) -> QCoro::Task<std::optional<qint64>> {
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(QByteArray(300000, 'v'));
        f.close();
        // Slow enough to be measured as below 1 MiB per second.
        Wake wake;
        // 300000 bytes in about 0.4 seconds make roughly 750000 bytes per second, below 1048576,
        // which lowers the number ahead from 5 to 3.
        co_await wake.wait(400);
        co_return std::nullopt;
    });
    cache.want({QStringLiteral("slow")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return cache.has(QStringLiteral("slow")); }, 5000));
    ASSERT_TRUE(cache.throughput());
    EXPECT_LT(*cache.throughput(), 1048576.0);
    EXPECT_EQ(cache.ahead(), 3);
}

TEST(VideoCache, PruneDeletesOldestDownToTwoThirdsSkippingBusyFiles)
{
    QTemporaryDir dir;
    VideoCache cache(dir.path());
    kesh::test::await(cache.ready());
    ScriptedFetch script;
    script.hang = true;
    cache.setFetchStep(script.step());
    cache.want({QStringLiteral("fetching")});
    ASSERT_EQ(cache.fetching(), QStringLiteral("fetching"));

    // Seven 30 MiB files (210 MiB), oldest first; the oldest belongs to the
    // running fetch and the second is being served.
    const qint64 size = 30 * 1048576;
    const QDateTime base = QDateTime::currentDateTimeUtc().addDays(-1);
    QStringList names{QStringLiteral("fetching"), QStringLiteral("served"), QStringLiteral("v2"), QStringLiteral("v3"),
                      QStringLiteral("v4"), QStringLiteral("v5"), QStringLiteral("v6")};
    // These files are created after the scan, so prune() has to find them and their ages on disk.
    // The times lie a minute apart, a day back, which fixes the order of deletion.
    for (int i = 0; i < names.size(); ++i)
        makeFile(dir.filePath(keyOf(names[i]) + QStringLiteral(".mp4")), size, base.addSecs(i * 60));
    // Keeps the file from being pruned until the matching release() below.
    cache.retain(keyOf(QStringLiteral("served")));
    // A touched file counts as new.
    QFile v2(dir.filePath(keyOf(QStringLiteral("v2")) + QStringLiteral(".mp4")));
    ASSERT_TRUE(v2.open(QIODevice::ReadOnly));
    v2.setFileTime(QDateTime::currentDateTimeUtc(), QFileDevice::FileModificationTime);
    v2.close();

    cache.prune();
    QStringList left;
    qint64 sum = 0;
    for (const QString& n : names) {
        const QFileInfo info(dir.filePath(keyOf(n) + QStringLiteral(".mp4")));
        if (info.exists()) {
            left.append(n);
            sum += info.size();
        }
    }
    // Leaving out the two busy files, the order by age is v3, v4, v5, v6 and the touched v2.
    // Deleting v3, v4 and v5 takes 210 MiB to 180, 150 and 120.
    EXPECT_EQ(left, (QStringList{QStringLiteral("fetching"), QStringLiteral("served"), QStringLiteral("v2"),
                                 QStringLiteral("v6")}));
    // Two thirds of 200 MiB, about 133.3 MiB.
    EXPECT_LE(sum, 139810133);
    cache.release(keyOf(QStringLiteral("served")));
    // The fetch is still hanging, and the script is destroyed before the cache. Stopping first
    // ends it while the script exists.
    cache.stop();
}

TEST(VideoCache, CompleteWithAppendsOnlyAnExactRest)
{
    QTemporaryDir dir;
    const QString url = QStringLiteral("https://h/v.mp4");
    const QString key = keyOf(url);
    const QByteArray video = kesh::test::patternBytes(3000);
    {
        // Written before the cache is created so that the scan finds it; the inner scope closes
        // the file and flushes it.
        QFile head(dir.filePath(key + QStringLiteral(".3000.head")));
        ASSERT_TRUE(head.open(QIODevice::WriteOnly));
        head.write(video.left(1000));
    }
    VideoCache cache(dir.path());
    kesh::test::await(cache.ready());
    cache.dir();
    auto writeRest = [&dir](const QByteArray& bytes) {
        const QString path = dir.filePath(QStringLiteral("rest.part"));
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return path;
    };
    // A short rest is dropped and the head stays a head.
    const QString shortRest = writeRest(video.mid(1000, 1500));
    cache.completeWith(url, shortRest);
    EXPECT_FALSE(QFileInfo::exists(shortRest));
    EXPECT_FALSE(cache.fileFor(url));
    EXPECT_EQ(cache.entry(url)->length(), 1000);

    const QString rest = writeRest(video.mid(1000));
    // 1000 and 2000 bytes now make exactly 3000. The rest file is gone after either call, so
    // callers must not use it again.
    cache.completeWith(url, rest);
    EXPECT_FALSE(QFileInfo::exists(rest));
    const auto whole = cache.fileFor(url);
    ASSERT_TRUE(whole);
    EXPECT_EQ(QFileInfo(*whole).fileName(), key + QStringLiteral(".mp4"));
    QFile f(*whole);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Comparing every byte also catches a rest that was joined at the wrong place, which the size
    // would not show.
    EXPECT_EQ(f.readAll(), video);
}

} // namespace
