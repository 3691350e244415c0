/*
 * Decides whether a message deserves a desktop notification and what it says. notificationFor()
 * first drops what must stay silent, then picks the wording from the most private to the fullest:
 * masked, preview hidden, complete. mentionsMe() is worked out once and used twice, to get past
 * the muting and to mark the body. All state comes in through the parameters.
 */
#include "src/im/notifier/notification_rules.h"

#include "src/i18n/i18n.h"
#include "src/im/bots/bot_payload.h"
#include "src/im/msg/conversation_id.h"
#include "src/im/msg/message_kinds.h"
#include "src/im/pins/kesh_tips.h"

namespace kesh::im {

namespace {
const QString kAtAll = QStringLiteral("AtAllTag");
}

bool mentionsMe(const openim::Message& message, const QString& me)
{
    if (message.contentType.value_or(0) != msg::ContentType::atText || !message.atTextElem)
        return false;
    const openim::AtTextElem& at = *message.atTextElem;
    if (at.isAtSelf.value_or(false))
        return true;
    // An empty own id is not looked up, so an empty entry in the list cannot count as a mention of
    // me. The tag for everyone works even without an own id.
    const QList<QString> users = at.atUserList.value_or(QList<QString>());
    return (!me.isEmpty() && users.contains(me)) || users.contains(kAtAll);
}

std::optional<LocalNotice> notificationFor(const openim::Message& message,
                                           const std::optional<openim::ConversationInfo>& conversation,
                                           bool previewHidden, bool isChannel, const QString& me, bool masked,
                                           const std::optional<QString>& openConversationID,
                                           const SummaryOf& summaryOf)
{
    // A message without a sender is dropped too, as it cannot be told from my own.
    const QString sender = message.sendID.value_or(QString());
    if (sender.isEmpty() || sender == me)
        return std::nullopt;
    if (message.contentType.value_or(0) >= msg::ContentType::notificationBegin)
        return std::nullopt;
    if (bots::typingActionOf(message) || isKeshTip(message))
        return std::nullopt;
    if (openConversationID && *openConversationID == msg::conversationIdOf(message))
        return std::nullopt;
    const bool mentioned = mentionsMe(message, me);
    // An unknown conversation, or one without the option, counts as 0 and is not muted. Any other
    // value lets only mentions through.
    const qint64 recvMsgOpt = conversation ? conversation->recvMsgOpt.value_or(0) : 0;
    if (recvMsgOpt != 0 && !mentioned)
        return std::nullopt;

    // Must come before the title is built, because both the sender's name and the conversation's
    // name would give a masked chat away.
    if (masked)
        return LocalNotice{t(QStringLiteral("common.appName")), t(QStringLiteral("im.desktopNotify.newMsgBody"))};

    const QString nickname = message.senderNickname.value_or(QString());
    const QString label = nickname.isEmpty() ? t(QStringLiteral("im.desktopNotify.newMsg")) : nickname;
    const bool group = message.sessionType.value_or(0) == msg::SessionType::group;
    QString title = label;
    if (group) {
        const QString showName = conversation ? conversation->showName.value_or(QString()) : QString();
        title = showName.isEmpty() ? t(QStringLiteral("im.desktopNotify.groupChat")) : showName;
    }
    // Hiding the preview affects the body only; the title still names the sender or the group.
    if (previewHidden)
        return LocalNotice{title, t(QStringLiteral("im.desktopNotify.newMsgBody"))};

    // The parts are joined in a fixed order: the mention mark, the sender, the summary. In a
    // group, "hello" from Ann becomes "Ann: hello"; in a channel or a one-to-one chat it stays
    // "hello".
    QString body;
    if (mentioned)
        body += t(QStringLiteral("app.im.notifyRules.atMe"));
    if (group && !isChannel)
        body += label + QStringLiteral(": ");
    // Calling an empty std::function would throw, so without one the body ends here.
    if (summaryOf)
        body += summaryOf(message, me);
    return LocalNotice{title, body};
}

} // namespace kesh::im
