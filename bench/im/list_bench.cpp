// The conversation list: merging a burst of changes into a long list, and
// the first list shown from a full cache file.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QJsonObject>
#include <QTemporaryDir>

#include "src/im/conversation_rules.h"
#include "src/im/local_cache.h"
#include "src/util/observable.h"
#include "tests/support/await.h"

using namespace kesh::im;

namespace {

// The ID depends on `i` alone, so calling this twice with the same `i` and different times gives
// two states of one conversation. Unread counts run from 0 to 6, and every 97th conversation is
// pinned, 52 of 5,000.
openim::ConversationInfo conversation(int i, qint64 time)
{
    openim::ConversationInfo c;
    c.conversationID = QStringLiteral("si_u%1_me").arg(i);
    c.conversationType = 1;
    c.userID = QStringLiteral("u%1").arg(i);
    c.showName = QStringLiteral("User %1").arg(i);
    c.unreadCount = i % 7;
    c.isPinned = i % 97 == 0;
    c.latestMsgSendTime = time;
    c.recvMsgOpt = 0;
    return c;
}

// 100 changed conversations merged into 5,000 and the list re-sorted and published.
void BM_MergeBurst(benchmark::State& state)
{
    QList<openim::ConversationInfo> base;
    for (int i = 0; i < 5000; ++i)
        base.append(conversation(i, 1700000000000 + i * 1000));
    base = sorted(base);
    kesh::Observable<QList<openim::ConversationInfo>> list(base);
    QList<openim::ConversationInfo> burst;
    // Picks conversations 0, 50, up to 4950, all of them already in the base. Their times are
    // later than the newest base time, 1700004999000, so the merge has to move rows and not just
    // replace them.
    for (int i = 0; i < 100; ++i)
        burst.append(conversation(i * 50, 1800000000000 + i));
    for (auto _ : state) {
        // Puts the unmerged list back; otherwise every round after the first would merge the burst
        // into a list that already has it. This reset is part of the measured time.
        list.set(base);
        list.set(mergeConversations(list(), burst));
        benchmark::DoNotOptimize(list().size());
    }
}
BENCHMARK(BM_MergeBurst)->Unit(benchmark::kMillisecond);

// `chat` and `n` together make the message IDs unique, and seq and send time both rise with `n`.
// The sender `u<chat>` is the peer of the conversation that `conversation` builds for the same
// number.
QJsonObject messageJson(int chat, int n)
{
    return QJsonObject{{"clientMsgID", QStringLiteral("m%1-%2").arg(chat).arg(n)},
                       {"serverMsgID", QStringLiteral("s%1-%2").arg(chat).arg(n)},
                       {"sendID", QStringLiteral("u%1").arg(chat)},
                       {"recvID", "me"},
                       {"sessionType", 1},
                       {"contentType", 101},
                       {"status", 2},
                       {"seq", n},
                       {"sendTime", qint64(1700000000000) + n},
                       {"senderNickname", QStringLiteral("User %1").arg(chat)},
                       {"textElem", QJsonObject{{"content", QStringLiteral("message %1 of a chat, with some text").arg(n)}}}};
}

// From a full cache file (200 conversations, 30 chats of 50 messages) to the
// first published list: read, decode, records, sort, publish.
void BM_FirstListFromCache(benchmark::State& state)
{
    QTemporaryDir dir;
    {
        // This cache lives only in the inner block, so it is destroyed before the timed loop opens
        // its own on the same directory.
        LocalCache cache(std::make_shared<FileBackend>(dir.path(), "me"));
        QList<QJsonObject> conversations;
        for (int i = 0; i < 200; ++i)
            conversations.append(conversation(i, 1700000000000 + i).toJson());
        cache.saveConversations(conversations);
        for (int c = 0; c < 30; ++c) {
            QList<QJsonObject> messages;
            for (int n = 0; n < 50; ++n)
                messages.append(messageJson(c, n));
            // The keys equal the IDs of the first 30 conversations; the other 170 have no
            // messages.
            cache.saveMessages(QStringLiteral("si_u%1_me").arg(c), messages);
        }
        // Saves the same conversations again, this time waiting for the result before the block
        // ends.
        kesh::test::await(cache.saveConversations(conversations));
    }
    for (auto _ : state) {
        kesh::Observable<QList<openim::ConversationInfo>> list;
        // A new backend and cache each round, so the list comes from the directory and not from
        // objects of the round before. The loop asks only for conversations, not for the 1,500
        // messages.
        LocalCache cache(std::make_shared<FileBackend>(dir.path(), "me"));
        QList<openim::ConversationInfo> records;
        for (const QJsonObject& o : cache.loadConversations())
            records.append(openim::ConversationInfo::fromJson(o));
        list.set(sorted(std::move(records)));
        benchmark::DoNotOptimize(list().size());
    }
}
BENCHMARK(BM_FirstListFromCache)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
