// The note waterfall: 1,000 loaded cards laid out with their first frame, and
// every frame of a scroll through all of them (reports the 99th percentile
// against the 16.7 ms budget).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QScrollBar>

#include "bench/support/scroll_frames.h"
#include "src/im/moments/moments.h"
#include "src/im/moments/post_list.h"
#include "src/theme/build_theme.h"
#include "src/ui/feed/note_fall.h"
#include "src/ui/moments/moments_env.h"

namespace {

using kesh::api::MomentMedia;
using kesh::api::MomentPost;

// The cards come entirely from a seeded list, as this page source only ever returns an empty page.
// FallWindow ties together the store, the list and the widget, and each benchmark paints that
// widget into an image. The layout case makes a new window in every iteration, while the scroll
// case keeps one window and times its frames.
QCoro::Task<kesh::im::PostPage> fallBenchNoPage(std::optional<QString>) { co_return kesh::im::PostPage{}; }

QList<MomentPost> fallBenchPosts(int n)
{
    QList<MomentPost> out;
    for (int i = 0; i < n; ++i) {
        MomentPost p;
        p.id = QStringLiteral("n%1").arg(i);
        p.author = QStringLiteral("u%1").arg(i % 40);
        p.title = QStringLiteral("A square note with a title long enough to wrap, number %1").arg(i);
        p.text = QStringLiteral("Some words #topic%1").arg(i % 9);
        // Three of four posts carry a medium; the rest have only title and text, so card heights
        // differ.
        if (i % 4 != 3) {
            MomentMedia m;
            m.type = i % 5 == 0 ? QStringLiteral("video") : QStringLiteral("img");
            m.url = QStringLiteral("https://127.0.0.1:1/im-api/object/%1.jpg").arg(i);
            m.thumb = m.url;
            // Widths are 600, 900 or 1200. Heights are 800, 1000 or 1200, as posts with i % 4 == 3
            // never get here. Post 5, for example, is 1200 by 1000.
            m.w = 600 + (i % 3) * 300;
            m.h = 800 + (i % 4) * 200;
            p.media = {m};
        }
        // From 0 to 29 likes, so post 31 has one.
        for (int l = 0; l < i % 30; ++l)
            p.likes.append({QStringLiteral("l%1").arg(l)});
        out.append(p);
    }
    return out;
}

struct FallWindow {
    kesh::im::Moments store;
    // Keeps a pointer to store, so it must stay declared after it and be destroyed before it.
    kesh::im::PostList list{&fallBenchNoPage, {}, &store};
    kesh::ui::feed::NoteFall* fall = nullptr;

    explicit FallWindow(const QList<MomentPost>& posts)
    {
        // The environment outlives this window and now points into it, so only one FallWindow may
        // exist at a time.
        kesh::ui::moments::momentsEnv().store = &store;
        list.seed({std::nullopt, posts});
        fall = new kesh::ui::feed::NoteFall(&list, nullptr, QStringLiteral("empty"));
        kesh::applyTheme(fall, kesh::buildTheme(kesh::Brightness::Light));
        fall->resize(420, 820);
        fall->show();
        QCoreApplication::processEvents();
    }
    ~FallWindow()
    {
        // The widget has no parent and uses list, so it is deleted here, before the members are
        // destroyed. The environment is then cleared because store is about to go.
        delete fall;
        kesh::ui::moments::momentsEnv() = {};
    }
    void paint()
    {
        // A new image for each call, so its allocation is part of every measured frame.
        QImage image(fall->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
        fall->viewport()->render(&image);
        benchmark::DoNotOptimize(image.bits());
    }
};

// Laying out 1,000 cards (measuring every card) and painting the first frame.
void BM_LayoutAndFirstFrame(benchmark::State& state)
{
    const auto posts = fallBenchPosts(1000);
    for (auto _ : state) {
        // Built and destroyed inside the loop, so the time also covers seeding, theming, showing
        // and teardown.
        FallWindow w(posts);
        benchmark::DoNotOptimize(w.fall->contentHeight());
        w.paint();
    }
}
BENCHMARK(BM_LayoutAndFirstFrame)->Unit(benchmark::kMillisecond);

// Every frame of a scroll through all 1,000 cards, 40 pixels a frame.
void BM_ScrollFrames(benchmark::State& state)
{
    FallWindow w(fallBenchPosts(1000));
    // Paints once beforehand, to keep first-frame work out of the scroll.
    w.paint();
    // Overwritten by each pass, so the counters describe the last of the three.
    std::vector<double> frames;
    for (auto _ : state)
        frames = kesh::bench::scrollDownFrames(w.fall->verticalScrollBar(), 40, [&] { w.paint(); });
    state.counters["p99_ms"] = kesh::bench::quantile(frames, 0.99);
    state.counters["over_16.7ms"] = double(kesh::bench::overBudget(frames));
    state.counters["frames"] = double(frames.size());
}
BENCHMARK(BM_ScrollFrames)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    // Set before QApplication is constructed, which is when the platform is chosen; no display is
    // needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
