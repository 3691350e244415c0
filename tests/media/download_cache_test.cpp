/*
 * Exercises the on-disk download cache, partly against a local test server and partly with fetch
 * steps supplied by the test. A file's place is derived from a root, an address and a sanitised
 * name: the address picks the folder, the name picks the file in it. Concurrent calls for the same
 * file share one fetch, a failure reaches its callers but leaves nothing behind, and pruning goes
 * by the age of the folder. Tests of pruning and fetch steps use a temporary root, the others the
 * real cache folder.
 */
#include "src/media/download_cache.h"
#include "src/media/http_download.h"
#include "tests/media/test_origin.h"
#include "tests/support/await.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/time.h>

using namespace kesh::media;
using kesh::test::TestOrigin;

namespace {

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Looks exactly one level down, as cached files lie in a folder per address. A file lying directly
// in the root is not reported, which is why loose.txt does not show up in the final check of the
// prune test.
QStringList filesUnder(const QString& root)
{
    QStringList out;
    QDir dir(root);
    for (const QFileInfo& sub : dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot))
        for (const QString& name : QDir(sub.absoluteFilePath()).entryList(QDir::Files | QDir::Hidden))
            out.append(sub.fileName() + QLatin1Char('/') + name);
    return out;
}

// Sets access and modification time alike, in whole seconds. It works on folders too, which is how
// the prune tests use it.
void setAge(const QString& path, const QDateTime& when)
{
    struct timeval times[2];
    times[0].tv_sec = times[1].tv_sec = when.toSecsSinceEpoch();
    times[0].tv_usec = times[1].tv_usec = 0;
    ASSERT_EQ(utimes(QFile::encodeName(path).constData(), times), 0);
}

TEST(DownloadCache, SanitisesNames)
{
    // Each forbidden character becomes one underscore, so seven of them give seven underscores.
    // Names that are empty or only a dot or two would not name a file, so they become "file",
    // while dots inside a longer name stay.
    const std::pair<const char*, const char*> cases[] = {
        {"a/b:c", "a_b_c"}, {"\\*?\"<>|", "_______"}, {"", "file"}, {".", "file"}, {"..", "file"},
        {"../x", ".._x"}, {"report 2024.pdf", "report 2024.pdf"}};
    for (const auto& [in, out] : cases)
        EXPECT_EQ(sanitizeFileName(QString::fromLatin1(in)), QString::fromLatin1(out)) << in;
    const QString path = cachedPathIn(QStringLiteral("/r"), QStringLiteral("https://h/x"), QStringLiteral("../../etc"));
    EXPECT_TRUE(path.startsWith(QStringLiteral("/r/"))) << path.toStdString();
    // The three slashes are the leading one, the one after "r" and the one between folder and file
    // name. The slashes of "../../etc" must not add to them, or the name could climb out of the
    // root.
    EXPECT_EQ(path.count(QLatin1Char('/')), 3) << path.toStdString();
}

TEST(DownloadCache, OneRequestPerFileSharedByConcurrentCallers)
{
    TestOrigin origin;
    const QByteArray body = kesh::test::patternBytes(300000);
    origin.put(QStringLiteral("/m/a.bin"), body);
    const QString url = origin.url(QStringLiteral("/m/a.bin"));

    // Declared before the tasks because the callback writes to it by reference while they run.
    QList<double> progress;
    auto first = cachedDownload(url, QStringLiteral("image"), [&progress](double f) { progress.append(f); });
    auto second = cachedDownload(url, QStringLiteral("image"));
    const QString a = kesh::test::await(std::move(first));
    const QString b = kesh::test::await(std::move(second));
    EXPECT_EQ(a, b);
    EXPECT_EQ(origin.requests(), 1);
    EXPECT_EQ(readAll(a), body);
    EXPECT_FALSE(QFileInfo::exists(a + QStringLiteral(".part")));
    ASSERT_FALSE(progress.isEmpty());
    EXPECT_DOUBLE_EQ(progress.last(), 1.0);
    for (double f : progress)
        EXPECT_TRUE(f > 0 && f <= 1.0);

    // Cached now: no request, same file; another name is a second download.
    EXPECT_EQ(kesh::test::await(cachedDownload(url, QStringLiteral("image"))), a);
    EXPECT_EQ(origin.requests(), 1);
    // The folder depends on the address alone, so the second name lands beside the first file but
    // still needs its own request.
    const QString other = kesh::test::await(cachedDownload(url, QStringLiteral("copy.bin")));
    EXPECT_EQ(origin.requests(), 2);
    EXPECT_EQ(QFileInfo(other).absolutePath(), QFileInfo(a).absolutePath());
}

