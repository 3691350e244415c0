// Panning the map over cached tiles: the paint time of each frame of a long
// drag, at whole and in-between zoom levels, on a window of a desktop size at
// a device pixel ratio of 2. The frame budget is 16.7 ms.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <numeric>
#include <cmath>
#include <ctime>
#include <vector>

#include "src/ui/map/map_view.h"

using namespace kesh::map;

namespace {

double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

QPixmap tilePicture(const TileKey& k)
{
    QImage image(kTileSize, kTileSize, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(0xF2, 0xEF, 0xE9));
    QPainter p(&image);
    p.setPen(QColor(0xDD, 0xD8, 0xCE));
    for (int i = 32; i < kTileSize; i += 32) {
        p.drawLine(i, 0, i, kTileSize);
        p.drawLine(0, i, kTileSize, i);
    }
    p.drawText(QRect(0, 0, kTileSize, kTileSize), Qt::AlignCenter, QStringLiteral("%1/%2/%3").arg(k.z).arg(k.x).arg(k.y));
    return QPixmap::fromImage(image);
}

void panFrames(benchmark::State& state, double zoom)
{
    MapSettings settings{QStringLiteral("http://127.0.0.1:9/{z}/{x}/{y}.png"), mapUserAgent("bench"), 15000};
    MapView view(settings);
    view.resize(1280, 800);
    view.show();
    QApplication::processEvents();
    const GeoPoint start{39.9, 116.4};
    view.moveCamera(start, zoom);
    // Every tile the drag passes over is in the cache before it starts.
    constexpr int kFrames = 240;
    const QPointF step(-9, -4);
    {
        const int z = view.tileZoom();
        const QPointF a = worldPixel(start, z);
        const double scale = std::exp2(zoom - z);
        const QPointF b = a - step * kFrames / scale;
        const double pad = 1400 / scale;
        for (int x = int((std::min(a.x(), b.x()) - pad) / kTileSize); x <= int((std::max(a.x(), b.x()) + pad) / kTileSize); ++x)
            for (int y = int((std::min(a.y(), b.y()) - pad) / kTileSize); y <= int((std::max(a.y(), b.y()) + pad) / kTileSize); ++y)
                view.tiles().insert({z, x, y}, tilePicture({z, x, y}));
    }
    QPixmap marker(64, 56);
    marker.fill(Qt::red);
    view.setMarkers({{"a", start, marker}, {"b", {39.95, 116.45}, marker}});
    QImage frame(view.size() * 2, QImage::Format_ARGB32_Premultiplied);
    frame.setDevicePixelRatio(2);
    // The first frame after the jump scales every visible tile; the drag's
    // frames scale only the tiles coming into view. Wall time and this
    // thread's processor time (the machine may be shared).
    view.render(&frame);
    std::vector<double> wall, cpu;
    for (auto _ : state) {
        view.moveCamera(start, zoom);
        view.render(&frame);
        for (int i = 0; i < kFrames; ++i) {
            QElapsedTimer clock;
            clock.start();
            const double cpu0 = threadCpuMs();
            view.panBy(step);
            view.render(&frame);
            cpu.push_back(threadCpuMs() - cpu0);
            wall.push_back(clock.nsecsElapsed() / 1e6);
        }
    }
    for (auto* v : {&wall, &cpu})
        std::sort(v->begin(), v->end());
    state.counters["mean_ms"] = std::accumulate(wall.begin(), wall.end(), 0.0) / double(wall.size());
    state.counters["p95_ms"] = wall[size_t(double(wall.size()) * 0.95)];
    state.counters["max_ms"] = wall.back();
    state.counters["cpu_mean_ms"] = std::accumulate(cpu.begin(), cpu.end(), 0.0) / double(cpu.size());
    state.counters["cpu_max_ms"] = cpu.back();
}

void BM_PanWholeZoom(benchmark::State& state)
{
    panFrames(state, 15);
}
BENCHMARK(BM_PanWholeZoom)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_PanBetweenZooms(benchmark::State& state)
{
    panFrames(state, 15.4);
}
BENCHMARK(BM_PanBetweenZooms)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
