#pragma once

#include <QList>
#include <QString>

#include <functional>
#include <optional>

#include "openim/client/message_records.h"
#include "src/api/channels/channel_records.h"

// How a channel's messages are drawn: posts, hidden notices, the chat-list
// preview and the comment footer.
namespace kesh::channels {

struct PostLook {
    bool asPost = false;    // reactions, comments and view counting apply
    bool asChannel = false; // drawn under the channel's name and picture
    QString signature;      // the author's name shown with the post
    bool operator==(const PostLook&) const = default;
};

PostLook postLook(const openim::Message& message, const std::optional<api::ChannelInfo>& info, bool isChannel);

// Whether a membership notice is hidden in a channel (it is shown only when it
// belongs to the group's time before the conversion).
bool hiddenInChannel(const openim::Message& message, const std::optional<api::ChannelInfo>& info);

// The one-line summary of a message for a viewer.
using SummaryOf = std::function<QString(const openim::Message& message, const QString& me)>;
QString channelPreview(const openim::Message& message, const QString& me, const std::optional<api::ChannelInfo>& info,
                       const QString& revokedText, const SummaryOf& summaryOf);

struct PostTail {
    bool open = false;   // comments on: the post shows its reaction bar
    bool folded = false; // only a comment-count entry, no preview
    QList<api::ChannelComment> latest;
    qint64 count = 0;
};

PostTail postTail(const std::optional<api::ChannelInfo>& info, const std::optional<api::ChannelStat>& stat);

} // namespace kesh::channels
