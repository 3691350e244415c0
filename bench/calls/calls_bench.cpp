// One-to-one calls with real media on loopback: two call services in this
// process with GStreamer's test sources at 1280x720, signalling through the
// in-process development server. Run on demand: build with -DKESH_BENCH=ON,
// then bench/calls/calls_bench.
//
// AcceptToFirstFrame: from the callee's accept to the first remote frame
// painted in the caller's video view (an offscreen window).
// CpuPerSide: this process's CPU time over ten seconds of an active video
// call, halved (both sides run here), as a share of one core.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>

#include <sys/resource.h>

#include "src/rtc/gst/gst_engine.h"
#include "src/rtc/video_renderer.h"
#include "src/ui/calls/video_view.h"
#include "tests/calls/calls_server_fixture.h"

namespace kesh::test {

// The fixture of the server tests, driven by hand here.
class BenchCalls : public CallsOnServer {
public:
    void TestBody() override {}
};

} // namespace kesh::test

namespace {

using kesh::calls::CallPhase;
using kesh::test::await;
using kesh::test::waitUntil;

double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct Call {
    kesh::test::BenchCalls stage;
    kesh::rtc::gst::GstEngine engine{kesh::rtc::gst::Backend::test};
    kesh::test::Device* a = nullptr;
    kesh::test::Device* b = nullptr;

    Call()
    {
        stage.SetUp();
        stage.rtc = &engine;
        a = &stage.device("amy", "a");
        b = &stage.device("ben", "b1");
    }
    ~Call() { stage.TearDown(); }
};

void AcceptToFirstFrame(benchmark::State& state)
{
    for (auto _ : state) {
        Call call;
        await(call.a->svc->start("ben", "video"));
        waitUntil([&] { return call.b->phase() == CallPhase::incoming; }, 15000);
        kesh::rtc::VideoRenderer renderer;
        kesh::ui::calls::VideoView view;
        view.resize(480, 270);
        view.setRenderer(&renderer);
        view.show();
        QObject context;
        QObject::connect(call.a->svc.get(), &kesh::calls::CallService::changed, &context, [&] {
            if (call.a->svc->remoteStream() && renderer.stream() != call.a->svc->remoteStream())
                renderer.setStream(call.a->svc->remoteStream());
            renderer.refresh();
        });
        QElapsedTimer clock;
        clock.start();
        await(call.b->svc->accept(), 20000);
        if (!waitUntil([&] { return view.paintedFrames() > 0; }, 20000)) {
            state.SkipWithError("no remote frame was painted");
            break;
        }
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        await(call.a->svc->hangup());
    }
}
BENCHMARK(AcceptToFirstFrame)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

void CpuPerSide(benchmark::State& state)
{
    for (auto _ : state) {
        Call call;
        await(call.a->svc->start("ben", "video"));
        waitUntil([&] { return call.b->phase() == CallPhase::incoming; }, 15000);
        await(call.b->svc->accept(), 20000);
        waitUntil([&] { return call.a->phase() == CallPhase::active; }, 20000);
        QTest::qWait(2000);  // past the start
        const double before = cpuSeconds();
        QElapsedTimer wall;
        wall.start();
        QTest::qWait(10000);
        const double used = cpuSeconds() - before;
        state.counters["corePerSide"] = used / 2 / (double(wall.nsecsElapsed()) / 1e9);
        await(call.a->svc->hangup());
    }
}
BENCHMARK(CpuPerSide)->Iterations(1)->Unit(benchmark::kSecond);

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
