// The contacts tab with 5,000 friends: loading them page by page into the tab
// with its first frame, the letter sort alone, the frames of a scroll through
// all of them, and a reload after one friend changed.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QListView>
#include <QScrollBar>

#include <algorithm>
#include <memory>
#include <vector>

#include "src/im/home/contacts.h"
#include "src/theme/build_theme.h"
#include "src/ui/home/contacts_tab.h"
#include "bench/support/scroll_frames.h"

using namespace kesh;
using namespace kesh::ui::home;

namespace {

QList<openim::FriendInfo> benchFriends(int n)
{
    static const QStringList first{"Anna", "Bo", "Chen", "Dara", "Émile", "Fang", "Gus", "李", "Mika", "Nour",
                                   "Olu", "Pia", "Quinn", "Rui", "Sam", "Tomo", "Uma", "Vik", "王", "Zoe"};
    QList<openim::FriendInfo> out;
    out.reserve(n);
    for (int i = 0; i < n; ++i) {
        openim::FriendInfo f;
        f.userID = QStringLiteral("u%1").arg(i);
        f.nickname = first[(i * 7) % first.size()] + QStringLiteral(" %1").arg(n - i);
        if (i % 9 == 0)
            f.remark = QStringLiteral("Remark %1").arg(i);
        out.append(f);
    }
    return out;
}

QCoro::Task<QList<openim::FriendInfo>> benchPage(std::shared_ptr<QList<openim::FriendInfo>> all, qint64 offset,
                                                 qint64 count)
{
    co_return all->mid(offset, count);
}

struct ContactsWindow {
    QWidget window;
    std::shared_ptr<QList<openim::FriendInfo>> all = std::make_shared<QList<openim::FriendInfo>>();
    ContactsTab* tab = nullptr;

    explicit ContactsWindow(QList<openim::FriendInfo> friends)
    {
        *all = std::move(friends);
        applyTheme(&window, buildTheme(Brightness::Light));
        window.resize(1280, 800);
        ContactsTab::Source s;
        auto shared = all;
        s.page = [shared](qint64 offset, qint64 count) { return benchPage(shared, offset, count); };
        tab = new ContactsTab(s, &window);
        tab->resize(360, 800);
        window.show();
        QCoreApplication::processEvents();
    }
    void paint()
    {
        QListView* view = tab->list();
        QImage image(view->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
        view->viewport()->render(&image);
        benchmark::DoNotOptimize(image.bits());
    }
};

// Ten pages of 500 friends into the tab, sorted under letters, and the first frame.
void BM_ContactsLoadAndFirstFrame(benchmark::State& state)
{
    const auto friends = benchFriends(5000);
    for (auto _ : state) {
        ContactsWindow w(friends);
        w.tab->list()->doItemsLayout();
        w.paint();
        if (w.tab->model()->rowCount() < 5000)
            state.SkipWithError("friends did not load");
    }
}
BENCHMARK(BM_ContactsLoadAndFirstFrame)->Unit(benchmark::kMillisecond);

// The letter sort of 5,000 friends alone.
void BM_ContactsSort(benchmark::State& state)
{
    const auto friends = benchFriends(5000);
    for (auto _ : state)
        benchmark::DoNotOptimize(kesh::home::sortFriends(friends));
}
BENCHMARK(BM_ContactsSort)->Unit(benchmark::kMillisecond);

// Every frame of a scroll through all rows; reports the 99th percentile.
void BM_ContactsScrollFrames(benchmark::State& state)
{
    ContactsWindow w(benchFriends(5000));
    w.tab->list()->doItemsLayout();
    w.paint();
    std::vector<double> frames;
    for (auto _ : state)
        frames = bench::scrollDownFrames(w.tab->list()->verticalScrollBar(), 40, [&] { w.paint(); });
    state.counters["p99_ms"] = bench::quantile(frames, 0.99);
    state.counters["frames"] = double(frames.size());
}
BENCHMARK(BM_ContactsScrollFrames)->Unit(benchmark::kMillisecond)->Iterations(3);

// One friend renamed: the whole list reloads, sorts and rebuilds its rows.
void BM_ContactsOneChange(benchmark::State& state)
{
    ContactsWindow w(benchFriends(5000));
    bool flip = false;
    for (auto _ : state) {
        (*w.all)[2500].remark = flip ? QStringLiteral("Aaron") : QStringLiteral("Zed");
        flip = !flip;
        w.tab->reload();
        benchmark::DoNotOptimize(w.tab->model()->rowCount());
    }
}
BENCHMARK(BM_ContactsOneChange)->Unit(benchmark::kMillisecond);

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
