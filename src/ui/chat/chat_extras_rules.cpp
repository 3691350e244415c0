/*
 * Decides from values passed in what a chat page may offer: writing, translating, calling, and
 * which group name and face to show. The functions keep no state, and the time arrives as nowMs,
 * so a mute's end shows only when the caller asks again. muteEndDelay gives the wait after which
 * the mute check in disabledReasonKey no longer holds. autoTranslates narrows canTranslateMessage.
 */
#include "src/ui/chat/chat_extras_rules.h"

#include "src/im/msg/captions.h"
#include "src/im/msg/message_texts.h"
#include "src/im/stickers/stickers.h"
#include "src/ui/chat/chat_layout_rules.h"

namespace kesh::ui::chat {

namespace {

constexpr int kExtrasAdminRole = 60;
constexpr qint64 kExtrasDismissed = 2;
constexpr qint64 kExtrasAllMuted = 3;
constexpr qint64 kExtrasMuteGraceMs = 500;

} // namespace

bool canPostIn(bool channel, int role)
{
    return !channel || role >= kExtrasAdminRole;
}

std::optional<QString> disabledReasonKey(const PostFacts& f, qint64 nowMs)
{
    if (!f.group && f.peer == kNoticeAccount)
        return QStringLiteral("chat.noticeNoReply");
    if (!f.group)
        return std::nullopt;
    const GroupStanding& g = f.standing;
    // Without a loaded record the status is -1, which matches neither the dismissed nor the
    // all-muted value.
    const qint64 status = g.info ? g.info->status.value_or(0) : -1;
    // Leaving comes first, so someone outside the group sees that reason even while a mute is
    // still running.
    if (g.outOfGroup)
        return status == kExtrasDismissed ? QStringLiteral("app.chat.chatPage.groupDismissed")
                                          : QStringLiteral("app.chat.chatPage.notInGroup");
    if (nowMs < g.muteEnd)
        return QStringLiteral("chat.muteMe");
    // A role still at 0 counts as a subscriber here, so a channel stays closed until the role is
    // known.
    if (!canPostIn(f.channel, g.role))
        return QStringLiteral("channels.onlyAdmins");
    if (status == kExtrasAllMuted && g.role < kExtrasAdminRole && !f.channel)
        return QStringLiteral("app.chat.chatPage.muteAllOnly");
    return std::nullopt;
}

std::optional<qint64> muteEndDelay(qint64 muteEnd, qint64 nowMs)
{
    if (muteEnd <= nowMs)
        return std::nullopt;
    // With muteEnd 10000 and nowMs 4000 the delay is 6500, so the redraw falls at 10500, past the
    // strict comparison in disabledReasonKey.
    return muteEnd - nowMs + kExtrasMuteGraceMs;
}

bool canTranslateMessage(const openim::Message& m, const TranslateFacts& f)
{
    if (!f.available || f.asChannel)
        return false;
    // A missing status or seq reads as 0 and fails here.
    if (m.status.value_or(0) != 2 || m.seq.value_or(0) <= 0)
        return false;
    const qint64 type = m.contentType.value_or(0);
    const bool texty = type == 101 || type == 106 || type == 114;
    // Other content types pass only when captionKind finds a caption, which autoTranslates then
    // excludes.
    if (!texty && !im::msg::captionKind(m))
        return false;
    if (im::msg::copyTextOf(m).trimmed().isEmpty())
        return false;
    return !im::stickerOf(m);
}

bool autoTranslates(const openim::Message& m, bool chatOnAuto, const QString& myID, const TranslateFacts& f)
{
    return chatOnAuto && m.sendID.value_or(QString()) != myID && !im::msg::captionKind(m)
        && canTranslateMessage(m, f);
}

bool callOffered(bool callsOn, bool liveOffered, bool peerIsFriend)
{
    return callsOn && liveOffered && peerIsFriend;
}

bool groupCallOffered(bool callsOn, bool group, bool channel, bool outOfGroup, const QString& groupID)
{
    return callsOn && group && !channel && !outOfGroup && !groupID.isEmpty();
}

bool personChat(bool group, bool peerIsBot, const QString& peer)
{
    return !group && !peerIsBot && !peer.isEmpty() && !isSystemAccount(peer);
}

QString groupNameOf(const GroupStanding& g, const std::optional<QString>& showName)
{
    // An empty name in the loaded record counts as missing, so the conversation's name still
    // shows.
    if (g.info && !g.info->groupName.value_or(QString()).isEmpty())
        return *g.info->groupName;
    return showName.value_or(QString());
}

QString groupFaceOf(const GroupStanding& g, const std::optional<QString>& faceURL)
{
    if (g.info && !g.info->faceURL.value_or(QString()).isEmpty())
        return *g.info->faceURL;
    return faceURL.value_or(QString());
}

} // namespace kesh::ui::chat
