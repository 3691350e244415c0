#pragma once

#include "openim/client/message_records.h"

#include <QString>

#include <optional>

namespace kesh::im {

// A "kesh.live" message: one event of a live-location share.
struct LiveTip {
    QString op;    // invite, accept, decline, cancel, stop, end or lowbat
    QString share; // never empty
    std::optional<qint64> minutes;
    std::optional<qint64> battery;
    bool operator==(const LiveTip&) const = default;
};

// Other custom messages are rejected by a substring test before any decoding.
std::optional<LiveTip> liveTipOf(const openim::Message& message);
inline bool isLiveTip(const openim::Message& message) { return liveTipOf(message).has_value(); }
// The chat line of a live tip; none for other messages.
std::optional<QString> liveTipText(const openim::Message& message, const QString& me);
// The conversation-list summary of a live tip; none for other messages.
std::optional<QString> liveSummaryOf(const openim::Message& message, const QString& me);

} // namespace kesh::im