struct BadDownload {
    const char* label;
    TestOrigin::File file;
    DownloadError::Kind kind;
};

TEST(DownloadCache, FailedDownloadsLeaveNothingAndRetry)
{
    const QByteArray body = kesh::test::patternBytes(200000, 3);
    TestOrigin::File truncated{body};
    truncated.sendOnly = 1000; // announces 200000, sends 1000, closes
    // Ten bytes are there to send, so only the announced length can make this one too large.
    TestOrigin::File huge{body.left(10)};
    huge.announce = qint64(1) << 50; // a petabyte
    TestOrigin::File missing{};
    missing.status = 404;
    const BadDownload cases[] = {{"truncated", truncated, DownloadError::Kind::Truncated},
                                 {"huge", huge, DownloadError::Kind::TooLarge},
                                 {"status", missing, DownloadError::Kind::Status}};
    for (const BadDownload& c : cases) {
        TestOrigin origin;
        origin.put(QStringLiteral("/f"), c.file);
        const QString url = origin.url(QStringLiteral("/f"));
        try {
            kesh::test::await(cachedDownload(url, QStringLiteral("file")));
            ADD_FAILURE() << c.label << ": no failure";
        } catch (const DownloadError& e) {
            EXPECT_EQ(e.kind(), c.kind) << c.label << ": " << e.what();
        }
        EXPECT_FALSE(QFileInfo::exists(cachedPathIn(downloadCacheDir(), url, QStringLiteral("file")))) << c.label;
        EXPECT_FALSE(QFileInfo::exists(cachedPathIn(downloadCacheDir(), url, QStringLiteral("file")) + ".part"))
            << c.label;
        // The failure is not remembered: the next call asks again and can succeed.
        origin.put(QStringLiteral("/f"), body);
        // Counted from here because the failed attempt has already used requests; only the retry
        // is measured.
        const int before = origin.requests();
        const QString path = kesh::test::await(cachedDownload(url, QStringLiteral("file")));
        EXPECT_EQ(readAll(path), body) << c.label;
        EXPECT_EQ(origin.requests(), before + 1) << c.label;
    }
}

// Suspends before throwing, so a second caller can join while the first fetch is still running.
// The path is taken by value because the coroutine outlives the call that started it.
QCoro::Task<void> failLater(QString path)
{
    QFile(path).open(QIODevice::WriteOnly); // a partial file the step leaves behind
    Wake wake;
    co_await wake.wait(10);
    throw std::runtime_error("boom");
}

TEST(DownloadCache, FetchStepFailureReachesEveryWaiter)
{
    QTemporaryDir root;
    int calls = 0;
    // A plain function that returns the task of another coroutine: the count goes up at the moment
    // the cache calls the step, and nothing captured is needed after that.
    FetchFn failing = [&calls](QString, QString path) {
        ++calls;
        return failLater(std::move(path));
    };
    auto a = cachedDownloadIn(root.path(), QStringLiteral("u"), QStringLiteral("n"), failing);
    auto b = cachedDownloadIn(root.path(), QStringLiteral("u"), QStringLiteral("n"), failing);
    EXPECT_THROW(kesh::test::await(std::move(a)), std::runtime_error);
    EXPECT_THROW(kesh::test::await(std::move(b)), std::runtime_error);
    EXPECT_EQ(calls, 1);
    // The step had already created a file, so its absence here shows that the cache cleans up
    // after a failing step.
    EXPECT_FALSE(QFileInfo::exists(cachedPathIn(root.path(), QStringLiteral("u"), QStringLiteral("n"))));
}

