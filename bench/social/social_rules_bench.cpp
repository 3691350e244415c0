// Per-row work of the chat list and the message readers:
//   chatListChats + usUnread over 5,000 conversations with 300 circle chats;
//   coupleTipOf and liveTipOf over 10,000 mixed messages.
#include "src/im/live/live_tip.h"
#include "src/im/pairs/couple_tip.h"
#include "src/im/us/us_members.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

using namespace kesh::im;

namespace {

// Both benchmarks build their input once, outside the timed loop, from index patterns that are the
// same on every run. The chat list case passes one list of conversations to two functions in turn,
// and the tip case gives every message to both readers. Results go through DoNotOptimize so that
// the calls are not dropped as unused.
QList<openim::ConversationInfo> conversations(int n)
{
    QList<openim::ConversationInfo> out;
    for (int i = 0; i < n; ++i) {
        openim::ConversationInfo c;
        const bool group = i % 3 == 0;
        c.conversationID = group ? QStringLiteral("sg_g%1").arg(i) : QStringLiteral("si_me_u%1").arg(i);
        c.conversationType = group ? 3 : 1;
        if (!group)
            c.userID = QStringLiteral("u%1").arg(i);
        // The cycles of 3, 7 and 11 share no factor, so group, unread count and receive option
        // meet in every combination, repeating after 231 rows.
        c.unreadCount = i % 7;
        c.recvMsgOpt = i % 11 == 0 ? 2 : 0;
        out.append(c);
    }
    return out;
}

void ChatListAndUnread(benchmark::State& state)
{
    const auto list = conversations(5000);
    QStringList chats;
    // The largest index is 299 * 16 = 4784, inside the 5,000 rows. Since 16 % 3 is 1, every third
    // pick is a group: 100 groups and 200 single chats.
    for (int i = 0; i < 300; ++i)
        chats << list[i * 16].conversationID.value_or(QString());
    // The indexes 1, 2 and 4 are not multiples of 3, so these users do have single chats in the
    // list.
    const UsMembers members({{"g", "G", chats}}, {"u1", "u2", "u4"});
    for (auto _ : state) {
        benchmark::DoNotOptimize(chatListChats(list, members, true));
        benchmark::DoNotOptimize(usUnread(list, members));
    }
}
BENCHMARK(ChatListAndUnread)->Unit(benchmark::kMicrosecond);

QList<openim::Message> mixedMessages(int n)
{
    QList<openim::Message> out;
    for (int i = 0; i < n; ++i) {
        openim::Message m;
        m.sendID = QStringLiteral("u%1").arg(i % 5);
        // Each kind makes up a fifth of the messages. Three of them share content type 110, so
        // only the JSON in data tells them apart.
        switch (i % 5) {
        case 0:
            m.contentType = 101;
            m.textElem.emplace().content = QStringLiteral("a plain message number %1").arg(i);
            break;
        case 1:
            m.contentType = 110;
            m.customElem.emplace().data = QStringLiteral(R"({"type":"kesh.couple","op":"invite","since":"2024-05-20"})");
            break;
        case 2:
            m.contentType = 110;
            m.customElem.emplace().data = QStringLiteral(R"({"type":"kesh.live","op":"invite","share":"s%1","minutes":60})").arg(i);
            break;
        case 3:
            m.contentType = 110;
            // A custom message whose type is neither the couple nor the live one.
            m.customElem.emplace().data = QStringLiteral(R"({"type":"kesh.bot","payload":{"text":"hello"}})");
            break;
        default:
            m.contentType = 102;
            break;
        }
        out.append(m);
    }
    return out;
}

void TipReaders(benchmark::State& state)
{
    const auto messages = mixedMessages(10000);
    for (auto _ : state) {
        for (const auto& m : messages) {
            benchmark::DoNotOptimize(coupleTipOf(m));
            benchmark::DoNotOptimize(liveTipOf(m));
        }
    }
    // Counts messages, not reader calls: each item stands for one coupleTipOf and one liveTipOf.
    state.SetItemsProcessed(state.iterations() * messages.size());
}
BENCHMARK(TipReaders)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
