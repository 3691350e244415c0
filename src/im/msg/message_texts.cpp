/*
 * Turns messages into the texts shown for them: a one-line summary, the plain or copied text, and
 * the service line of notifications and tips. Each function tries specialised readers in a fixed
 * order and takes the first that answers, so moving a reader can change which text wins. summaryOf
 * hands notifications and tips to serviceText, custom messages to customSummary, and other kinds
 * to textOf plus the caption. serviceText asks the tip readers first and then decodes the
 * notification detail. The functions that deal with tips first call installTipReaders, which fills
 * a shared table once per process.
 */
#include "src/im/msg/message_texts.h"

#include <QJsonArray>

#include <mutex>

#include "src/i18n/i18n.h"
#include "src/im/bots/bot_payload.h"
#include "src/im/burn/burn_messages.h"
#include "src/im/live/live_tip.h"
#include "src/im/msg/call_records.h"
#include "src/im/msg/captions.h"
#include "src/im/msg/custom_data.h"
#include "src/im/msg/message_kinds.h"
#include "src/im/msg/rich_content.h"
#include "src/im/msg/story_reply.h"
#include "src/im/notes/note_messages.h"
#include "src/im/pairs/couple_tip.h"
#include "src/im/pins/kesh_tips.h"
#include "src/im/pins/pins.h"
#include "src/im/stickers/stickers.h"
#include "src/util/text_util.h"

