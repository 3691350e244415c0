/*
 * Asks BotPeers about the sender on each call and keeps no answer itself, so a redraw picks up
 * what has been learned since.
 */
#include "src/im/bots/bot_look.h"

namespace kesh::bots {

std::optional<BotLook> botLookOf(const openim::Message& message, BotPeers& peers)
{
    std::optional<BotPayload> payload = botPayloadOf(message);
    if (!payload)
        return std::nullopt;
    const QString sender = message.sendID.value_or(QString());
    BotLook look;
    if (peers.cached(sender)) {
        look.payload = std::move(payload);
        return look;
    }
    look.plainText = botTextOf(message).value_or(QString());
    // A message without a sender ID starts no request and stays plain text.
    if (!sender.isEmpty() && !peers.known(sender)) {
        look.waiting = true;
        peers.prefetch(sender);
    }
    return look;
}

} // namespace kesh::bots
