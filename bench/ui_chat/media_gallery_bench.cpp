// The media gallery's grid at scale: 2,000 cells, a fifth of them videos, each
// with its own thumbnail file. Every thumbnail is decoded into the gallery's
// cache up front (as a long look through the grid would leave it), then every
// frame of a scroll through the grid is timed: the scroll, the event loop's
// turn (thumbnails decoded again land there) and the paint. Prints the frames
// (p50, p99, max) and the peak resident memory against its floor: the same
// process before the gallery was made. Run offscreen: media_gallery_bench
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QListView>
#include <QPainter>
#include <QScrollBar>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "bench/support/scroll_frames.h"
#include "src/ui/viewer/media_gallery.h"

using namespace kesh;
using namespace kesh::ui::viewer;

namespace {

constexpr int kItems = 2000;

long gFloorKb = 0;

// 2,000 items whose thumbnails are files in dir, all decoded into the cache.
MediaGallery* makeGallery(QWidget* host, const QTemporaryDir& dir)
{
    QList<MediaItem> items;
    for (int i = 0; i < kItems; ++i) {
        MediaItem m;
        m.id = QStringLiteral("m%1").arg(i);
        m.thumbPath = dir.filePath(QStringLiteral("t%1.jpg").arg(i));
        m.isVideo = i % 5 == 0;
        m.duration = m.isVideo ? 5 + i % 300 : 0;
        items.append(m);
    }
    auto* g = new ui::viewer::MediaGallery(items, QStringLiteral("m1999"), true, [] {
        return []() -> QCoro::Task<ui::viewer::OlderMedia> { co_return ui::viewer::OlderMedia{{}, true}; }();
    }, host);
    for (int i = 0; i < kItems; ++i) {
        QImage thumb(360, 270, QImage::Format_RGB32);
        thumb.fill(QColor::fromHsv((i * 37) % 360, 120, 200));
        g->thumbs()->put(ui::viewer::ThumbCache::keyOf(items[i]), thumb);
    }
    return g;
}

void BM_GridScrollFrames(benchmark::State& state)
{
    QTemporaryDir dir;
    for (int i = 0; i < kItems; ++i) {
        QImage thumb(360, 270, QImage::Format_RGB32);
        thumb.fill(QColor::fromHsv((i * 37) % 360, 120, 200));
        thumb.save(dir.filePath(QStringLiteral("t%1.jpg").arg(i)), "JPEG", 80);
    }
    gFloorKb = bench::peakResidentKb();
    QWidget host;
    host.resize(720, 620);
    MediaGallery* g = makeGallery(&host, dir);
    g->resize(720, 620);
    host.show();
    g->showGrid();
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    QListView* grid = g->grid();
    QImage frame(grid->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    std::vector<double> ms;
    for (auto _ : state) {
        QScrollBar* bar = grid->verticalScrollBar();
        bar->setValue(0);
        QCoreApplication::processEvents();
        for (int y = 0; y < bar->maximum(); y += 120) {
            QElapsedTimer t;
            t.start();
            bar->setValue(y);
            QCoreApplication::processEvents();
            bench::paintViewport(grid, frame);
            ms.push_back(t.nsecsElapsed() / 1e6);
        }
    }
    std::sort(ms.begin(), ms.end());
    state.counters["frames"] = double(ms.size());
    state.counters["p50_ms"] = bench::quantile(ms, 0.50);
    state.counters["p99_ms"] = bench::quantile(ms, 0.99);
    state.counters["max_ms"] = ms.empty() ? 0 : ms.back();
}
BENCHMARK(BM_GridScrollFrames)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("KESH_SERVER", "127.0.0.1:8787");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const long peak = bench::peakResidentKb();
    std::printf("peak resident memory: %.1f MiB; floor, before the gallery was made: %.1f MiB; the gallery: %.1f MiB\n",
                peak / 1024.0, gFloorKb / 1024.0, (peak - gFloorKb) / 1024.0);
    return 0;
}
