// Throughput and latency of one user sending to another through the core
// library and the development server on loopback, and loading a long local
// history. Run on demand: build with -DKESH_BENCH=ON, then bench/imcore/imcore_bench.
#include "tests/imcore/core_client.h"
#include "tests/support/dev_server_fixture.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <memory>

using kesh::test::CoreClient;
using kesh::test::DevServerFixture;

namespace {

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

void BM_SendToReceiveLatency(benchmark::State& state)
{
    Pair p;
    if (!p.up()) {
        state.SkipWithError("sign-in failed");
        return;
    }
    std::vector<double> ms;
    for (auto _ : state) {
        const QJsonObject m = p.alice->create("create_text_message", "ping");
        QElapsedTimer t;
        t.start();
        p.alice->send(m, "bob", {});
        if (!received(*p.bob, m.value("clientMsgID").toString())) {
            state.SkipWithError("not received");
            return;
        }
        ms.push_back(double(t.nsecsElapsed()) / 1e6);
        p.bob->clearEvents();
    }
    std::sort(ms.begin(), ms.end());
    state.counters["median_ms"] = ms[ms.size() / 2];
    state.counters["p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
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
    for (auto _ : state) {
        const auto r = p.alice->call("get_advanced_history_message_list", req.constData());
        if (r.json().toObject().value("messageList").toArray().size() != 10000) {
            state.SkipWithError("history incomplete");
            return;
        }
    }
}
BENCHMARK(BM_LoadHistory10k)->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
