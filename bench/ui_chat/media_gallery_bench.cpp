// The media gallery's grid at scale: painting every frame of a scroll through
// 2,000 cells with their thumbnails. Run offscreen: media_gallery_bench
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QListView>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <vector>

#include "src/ui/viewer/media_gallery.h"

using namespace kesh;
using namespace kesh::ui::viewer;

namespace {

qreal percentile(std::vector<qreal> v, qreal p)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[std::min(v.size() - 1, size_t(p * qreal(v.size())))];
}

// 2,000 items, a fifth of them videos, each with its own decoded thumbnail.
ui::viewer::MediaGallery* makeGallery(QWidget* host)
{
    QList<MediaItem> items;
    for (int i = 0; i < 2000; ++i) {
        MediaItem m;
        m.id = QStringLiteral("m%1").arg(i);
        m.thumbUrl = QStringLiteral("https://127.0.0.1:8787/t/%1.jpg").arg(i);
        m.isVideo = i % 5 == 0;
        m.duration = m.isVideo ? 5 + i % 300 : 0;
        items.append(m);
    }
    auto* g = new ui::viewer::MediaGallery(items, QStringLiteral("m1999"), true, [] {
        return []() -> QCoro::Task<ui::viewer::OlderMedia> { co_return ui::viewer::OlderMedia{{}, true}; }();
    }, host);
    for (int i = 0; i < 2000; ++i) {
        QImage thumb(360, 270, QImage::Format_RGB32);
        thumb.fill(QColor::fromHsv((i * 37) % 360, 120, 200));
        g->thumbs()->put(ui::viewer::ThumbCache::keyOf(items[i]), thumb);
    }
    return g;
}

void BM_GridScrollFrames(benchmark::State& state)
{
    QWidget host;
    host.resize(720, 620);
    ui::viewer::MediaGallery* g = makeGallery(&host);
    g->resize(720, 620);
    host.show();
    g->showGrid();
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    QListView* grid = g->grid();
    QImage frame(grid->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    std::vector<qreal> ms;
    for (auto _ : state) {
        QScrollBar* bar = grid->verticalScrollBar();
        bar->setValue(0);
        QCoreApplication::processEvents();
        for (int y = 0; y < bar->maximum(); y += 120) {
            QElapsedTimer t;
            t.start();
            bar->setValue(y);
            grid->viewport()->render(&frame);
            ms.push_back(t.nsecsElapsed() / 1e6);
        }
    }
    state.counters["frames"] = double(ms.size());
    state.counters["p50_ms"] = percentile(ms, 0.50);
    state.counters["p99_ms"] = percentile(ms, 0.99);
    state.counters["max_ms"] = ms.empty() ? 0 : *std::max_element(ms.begin(), ms.end());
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
    return 0;
}
