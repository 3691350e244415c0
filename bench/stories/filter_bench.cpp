// One 1080 x 1920 video frame as the story canvas draws it: converted from
// the sink's format, scaled to the drawn size, filtered and painted.
#include "src/stories/story_filter.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>

namespace {

QImage frame()
{
    QImage image(1080, 1920, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient g(0, 0, 1080, 1920);
    g.setColorAt(0, QColor(250, 140, 80));
    g.setColorAt(1, QColor(30, 60, 160));
    p.fillRect(image.rect(), g);
    return image.convertToFormat(QImage::Format_RGBX8888); // as a video sink hands it over
}

void filterFullFrame(benchmark::State& state)
{
    const QImage source = frame();
    for (auto _ : state) {
        QImage out = kesh::stories::applyStoryFilter(source, QStringLiteral("vintage"));
        benchmark::DoNotOptimize(out.constBits());
    }
}
BENCHMARK(filterFullFrame)->Unit(benchmark::kMillisecond);

// Converted, scaled to a 450 x 800 canvas, filtered and painted.
void frameToCanvas(benchmark::State& state)
{
    const QImage source = frame();
    QImage canvas(450, 800, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        const QImage scaled = source.convertToFormat(QImage::Format_RGB32).scaled(450, 800, Qt::IgnoreAspectRatio,
                                                                                  Qt::SmoothTransformation);
        const QImage filtered = kesh::stories::applyStoryFilter(scaled, QStringLiteral("warm"));
        QPainter p(&canvas);
        p.drawImage(0, 0, filtered);
        benchmark::DoNotOptimize(canvas.constBits());
    }
}
BENCHMARK(frameToCanvas)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
