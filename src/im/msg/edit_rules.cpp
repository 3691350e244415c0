/*
 * Decides whether a sent message may be edited or revoked, builds its edited copy and looks after
 * server sequence numbers. The permission checks take the current time as an argument, and the
 * shorter overloads pass in nowMs. A seq that is missing or below 1 counts as not yet assigned:
 * unsequenced lists such own messages, applySeqs fills them from fresh copies by clientMsgID, and
 * serverSeq polls for a single one.
 */
#include "src/im/msg/edit_rules.h"

#include <QDateTime>
#include <QHash>
#include <QTimer>

#include "src/im/bots/bot_payload.h"
#include "src/im/burn/burn_messages.h"
#include "src/im/msg/captions.h"
#include "src/im/msg/message_kinds.h"
#include "src/im/stickers/stickers.h"
#include "src/util/next_timeout.h"

namespace kesh::im::msg {

namespace {

bool sentByMe(const openim::Message& m, const std::optional<QString>& myID)
{
    // An unknown own id or sender counts as not mine, so two missing ids do not match each other.
    return myID && m.sendID && *m.sendID == *myID;
}

bool isSent(const openim::Message& m) { return m.status.value_or(0) == MsgStatus::sent; }

// An element object of json with key set to text; other members kept.
void setElemText(QJsonObject& json, const char* elem, const char* key, const QString& text)
{
    // toObject gives an empty object when the element is missing, so the element is then created.
    QJsonObject object = json.value(QLatin1String(elem)).toObject();
    object.insert(QLatin1String(key), text);
    json.insert(QLatin1String(elem), object);
}

} // namespace

qint64 nowMs() { return QDateTime::currentMSecsSinceEpoch(); }

bool canEdit(const openim::Message& message, const std::optional<QString>& myID, bool enabled, qint64 minutes,
             qint64 now)
{
    const qint64 type = message.contentType.value_or(0);
    if (!enabled || !sentByMe(message, myID) || !isSent(message))
        return false;
    if (!isEditableTextKind(type) && !isCaptionKind(type))
        return false;
    if (isOnce(message) || stickerOf(message))
        return false;
    // The limit itself still passes: with 5 minutes, a difference of 300000 ms is allowed and
    // 300001 is not. A missing send time counts as 0, the epoch.
    return now - message.sendTime.value_or(0) <= minutes * 60'000;
}

bool canEdit(const openim::Message& message, const std::optional<QString>& myID, bool enabled, qint64 minutes)
{
    return canEdit(message, myID, enabled, minutes, nowMs());
}

bool canRevoke(const openim::Message& message, const std::optional<QString>& myID, qint64 roleLevel,
               qint64 windowMs, qint64 now)
{
    if (!isSent(message) || isNotificationKind(message.contentType.value_or(0)))
        return false;
    // An own message is settled here, so once its window has passed a high roleLevel does not help
    // in a group either.
    if (sentByMe(message, myID))
        return now - message.sendTime.value_or(0) <= windowMs;
    return message.sessionType.value_or(0) == SessionType::group && roleLevel >= 60;
}

bool canRevoke(const openim::Message& message, const std::optional<QString>& myID, qint64 roleLevel,
               qint64 windowMs)
{
    return canRevoke(message, myID, roleLevel, windowMs, nowMs());
}

bool editableKind(const openim::Message& message)
{
    const qint64 type = message.contentType.value_or(0);
    return isEditableTextKind(type) || isCaptionKind(type) || bots::botPayloadOf(message).has_value();
}

openim::Message withEditedText(const openim::Message& message, const QString& text)
{
    // For a picture, video or file the edited text is the caption, and an empty text removes it.
    // This comes first, so a caption that looks like a bot payload stays a caption.
    if (captionKind(message)) {
        openim::Message copy = message;
        const std::optional<QString> ex = exWithCaption(message.ex, text);
        if (ex)
            copy.ex = *ex;
        return copy;
    }
    // Text that parses as a bot payload turns the copy into a bot message, whatever kind it was
    // before.
    if (const std::optional<bots::BotPayload> payload = bots::parseBotPayload(text))
        return bots::asBotMessage(message, text, *payload);
    QJsonObject json = message.toJson();
    // A bot message edited to ordinary text becomes a text message. The type has to change before
    // it is read below, so that the new text lands in textElem.
    if (bots::botPayloadOf(message)) {
        json.insert(QStringLiteral("contentType"), ContentType::text);
        json.remove(QLatin1String("customElem"));
    }
    const QJsonValue type = json.value(QLatin1String("contentType"));
    if (type == QJsonValue(ContentType::quote))
        setElemText(json, "quoteElem", "text", text);
    else if (type == QJsonValue(ContentType::atText))
        setElemText(json, "atTextElem", "text", text);
    else
        setElemText(json, "textElem", "content", text);
    return openim::Message::fromJson(json);
}

void applySeqs(QList<openim::Message>& messages, const QList<openim::Message>& fresh)
{
    // Indexed by clientMsgID to avoid a nested search; if an id occurs twice in fresh, the later
    // seq wins.
    QHash<QString, qint64> seqs;
    for (const openim::Message& m : fresh)
        if (m.clientMsgID && m.seq.value_or(0) > 0)
            seqs.insert(*m.clientMsgID, *m.seq);
    if (seqs.isEmpty())
        return;
    for (openim::Message& m : messages) {
        if (!m.clientMsgID)
            continue;
        const auto it = seqs.constFind(*m.clientMsgID);
        if (it != seqs.constEnd())
            m.seq = *it;
    }
}

QList<openim::Message> unsequenced(const QList<openim::Message>& messages, const std::optional<QString>& myID)
{
    QList<openim::Message> out;
    if (!myID)
        return out;
    for (const openim::Message& m : messages)
        if (sentByMe(m, myID) && isSent(m) && m.seq.value_or(0) < 1
            && !isNotificationKind(m.contentType.value_or(0)))
            out.append(m);
    return out;
}

QCoro::Task<> waitMs(int ms)
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(ms);
    // The timer is a local of the coroutine, so it stays alive until the wait is over.
    QCoro::Task<> fired = nextTimeout(&timer);
    co_await std::move(fired);
}

// The arguments are taken by value because the coroutine may outlive the caller's own copies
// across its suspensions.
QCoro::Task<qint64> serverSeq(openim::Message message, Reload reload, Wait wait)
{
    if (message.seq.value_or(0) > 0)
        co_return *message.seq;
    for (int attempt = 0; attempt < 6; ++attempt) {
        // No pause precedes the first reload, so six attempts wait five times, 2500 ms in all,
        // besides the time the reloads take.
        if (attempt > 0) {
            QCoro::Task<> pause = wait(500);
            co_await std::move(pause);
        }
        QCoro::Task<std::optional<openim::Message>> reloading = reload();
        const std::optional<openim::Message> again = co_await std::move(reloading);
        if (again && again->seq.value_or(0) > 0)
            co_return *again->seq;
    }
    co_return 0;
}

} // namespace kesh::im::msg
