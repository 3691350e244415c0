// Benchmarks of the IM core binding (subsystem 3), end to end through the
// OpenIM client API, the bridging messenger, the dispatch table, the core
// double (answering from its own threads), the real bridge library and the
// ports:
//  - AsyncCallRoundTrip: client call -> core -> core thread -> completion;
//  - ListenerEvent: core thread reports an event -> client listener called;
//  - Throughput10kInFlight: 10,000 calls issued, held by the core, then answered;
//  - FloorTwoThreadHops: the floor in the same run, a bare Qt round trip of the
//    same two thread hops (event loop -> worker thread -> event loop).
// Latencies are reported per iteration (manual time) with the median and the
// 99th percentile as counters p50_us and p99_us.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <dlfcn.h>
#include <vector>

#include "kesh/runtime/binding.h"
#include "openim/client/openim.h"
#include "src/desktop/openim/desktop_im_binding.h"
#include "tests/support/fake_openim/fake_core.h"

namespace {

using Clock = std::chrono::steady_clock;

fake_openim::Control* gFake = nullptr;
openim::IMManager* gIm = nullptr;

// Runs the event loop (waiting for events, not spinning) until done is set.
void runUntil(const bool& done)
{
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

template <typename T> QCoro::Task<> markDone(QCoro::Task<T> task, bool& done, int& completed)
{
    co_await task;
    ++completed;
    done = true;
}

void reportPercentiles(benchmark::State& state, std::vector<double>& micros)
{
    if (micros.empty())
        return;
    std::sort(micros.begin(), micros.end());
    auto at = [&](double q) { return micros[std::min(micros.size() - 1, std::size_t(q * double(micros.size())))]; };
    state.counters["p50_us"] = at(0.50);
    state.counters["p99_us"] = at(0.99);
}

void AsyncCallRoundTrip(benchmark::State& state)
{
    gFake->clearCalls();
    gFake->setReply("get_total_unread_msg_count", {fake_openim::Answer::Async, 0, "", std::string("12")});
    std::vector<double> micros;
    micros.reserve(std::size_t(state.max_iterations));
    int completed = 0;
    for (auto _ : state) {
        bool done = false;
        const auto start = Clock::now();
        auto waiting = markDone(gIm->conversationManager().getTotalUnreadMsgCount(), done, completed);
        runUntil(done);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(seconds);
        micros.push_back(seconds * 1e6);
    }
    reportPercentiles(state, micros);
    gFake->waitIdle();
}

struct TimedListener : openim::OnConversationListener {
    bool received = false;
    double micros = 0;
    void onTotalUnreadMessageCountChanged(qint64 sentAtNs) override
    {
        const auto now = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
        micros = double(now - sentAtNs) / 1000.0;
        received = true;
    }
};

void ListenerEvent(benchmark::State& state)
{
    gFake->clearCalls();
    TimedListener listener;
    {
        bool done = false;
        int completed = 0;
        auto registering = markDone(gIm->conversationManager().setConversationListener(&listener), done, completed);
        runUntil(done);
    }
    std::vector<double> micros;
    micros.reserve(std::size_t(state.max_iterations));
    for (auto _ : state) {
        listener.received = false;
        // The core's event thread stamps the steady clock just before calling
        // the listener callback; event 31 carries it as the unread total.
        gFake->fireTimedEvent("set_conversation_listener", 31);
        runUntil(listener.received);
        state.SetIterationTime(listener.micros / 1e6);
        micros.push_back(listener.micros);
    }
    reportPercentiles(state, micros);
    gFake->waitIdle();
    bool done = false;
    int completed = 0;
    auto clearing = markDone(gIm->conversationManager().setConversationListener(nullptr), done, completed);
    runUntil(done);
}

void Throughput10kInFlight(benchmark::State& state)
{
    constexpr int kCalls = 10000;
    gFake->clearCalls();
    gFake->setReply("get_total_unread_msg_count", {fake_openim::Answer::Hold, 0, "", std::string("12")});
    for (auto _ : state) {
        int completed = 0;
        bool done = false;
        gFake->clearCalls();
        std::vector<QCoro::Task<>> tasks;
        tasks.reserve(kCalls);
        const auto start = Clock::now();
        for (int i = 0; i < kCalls; ++i)
            tasks.push_back(markDone(gIm->conversationManager().getTotalUnreadMsgCount(), done, completed));
        const auto issued = Clock::now();
        gFake->release();
        while (completed < kCalls)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        const auto end = Clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        state.counters["issue_ms"] = std::chrono::duration<double, std::milli>(issued - start).count();
    }
    state.SetItemsProcessed(state.iterations() * kCalls);
    gFake->waitIdle();
}

// Two bare Qt thread hops: a queued call to a worker thread that queues one back.
void FloorTwoThreadHops(benchmark::State& state)
{
    QThread worker;
    worker.start();
    QObject remote;
    remote.moveToThread(&worker);
    QObject home;
    std::vector<double> micros;
    for (auto _ : state) {
        bool done = false;
        const auto start = Clock::now();
        QMetaObject::invokeMethod(&remote, [&home, &done] {
            QMetaObject::invokeMethod(&home, [&done] { done = true; }, Qt::QueuedConnection);
        }, Qt::QueuedConnection);
        runUntil(done);
        const double us = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
        state.SetIterationTime(us / 1e6);
        micros.push_back(us);
    }
    reportPercentiles(state, micros);
    worker.quit();
    worker.wait();
}

BENCHMARK(FloorTwoThreadHops)->UseManualTime()->Iterations(20000)->Unit(benchmark::kMicrosecond);
BENCHMARK(AsyncCallRoundTrip)->UseManualTime()->Iterations(20000)->Unit(benchmark::kMicrosecond);
BENCHMARK(ListenerEvent)->UseManualTime()->Iterations(20000)->Unit(benchmark::kMicrosecond);
BENCHMARK(Throughput10kInFlight)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    kesh::desktop::DesktopIMBinding::ensureInitialized(QStringLiteral(KESH_BRIDGE_PATH), QStringLiteral(FAKE_OPENIM_PATH));
    gFake = &kesh::test::fakeCore(FAKE_OPENIM_PATH);
    gFake->reset();
    openim::IMManager im;
    gIm = &im;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    gIm = nullptr;
    return 0;
}
