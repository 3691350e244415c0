/*
 * Turns a conversation record and the inputs around it into the facts a chat row draws.
 * tileFacts() first lets a queued outbox message replace the latest one, then works out the marks,
 * time, summary, badge and delivery state from that adjusted copy. The summary text comes from the
 * replaceable function behind tileSummary(), with plainTextOf() as the fallback when it is empty.
 * Whoever replaces that function changes the text of rows computed afterwards.
 */
#include "src/ui/home/tile_facts.h"

#include <algorithm>

#include "src/i18n/i18n.h"
#include "src/im/home/chat_list.h"
#include "src/im/home/group_reads.h"
#include "src/im/channels/post_display.h"
#include "src/im/home/list_time.h"
#include "src/im/pins/kesh_tips.h"
#include "src/im/pins/pins.h"

namespace kesh::ui::home {

using kesh::home::isGroup;
using kesh::home::isMuted;

QString plainTextOf(const openim::Message& m)
{
    // A missing content type counts as 0 and, like an unlisted type, gives an empty text; so does
    // a listed type whose element is absent.
    switch (m.contentType.value_or(0)) {
    case 101: return m.textElem ? m.textElem->content.value_or(QString()) : QString();
    case 106: return m.atTextElem ? m.atTextElem->text.value_or(QString()) : QString();
    case 114: return m.quoteElem ? m.quoteElem->text.value_or(QString()) : QString();
    case 117: return m.advancedTextElem ? m.advancedTextElem->text.value_or(QString()) : QString();
    default: return {};
    }
}

TileSummary& tileSummary()
{
    static TileSummary fn = [](const openim::Message& m, const QString&, const std::optional<QString>&) {
        return plainTextOf(m);
    };
    return fn;
}

namespace {

bool textKind(qint64 type) { return type == 101 || type == 106 || type == 114; }

QString summaryText(const openim::ConversationInfo& c, const TileInputs& in)
{
    if (!c.latestMsg)
        return {};
    const openim::Message& m = *c.latestMsg;
    const bool group = isGroup(c);
    if (group && in.channel) {
        // Channels hide some notices and never prefix the sender.
        const TileSummary summary = tileSummary();
        return channels::channelPreview(m, in.me, in.channelInfo, t(QStringLiteral("im.summary.revoked")),
                                        [summary](const openim::Message& msg, const QString& me) {
                                            return summary ? summary(msg, me, std::nullopt) : plainTextOf(msg);
                                        });
    }
    // The chat's name is passed only for one-to-one chats; a group passes none.
    QString s = tileSummary() ? tileSummary()(m, in.me, group ? std::nullopt : std::optional<QString>(
                                                                                    c.showName.value_or(QString())))
                              : plainTextOf(m);
    const qint64 type = m.contentType.value_or(0);
    // The edit replaces the text before the sender is prefixed, so a group row reads as the name
    // followed by the edited text. Channels have already returned above and do not use editedText.
    if (in.editedText && textKind(type))
        s = *in.editedText;
    const QString sender = m.sendID.value_or(QString());
    // Types from 1000 up and pin tips get no sender prefix, nor does a message whose sender or
    // name is unknown.
    if (group && type < 1000 && !sender.isEmpty() && !im::isPinTip(m)) {
        const QString name = sender == in.me ? t(QStringLiteral("im.serviceText.you"))
                                             : m.senderNickname.value_or(QString());
        if (!name.isEmpty())
            s = name + QStringLiteral(": ") + s;
    }
    return s;
}

std::optional<Delivery> deliveryOf(const openim::ConversationInfo& c, const TileInputs& in)
{
    // Without the check for an empty user, a message lacking a sender would match, since both
    // sides would be empty strings.
    if (!c.latestMsg || in.me.isEmpty() || (isGroup(c) && in.channel))
        return std::nullopt;
    const openim::Message& m = *c.latestMsg;
    if (m.sendID.value_or(QString()) != in.me || m.contentType.value_or(0) >= 1000 || im::isPinTip(m))
        return std::nullopt;
    const auto& tips = im::keshTipReaders();
    // Each reader may be unset, so it is tested before it is called.
    if ((tips.isCoupleTip && tips.isCoupleTip(m)) || (tips.isLiveTip && tips.isLiveTip(m)) ||
        (tips.isNoteTip && tips.isNoteTip(m)))
        return std::nullopt;
    const MsgLite lite = kesh::home::liteOf(m);
    if (!isGroup(c))
        return delivery(lite, in.me);
    // With no read answer yet, the count is passed as unknown rather than as zero readers.
    if (in.groupRead)
        return groupDelivery(lite, in.me, in.groupRead->read, in.groupRead->total);
    return groupDelivery(lite, in.me, std::nullopt, 0);
}

// The record as the row shows it: a message still waiting in the outbox
// stands in for the core's latest message when it is that message or newer.
openim::ConversationInfo withQueued(const openim::ConversationInfo& c, const std::optional<openim::Message>& queued)
{
    if (!queued)
        return c;
    const qint64 at = queued->createTime.value_or(0);
    const bool same = c.latestMsg && c.latestMsg->clientMsgID == queued->clientMsgID;
    // With a latest send time of 1000, a queued message created at 900 is ignored, while one
    // created at 1000 or later is shown.
    if (!same && c.latestMsg && at < c.latestMsgSendTime.value_or(0))
        return c;
    openim::ConversationInfo shown = c;
    shown.latestMsg = *queued;
    shown.latestMsg->status = 1;
    // If the record has no latest message, the age check above did not apply, so the maximum keeps
    // the row's time from moving backwards.
    if (!same)
        shown.latestMsgSendTime = std::max(at, c.latestMsgSendTime.value_or(0));
    return shown;
}

} // namespace

TileFacts tileFacts(const openim::ConversationInfo& record, const TileInputs& in)
{
    // Must come first: time, summary and delivery below all have to describe the same message.
    const openim::ConversationInfo c = withQueued(record, in.queued);
    TileFacts f;
    f.name = c.showName.value_or(QString());
    f.group = isGroup(c);
    f.channel = f.group && in.channel;
    if (!f.group) {
        f.couple = in.couple;
        f.live = in.live;
        f.streak = in.streak.value_or(QString());
    }
    f.muted = isMuted(c);
    f.pinned = c.isPinned.value_or(false);
    f.selected = in.selected;
    const qint64 unread = c.unreadCount.value_or(0);
    f.time = kesh::home::listTime(c.latestMsgSendTime.value_or(0), in.now, [](const QString& k) { return t(k); });
    f.timeStrong = unread >= 1 && !f.muted;
    // Typing goes before a draft, and a draft before the latest message. Channels ignore typing
    // and go straight to the draft check.
    if (in.typing && !in.typing->isEmpty() && !f.channel) {
        f.summaryKind = SummaryKind::typing;
        f.summary = *in.typing;
    } else if (!c.draftText.value_or(QString()).isEmpty()) {
        f.summaryKind = SummaryKind::draft;
        f.summary = *c.draftText;
    } else {
        f.summary = summaryText(c, in);
    }
    const qint64 at = c.groupAtType.value_or(0);
    f.mention = at >= 1 && at <= 3;
    f.unread = kesh::home::unreadBadgeText(unread);
    // The pin gives way to the unread badge: a pinned chat with 3 unread shows the badge alone.
    f.showPin = unread == 0 && f.pinned;
    f.delivery = deliveryOf(c, in);
    // A delivery value exists only when there is a latest message, so the dereference relies on
    // the test before it. A missing status counts as 2, which is not a failure.
    f.failed = f.delivery && c.latestMsg->status.value_or(2) == 3;
    return f;
}

} // namespace kesh::ui::home
