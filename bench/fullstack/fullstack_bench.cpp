// Messages through the whole IM stack on loopback: alice through the client
// API (binding, bridge library, core library), bob in kesh-im-peer (a second
// process calling the core's C functions), the development server in-process.
// Run on demand: build with -DKESH_BENCH=ON, then bench/fullstack/fullstack_bench.
//
// Latencies are taken on this process's event loop: from the start of the send
// to the moment the receiver's event is handled here. Bob's events cross one
// more hop, his process's output pipe.
//
// Send to receive is compared with its floor, measured in the same run on the
// same server, the two taking turns message by message: a minimal client
// (requests written by hand over one kept-alive TLS connection, the receiver
// on a bare push socket) sending as alice to bob.
#include "bench/support/minimal_im_client.h"
#include "openim/client/openim.h"
#include "src/desktop/openim/desktop_im_binding.h"
#include "tests/fullstack/peer_client.h"
#include "tests/support/await.h"
#include "tests/support/dev_server_fixture.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

using kesh::test::await;
using kesh::test::PeerClient;
using kesh::test::waitUntil;

namespace {

QElapsedTimer& clock()
{
    static QElapsedTimer c = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return c;
}

// When each message reached alice's listener (ns on clock()).
struct Received : openim::OnAdvancedMsgListener {
    QHash<QString, qint64> at;
    void onRecvNewMessage(const openim::Message& m) override
    {
        at.insert(m.clientMsgID.value_or(QString()), clock().nsecsElapsed());
    }
};

struct Connection : openim::OnConnectListener {
    bool online = false;
    void onConnectSuccess() override { online = true; }
};

struct Synced : openim::OnConversationListener {
    bool done = false;
    void onSyncServerFinish(bool) override { done = true; }
};

// One signed-in pair; alice's core session ends with it (the binding stays).
struct Stack {
    kesh::test::DevServerFixture server;
    QTemporaryDir aliceData;
    QTemporaryDir bobData;
    Connection connection;
    Synced synced;
    Received received;
    std::unique_ptr<openim::IMManager> im = std::make_unique<openim::IMManager>();
    PeerClient bob{QStringLiteral("bob")};

    ~Stack()
    {
        try {
            await(im->unInitSDK());
        } catch (const std::exception&) {
        }
    }

    bool up()
    {
        if (!server.ok())
            return false;
        server.exportEnvironment();
        for (const char* id : {"alice", "bob"})
            server.server().createUser(id, id);
        openim::InitConfig config;
        config.platformID = 4;
        config.apiAddr = server.httpsBase() + "/im-api";
        config.wsAddr = server.wssBase() + "/im-ws";
        config.dataDir = aliceData.path() + "/";
        config.logLevel = 3;
        config.logFilePath = aliceData.path();
        if (!await(im->initSDK(config, &connection)))
            return false;
        await(im->conversationManager().setConversationListener(&synced));
        await(im->messageManager().setAdvancedMsgListener(&received));
        await(im->login("alice", server.server().issueToken("alice", devserver::TokenKind::Im)), 30000);
        return waitUntil([this] { return connection.online && synced.done; }) && bob.start()
               && bob.signIn(server.httpsBase(), server.wssBase(), bobData.path(), "bob",
                             server.server().issueToken("bob", devserver::TokenKind::Im));
    }

    openim::Message text(const QString& content) { return await(im->messageManager().createTextMessage(content)); }

    QCoro::Task<openim::Message> sendToBob(const openim::Message& m)
    {
        return im->messageManager().sendMessage(m, openim::OfflinePushInfo(), QStringLiteral("bob"));
    }

