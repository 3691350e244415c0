// Message rules: the summaries of 10,000 mixed messages, as a chat list,
// search or notifications ask for them.
#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include "src/im/msg/message_texts.h"

using namespace kesh::im::msg;

namespace {

// Builds count messages by cycling through the samples in order, so every kind is spread evenly
// over the list. With 18 samples and a count of 10,000, the first ten kinds occur 556 times and
// the other eight 555 times.
QList<openim::Message> mixedMessages(int count)
{
    static const char* const samples[] = {
        R"({"contentType":101,"sendID":"a","textElem":{"content":"see you at https://example.org tonight"}})",
        R"({"contentType":101,"sendID":"me","textElem":{"content":"secret"},"ex":"{\"burn\":30}"})",
        R"({"contentType":102,"sendID":"a","ex":"{\"caption\":\"the view\"}"})",
        R"({"contentType":104,"sendID":"a","ex":"{\"once\":true}"})",
        R"({"contentType":105,"sendID":"a","fileElem":{"fileName":"report.pdf"}})",
        R"({"contentType":106,"sendID":"a","atTextElem":{"text":"@me look"}})",
        R"({"contentType":108,"sendID":"a","cardElem":{"nickname":"Bo"}})",
        R"({"contentType":109,"sendID":"a","locationElem":{"description":"{\"name\":\"Inn\",\"address\":\"Main\"}"}})",
        R"({"contentType":110,"sendID":"a","customElem":{"data":"{\"type\":\"kesh.bot\",\"text\":\"hello from the bot\"}"}})",
        R"({"contentType":110,"sendID":"a","customElem":{"data":"{\"type\":\"kesh.call\",\"result\":\"done\",\"secs\":75}"}})",
        R"({"contentType":110,"sendID":"a","customElem":{"data":"{\"gcall\":{\"callID\":\"g\",\"count\":3,\"secs\":600}}"}})",
        R"({"contentType":110,"sendID":"a","customElem":{"data":"{\"type\":\"storyreply\",\"story\":\"s\",\"emoji\":\"👍\"}"}})",
        R"({"contentType":110,"sendID":"a","customElem":{"data":"{\"type\":\"kesh.article\",\"id\":\"x\",\"title\":\"News\"}"}})",
        R"({"contentType":110,"sendID":"a","customElem":{"data":"{\"type\":\"kesh.pin\",\"id\":\"m1\"}"}})",
        R"({"contentType":110,"sendID":"a","customElem":{"data":"{\"type\":\"kesh.live\",\"op\":\"stop\",\"share\":\"s\"}"}})",
        R"({"contentType":114,"sendID":"a","quoteElem":{"text":"indeed"}})",
        R"({"contentType":1509,"notificationElem":{"detail":"{\"opUser\":{\"nickname\":\"Bo\"},\"invitedUserList\":[{\"nickname\":\"A\"}]}"}})",
        R"({"contentType":2101,"notificationElem":{"detail":"{\"revokerID\":\"a\",\"revokerNickname\":\"Al\"}"}})",
    };
    QList<openim::Message> out;
    out.reserve(count);
    const int kinds = int(std::size(samples));
    for (int i = 0; i < count; ++i) {
        // Each message is parsed anew from its sample, so the changes below touch this copy alone.
        openim::Message m = openim::Message::fromJsonText(QByteArray(samples[i % kinds]));
        // The ids stay unique although the samples repeat: i = 18 takes the first sample again,
        // but becomes "m18" with a text ending in "tonight18".
        m.clientMsgID = QStringLiteral("m%1").arg(i);
        // Distinct texts so that no reader is helped by its memo more than a real chat list would allow.
        if (m.textElem)
            m.textElem->content = *m.textElem->content + QString::number(i);
        out.append(m);
    }
    return out;
}

void BM_SummaryOf10k(benchmark::State& state)
{
    // Built before the timed loop, so parsing the JSON does not count towards the result.
    const QList<openim::Message> messages = mixedMessages(10'000);
    // Matches the sendID of the second sample only, so the list mixes the user's own messages with
    // those of others.
    const std::optional<QString> me = QStringLiteral("me");
    for (auto _ : state) {
        // Summing the lengths gives every summary a use; handing the sum to DoNotOptimize keeps
        // the compiler from dropping the calls.
        qsizetype total = 0;
        for (const openim::Message& m : messages)
            total += summaryOf(m, me).size();
        benchmark::DoNotOptimize(total);
    }
    // One iteration covers the whole list, so the items rate reads as summaries per second.
    state.SetItemsProcessed(state.iterations() * messages.size());
}
// The time shown is for all 10,000 messages: 1 ms per iteration means 100 ns per summary.
BENCHMARK(BM_SummaryOf10k)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
