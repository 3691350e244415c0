#pragma once

#include <QString>

#include <optional>

#include "openim/client/group_records.h"
#include "openim/client/message_records.h"

namespace kesh::ui::chat {

// The group as the page knows it: the record once loaded and my membership.
struct GroupStanding {
    std::optional<openim::GroupInfo> info; // none until loaded
    int role = 0;                          // 0 until my member record is loaded
    qint64 muteEnd = 0;                    // ms since the epoch, 0 when none
    bool outOfGroup = false;               // no member record, or the group was dismissed
};

// What decides whether the user may write in the chat.
struct PostFacts {
    bool group = false;
    bool channel = false;
    QString peer; // one-to-one only
    GroupStanding standing;
};

// Only a channel's subscribers (role below administrator) may not post.
bool canPostIn(bool channel, int role);
// The text key of why the composer is disabled, none when it is enabled.
std::optional<QString> disabledReasonKey(const PostFacts& facts, qint64 nowMs);
// When a mute that ends in the future should redraw the page: the remaining
// time plus half a second; none for a mute already over.
std::optional<qint64> muteEndDelay(qint64 muteEnd, qint64 nowMs);

// Whether a message may be translated on demand.
struct TranslateFacts {
    bool available = false; // translation is offered at all
    bool asChannel = false; // the message is shown as the channel's post
};
bool canTranslateMessage(const openim::Message& message, const TranslateFacts& facts);
// The automatic translation of a row: on for the chat, not mine, no caption.
bool autoTranslates(const openim::Message& message, bool chatOnAuto, const QString& myID, const TranslateFacts& facts);

// Call offers.
bool callOffered(bool callsOn, bool liveOffered, bool peerIsFriend);
bool groupCallOffered(bool callsOn, bool group, bool channel, bool outOfGroup, const QString& groupID);
// A one-to-one chat with a person: no bot, no system account (the live
// share, burn and pin-for-both offers start from it).
bool personChat(bool group, bool peerIsBot, const QString& peer);

// The title bar's name and face in a group: the loaded record's, else the conversation's.
QString groupNameOf(const GroupStanding& g, const std::optional<QString>& showName);
QString groupFaceOf(const GroupStanding& g, const std::optional<QString>& faceURL);

} // namespace kesh::ui::chat
