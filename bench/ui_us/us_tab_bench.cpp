// The couple-space tab with 200 pairs and 1,000 circle chats: a full rebuild
// (rows made, laid out and the first screen painted), also with either part
// alone, and every frame of a scroll through it, against the 16.7 ms frame
// budget.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDate>
#include <QImage>
#include <QPainter>
#include <QListView>
#include <QScrollBar>
#include <QVBoxLayout>

#include "bench/support/scroll_frames.h"
#include "src/im/pairs/pairs_store.h"
#include "src/theme/build_theme.h"
#include "src/ui/us/us_tab.h"

using namespace kesh;

namespace {

struct UsTabWorld {
    api::PairsStatus status;
    std::unique_ptr<im::Pairs> pairs;
    Observable<QList<openim::ConversationInfo>> chats;
    Observable<std::optional<QString>> me;
    Observable<QList<api::CircleGroup>> groups;
    QWidget window;
    ui::us::UsTab* tab = nullptr;

    explicit UsTabWorld(int pairCount = 200, int chatCount = 1000)
    {
        const QString since = QDate::currentDate().addDays(-321).toString(Qt::ISODate);
        QList<openim::ConversationInfo> list;
        for (int i = 0; i < pairCount; ++i) {
            const QString peer = QStringLiteral("peer%1").arg(i);
            status.pairs.append(api::Pair{peer, i % 5 == 0 ? QStringLiteral("couple") : QStringLiteral("bestie"), since, i});
            openim::ConversationInfo c;
            c.conversationID = QStringLiteral("si_me_") + peer;
            c.conversationType = 1;
            c.userID = peer;
            c.showName = QStringLiteral("Peer number %1").arg(i);
            c.unreadCount = i % 7;
            list.append(c);
        }
        QList<api::CircleGroup> circle;
        for (int g = 0; g < 5; ++g)
            circle.append(api::CircleGroup{QStringLiteral("g%1").arg(g), QStringLiteral("Group %1").arg(g), {}});
        for (int i = 0; i < chatCount; ++i) {
            openim::ConversationInfo c;
            c.conversationID = QStringLiteral("sg_circle%1").arg(i);
            c.conversationType = 3;
            c.groupID = QStringLiteral("circle%1").arg(i);
            c.showName = QStringLiteral("Circle chat %1").arg(i);
            c.unreadCount = i % 3;
            list.append(c);
            circle[i % 5].chats.append(*c.conversationID);
        }
        pairs = std::make_unique<im::Pairs>([s = status]() -> QCoro::Task<api::PairsStatus> { co_return s; });
        pairs->set(status);
        chats.set(list);
        me.set(QStringLiteral("me"));
        groups.set(circle);

        ui::us::UsTabSource source;
        source.us.pairs = pairs.get();
        source.us.groups = &groups;
        source.conversations = &chats;
        source.userID = &me;
        source.actions.pairs = pairs.get();
        applyTheme(&window, buildTheme(Brightness::Light));
        window.resize(420, 800);
        auto* lay = new QVBoxLayout(&window);
        lay->setContentsMargins(0, 0, 0, 0);
        tab = new ui::us::UsTab(source, &window);
        lay->addWidget(tab);
        window.show();
        QCoreApplication::processEvents();
    }
    QAbstractScrollArea* area() const { return tab->rows(); }
    void paint()
    {
        QImage image(window.size(), QImage::Format_ARGB32_Premultiplied);
        QPainter p(&image);
        window.render(&p);
        benchmark::DoNotOptimize(image.bits());
    }
};

// Rebuilding every row, laying them out and painting the first screen;
// arguments: pairs, circle chats.
void BM_UsTabRebuild(benchmark::State& state)
{
    UsTabWorld w(int(state.range(0)), int(state.range(1)));
    for (auto _ : state) {
        w.tab->rebuild();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        w.paint();
    }
}
BENCHMARK(BM_UsTabRebuild)->Args({200, 1000})->Args({200, 0})->Args({0, 1000})->Unit(benchmark::kMillisecond);

// Every frame of a scroll from the top to the bottom, 40 pixels a frame;
// reports the 99th percentile and the share of frames over the budget.
void BM_UsTabScrollFrames(benchmark::State& state)
{
    UsTabWorld w;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    w.paint();
    std::vector<double> frames;
    // The same frames in this thread's processor time: on a busy machine the
    // wall clock also counts the waits for a processor.
    std::vector<double> cpuFrames;
    for (auto _ : state) {
        cpuFrames.clear();
        frames = bench::scrollDownFrames(w.area()->verticalScrollBar(), 40, [&] {
            const double start = bench::threadCpuMs();
            w.paint();
            cpuFrames.push_back(bench::threadCpuMs() - start);
        });
    }
    std::sort(cpuFrames.begin(), cpuFrames.end());
    const auto over = std::count_if(frames.begin(), frames.end(), [](double ms) { return ms > bench::kFrameBudgetMs; });
    state.counters["p99_ms"] = bench::quantile(frames, 0.99);
    state.counters["cpu_p99_ms"] = bench::quantile(cpuFrames, 0.99);
    state.counters["frames"] = double(frames.size());
    state.counters["over_budget"] = double(over);
    state.counters["cpu_over_budget"] = double(bench::overBudget(cpuFrames));
}
BENCHMARK(BM_UsTabScrollFrames)->Unit(benchmark::kMillisecond)->Iterations(2);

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
