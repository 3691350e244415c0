// The videos pane's swipe: with the next note settled (its clip cached whole,
// its player made and paused), the time from the swipe until the next
// clip's picture replaces the cover, and until its first new frame while
// playing. Real players on the generated sample clips; the figures are
// medians over the iterations, against the 150 ms budget.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTest>

#include <algorithm>
#include <vector>

#include "src/im/moments/moments.h"
#include "src/im/moments/post_list.h"
#include "src/square/feed_music.h"
#include "src/theme/build_theme.h"
#include "src/ui/moments/moments_env.h"
#include "src/ui/square/videos_pane.h"

namespace {

using kesh::square::FeedVideo;
using kesh::ui::square::VideosPane;

const QStringList& swipeBenchClips()
{
    // Built once, on the first call, and handed out by reference. Each name serves as post
    // identifier, title and file name, and the order here is the order of the swipes.
    static const QStringList clips{"clip-ball", "clip-bars", "clip-gradient", "clip-wheel"};
    return clips;
}

QString swipeBenchFile(const QString& name)
{
    return QDir(QStringLiteral(KESH_BENCH_SAMPLES)).filePath(name + ".webm");
}

QCoro::Task<kesh::im::PostPage> swipeBenchNoPage(std::optional<QString>) { co_return kesh::im::PostPage{}; }

QList<kesh::api::MomentPost> swipeBenchPosts()
{
    QList<kesh::api::MomentPost> out;
    for (const QString& clip : swipeBenchClips()) {
        kesh::api::MomentPost p;
        p.id = clip;
        p.author = QStringLiteral("bob");
        p.title = clip;
        kesh::api::MomentMedia m;
        m.type = QStringLiteral("video");
        // The last path segment must stay the clip's name plus .webm: fileFor below cuts
        // "clip-ball.webm" back to "clip-ball" to find the sample on disk.
        m.url = QStringLiteral("https://127.0.0.1:1/im-api/object/") + clip + ".webm";
        m.w = clip == QLatin1String("clip-wheel") ? 960 : 540;
        m.h = clip == QLatin1String("clip-wheel") ? 540 : 960;
        p.media = {m};
        out.append(p);
    }
    return out;
}

// Sorts its own copy, so the caller's samples keep their order. An even count gives the upper of
// the two middle values: 12 samples yield v[6], the seventh smallest. No samples give -1, which
// cannot be mistaken for a time.
double swipeBenchMedian(std::vector<double> v)
{
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void BM_SwipeToFirstFrame(benchmark::State& state)
{
    for (const QString& clip : swipeBenchClips()) {
        if (!QFileInfo::exists(swipeBenchFile(clip))) {
            state.SkipWithError("the sample clips are not built (target devserver_samples)");
            return;
        }
    }
    kesh::im::Moments store;
    // The environment keeps the address of this local store, so it is emptied at the end, before
    // the store goes out of scope.
    kesh::ui::moments::momentsEnv().store = &store;
    kesh::im::PostList list(&swipeBenchNoPage, {}, &store);
    list.seed({std::nullopt, swipeBenchPosts()});
    VideosPane::Seams seams;
    FeedVideo::Sources s;
    // These coroutines finish without suspending and every clip counts as cached, so no download
    // time enters the figures.
    s.ready = []() -> QCoro::Task<> { co_return; };
    s.fileFor = [](const QString& url) -> std::optional<QString> {
        return swipeBenchFile(url.section('/', -1).section('.', 0, 0));
    };
    s.has = [](const QString&) { return true; };
    s.proxy = [](QString) -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
    s.touch = [](const QString&) {};
    s.resolve = [](QString url) -> QCoro::Task<QString> { co_return url; };
    s.players = kesh::square::qtVideoPlayers();
    seams.sources = s;
    seams.fadeMs = 0;
    auto* pane = new VideosPane(&list, seams);
    kesh::applyTheme(pane, kesh::buildTheme(kesh::Brightness::Dark));
    pane->resize(420, 760);
    pane->show();
    pane->setActive(true);

    std::vector<double> shown, framed;
    int failures = 0;
    int step = 1;
    for (auto _ : state) {
        // Forward through the clips, then back (a neighbour is one page away).
        const int last = int(pane->posts().size()) - 1;
        // With four clips last is 3: at index 3, 3 + 1 > 3 turns step to -1 and next is 2; back at
        // 0, 0 - 1 < 0 turns it to 1 again. This needs at least two posts, or the turned step
        // would still leave the list.
        if (pane->index() + step < 0 || pane->index() + step > last)
            step = -step;
        const int next = pane->index() + step;
        const QString nextId = pane->posts().at(next).id;
        // Settled: the current clip shows and the next one's player is made and initialised.
        const bool settled = QTest::qWaitFor([&] {
            const FeedVideo* v = pane->player(nextId);
            return pane->settled() && v && v->value() && v->value()->initialised;
        }, 20000);
        if (!settled) {
            ++failures;
            // Moves on untimed, so the next iteration tries another clip instead of waiting for
            // this one again.
            pane->goTo(next);
            continue;
        }
        FeedVideo* v = pane->player(nextId);
        bool gotFrame = false;
        QElapsedTimer clock;
        double frameMs = -1;
        // Connected before goTo, so a frame arriving during that call is not missed. Frames seen
        // while the player is not meant to play are ignored, and only the first one after that is
        // stamped.
        const QMetaObject::Connection c = QObject::connect(v, &FeedVideo::frame, pane, [&] {
            if (!gotFrame && v->wantPlay()) {
                gotFrame = true;
                frameMs = double(clock.nsecsElapsed()) / 1e6;
            }
        });
        clock.start();
        pane->goTo(next);
        const bool showing = QTest::qWaitFor([&] { return v->showing(); }, 5000);
        // Read once the polling wait returns, so it includes the wait's polling interval, whereas
        // frameMs is stamped inside the signal handler.
        const double showMs = double(clock.nsecsElapsed()) / 1e6;
        const bool played = QTest::qWaitFor([&] { return gotFrame; }, 5000);
        // The handler refers to locals of this iteration, so it is cut off before either way out
        // of the loop body.
        QObject::disconnect(c);
        if (!showing || !played) {
            ++failures;
            continue;
        }
        shown.push_back(showMs);
        framed.push_back(frameMs);
        // The library takes seconds: 90 ms is passed as 0.09.
        state.SetIterationTime(showMs / 1000.0);
    }
    state.counters["shown_median_ms"] = swipeBenchMedian(shown);
    state.counters["shown_max_ms"] = shown.empty() ? -1 : *std::max_element(shown.begin(), shown.end());
    state.counters["frame_median_ms"] = swipeBenchMedian(framed);
    state.counters["frame_max_ms"] = framed.empty() ? -1 : *std::max_element(framed.begin(), framed.end());
    // Exactly 150 ms is within the budget. Failed swipes have no sample here and appear only under
    // "failed".
    state.counters["over_150ms"] = double(std::count_if(shown.begin(), shown.end(), [](double ms) { return ms > 150; }));
    state.counters["failed"] = failures;
    // The pane goes first, while the list and store it was built on still exist.
    delete pane;
    kesh::square::FeedMusic::I().reset();
    kesh::ui::moments::momentsEnv() = {};
}
BENCHMARK(BM_SwipeToFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(12);

} // namespace

int main(int argc, char** argv)
{
    // Qt picks its platform plugin while the application object is constructed, so this must be
    // set before it.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("KESH_SERVER", "127.0.0.1:1");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
