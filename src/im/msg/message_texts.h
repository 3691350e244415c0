#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

#include "openim/client/message_records.h"
#include "src/util/timeline.h"

// The texts of messages: the one-line summary, the plain text, the service
// line of tips and notifications, and the light view of the timeline.
namespace kesh::im::msg {

struct SummaryOptions {
    // A burn-after-reading message shows a fixed text instead of its own.
    bool hideBurn = true;
    // The peer's name in a one-to-one chat, for tips that name the peer.
    std::optional<QString> peerName;
};

// The one-line summary of any message (chat list, notifications, search,
// pins, favourites).
QString summaryOf(const openim::Message& message, const std::optional<QString>& myID, const SummaryOptions& options = {});
// The plain text of the message; empty for kinds without one.
QString textOf(const openim::Message& message);
// The caption for captioned kinds, else textOf.
QString copyTextOf(const openim::Message& message);
MsgLite liteOf(const openim::Message& message, bool keepMessage = true);
// The service line of a tip or notification.
QString serviceText(const openim::Message& message, const std::optional<QString>& myID,
                    const std::optional<QString>& peerName = std::nullopt);

// The notification detail object; none when it is not a JSON object (a
// missing detail reads as the empty object).
std::optional<QJsonObject> notificationDetailOf(const openim::Message& message);

// Lets the application's tip test know the couple, live-location and note
// tips. Idempotent; the texts above call it themselves.
void installTipReaders();

} // namespace kesh::im::msg
