#pragma once

#include <QDateTime>
#include <QString>

#include <functional>
#include <optional>

#include "openim/client/conversation_records.h"
#include "src/api/channels/channel_records.h"
#include "src/api/messages/message_records.h"
#include "src/util/timeline.h"

namespace kesh::ui::home {

// The latest message's one-line summary; peerName is the chat's name in a
// one-to-one chat. The message rendering replaces the default (plain text).
using TileSummary = std::function<QString(const openim::Message& message, const QString& me,
                                          const std::optional<QString>& peerName)>;
TileSummary& tileSummary();
QString plainTextOf(const openim::Message& message);

// What a row shows besides the record: who is signed in, who types, the
// edited text of the latest message, the group read answer, the time now.
struct TileInputs {
    QString me;
    std::optional<QString> typing;
    std::optional<QString> editedText;
    std::optional<api::GroupRead> groupRead;
    QDateTime now;
    bool selected = false;
    // Marks of the row: a channel (with its settings when known), a couple
    // partner, an active live-location share, the streak badge.
    bool channel = false;
    std::optional<api::ChannelInfo> channelInfo;
    bool couple = false;
    bool live = false;
    std::optional<QString> streak;
    // The newest of the chat's messages waiting in the outbox, if any: the row
    // shows it, with the clock, in place of the core's latest message.
    std::optional<openim::Message> queued;
};

enum class SummaryKind { text, typing, draft };

// Everything a chat row draws, decided from the record and the inputs.
struct TileFacts {
    QString name;
    bool group = false;
    bool channel = false;
    bool couple = false;       // one-to-one chats only
    bool live = false;         // one-to-one chats only
    QString streak;            // one-to-one chats only; empty for none
    bool muted = false;
    bool pinned = false;
    bool selected = false;
    QString time;
    bool timeStrong = false;   // unread and not muted
    SummaryKind summaryKind = SummaryKind::text;
    QString summary;           // for a draft: the draft text (after the draft label)
    bool mention = false;
    QString unread;            // badge text, empty for none
    bool showPin = false;      // pinned and nothing unread
    std::optional<Delivery> delivery;
    bool failed = false;       // the shown message failed to go out (status 3)
};

TileFacts tileFacts(const openim::ConversationInfo& c, const TileInputs& in);

} // namespace kesh::ui::home
