#pragma once

#include <QString>

#include <optional>

#include "openim/client/message_records.h"
#include "src/im/bots/bot_payload.h"
#include "src/im/bots/bot_peers.h"

namespace kesh::bots {

// How a message carrying a "kesh.bot" payload is drawn. Only a sender that the
// bot peers know as a bot gets the bot look (keyboard, entities, links); any
// other sender's payload is shown as its plain text, so nobody can forge
// buttons or links by sending the payload by hand.
struct BotLook {
    // The payload to draw as a bot message, or none.
    std::optional<BotPayload> payload;
    // The text to draw as an ordinary message when payload is none.
    QString plainText;
    // The sender is not known yet: a request runs and BotPeers::answered
    // announces its end, after which the row is drawn again.
    bool waiting = false;
};

// None for a message that carries no bot payload.
std::optional<BotLook> botLookOf(const openim::Message& message, BotPeers& peers);

} // namespace kesh::bots
