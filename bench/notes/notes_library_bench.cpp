// The notes library and the vault: frames of a scroll through a notebook of
// 200 notes and through a vault grid of 1,000 items, and the longest stall of
// the event loop while an unlock derives its key (200,000 rounds) on a worker.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QListView>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>

#include <functional>
#include <optional>
#include <vector>

#include "bench/support/scroll_frames.h"
#include "src/im/vault/vault_store.h"
#include "src/im/vault/vault_tries.h"
#include "src/theme/build_theme.h"
#include "src/ui/notes/library/notebook_page.h"
#include "src/ui/notes/library/notes_list_view.h"
#include "src/ui/notes/vault/vault_grid.h"
#include "src/ui/notes/vault/vault_view.h"

using namespace kesh;

namespace {

QList<api::NoteSummary> benchNotes(int n)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    QList<api::NoteSummary> out;
    for (int i = 0; i < n; ++i) {
        api::NoteSummary s;
        s.id = QStringLiteral("n%1").arg(i);
        s.title = i % 7 == 0 ? QString() : QStringLiteral("Note number %1 about the trip").arg(i);
        s.preview = QStringLiteral("Plans for the weekend: sun cream, towels, leave at eight, %1 km to go").arg(i * 3);
        s.updatedAt = now - qint64(i) * 3600000;
        s.tags = i % 3 == 0 ? QStringList{QStringLiteral("trip"), QStringLiteral("food")} : QStringList{};
        s.shared = i % 5 == 0;
        s.owner = QStringLiteral("me");
        s.role = QStringLiteral("owner");
        out << s;
    }
    return out;
}

