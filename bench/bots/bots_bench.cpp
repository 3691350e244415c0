// Per-row work of bot messages and channel posts: the payload memo, the bot
// text, the post look, and the layout of a long bot text.
#include "src/im/bots/bot_layout.h"
#include "src/im/bots/bot_payload.h"
#include "src/im/channels/post_display.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <vector>

namespace {

using namespace kesh;

// Builds the compact JSON of one bot payload. `i` goes into both the text and the button's data,
// so two different numbers give two different payload strings, while the same number gives the
// same string again.
QString payloadText(int i)
{
    QJsonArray entities;
    // Offsets are 0, 5, 10 and 15 with length 4, so the entities neither touch nor run past the
    // text, which has at least 38 characters.
    for (int e = 0; e < 4; ++e)
        entities.append(QJsonObject{{"type", e % 2 ? "bold" : "italic"}, {"offset", e * 5}, {"length", 4}});
    const QJsonObject o{{"type", "kesh.bot"},
                        {"text", QStringLiteral("Answer number %1 with some text to show").arg(i)},
                        {"entities", entities},
                        {"keyboard", QJsonArray{QJsonArray{QJsonObject{{"text", "Go"}, {"data", QString::number(i)}}}}}};
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

// 10,000 messages: every third a custom message whose payload is one of
// `distinct` texts, the others plain texts.
std::vector<openim::Message> mixedMessages(int distinct)
{
    std::vector<openim::Message> out;
    out.reserve(10000);
    for (int i = 0; i < 10000; ++i) {
        QJsonObject m{{"clientMsgID", QString::number(i)}, {"sendID", "u"}, {"seq", i + 1}, {"senderNickname", "Ann"}};
        if (i % 3 == 0) {
            m.insert("contentType", 110);
            // The payload number counts custom rows, not messages: with 1,000 distinct payloads,
            // row 3 gets payload 1 and row 3000 gets payload 0 again. There are 3,334 custom rows,
            // so payloads 0 to 333 occur four times and the others three times.
            m.insert("customElem", QJsonObject{{"data", payloadText((i / 3) % distinct)}, {"description", ""}});
        } else {
            m.insert("contentType", 101);
            m.insert("textElem", QJsonObject{{"content", "hello"}});
        }
        out.push_back(openim::Message::fromJson(m));
    }
    return out;
}

// Memo hits: 1,000 distinct payloads, of which the rows measured reuse the
// 400 that fit the memo (it holds 500 before it is emptied).
void BM_PayloadOfMemoHit(benchmark::State& state)
{
    const std::vector<openim::Message> all = mixedMessages(1000);
    std::vector<openim::Message> rows;
    for (const openim::Message& m : all) {
        // Recovers the payload number from the message ID with the formula of `mixedMessages`, so
        // the 1000 here must match the argument above. Row 1197 has payload 399 and stays; row
        // 1200 has payload 400 and is dropped. Plain texts stay, which leaves 8,200 rows.
        if (m.contentType != 110 || m.clientMsgID->toInt() / 3 % 1000 < 400)
            rows.push_back(m);
    }
    // Entries left by an earlier run would take up room in the memo, so it is emptied and then
    // filled once with these rows before timing starts.
    bots::clearBotMemo();
    for (const openim::Message& m : rows)
        bots::botPayloadOf(m);
    for (auto _ : state) {
        for (const openim::Message& m : rows)
            benchmark::DoNotOptimize(bots::botPayloadOf(m));
    }
    state.SetItemsProcessed(state.iterations() * qint64(rows.size()));
}
BENCHMARK(BM_PayloadOfMemoHit)->Unit(benchmark::kMillisecond);

void BM_BotTextOfMemoHit(benchmark::State& state)
{
    // With 400 distinct payloads the whole set is below the memo's 500, so no rows need filtering
    // out here.
    std::vector<openim::Message> rows = mixedMessages(400);
    bots::clearBotMemo();
    for (const openim::Message& m : rows)
        bots::botPayloadOf(m);
    for (auto _ : state) {
        for (const openim::Message& m : rows)
            benchmark::DoNotOptimize(bots::botTextOf(m));
    }
    state.SetItemsProcessed(state.iterations() * qint64(rows.size()));
}
BENCHMARK(BM_BotTextOfMemoHit)->Unit(benchmark::kMillisecond);

void BM_PostLook(benchmark::State& state)
{
    const std::vector<openim::Message> rows = mixedMessages(1000);
    api::ChannelInfo info;
    // The rows have seq 1 to 10,000, so 40 of them lie at or below this value and the rest above
    // it.
    info.convertedSeq = 40;
    info.sign = true;
    const std::optional<api::ChannelInfo> known = info;
    for (auto _ : state) {
        for (const openim::Message& m : rows)
            benchmark::DoNotOptimize(channels::postLook(m, known, true));
    }
    state.SetItemsProcessed(state.iterations() * qint64(rows.size()));
}
BENCHMARK(BM_PostLook)->Unit(benchmark::kMillisecond);

// All 1,000 payloads cycling: the memo keeps emptying (for comparison).
void BM_PayloadOfThousandDistinct(benchmark::State& state)
{
    // Needs no clearing or warm pass: within a round a payload returns only after 999 others, more
    // than the memo holds.
    const std::vector<openim::Message> rows = mixedMessages(1000);
    for (auto _ : state) {
        for (const openim::Message& m : rows)
            benchmark::DoNotOptimize(bots::botPayloadOf(m));
    }
    state.SetItemsProcessed(state.iterations() * qint64(rows.size()));
}
BENCHMARK(BM_PayloadOfThousandDistinct)->Unit(benchmark::kMillisecond);

// A text of 4,000 characters in 50 lines of 80, with 200 entities. Both `LongText` benchmarks
// build it before their loop, so its construction is not timed.
struct LongText {
    QString text;
    QList<bots::BotEntity> entities;
    LongText()
    {
        for (int i = 0; i < 400; ++i)
            text += (i % 8 == 7) ? QStringLiteral("line ends\n") : QStringLiteral("some text ");
        static const char* types[] = {"bold", "italic", "text_link", "code", "pre", "blockquote", "underline", "spoiler"};
        // Entities start every 20 characters and cover 15, so they do not overlap, four fall in
        // each line, and none crosses a line end. The last covers 3980 to 3995, inside the text.
        // Every type gets the link, not just `text_link`.
        for (int i = 0; i < 200; ++i)
            entities.append({QString::fromLatin1(types[i % 8]), i * 20, 15, QStringLiteral("https://example.com"), {}});
    }
};

void BM_BlocksOf(benchmark::State& state)
{
    const LongText t;
    for (auto _ : state)
        benchmark::DoNotOptimize(bots::blocksOf(t.text, t.entities));
}
BENCHMARK(BM_BlocksOf)->Unit(benchmark::kMicrosecond);

void BM_RunsOf(benchmark::State& state)
{
    const LongText t;
    // The range is the whole text, line ends included, so all 200 entities lie within it.
    for (auto _ : state)
        benchmark::DoNotOptimize(bots::runsOf(t.text, t.entities, 0, t.text.size()));
}
BENCHMARK(BM_RunsOf)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
