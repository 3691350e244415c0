#pragma once

#include <QString>

#include <optional>

#include "openim/client/message_records.h"

// A reply to a story or a story shared into a chat: custom messages whose
// data is "storyreply" or "storyshare".
namespace kesh::im::msg {

struct StoryReply {
    QString story;
    QString thumb;
    QString kind = QStringLiteral("img"); // "video" or "img"
    QString text;                         // a written reply
    QString emoji;                        // a reaction
    QString owner;                        // the author, for a share
    bool share = false;

    bool isEmoji() const { return !emoji.isEmpty(); }
    // "story.tag", then for a reply a blank and the emoji or text, trimmed.
    QString summary() const;
    // The custom data text, keys in their fixed order.
    QString toData() const;
    friend bool operator==(const StoryReply&, const StoryReply&) = default;
};

std::optional<StoryReply> storyReplyFromData(const std::optional<QString>& data);
// Only for content type 110.
std::optional<StoryReply> parseStoryReply(const openim::Message& message);

} // namespace kesh::im::msg