TEST(DownloadCache, PruneByAgeForgetAndInUse)
{
    QTemporaryDir root;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Builds a cache entry by hand. The age goes on the folder and is set last, because creating a
    // file inside a folder renews the folder's modification time.
    auto place = [&root](const QString& url, int daysOld, const QDateTime& now) {
        const QString path = cachedPathIn(root.path(), url, QStringLiteral("image"));
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write("x");
        f.close();
        setAge(QFileInfo(path).absolutePath(), now.addDays(-daysOld));
        return path;
    };
    const QString old = place(QStringLiteral("old"), 31, now);
    const QString young = place(QStringLiteral("young"), 29, now);
    const QString held = place(QStringLiteral("held"), 40, now);
    QFile loose(root.path() + QStringLiteral("/loose.txt"));
    loose.open(QIODevice::WriteOnly);
    loose.close();
    {
        // At 40 days this entry is older than the one that gets pruned, so only the guard keeps
        // it. Once the guard leaves its scope, the same call with the same time removes it.
        CacheUse use(held);
        pruneDownloadsIn(root.path(), now);
        EXPECT_FALSE(QFileInfo::exists(old));
        EXPECT_TRUE(QFileInfo::exists(young));
        EXPECT_TRUE(QFileInfo::exists(held)) << "a file in use is never pruned";
        EXPECT_TRUE(loose.exists());
    }
    pruneDownloadsIn(root.path(), now);
    EXPECT_FALSE(QFileInfo::exists(held));

    // Placing "young" again renews its age, and swapping the file name gives a second file in the
    // same folder. Forgetting the address must then remove both files and the folder, and an
    // address that was never cached must do no harm.
    const QString second = place(QStringLiteral("young"), 0, now).replace(QStringLiteral("image"), QStringLiteral("b"));
    QFile(second).open(QIODevice::WriteOnly);
    forgetDownloadsIn(root.path(), {QStringLiteral("young"), QStringLiteral("never-cached")});
    EXPECT_FALSE(QFileInfo::exists(young));
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(young).absolutePath()));
    EXPECT_TRUE(filesUnder(root.path()).isEmpty());
}

TEST(DownloadCache, PruneKeepsFolderOfRunningDownload)
{
    QTemporaryDir root;
    TestOrigin origin;
    TestOrigin::File stalled;
    stalled.stall = true;
    origin.put(QStringLiteral("/slow"), stalled);
    const QString url = origin.url(QStringLiteral("/slow"));
    FetchFn fetch = [](QString u, QString p) -> QCoro::Task<void> {
        DownloadOptions options;
        // The origin stalls, so this timeout is what ends the download and lets the test finish.
        options.receiveTimeoutMs = 2000;
        QUrl target(u);
        co_await downloadToFile(std::move(target), std::move(p), std::move(options));
    };
    auto task = cachedDownloadIn(root.path(), url, QStringLiteral("v"), fetch);
    const QString folder = QFileInfo(cachedPathIn(root.path(), url, QStringLiteral("v"))).absolutePath();
    // The task has not been awaited yet, so the folder must be created before the fetch first
    // suspends.
    ASSERT_TRUE(QFileInfo(folder).isDir());
    // Sixty days is well past the age at which the test above sees folders pruned, so only the
    // running download can protect this one.
    setAge(folder, QDateTime::currentDateTimeUtc().addDays(-60));
    pruneDownloadsIn(root.path(), QDateTime::currentDateTimeUtc());
    EXPECT_TRUE(QFileInfo(folder).isDir());
    EXPECT_THROW(kesh::test::await(std::move(task)), DownloadError);
}

TEST(DownloadCache, CachedFileOfMusicOnly)
{
    const QString url = QStringLiteral("https://h/music/1");
    EXPECT_FALSE(cachedFileOf(url));
    // The lookup is given just an address, so it can find only a file stored under this fixed
    // name. An empty file is enough, since only its presence counts.
    const QString path = cachedPathIn(downloadCacheDir(), url, QStringLiteral("music.m4a"));
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    EXPECT_EQ(cachedFileOf(url), path);
    forgetDownloads({url});
    EXPECT_FALSE(cachedFileOf(url));
}

} // namespace
