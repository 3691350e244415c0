#pragma once

#include "openim/client/message_records.h"
#include "src/api/pairs/pair_records.h"

#include <QString>

#include <optional>

namespace kesh::im {

// One step of a pair as the server posts it into the pair's one-to-one chat:
// a custom message with a "kesh.couple" payload, or a text message carrying
// the payload under "keshTip" in its extension.
struct CoupleTip {
    QString kind;  // never empty; "couple" by default
    QString op;    // never empty, without a "p:" prefix
    QString since; // YYYY-MM-DD or empty
    QString to;    // kind proposed by a "propose" step, or empty
    bool operator==(const CoupleTip&) const = default;
};

std::optional<CoupleTip> coupleTipOf(const openim::Message& message);
inline bool isCoupleTip(const openim::Message& message) { return coupleTipOf(message).has_value(); }
// The chat line of a couple tip; none for other messages.
std::optional<QString> coupleTipText(const openim::Message& message, const QString& me, const QString& peerName);
// An invitation from the peer that the status still lets me answer.
bool coupleTipAnswerable(const openim::Message& message, const QString& me, const kesh::api::PairsStatus& status);

} // namespace kesh::im
