// The loopback video proxy against its floor, reading the file (curl on a
// file:// address), and against a direct fetch from the origin, all timed as
// whole curl runs; the median of each case's runs.
//
//   media_proxy_bench [--benchmark_...]
//
// By default the origin is a streaming file server in this process. Set
// KESH_BENCH_ORIGIN to the address of the same 200 MB file on the development
// server (with KESH_CA_CERT naming its certificate) to measure against it.

#include "bench/media/file_origin.h"
#include "src/media/media_links.h"
#include "src/media/video_cache.h"
#include "src/media/video_proxy.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

#include <sys/resource.h>

namespace {

constexpr qint64 kSize = 200 * 1000 * 1000;
constexpr qint64 kHead = 1 << 20;

struct Setup {
    QString fileUrl;      // the file itself (file://)
    QString origin;       // the file at its origin
    QString proxiedHead;  // proxy address of a video with only its head cached
    QString proxiedWhole; // proxy address of a video cached whole
    qint64 size = kSize;
};
Setup gSetup;
std::map<std::string, double> gSeconds; // the median run per case
std::map<std::string, double> gFirstByte;

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

struct CurlRun {
    double firstByte = 0;
    double total = 0;
    qint64 bytes = 0;
};

CurlRun runCurl(const QString& url, const QString& range)
{
    QStringList args{QStringLiteral("-s"), QStringLiteral("-k"), QStringLiteral("-o"), QStringLiteral("/dev/null"),
                     QStringLiteral("-w"), QStringLiteral("%{time_starttransfer} %{time_total} %{size_download}")};
    if (!range.isEmpty())
        args << QStringLiteral("-r") << range;
    args << url;
    QProcess curl;
    curl.start(QStringLiteral(KESH_CURL), args);
    curl.waitForFinished(120000);
    const QList<QByteArray> parts = curl.readAllStandardOutput().split(' ');
    CurlRun run;
    if (parts.size() == 3) {
        run.firstByte = parts[0].toDouble();
        run.total = parts[1].toDouble();
        run.bytes = parts[2].toLongLong();
    }
    return run;
}

void fetch(benchmark::State& state, const std::string& key, const QString& url, const QString& range, qint64 expected)
{
    std::vector<double> firstByte, seconds;
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    for (auto _ : state) {
        const CurlRun run = runCurl(url, range);
        if (run.bytes != expected) {
            state.SkipWithError("short body");
            return;
        }
        firstByte.push_back(run.firstByte);
        seconds.push_back(run.total);
    }
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    // Page faults of this process (proxy and origin threads) per transfer.
    state.counters["minor_faults"] = double(after.ru_minflt - before.ru_minflt) / double(state.iterations());
    state.SetBytesProcessed(state.iterations() * expected);
    gSeconds[key] = median(seconds);
    gFirstByte[key] = median(firstByte);
    state.counters["median_ms"] = gSeconds[key] * 1000;
    state.counters["first_byte_ms"] = gFirstByte[key] * 1000;
}

// The floor: the whole file read by the same program, with no server at all.
void BM_ReadFile(benchmark::State& state)
{
    fetch(state, "file", gSetup.fileUrl, {}, gSetup.size);
}

// The whole file straight from the origin.
void BM_Direct(benchmark::State& state)
{
    fetch(state, "direct", gSetup.origin, {}, gSetup.size);
}

// Cached head from disk, the rest streamed from the origin (never completing).
void BM_ProxyHeadPlusOrigin(benchmark::State& state)
{
    fetch(state, "proxy/head+origin", gSetup.proxiedHead, QStringLiteral("0-%1").arg(gSetup.size - 2), gSetup.size - 1);
}

// A whole cached video from disk.
void BM_ProxyWholeCached(benchmark::State& state)
{
    fetch(state, "proxy/whole-cached", gSetup.proxiedWhole, {}, gSetup.size);
}

bool copyHead(const QString& from, const QString& to, qint64 bytes)
{
    QFile in(from);
    QFile out(to);
    if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly))
        return false;
    while (bytes > 0) {
        const QByteArray chunk = in.read(qMin<qint64>(bytes, 1 << 20));
        if (chunk.isEmpty())
            return false;
        bytes -= chunk.size();
        out.write(chunk);
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);

    QTemporaryDir work;
    const QString file = work.filePath(QStringLiteral("video.mp4"));
    {
        QFile f(file);
        f.open(QIODevice::WriteOnly);
        QByteArray block(1 << 20, 0);
        for (int i = 0; i < block.size(); ++i)
            block[i] = char((i * 131) ^ (i >> 7));
        for (qint64 left = kSize; left > 0; left -= block.size())
            f.write(block.left(int(qMin<qint64>(left, block.size()))));
    }

    gSetup.fileUrl = QUrl::fromLocalFile(file).toString();

    // The proxy and its cache live on one event loop, the local origin on
    // another, as a real origin would not share the proxy's thread.
    QThread loop;
    loop.start();
    QObject anchor;
    anchor.moveToThread(&loop);
    QThread originLoop;
    originLoop.start();
    QObject originAnchor;
    originAnchor.moveToThread(&originLoop);
    kesh::media::VideoCache* cache = nullptr;
    kesh::media::MediaLinks* links = nullptr;
    kesh::media::VideoProxy* proxy = nullptr;
    FileOrigin* origin = nullptr;
    const QString cacheDir = work.filePath(QStringLiteral("videos"));
    const QString external = qEnvironmentVariable("KESH_BENCH_ORIGIN");
    QMetaObject::invokeMethod(&originAnchor, [&] {
        origin = new FileOrigin(file);
        origin->start();
    }, Qt::BlockingQueuedConnection);
    QMetaObject::invokeMethod(&anchor, [&] {
        gSetup.origin = external.isEmpty() ? QStringLiteral("http://127.0.0.1:%1/video.mp4").arg(origin->serverPort())
                                           : external;
        const QString wholeUrl = gSetup.origin + QStringLiteral("?whole");
        QDir().mkpath(cacheDir);
        const QString key = kesh::media::VideoCache::keyOf(gSetup.origin);
        copyHead(file, cacheDir + QLatin1Char('/') + key + QLatin1Char('.') + QString::number(kSize) + QStringLiteral(".head"), kHead);
        QFile::link(file, cacheDir + QLatin1Char('/') + kesh::media::VideoCache::keyOf(wholeUrl) + QStringLiteral(".mp4"));
        cache = new kesh::media::VideoCache(cacheDir);
        cache->budget = qint64(1) << 40;
        links = new kesh::media::MediaLinks();
        proxy = new kesh::media::VideoProxy(*cache, *links);
        // Both entries exist from the scan; urlFor completes at once.
        auto head = proxy->urlFor(gSetup.origin);
        auto whole = proxy->urlFor(wholeUrl);
        Q_UNUSED(head);
        Q_UNUSED(whole);
        gSetup.proxiedHead = QStringLiteral("http://127.0.0.1:%1/v/%2.mp4").arg(*proxy->port()).arg(key);
        gSetup.proxiedWhole = QStringLiteral("http://127.0.0.1:%1/v/%2.mp4")
                                  .arg(*proxy->port())
                                  .arg(kesh::media::VideoCache::keyOf(wholeUrl));
    }, Qt::BlockingQueuedConnection);

    benchmark::RegisterBenchmark("floor/read-file", BM_ReadFile)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("direct/origin", BM_Direct)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("proxy/head+origin", BM_ProxyHeadPlusOrigin)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("proxy/whole-cached", BM_ProxyWholeCached)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RunSpecifiedBenchmarks();

    const double floor = gSeconds["file"];
    const double direct = gSeconds["direct"];
    for (const char* name : {"proxy/head+origin", "proxy/whole-cached"}) {
        if (floor > 0 && direct > 0 && gSeconds[name] > 0)
            std::printf("%s: %.0f ms, %.2fx the floor (reading the file: %.0f ms), %.2fx a direct fetch from the origin "
                        "(%.0f ms); first byte %.2f ms (floor %.2f ms, direct %.2f ms)\n",
                        name, gSeconds[name] * 1000, gSeconds[name] / floor, floor * 1000, gSeconds[name] / direct,
                        direct * 1000, gFirstByte[name] * 1000, gFirstByte["file"] * 1000, gFirstByte["direct"] * 1000);
    }

    QMetaObject::invokeMethod(&anchor, [&] {
        delete proxy;
        delete links;
        delete cache;
    }, Qt::BlockingQueuedConnection);
    QMetaObject::invokeMethod(&originAnchor, [&] { delete origin; }, Qt::BlockingQueuedConnection);
    loop.quit();
    loop.wait();
    originLoop.quit();
    originLoop.wait();
    benchmark::Shutdown();
    return 0;
}
