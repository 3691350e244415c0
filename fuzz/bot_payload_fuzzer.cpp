// Feeds arbitrary data texts to the bot message reader, then lays the read
// text out as blocks and runs: offsets, lengths and links from outside never
// reach past the text, and nothing crashes.
#include "src/i18n/i18n.h"
#include "src/im/bots/bot_layout.h"
#include "src/im/bots/bot_payload.h"

#include <cstdint>
#include <cstdlib>

// The typing label's translator: the key itself, as when no pack has it.
QString kesh::t(const QString& key, const TArgs&)
{
    return key;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString input = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::optional<kesh::bots::BotPayload> payload = kesh::bots::parseBotPayload(input);
    if (!payload)
        return 0;
    const QString& text = payload->text;
    for (const kesh::bots::BotEntity& e : payload->entities) {
        const qsizetype at = kesh::bots::snapOffset(text, e.offset);
        if (at < 0 || at > text.size())
            std::abort();
        (void)kesh::bots::safeLink(e.url);
    }
    for (const kesh::bots::BotBlock& block : kesh::bots::blocksOf(text, payload->entities)) {
        if (block.start < 0 || block.end > text.size() || block.start > block.end)
            std::abort();
        // The runs cover the block's text exactly.
        QString covered;
        for (const kesh::bots::BotRun& run : kesh::bots::runsOf(text, payload->entities, block.start, block.end))
            covered += run.text;
        if (covered != text.mid(block.start, block.end - block.start))
            std::abort();
    }
    for (const auto& row : payload->keyboard) {
        for (const kesh::bots::BotButton& button : row)
            (void)kesh::bots::safeLink(button.url);
    }
    return 0;
}
