// Message features: a burn sweep tick over a thousand running timers, and a
// lock derivation with the longest stall of the event loop during it.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <memory>

#include "src/im/burn/burn.h"
#include "src/im/burn/burn_messages.h"
#include "src/im/lock/pbkdf2.h"
#include "src/im/stickers/sticker_suggest.h"
#include "tests/support/await.h"

using namespace kesh::im;

namespace {

// 1,000 timers none of which is due: the work of every second of a busy chat.
void BM_BurnSweepTick(benchmark::State& state)
{
    qint64 now = 1'000'000;
    Burn::Deps d;
    d.currentUserID = [] { return std::optional<QString>(QStringLiteral("me")); };
    d.clock = [&now] { return now; };
    Burn burn(d);
    burn.attach(QStringLiteral("me"));
    for (int i = 0; i < 1000; ++i) {
        openim::Message m;
        m.clientMsgID = QStringLiteral("m%1").arg(i);
        m.sendID = QStringLiteral("peer");
        m.recvID = QStringLiteral("me");
        m.sessionType = 1;
        m.status = 2;
        m.seq = i + 1;
        m.ex = exWithBurn(QString(), 3600);
        burn.seen(m);
    }
    for (auto _ : state)
        kesh::test::await(burn.sweep());
}
BENCHMARK(BM_BurnSweepTick)->Unit(benchmark::kMicrosecond);

// One derivation in its worker thread; the counter "stallMs" is the longest
// gap between ticks of a 1 ms timer on the event loop meanwhile.
void BM_LockDerivation(benchmark::State& state)
{
    qint64 longest = 0;
    for (auto _ : state) {
        QElapsedTimer gap;
        gap.start();
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, &ticker, [&] {
            longest = std::max(longest, gap.restart());
        });
        ticker.start(1);
        benchmark::DoNotOptimize(kesh::test::await(deriveLockHash(QStringLiteral("correct horse"),
                                                                  QStringLiteral("00112233445566778899aabbccddeeff"))));
        ticker.stop();
        longest = std::max(longest, gap.elapsed());
    }
    state.counters["stallMs"] = double(longest);
}
BENCHMARK(BM_LockDerivation)->Unit(benchmark::kMillisecond)->Iterations(10);

// One keystroke of the composer once the tables are built; main prints the
// time of the first suggestion, which builds them.
void BM_StickerSuggestion(benchmark::State& state)
{
    stickerSuggestIds(QStringLiteral("warm up"));
    const QStringList typed{QStringLiteral("h"), QStringLiteral("ha"), QStringLiteral("hah"), QStringLiteral("haha"),
                            QStringLiteral("Good morning!"), QStringLiteral("谢谢你"), QStringLiteral("see you tomorrow then")};
    qsizetype i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(stickerSuggestions(typed[i++ % typed.size()], QStringLiteral("ruv")));
}
BENCHMARK(BM_StickerSuggestion)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // The first suggestion of the process builds the tables.
    QElapsedTimer first;
    first.start();
    stickerSuggestIds(QStringLiteral("hello"));
    std::printf("first sticker suggestion (tables built): %.3f ms\n", double(first.nsecsElapsed()) / 1e6);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
