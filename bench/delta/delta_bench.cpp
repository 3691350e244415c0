// Delta operations on a large note, folder counts over many conversations, and
// the vault's sealing speed and key derivation.
#include "src/delta/delta.h"
#include "src/im/folders/chat_folder.h"
#include "src/im/notes/delta_text.h"
#include "src/im/vault/vault_crypto.h"

#include <benchmark/benchmark.h>

#include <cstring>

#include <QCoreApplication>
#include <QJsonObject>

using kesh::delta::Delta;

namespace {

// A document of n operations: alternating plain and bold runs.
Delta bigDocument(int n)
{
    Delta d;
    const QJsonObject bold{{"bold", true}};
    for (int i = 0; i < n; ++i)
        d.insert(QStringLiteral("word %1 ").arg(i), i % 2 ? bold : QJsonObject());
    return d.insert(QStringLiteral("\n"));
}

// A change of n operations spread over the document.
Delta bigChange(const Delta& doc, int n)
{
    Delta c;
    const qint64 step = doc.length() / (n + 1);
    for (int i = 0; i < n / 2; ++i)
        c.retain(step).insert(QStringLiteral("x"));
    return c;
}

void BM_ComposeOneCharacter(benchmark::State& state)
{
    const Delta doc = bigDocument(10000);
    const Delta change = Delta().retain(doc.length() / 2).insert(QStringLiteral("a"));
    for (auto _ : state)
        benchmark::DoNotOptimize(doc.compose(change));
}
BENCHMARK(BM_ComposeOneCharacter)->Unit(benchmark::kMicrosecond);

void BM_TransformOverThousandOps(benchmark::State& state)
{
    const Delta doc = bigDocument(10000);
    const Delta other = bigChange(doc, 1000);
    const Delta mine = Delta().retain(doc.length() / 2).insert(QStringLiteral("a"));
    for (auto _ : state)
        benchmark::DoNotOptimize(other.transform(mine, true));
}
BENCHMARK(BM_TransformOverThousandOps)->Unit(benchmark::kMicrosecond);

void BM_PlainText(benchmark::State& state)
{
    const QList<QJsonObject> ops = [] {
        QList<QJsonObject> out;
        for (const QJsonValue& v : bigDocument(10000).toJsonOps())
            out.append(v.toObject());
        return out;
    }();
    for (auto _ : state)
        benchmark::DoNotOptimize(kesh::notes::deltaPlainText(ops));
}
BENCHMARK(BM_PlainText)->Unit(benchmark::kMicrosecond);

void BM_FolderCounts(benchmark::State& state)
{
    QList<QJsonObject> convs;
    for (int i = 0; i < 5000; ++i)
        convs.append({{"conversationID", QStringLiteral("%1_%2").arg(i % 3 ? "si" : "sg").arg(i)},
                      {"conversationType", i % 3 ? 1 : 3},
                      {"unreadCount", i % 4},
                      {"recvMsgOpt", i % 7 == 0 ? 2 : 0}});
    QList<kesh::folders::ChatFolder> folders;
    for (int i = 0; i < 10; ++i)
        folders.append({QString::number(i), QStringLiteral("F%1").arg(i), i % 2 == 0, i % 3 != 0,
                        {QStringLiteral("si_%1").arg(i)}, {QStringLiteral("sg_%1").arg(i * 3)}, i % 2 == 1, i % 4 == 0});
    const bool once = state.range(0) == 1;
    for (auto _ : state) {
        if (once) {
            // The conversations read once, then every folder over them.
            const auto facts = kesh::folders::chatFacts(convs);
            for (const auto& f : folders) {
                benchmark::DoNotOptimize(kesh::folders::folderChatIndexes(f, facts));
                benchmark::DoNotOptimize(kesh::folders::folderUnread(f, facts));
            }
        } else {
            for (const auto& f : folders) {
                benchmark::DoNotOptimize(kesh::folders::folderChats(f, convs));
                benchmark::DoNotOptimize(kesh::folders::folderUnread(f, convs));
            }
        }
    }
}
BENCHMARK(BM_FolderCounts)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Arg 0: the inputs stay shared, so sealing and opening each copy them into a
// fresh buffer. Arg 1: each buffer is moved in and transformed where it lies.
void BM_SealAndOpen100MiB(benchmark::State& state)
{
    const QByteArray key = kesh::vault::randomBytes(32);
    const QByteArray plain(100 * 1024 * 1024, 'v');
    QByteArray data = plain;
    data.detach();
    for (auto _ : state) {
        if (state.range(0) == 0) {
            const QByteArray sealed = kesh::vault::vaultEncrypt(key, plain);
            benchmark::DoNotOptimize(kesh::vault::vaultDecrypt(key, sealed));
        } else {
            QByteArray sealed = kesh::vault::vaultEncrypt(key, std::move(data));
            data = kesh::vault::vaultDecrypt(key, std::move(sealed));
        }
    }
    if (data != plain)
        state.SkipWithError("the round trip changed the data");
    state.SetBytesProcessed(int64_t(state.iterations()) * plain.size() * 2);
}
BENCHMARK(BM_SealAndOpen100MiB)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The floor of the above: two fresh 100 MiB buffers written once, as the
// sealed and the opened copies are. On machines where a fresh page is dear,
// this is most of the sealing time.
void BM_FreshBuffersFloor(benchmark::State& state)
{
    const qsizetype size = 100 * 1024 * 1024;
    for (auto _ : state) {
        for (int i = 0; i < 2; ++i) {
            QByteArray fresh(size, Qt::Uninitialized);
            std::memset(fresh.data(), i, size_t(size));
            benchmark::DoNotOptimize(fresh.data());
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * size * 2);
}
BENCHMARK(BM_FreshBuffersFloor)->Unit(benchmark::kMillisecond);

void BM_DeriveKek(benchmark::State& state)
{
    const QByteArray salt = kesh::vault::randomBytes(16);
    for (auto _ : state)
        benchmark::DoNotOptimize(kesh::vault::deriveKek(QStringLiteral("passphrase"), salt, kesh::vault::kWrapIterations));
}
BENCHMARK(BM_DeriveKek)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
