// The message timeline at scale: laying out 10,000 mixed rows, painting every
// frame of a scroll through them, and laying out the visible rows after a
// width change. Run offscreen: ui_message_bench [--benchmark_filter=...]
// KESH_BENCH_ROWS=n lays out n rows instead (for runs under callgrind).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <vector>

#include "src/app_paths.h"
#include "src/ui/message/timeline_view.h"
#include "tests/ui/gallery_message.h"

using namespace kesh;
using namespace kesh::ui::message;

namespace {

const QStringList kScripts = {
    QStringLiteral("The quick brown fox jumps over the lazy dog. "),
    QStringLiteral("今天天气很好，我们一起去公园散步吧。"),
    QStringLiteral("สวัสดีครับ วันนี้อากาศดีมาก "),
    QStringLiteral("Xin chào, hôm nay trời đẹp quá! "),
    QStringLiteral("こんにちは、元気ですか？"),
    QStringLiteral("안녕하세요 반갑습니다 "),
    QStringLiteral("😀🎉👍❤️🔥 "),
    QStringLiteral("see https://127.0.0.1:8787/x/y?z=1 for more "),
};

int benchRowCount()
{
    bool ok = false;
    const int n = qEnvironmentVariableIntValue("KESH_BENCH_ROWS", &ok);
    return ok && n > 0 ? n : 10000;
}

// 10,000 rows: the gallery's rows of every kind, and texts of every length
// and script in between.
QList<MessageRow> mixedRows()
{
    const QList<MessageRow> kinds = gallery::sampleTimeline();
    const int count = benchRowCount();
    QList<MessageRow> rows;
    rows.reserve(count);
    for (int i = 0; rows.size() < count; ++i) {
        MessageRow r = kinds[i % kinds.size()];
        if (i % 2 == 1) {
            r = kinds[1];
            QString text;
            const int len = 1 + (i * 7919) % 23;
            for (int k = 0; k < len; ++k)
                text += kScripts[(i + k) % kScripts.size()];
            // Most messages are short, some long: six in ten up to 60 code
            // units, three up to 250, one up to 900.
            const int cls = (i / 2) % 10;
            const int cap = cls < 6 ? 60 : cls < 9 ? 250 : 900;
            r.message.textElem.emplace().content = text.left(1 + (i * 104729) % cap);
            r.mine = i % 3 == 0;
        }
        r.message.clientMsgID = QStringLiteral("m%1").arg(i);
        if (r.kind != MessageRow::Kind::Message)
            r.text += QString::number(i);
        rows.append(r);
    }
    return rows;
}

struct Fixture {
    Fixture()
    {
        view.resize(1280, 800);
        model = new TimelineModel(&view);
        model->setRows(mixedRows());
        view.setTimeline(model);
        LayoutEnv env = view.messageDelegate()->env();
        env.selfID = gallery::kSelf;
        app::setResourceFolder(QStringLiteral(KESH_BUNDLE_RESOURCES));
        view.messageDelegate()->setEnv(env);
        view.show();
        // The first paint brings the scroll bar, which narrows the rows and
        // lays them all out again: settle before any frame is measured.
        QImage first(view.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
        for (int round = 0; round < 3; ++round) {
            QElapsedTimer settle;
            settle.start();
            while (settle.elapsed() < 200)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            view.viewport()->render(&first);
        }
    }
    TimelineView view;
    TimelineModel* model = nullptr;
};

Fixture* g_fixture = nullptr;

Fixture& fixture()
{
    if (!g_fixture)
        g_fixture = new Fixture;
    return *g_fixture;
}

void BM_LayoutTenThousand(benchmark::State& state)
{
    Fixture& f = fixture();
    LayoutEnv env = f.view.messageDelegate()->env();
    for (auto _ : state) {
        // A cold text cache: texts repeated within the rows are reused, none
        // from an earlier pass.
        env.textCache = makeTextLayoutCache();
        int height = 0;
        for (int i = 0; i < f.model->rowCount(); ++i)
            height += layoutRow(*f.model->rowAt(i), RowState{}, 1280, env).size.height();
        benchmark::DoNotOptimize(height);
    }
}
BENCHMARK(BM_LayoutTenThousand)->Unit(benchmark::kMillisecond)->Iterations(3);

qreal percentile(std::vector<qreal> v, qreal p)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[std::min(v.size() - 1, size_t(p * qreal(v.size())))];
}

void BM_ScrollFrames(benchmark::State& state)
{
    Fixture& f = fixture();
    QImage frame(f.view.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    std::vector<qreal> ms;
    for (auto _ : state) {
        QScrollBar* bar = f.view.verticalScrollBar();
        bar->setValue(0);
        QCoreApplication::processEvents();
        for (int y = 0; y < bar->maximum(); y += 240) {
            QElapsedTimer t;
            t.start();
            bar->setValue(y);
            f.view.viewport()->render(&frame);
            ms.push_back(t.nsecsElapsed() / 1e6);
        }
    }
    state.counters["frames"] = double(ms.size());
    state.counters["p50_ms"] = percentile(ms, 0.50);
    state.counters["p99_ms"] = percentile(ms, 0.99);
}
BENCHMARK(BM_ScrollFrames)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_WidthChange(benchmark::State& state)
{
    Fixture& f = fixture();
    const LayoutEnv env = f.view.messageDelegate()->env();
    std::vector<qreal> ms;
    int width = 900;
    for (auto _ : state) {
        width = width == 900 ? 901 : 900;
        QElapsedTimer t;
        t.start();
        // The rows that fill one screen at the new width.
        int y = 0;
        for (int i = f.model->rowCount() / 2; y < 800 && i < f.model->rowCount(); ++i)
            y += layoutRow(*f.model->rowAt(i), RowState{}, width, env).size.height();
        ms.push_back(t.nsecsElapsed() / 1e6);
    }
    state.counters["p99_ms"] = percentile(ms, 0.99);
}
BENCHMARK(BM_WidthChange)->Unit(benchmark::kMillisecond)->Iterations(50);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("KESH_SERVER", "127.0.0.1:8787");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    fixture(); // its first layout of every row is not part of any benchmark
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    delete g_fixture; // before the application object goes
    return 0;
}
