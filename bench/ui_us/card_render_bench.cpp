// A portrait pair card rendered to PNG bytes 1080 wide (render and encode),
// for each chart style.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDate>

#include "src/ui/us/pair_card_view.h"

using namespace kesh;

namespace {

// Makes a pair 800 days old and times turning its card into PNG bytes, once per style index. The
// record counts both end days, hence 801, and its eight milestones run from the start date in
// steps of 100 days to 100 days ago, so none lies in the future.
api::PairRecord benchRecord()
{
    const QDate today = QDate::currentDate();
    api::PairRecord r;
    r.peer = QStringLiteral("bob");
    r.kind = QStringLiteral("couple");
    r.since = today.addDays(-800).toString(Qt::ISODate);
    r.days = 801;
    r.canShowPeer = true;
    r.stats = api::PairStats{4200, 310};
    for (int i = 0; i < 8; ++i)
        r.milestones.append(api::PairMilestone{i == 0 ? QStringLiteral("start") : QStringLiteral("days"),
                                               today.addDays(-800 + i * 100).toString(Qt::ISODate), {}, {}, i * 100});
    return r;
}

void BM_PortraitCardPng(benchmark::State& state)
{
    im::PairCardOptions options;
    options.style = im::pairCardStyles().at(int(state.range(0)));
    options.showPeer = true;
    // Built outside the loop, so only renderCard is timed.
    ui::us::PairCardView card(benchRecord(), options, {QString(), QStringLiteral("alice"), QStringLiteral("Alice")},
                              {QString(), QStringLiteral("bob"), QStringLiteral("Bob")}, QDateTime::currentDateTime());
    for (auto _ : state) {
        const std::optional<QByteArray> png = ui::us::renderCard(&card);
        benchmark::DoNotOptimize(png);
    }
    state.SetLabel(im::pairCardStyleName(options.style).toStdString());
}
// DenseRange includes both ends, so indexes 0, 1 and 2 run and the style list must hold at least
// three entries.
BENCHMARK(BM_PortraitCardPng)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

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