namespace kesh::im::msg {

namespace {

// What the note readers look at, built only for messages that mention a
// note kind.
std::optional<QJsonObject> noteJson(const openim::Message& m, QLatin1String marker)
{
    // The substring test keeps messages of other kinds from having a JSON object built for them;
    // the note reader still judges the content.
    if (m.contentType.value_or(0) != ContentType::custom || !m.customElem || !m.customElem->data
        || !m.customElem->data->contains(marker))
        return std::nullopt;
    // Just the members set here reach the note readers. Sender id and nickname are left out when
    // absent, not set to empty, and a reader that needs a further member must have it added here.
    QJsonObject json{{QStringLiteral("contentType"), ContentType::custom},
                     {QStringLiteral("customElem"), QJsonObject{{QStringLiteral("data"), *m.customElem->data}}}};
    if (m.sendID)
        json.insert(QStringLiteral("sendID"), *m.sendID);
    if (m.senderNickname)
        json.insert(QStringLiteral("senderNickname"), *m.senderNickname);
    return json;
}

std::optional<QString> noteMentionSummaryOf(const openim::Message& m, const std::optional<QString>& me,
                                            const std::optional<QString>& peerName)
{
    const auto json = noteJson(m, QLatin1String("kesh.note"));
    return json ? notes::noteMentionSummary(*json, me, peerName) : std::nullopt;
}

std::optional<QString> noteMentionTextOf(const openim::Message& m, const std::optional<QString>& me,
                                         const std::optional<QString>& peerName)
{
    const auto json = noteJson(m, QLatin1String("kesh.note"));
    return json ? notes::noteMentionText(*json, me, peerName) : std::nullopt;
}

std::optional<QString> noteCardTitle(const openim::Message& m)
{
    const auto json = noteJson(m, QLatin1String("notecard"));
    if (!json)
        return std::nullopt;
    const std::optional<api::NoteCard> card = notes::parseNoteCard(*json);
    if (!card)
        return std::nullopt;
    // An empty title is still a title: the result is absent when the message is not a note card,
    // not when the card is untitled.
    return card->title;
}

// Summary of a custom message, from the first reader that recognises it: group call, bot, story
// reply, one-to-one call, note card, article. If none does, the generic message text is used, so
// the result does not depend on the data being readable. myID matters just to the one-to-one call,
// whose wording differs by side.
QString customSummary(const openim::Message& m, const std::optional<QString>& myID)
{
    if (auto text = gcallRecordSummary(m))
        return *text;
    if (auto text = bots::botTextOf(m))
        return *text;
    if (auto story = parseStoryReply(m))
        return story->summary();
    if (auto text = callRecordSummary(m, myID))
        return *text;
    // Trimming removes the blank that an empty title may leave at the end of the translated
    // phrase. The article below and the card and location summaries do the same.
    if (auto title = noteCardTitle(m))
        return t(QStringLiteral("notes.summary"), {{QStringLiteral("title"), *title}}).trimmed();
    if (auto article = parseArticle(m))
        return t(QStringLiteral("im.summary.article"), {{QStringLiteral("title"), article->title}}).trimmed();
    return t(QStringLiteral("im.summary.message"));
}

// Tells whether a member object of a notification is the own user, going by its userID. An unknown
// own id or a userID that is not a string gives false.
bool sentBy(const QJsonValue& member, const std::optional<QString>& myID)
{
    const QJsonValue id = member.toObject().value(QLatin1String("userID"));
    return myID && member.isObject() && id.isString() && id.toString() == *myID;
}

// A member: "you" for the own user, else the nickname, else "someone".
QString person(const QJsonValue& member, const std::optional<QString>& myID)
{
    // The own id is tested before the nickname, so my own nickname does not appear where "you" is
    // meant.
    if (sentBy(member, myID))
        return t(QStringLiteral("im.serviceText.you"));
    const QJsonValue nickname = member.toObject().value(QLatin1String("nickname"));
    if (member.isObject() && nickname.isString() && !nickname.toString().isEmpty())
        return nickname.toString();
    return t(QStringLiteral("im.serviceText.someone"));
}

// Joins the nicknames of a member list with the translated separator. Unlike person, it does not
// replace the own user by "you"; a member without a usable nickname still takes its place in the
// list as "someone".
QString namesOf(const QJsonArray& list)
{
    QStringList names;
    for (const QJsonValue& member : list) {
        const QJsonValue nickname = member.toObject().value(QLatin1String("nickname"));
        names << (member.isObject() && nickname.isString() && !nickname.toString().isEmpty()
                      ? nickname.toString()
                      : t(QStringLiteral("im.serviceText.someone")));
    }
    return names.join(t(QStringLiteral("im.serviceText.sep")));
}

std::optional<qint64> integerOf(const QJsonValue& v)
{
    if (!v.isDouble())
        return std::nullopt;
    const double d = v.toDouble();
    // Doubles hold whole numbers exactly up to 2^53, about 9.007e15, so the bound keeps the
    // conversion exact and within qint64. 12.0 gives 12; 12.5 gives nothing.
    if (d != std::floor(d) || std::abs(d) > 9.0e15)
        return std::nullopt;
    return qint64(d);
}

// The many form when the server merged more joins than the first three
// listed; none for the plain form.
std::optional<QString> joinLine(const QJsonObject& detail, const QJsonArray& list, const std::optional<QString>& op)
{
    // Three names at most are listed. With five members and a renkaTotal of 5, three names go with
    // the count 5; with two members and a total of 2 there is nothing more to count, and the
    // caller uses its plain form. The count is the whole total, not the number left over.
    const QJsonArray firstThree = list.size() > 3 ? QJsonArray{list[0], list[1], list[2]} : list;
    const std::optional<qint64> total = integerOf(detail.value(QLatin1String("renkaTotal")));
    if (!total || firstThree.size() >= *total)
        return std::nullopt;
    TArgs args{{QStringLiteral("names"), namesOf(firstThree)}, {QStringLiteral("count"), QString::number(*total)}};
    // An op means somebody invited the members; without one they joined by themselves.
    if (op) {
        args.prepend({QStringLiteral("op"), *op});
        return t(QStringLiteral("im.serviceText.invitedMany"), args);
    }
    return t(QStringLiteral("im.serviceText.joinedMany"), args);
}

QString groupName(const QJsonObject& detail)
{
    const QJsonValue name = detail.value(QLatin1String("group")).toObject().value(QLatin1String("groupName"));
    return name.isString() ? name.toString() : QString();
}

// Words a notification from its decoded detail d. Missing members do no harm to the sentence:
// person falls back to "someone", a missing list gives no names and a missing group name is empty.
// A type without a case of its own gets the general group notice, so a new content type shows that
// text until a case is added.
QString notificationText(qint64 type, const QJsonObject& d, const std::optional<QString>& myID)
{
    const auto pair = [](const char* key, const QString& value) { return std::pair{QString::fromLatin1(key), QVariant(value)}; };
    // Worked out ahead of the switch because most cases name the acting user; a detail without
    // opUser gives "someone".
    const QString op = person(d.value(QLatin1String("opUser")), myID);
    const auto who = [&](const char* key) { return person(d.value(QLatin1String(key)), myID); };
    const auto list = [&](const char* key) { return d.value(QLatin1String(key)).toArray(); };
    switch (type) {
    case ContentType::friendApplicationApproved:
        return t(QStringLiteral("im.serviceText.nowFriends"));
    case ContentType::groupCreated:
        return t(QStringLiteral("im.serviceText.groupCreated"), {pair("op", op), pair("name", groupName(d))});
    case ContentType::memberQuit:
        return t(QStringLiteral("im.serviceText.quit"), {pair("who", who("quitUser"))});
    case ContentType::groupOwnerTransferred:
        return t(QStringLiteral("im.serviceText.ownerTransferred"), {pair("op", op), pair("who", who("newGroupOwner"))});
    case ContentType::memberKicked:
        return t(QStringLiteral("im.serviceText.kicked"), {pair("op", op), pair("names", namesOf(list("kickedUserList")))});
    case ContentType::memberInvited:
        // The many form is tried first and answers when the server's total exceeds the names that
        // can be listed.
        if (auto many = joinLine(d, list("invitedUserList"), op))
            return *many;
        return t(QStringLiteral("im.serviceText.invited"), {pair("op", op), pair("names", namesOf(list("invitedUserList")))});
    case ContentType::memberEnter: {
        // A merged notice lists its members in renkaEntrants. Without that key the single
        // entrantUser is wrapped in an array, so joinLine can treat both shapes alike.
        const QJsonValue entrants = d.value(QLatin1String("renkaEntrants"));
        const QJsonArray joined = entrants.isUndefined() ? QJsonArray{d.value(QLatin1String("entrantUser"))}
                                                         : entrants.toArray();
        if (auto many = joinLine(d, joined, std::nullopt))
            return *many;
        return t(QStringLiteral("im.serviceText.joined"), {pair("who", who("entrantUser"))});
    }
    case ContentType::groupDismissed:
        return t(QStringLiteral("im.serviceText.dismissed"), {pair("op", op)});
    case ContentType::groupMemberMuted:
        return t(QStringLiteral("im.serviceText.muted"), {pair("op", op), pair("who", who("mutedUser"))});
    case ContentType::groupMemberCancelMuted:
        return t(QStringLiteral("im.serviceText.unmuted"), {pair("op", op), pair("who", who("mutedUser"))});
    case ContentType::groupMuted:
        return t(QStringLiteral("im.serviceText.muteAllOn"), {pair("op", op)});
    case ContentType::groupCancelMuted:
        return t(QStringLiteral("im.serviceText.muteAllOff"), {pair("op", op)});
    case ContentType::groupAnnouncementSet:
        return t(QStringLiteral("im.serviceText.noticeUpdated"), {pair("op", op)});
    case ContentType::groupNameSet:
        return t(QStringLiteral("im.serviceText.renamed"), {pair("op", op), pair("name", groupName(d))});
    case ContentType::revoke: {
        // A revocation names its actor by the flat fields revokerID and revokerNickname rather
        // than by a member object, so person cannot be used here.
        const QJsonValue revoker = d.value(QLatin1String("revokerID"));
        const bool mine = myID && revoker.isString() && revoker.toString() == *myID;
        const QJsonValue nickname = d.value(QLatin1String("revokerNickname"));
        // A missing or empty nickname reads as "other", and the name is handed to both wordings.
        const QString name = nickname.isString() && !nickname.toString().isEmpty() ? nickname.toString()
                                                                                    : t(QStringLiteral("im.serviceText.other"));
        return mine ? t(QStringLiteral("im.serviceText.revokedMine"), {pair("name", name)})
                    : t(QStringLiteral("im.serviceText.revokedOther"), {pair("name", name)});
    }
    default:
        return t(QStringLiteral("im.serviceText.groupNotice"));
    }
}

} // namespace

// Puts the couple, live and note tests into the shared table of tip readers. call_once makes
// repeated and concurrent calls harmless, so callers need not track whether it has run. summaryOf
// and liteOf call it before they ask isKeshTip; new code that relies on the table should do the
// same.
void installTipReaders()
{
    static std::once_flag once;
    std::call_once(once, [] {
        KeshTipReaders& readers = keshTipReaders();
        readers.isCoupleTip = [](const openim::Message& m) { return isCoupleTip(m); };
        readers.isLiveTip = [](const openim::Message& m) { return isLiveTip(m); };
        // The note test takes JSON, so the message passes through noteJson, which refuses data
        // without the "kesh.note" marker.
        readers.isNoteTip = [](const openim::Message& m) {
            const auto json = noteJson(m, QLatin1String("kesh.note"));
            return json && notes::isNoteTip(*json);
        };
    });
}

std::optional<QJsonObject> notificationDetailOf(const openim::Message& message)
{
    // An absent or empty detail gives an empty object, which still leads to a sentence for the
    // content type. A detail that is present but not a JSON object gives nothing, and serviceText
    // then falls back to the general notice.
    const QString detail = message.notificationElem ? message.notificationElem->detail.value_or(QString()) : QString();
    if (detail.isEmpty())
        return QJsonObject();
    return jsonObjectOf(detail);
}

// One-line summary of a message. The order of the checks is the rule: live and note mention
// summaries come before the tip check, because serviceText would otherwise word those messages,
// and the view-once and burn checks come before the switch, so that content is not previewed.
QString summaryOf(const openim::Message& message, const std::optional<QString>& myID, const SummaryOptions& options)
{
    installTipReaders();
    const QString me = myID.value_or(QString());
    if (auto text = liveSummaryOf(message, me))
        return *text;
    if (auto text = noteMentionSummaryOf(message, myID, options.peerName))
        return *text;
    const qint64 type = message.contentType.value_or(0);
    // Tips need a test of their own beside the type range: a note tip, for one, is a custom
    // message of type 110, far below the 1000 where notifications begin.
    if (isNotificationKind(type) || isKeshTip(message))
        return serviceText(message, myID, options.peerName);
    // Returns before the file name or text is read, so a view-once message shows just the fixed
    // preview.
    if (isOnce(message))
        return t(QStringLiteral("chat.once.preview"));
    // Burn messages are masked on request; without hideBurn they are summarised by their kind like
    // others.
    if (options.hideBurn && isBurn(message))
        return t(QStringLiteral("chat.burn.preview"));
    switch (type) {
    case ContentType::face:
        return t(QStringLiteral("app.im.msgRules.sticker"));
    case ContentType::card: {
        const QString name = message.cardElem ? message.cardElem->nickname.value_or(QString()) : QString();
        return t(QStringLiteral("im.summary.card"), {{QStringLiteral("name"), name}}).trimmed();
    }
    case ContentType::location: {
        // A location that cannot be parsed still gets its label, with an empty name.
        const std::optional<Place> place = parsePlace(message);
        return t(QStringLiteral("im.summary.location"), {{QStringLiteral("name"), place ? place->name : QString()}}).trimmed();
    }
    case ContentType::custom:
        return customSummary(message, myID);
    default:
        break;
    }
    // The remaining kinds share one path: summarize gets the type, the file name and the text,
    // each empty where the message has none. A caption follows after a blank; captionOf returns
    // one for pictures, videos and files alone.
    const QString fileName = message.fileElem ? message.fileElem->fileName.value_or(QString()) : QString();
    QString text = summarize(int(type), fileName, textOf(message));
    const QString caption = captionOf(message);
    if (!caption.isEmpty())
        text += QLatin1Char(' ') + caption;
    return text;
}

// The text a message carries, without the labels summaryOf adds for its kind. Kinds without text,
// and elements that are missing, give the empty text.
QString textOf(const openim::Message& message)
{
    switch (message.contentType.value_or(0)) {
    case ContentType::text:
        // A sticker sent as a text message is asked for its reading first, so that its raw content
        // is not returned.
        if (auto text = stickerReadText(message))
            return *text;
        return message.textElem ? message.textElem->content.value_or(QString()) : QString();
    case ContentType::atText:
        return message.atTextElem ? message.atTextElem->text.value_or(QString()) : QString();
    case ContentType::custom:
        // Of the custom messages, group call records and bot messages have a text here; others
        // come out empty.
        if (auto text = gcallRecordSummary(message))
            return *text;
        return bots::botTextOf(message).value_or(QString());
    case ContentType::quote:
        return message.quoteElem ? message.quoteElem->text.value_or(QString()) : QString();
    case ContentType::advancedText:
        return message.advancedTextElem ? message.advancedTextElem->text.value_or(QString()) : QString();
    default:
        return {};
    }
}

QString copyTextOf(const openim::Message& message)
{
    // A caption kind has no text in textOf, so its caption is what gets copied.
    return captionKind(message) ? captionOf(message) : textOf(message);
}

// Flattens a message into the small record, replacing absent fields by defaults. The send time
// falls back to the creation time and then to 0. A missing content type reads as text and a
// missing status as sent, unlike elsewhere in this code, where a missing type reads as 0 and
// matches no kind.
MsgLite liteOf(const openim::Message& message, bool keepMessage)
{
    installTipReaders();
    MsgLite lite;
    lite.senderID = message.sendID.value_or(QString());
    lite.sendTime = message.sendTime.value_or(message.createTime.value_or(0));
    lite.contentType = int(message.contentType.value_or(ContentType::text));
    lite.status = int(message.status.value_or(MsgStatus::sent));
    lite.isRead = message.isRead.value_or(false);
    lite.isTip = isKeshTip(message);
    // The full message is attached on request; otherwise lite.message stays an invalid QVariant.
    if (keepMessage)
        lite.message = QVariant::fromValue(message);
    return lite;
}

// Service line of a tip or notification. The burn, pin, couple, live and note readers are asked in
// turn, and a message that none of them claims is read as a notification. The result is never
// absent: a message that is neither, such as a plain text without a detail, ends with the general
// group notice.
QString serviceText(const openim::Message& message, const std::optional<QString>& myID,
                    const std::optional<QString>& peerName)
{
    installTipReaders();
    // Some readers take plain strings, so an unknown own id becomes empty for them, while the note
    // reader and notificationText receive the optional itself and can tell unknown from empty.
    const QString me = myID.value_or(QString());
    if (auto text = burnTipTextOf(message, me))
        return *text;
    if (auto text = pinTipText(message, me))
        return *text;
    if (auto text = coupleTipText(message, me, peerName.value_or(QString())))
        return *text;
    if (auto text = liveTipText(message, me))
        return *text;
    if (auto text = noteMentionTextOf(message, myID, peerName))
        return *text;
    const std::optional<QJsonObject> detail = notificationDetailOf(message);
    if (!detail)
        return t(QStringLiteral("im.serviceText.groupNotice"));
    return notificationText(message.contentType.value_or(0), *detail, myID);
}

} // namespace kesh::im::msg
