// Throughput and latency of one user sending to another through the core
// library and the development server on loopback, and loading a long local
// history. Run on demand: build with -DKESH_BENCH=ON, then bench/imcore/imcore_bench.
//
// Floors measured in the same run: for send to receive, a minimal client on
// the same server (requests written by hand over one kept-alive TLS
// connection, the receiver on a bare push socket), the two taking turns
// message by message; for the history load, the cost of filling a fresh block
// of the answer's size (page faults).
#include "bench/support/minimal_im_client.h"
#include "tests/imcore/core_client.h"
#include "tests/support/dev_server_fixture.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <QDir>
#include <QTest>

#include <sys/mman.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

using kesh::test::CoreClient;
using kesh::test::DevServerFixture;

namespace {

qsizetype gAnswerBytes = 0;

struct Pair {
    DevServerFixture server;
    std::unique_ptr<CoreClient> alice = std::make_unique<CoreClient>(0);
    std::unique_ptr<CoreClient> bob = std::make_unique<CoreClient>(1);
    QTemporaryDir aliceData;
    QTemporaryDir bobData;

    bool up()
    {
        server.exportEnvironment();
        for (const char* id : {"alice", "bob"})
            server.server().createUser(id, id);
        const QString api = server.httpsBase() + "/im-api";
        const QString ws = server.wssBase() + "/im-ws";
        return alice->init(api, ws, aliceData.path()) && bob->init(api, ws, bobData.path())
               && alice->login("alice", server.server().issueToken("alice", devserver::TokenKind::Im)).ok()
               && bob->login("bob", server.server().issueToken("bob", devserver::TokenKind::Im)).ok()
               && alice->waitEvent(1) && bob->waitEvent(1) && bob->waitEvent(26);
    }
};

bool received(CoreClient& c, const QString& id)
{
    return c.waitEvent(32, [id](const QJsonValue& v) { return v.toObject().value("clientMsgID").toString() == id; }).has_value();
}

void BM_SendThroughput(benchmark::State& state)
{
    Pair p;
    if (!p.up()) {
        state.SkipWithError("sign-in failed");
        return;
    }
    QString last;
    for (auto _ : state) {
        const QJsonObject m = p.alice->create("create_text_message", "benchmark text");
        if (!p.alice->send(m, "bob", {}).ok()) {
            state.SkipWithError("send failed");
            return;
        }
        last = m.value("clientMsgID").toString();
    }
    state.SetItemsProcessed(state.iterations());
    if (!received(*p.bob, last))
        state.SkipWithError("the last message did not arrive");
}
BENCHMARK(BM_SendThroughput)->Iterations(500)->Unit(benchmark::kMillisecond);

double quantileOf(std::vector<double> ms, double q)
{
    std::sort(ms.begin(), ms.end());
    return ms.empty() ? 0 : ms[std::min(ms.size() - 1, size_t(double(ms.size()) * q))];
}

// Alice's core sends, bob's core reports the message; in turns, the minimal
// client sends as alice and its push socket receives as bob.
void BM_SendToReceiveLatency(benchmark::State& state)
{
    Pair p;
    if (!p.up()) {
        state.SkipWithError("sign-in failed");
        return;
    }
    const QSslConfiguration tls = kesh::bench::trusting(p.server.caCertPath());
    kesh::bench::MiniHttp http(QStringLiteral("127.0.0.1"), p.server.server().port(), tls);
    const QByteArray aliceToken = p.server.server().issueToken("alice", devserver::TokenKind::Im).toUtf8();
    kesh::bench::MiniPush push(p.server.wssBase(), p.server.server().issueToken("bob", devserver::TokenKind::Im), tls);
    QString arrived;
    QObject::connect(&push, &kesh::bench::MiniPush::newMessage, [&arrived](const QString& id) { arrived = id; });
    if (!QTest::qWaitFor([&push] { return push.ready(); }, 10000)) {
        state.SkipWithError("the minimal receiver did not come online");
        return;
    }
    std::vector<double> core, minimal;
    int n = 0;
    for (auto _ : state) {
        const QJsonObject m = p.alice->create("create_text_message", "ping");
        QElapsedTimer t;
        t.start();
        p.alice->send(m, "bob", {});
        if (!received(*p.bob, m.value("clientMsgID").toString())) {
            state.SkipWithError("not received");
            return;
        }
        core.push_back(double(t.nsecsElapsed()) / 1e6);
        p.bob->clearEvents();

        const QString mid = QStringLiteral("minimal-%1").arg(n++);
        bool answered = false;
        t.restart();
        http.post("/im-api/msg/send_msg", aliceToken, kesh::bench::sendBody(mid, "alice", "bob", "ping"),
                  [&answered](int, const QByteArray&) { answered = true; });
        if (!QTest::qWaitFor([&] { return arrived == mid; }, 10000)) {
            state.SkipWithError("the minimal client's message did not arrive");
            return;
        }
        minimal.push_back(double(t.nsecsElapsed()) / 1e6);
        QTest::qWaitFor([&answered] { return answered; }, 10000);
        p.bob->clearEvents();
    }
    state.counters["median_ms"] = quantileOf(core, 0.5);
    state.counters["p99_ms"] = quantileOf(core, 0.99);
    state.counters["floor_median_ms"] = quantileOf(minimal, 0.5);
    state.counters["floor_p99_ms"] = quantileOf(minimal, 0.99);
    std::printf("send to receive: p50 %.2f ms, p99 %.2f ms; floor, a minimal client on the same server: p50 %.2f ms, "
                "p99 %.2f ms; %.2fx at p50, %.2fx at p99\n",
                quantileOf(core, 0.5), quantileOf(core, 0.99), quantileOf(minimal, 0.5), quantileOf(minimal, 0.99),
                quantileOf(core, 0.5) / quantileOf(minimal, 0.5), quantileOf(core, 0.99) / quantileOf(minimal, 0.99));
}
BENCHMARK(BM_SendToReceiveLatency)->Iterations(300)->Unit(benchmark::kMillisecond);

void BM_LoadHistory10k(benchmark::State& state)
{
    Pair p;
    if (!p.up()) {
        state.SkipWithError("sign-in failed");
        return;
    }
    for (int i = 0; i < 10000; ++i) {
        QJsonObject m = p.alice->create("create_text_message", "stored message");
        m["sendTime"] = 1'700'000'000'000LL + i;
        const QByteArray text = QJsonDocument(m).toJson(QJsonDocument::Compact);
        p.alice->call("insert_single_message_to_local_storage", text.constData(), "bob", "alice");
    }
    const QByteArray req = R"({"conversationID":"si_alice_bob","count":10000})";
    double callMs = 0;
    double parseMs = 0;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        const auto r = p.alice->call("get_advanced_history_message_list", req.constData());
        callMs += double(t.nsecsElapsed()) / 1e6;
        t.restart();
        if (r.json().toObject().value("messageList").toArray().size() != 10000) {
            state.SkipWithError("history incomplete");
            return;
        }
        parseMs += double(t.nsecsElapsed()) / 1e6;
        gAnswerBytes = r.data.size();
    }
    // The core's answer (with the copy out of the callback) and the client's parse of it.
    state.counters["core_ms"] = callMs / double(state.iterations());
    state.counters["client_parse_ms"] = parseMs / double(state.iterations());
}
BENCHMARK(BM_LoadHistory10k)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

// Floors for the history load: the answer's size in bytes filled in fresh
// pages (mapped, touched, unmapped: every page faults) and in a reused block.
void BM_FloorFreshAnswerBlock(benchmark::State& state)
{
    const size_t size = size_t(gAnswerBytes > 0 ? gAnswerBytes : 4 << 20);
    static char* reused = nullptr;
    for (auto _ : state) {
        char* block = reused;
        if (state.range(0) != 0 || !reused)
            block = static_cast<char*>(mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        benchmark::DoNotOptimize(block);
        std::memset(block, 'x', size);
        benchmark::ClobberMemory();
        if (state.range(0) != 0)
            munmap(block, size);
        else
            reused = block;
    }
    state.counters["bytes"] = double(size);
}
BENCHMARK(BM_FloorFreshAnswerBlock)->ArgName("fresh")->Arg(1)->Arg(0)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
