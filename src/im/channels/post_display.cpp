/*
 * Decides how messages look in a channel from the message, the channel's info and its statistics.
 * A group turned into a channel keeps its old messages as they were: beforeConversion tells them
 * apart by number, and both postLook and hiddenInChannel follow it.
 */
#include "src/im/channels/post_display.h"

namespace kesh::channels {

namespace {
constexpr qint64 kRevokeNotice = 2101;

bool beforeConversion(const openim::Message& message, const api::ChannelInfo& info)
{
    // With convertedSeq 40, messages 1 to 40 are from before; a missing seq becomes 0 and counts
    // as not before.
    const qint64 seq = message.seq.value_or(0);
    return seq >= 1 && seq <= info.convertedSeq;
}
} // namespace

PostLook postLook(const openim::Message& message, const std::optional<api::ChannelInfo>& info, bool isChannel)
{
    if (!isChannel)
        return {};
    if (!info)
        return {false, true, {}};
    if (beforeConversion(message, *info))
        return {};
    return {true, true, info->sign ? message.senderNickname.value_or(QString()) : QString()};
}

bool hiddenInChannel(const openim::Message& message, const std::optional<api::ChannelInfo>& info)
{
    switch (message.contentType.value_or(0)) {
    case 1501:
    case 1504:
    case 1508:
    case 1509:
    case 1510:
        return !(info && beforeConversion(message, *info));
    default:
        return false;
    }
}

QString channelPreview(const openim::Message& message, const QString& me, const std::optional<api::ChannelInfo>& info,
                       const QString& revokedText, const SummaryOf& summaryOf)
{
    if (hiddenInChannel(message, info))
        return {};
    if (message.contentType.value_or(0) == kRevokeNotice)
        return revokedText;
    return summaryOf ? summaryOf(message, me) : QString();
}

PostTail postTail(const std::optional<api::ChannelInfo>& info, const std::optional<api::ChannelStat>& stat)
{
    if (!info || !info->comments)
        return {};
    const qint64 count = stat ? stat->comments : 0;
    // A missing stat gives count 0 and returns here, so stat is set when the line below reads it.
    if (info->commentFold || count == 0)
        return {true, true, {}, 0};
    return {true, false, stat->latest, count};
}

} // namespace kesh::channels