    bool bobReceived(const QString& id) { return bob.waitEvent(32, kesh::test::withClientMsgId(id)).has_value(); }
};

void percentiles(benchmark::State& state, std::vector<double> ms)
{
    std::sort(ms.begin(), ms.end());
    state.counters["median_ms"] = ms[ms.size() / 2];
    state.counters["p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
}

// Alice sends one message after the other, each awaited through the client API.
void BM_SendSequential(benchmark::State& state)
{
    Stack s;
    if (!s.up()) {
        state.SkipWithError("sign-in failed");
        return;
    }
    QString last;
    for (auto _ : state) {
        state.PauseTiming();
        const openim::Message m = s.text("benchmark text");
        state.ResumeTiming();
        const openim::Message sent = await(s.sendToBob(m));
        last = sent.clientMsgID.value_or(QString());
    }
    state.SetItemsProcessed(state.iterations());
    if (!s.bobReceived(last))
        state.SkipWithError("the last message did not arrive");
}
BENCHMARK(BM_SendSequential)->Iterations(500)->Unit(benchmark::kMillisecond)->UseRealTime();

// Alice starts a burst of sends at once; timed until bob received all of them.
void BM_BurstDelivered(benchmark::State& state)
{
    Stack s;
    if (!s.up()) {
        state.SkipWithError("sign-in failed");
        return;
    }
    const int burst = int(state.range(0));
    for (auto _ : state) {
        std::vector<openim::Message> batch;
        for (int i = 0; i < burst; ++i)
            batch.push_back(s.text("burst " + QString::number(i)));
        s.bob.clearEvents();
        QElapsedTimer t;
        t.start();
        std::vector<QCoro::Task<openim::Message>> sends;
        for (const openim::Message& m : batch)
            sends.push_back(s.sendToBob(m));
        for (QCoro::Task<openim::Message>& send : sends)
            await(std::move(send), 60000);
        if (!waitUntil([&] { return s.bob.countEvents(32) >= burst; }, 60000)) {
            state.SkipWithError("not all messages arrived");
            return;
        }
        state.SetIterationTime(double(t.nsecsElapsed()) / 1e9);
    }
    state.SetItemsProcessed(state.iterations() * burst);
}
BENCHMARK(BM_BurstDelivered)->Arg(500)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

double quantileOf(std::vector<double> ms, double q)
{
    std::sort(ms.begin(), ms.end());
    return ms.empty() ? 0 : ms[std::min(ms.size() - 1, size_t(double(ms.size()) * q))];
}

// From alice's send through the client API to bob's core reporting the
// message, and, in turns, the minimal client's send as alice to its push
// socket as bob receiving it.
void BM_SendToReceiveLatency(benchmark::State& state)
{
    Stack s;
    if (!s.up()) {
        state.SkipWithError("sign-in failed");
        return;
    }
    const QSslConfiguration tls = kesh::bench::trusting(s.server.caCertPath());
    kesh::bench::MiniHttp http(QStringLiteral("127.0.0.1"), s.server.server().port(), tls);
    const QByteArray aliceToken = s.server.server().issueToken("alice", devserver::TokenKind::Im).toUtf8();
    kesh::bench::MiniPush push(s.server.wssBase(), s.server.server().issueToken("bob", devserver::TokenKind::Im), tls);
    QString arrived;
    QObject::connect(&push, &kesh::bench::MiniPush::newMessage, [&arrived](const QString& id) { arrived = id; });
    if (!waitUntil([&push] { return push.ready(); })) {
        state.SkipWithError("the minimal receiver did not come online");
        return;
    }
    std::vector<double> client, minimal;
    int n = 0;
    for (auto _ : state) {
        const openim::Message m = s.text("ping");
        const QString id = m.clientMsgID.value_or(QString());
        s.bob.clearEvents();
        QElapsedTimer t;
        t.start();
        QCoro::Task<openim::Message> send = s.sendToBob(m);
        if (!s.bobReceived(id)) {
            state.SkipWithError("not received");
            return;
        }
        client.push_back(double(t.nsecsElapsed()) / 1e6);
        await(std::move(send));

        const QString mid = QStringLiteral("minimal-%1").arg(n++);
        bool answered = false;
        t.restart();
        http.post("/im-api/msg/send_msg", aliceToken, kesh::bench::sendBody(mid, "alice", "bob", "ping"),
                  [&answered](int, const QByteArray&) { answered = true; });
        if (!waitUntil([&] { return arrived == mid; })) {
            state.SkipWithError("the minimal client's message did not arrive");
            return;
        }
        minimal.push_back(double(t.nsecsElapsed()) / 1e6);
        waitUntil([&answered] { return answered; });
    }
    state.counters["median_ms"] = quantileOf(client, 0.5);
    state.counters["p99_ms"] = quantileOf(client, 0.99);
    state.counters["floor_median_ms"] = quantileOf(minimal, 0.5);
    state.counters["floor_p99_ms"] = quantileOf(minimal, 0.99);
    std::printf("send to receive: p50 %.2f ms, p99 %.2f ms; floor, a minimal client on the same server: p50 %.2f ms, "
                "p99 %.2f ms; %.2fx at p50, %.2fx at p99\n",
                quantileOf(client, 0.5), quantileOf(client, 0.99), quantileOf(minimal, 0.5), quantileOf(minimal, 0.99),
                quantileOf(client, 0.5) / quantileOf(minimal, 0.5), quantileOf(client, 0.99) / quantileOf(minimal, 0.99));
}
BENCHMARK(BM_SendToReceiveLatency)->Iterations(300)->Unit(benchmark::kMillisecond)->UseRealTime();

// From bob's send to alice's listener of the client API receiving the message.
void BM_ReceiveLatency(benchmark::State& state)
{
    Stack s;
    if (!s.up()) {
        state.SkipWithError("sign-in failed");
        return;
    }
    std::vector<double> ms;
    for (auto _ : state) {
        const QJsonObject m = s.bob.create("create_text_message", {"pong"});
        const QString id = m.value("clientMsgID").toString();
        const qint64 start = clock().nsecsElapsed();
        if (!s.bob.send(m, "alice").ok() || !waitUntil([&] { return s.received.at.contains(id); })) {
            state.SkipWithError("not received");
            return;
        }
        ms.push_back(double(s.received.at.value(id) - start) / 1e6);
    }
    percentiles(state, std::move(ms));
}
BENCHMARK(BM_ReceiveLatency)->Iterations(300)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    kesh::desktop::DesktopIMBinding::ensureInitialized(QStringLiteral(KESH_BRIDGE_PATH),
                                                      QStringLiteral(KESH_OPENIMSDK_PATH));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