// Every frame of a scroll through the notebook, 40 px a frame.
void BM_NotebookScrollFrames(benchmark::State& state)
{
    ui::notes::NotesDeps d{api::BizApi({}, {}), QStringLiteral("me")};
    ui::notes::NotebookPage page(d);
    applyTheme(&page, buildTheme(Brightness::Light));
    page.resize(420, 800);
    ui::notes::NotesListView* list = page.list(0);
    list->showRows({}, {QStringLiteral("trip"), QStringLiteral("food")}, benchNotes(200));
    page.show();
    QCoreApplication::processEvents();
    QListView* view = list->list();
    QImage image(view->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    std::vector<double> frames;
    for (auto _ : state)
        frames = bench::scrollDownFrames(view->verticalScrollBar(), 40, [&] { bench::paintViewport(view, image); });
    bench::printFrames("notebook, 200 notes: ", frames);
    state.counters["p99_ms"] = bench::quantile(frames, 0.99);
    state.counters["over_16_7"] = double(bench::overBudget(frames));
}
BENCHMARK(BM_NotebookScrollFrames)->Unit(benchmark::kMillisecond)->Iterations(3);

// Every frame of a scroll through a vault grid of 1,000 thumbnails (a tenth
// of them videos), 40 px a frame.
void BM_VaultGridScrollFrames(benchmark::State& state)
{
    vault::VaultTries tries([] { return qint64(0); });
    ui::notes::VaultDeps d;
    d.tries = &tries;
    ui::notes::VaultPage page(d);
    applyTheme(&page, buildTheme(Brightness::Light));
    page.resize(420, 800);
    page.show();
    page.view()->showFace(ui::notes::VaultView::Face::items);
    QList<api::VaultItem> items;
    for (int i = 0; i < 1000; ++i)
        items << api::VaultItem{QStringLiteral("v%1").arg(i), {}, {}, {}, 0, 0};
    ui::notes::VaultGridModel* model = page.view()->model();
    model->setItems(items);
    for (int i = 0; i < 1000; ++i) {
        QImage thumb(320, 240, QImage::Format_RGB32);
        thumb.fill(QColor::fromHsv((i * 37) % 360, 160, 200));
        model->thumbReady(items[i].id, thumb);
        model->metaReady(items[i].id, i % 10 == 0);
    }
    QCoreApplication::processEvents();
    QListView* grid = page.view()->grid();
    QImage image(grid->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    std::vector<double> frames;
    for (auto _ : state)
        frames = bench::scrollDownFrames(grid->verticalScrollBar(), 40, [&] { bench::paintViewport(grid, image); });
    bench::printFrames("vault grid, 1,000 items: ", frames);
    state.counters["p99_ms"] = bench::quantile(frames, 0.99);
    state.counters["over_16_7"] = double(bench::overBudget(frames));
}
BENCHMARK(BM_VaultGridScrollFrames)->Unit(benchmark::kMillisecond)->Iterations(3);

// A server that keeps the key record in memory.
class BenchVaultBackend : public vault::VaultBackend {
public:
    std::optional<api::VaultKey> key;
    QCoro::Task<std::optional<api::VaultKey>> vaultKey() override
    {
        // A copy: co_return of a member would move the member away.
        std::optional<api::VaultKey> copy = key;
        co_return copy;
    }
    QCoro::Task<void> setupVault(api::VaultKey k) override
    {
        key = std::move(k);
        co_return;
    }
    QCoro::Task<void> changeVaultKey(api::VaultKey k, QString) override
    {
        key = std::move(k);
        co_return;
    }
    QCoro::Task<QList<api::VaultItem>> vaultItems() override { co_return {}; }
    QCoro::Task<api::VaultItem> addVaultItem(QString, QString, qint64, QString) override { co_return {}; }
    QCoro::Task<QString> uploadSealed(QByteArray) override { co_return QString(); }
    QCoro::Task<QByteArray> downloadSealed(QString) override { co_return QByteArray(); }
    QCoro::Task<void> deleteVaultItem(QString) override { co_return; }
    QCoro::Task<void> resetVault() override { co_return; }
};

// Runs the loop, ticking a 1 ms timer, while run() goes from its start (in
// the loop) to its end; gives the longest gap between ticks in milliseconds.
double longestStall(const std::function<QCoro::Task<>()>& run)
{
    bool finished = false;
    QEventLoop loop;
    QElapsedTimer since;
    since.start();
    double longest = 0;
    QTimer tick;
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        longest = std::max(longest, since.nsecsElapsed() / 1e6);
        since.restart();
        if (finished)
            loop.quit();
    });
    std::optional<QCoro::Task<>> running;
    QTimer::singleShot(5, &loop, [&] {
        running.emplace([](std::function<QCoro::Task<>()> step, bool* flag) -> QCoro::Task<> {
            try {
                auto stepping = step();
                co_await std::move(stepping);
            } catch (const std::exception& e) {
                std::fprintf(stderr, "the step failed: %s\n", e.what());
            }
            *flag = true;
        }(run, &finished));
    });
    tick.start();
    loop.exec();
    return longest;
}

// An unlock of a vault made with 200,000 rounds; the counter is the longest
// time the event loop went without running a 1 ms timer meanwhile.
void BM_VaultUnlockLoopStall(benchmark::State& state)
{
    auto backend = std::make_shared<BenchVaultBackend>();
    vault::VaultStore store(backend);
    (void)longestStall([&] { return store.setUp(QStringLiteral("bench passphrase")); });
    if (!backend->key)
        state.SkipWithError("the vault was not made");
    double worst = 0;
    for (auto _ : state) {
        store.lock();
        worst = std::max(worst, longestStall([&] { return store.unlock(QStringLiteral("bench passphrase")); }));
        if (!store.unlocked())
            state.SkipWithError("the unlock failed");
    }
    std::printf("unlock (200,000 rounds): longest event-loop stall %.2f ms (budget %.1f ms)\n", worst, bench::kFrameBudgetMs);
    state.counters["stall_ms"] = worst;
}
BENCHMARK(BM_VaultUnlockLoopStall)->Unit(benchmark::kMillisecond)->Iterations(5);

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
