#pragma once

#include <QtGlobal>

// Content types, statuses and session types of OpenIM messages as the
// application relies on them.
namespace kesh::im::msg {

namespace ContentType {
inline constexpr int text = 101;
inline constexpr int picture = 102;
inline constexpr int voice = 103;
inline constexpr int video = 104;
inline constexpr int file = 105;
inline constexpr int atText = 106;
inline constexpr int merged = 107;
inline constexpr int card = 108;
inline constexpr int location = 109;
inline constexpr int custom = 110;
inline constexpr int quote = 114;
inline constexpr int face = 115;
inline constexpr int advancedText = 117;
inline constexpr int notificationBegin = 1000;
inline constexpr int friendApplicationApproved = 1201;
inline constexpr int groupCreated = 1501;
inline constexpr int memberQuit = 1504;
inline constexpr int groupOwnerTransferred = 1507;
inline constexpr int memberKicked = 1508;
inline constexpr int memberInvited = 1509;
inline constexpr int memberEnter = 1510;
inline constexpr int groupDismissed = 1511;
inline constexpr int groupMemberMuted = 1512;
inline constexpr int groupMemberCancelMuted = 1513;
inline constexpr int groupMuted = 1514;
inline constexpr int groupCancelMuted = 1515;
inline constexpr int groupAnnouncementSet = 1519;
inline constexpr int groupNameSet = 1520;
inline constexpr int revoke = 2101;
} // namespace ContentType

namespace MsgStatus {
inline constexpr int sending = 1;
inline constexpr int sent = 2;
inline constexpr int failed = 3;
} // namespace MsgStatus

// Kinds that carry a caption: picture, video, file.
constexpr bool isCaptionKind(qint64 type)
{
    return type == ContentType::picture || type == ContentType::video || type == ContentType::file;
}
// Text kinds whose text may be edited: text, text with mentions, quote.
constexpr bool isEditableTextKind(qint64 type)
{
    return type == ContentType::text || type == ContentType::atText || type == ContentType::quote;
}
// Notifications: never notified, edited or revoked.
constexpr bool isNotificationKind(qint64 type) { return type >= ContentType::notificationBegin; }

namespace SessionType {
inline constexpr int single = 1;
inline constexpr int group = 3;
} // namespace SessionType

} // namespace kesh::im::msg
