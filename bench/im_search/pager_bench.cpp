// The history pager: gathering 100 pages of 50 hits, each page repeating ten
// hits of the one before, with the duplicates dropped.
#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <chrono>

#include "src/im/search/msg_pager.h"

using namespace kesh::im::search;

namespace {

constexpr int kPages = 100;
constexpr int kPerPage = 50;
constexpr int kRepeated = 10;

QCoro::Task<SearchPage> ready(SearchPage page) { co_return page; }

QList<SearchPage> pages()
{
    QList<SearchPage> out;
    int seq = kPages * kPerPage;
    for (int p = 0; p < kPages; ++p) {
        SearchPage page;
        // The first hits of every page after the first repeat the previous page's last ones.
        const int start = p == 0 ? seq : seq + kRepeated;
        for (int i = 0; i < kPerPage; ++i) {
            openim::Message m;
            m.clientMsgID = QStringLiteral("msg-%1").arg(start - i);
            m.contentType = 101;
            m.seq = start - i;
            m.sendTime = 1700000000000 + start - i;
            m.textElem.emplace().content = QStringLiteral("hit number %1").arg(start - i);
            page.messages.append(m);
        }
        seq = start - kPerPage;
        page.next = p + 1 == kPages ? 0 : seq + 1;
        out.append(page);
    }
    return out;
}

QList<SearchPage> freshCopy(const QList<SearchPage>& all)
{
    QList<SearchPage> fresh;
    for (const SearchPage& page : all)
        fresh.append(SearchPage{QList<openim::Message>(page.messages.cbegin(), page.messages.cend()), page.next});
    return fresh;
}

// The pages arrive as fresh replies, made before the clock starts; timed is
// the pager's own work: taking the pages in, dropping repeats, moving the
// cursor (not the making of the replies, nor freeing the hits afterwards).
// Argument: the hits one load wants (5000: all pages in one load; 50: one
// page per load, as a user stepping through the hits).
void BM_GatherHundredPages(benchmark::State& state)
{
    const QList<SearchPage> all = pages();
    const int want = int(state.range(0));
    qsizetype hits = 0;
    for (auto _ : state) {
        QList<SearchPage> fresh = freshCopy(all);
        int next = 0;
        MsgPager pager([&fresh, &next](qint64) { return ready(std::move(fresh[next++])); }, want);
        const auto start = std::chrono::steady_clock::now();
        while (!pager.done()) {
            QCoro::Task<> loading = pager.more();
        }
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        if (next != kPages)
            state.SkipWithError("the pager did not gather every page");
        hits = pager.hitCount();
        benchmark::DoNotOptimize(hits);
    }
    state.counters["hits"] = double(hits);
}
BENCHMARK(BM_GatherHundredPages)->Arg(kPages * kPerPage)->Arg(kPerPage)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
