/*
 * Reads note cards and mention tips out of chat messages and words the tips for display.
 * customData() takes the text payload from a custom message, and both parsers build on it.
 * noteMentionOf() decides what counts as a tip; the service line and the summary depend on its
 * answer, so they agree on which messages are tips. Nothing is kept between calls, so each call
 * parses the message again.
 */
#include "src/im/notes/note_messages.h"

#include "src/i18n/i18n.h"
#include "src/util/json_values.h"

#include <QJsonDocument>

namespace kesh::notes {
namespace {

// A missing name and an empty one are treated alike: both give the general word for the other
// person.
QString peer(const std::optional<QString>& name)
{
    return name && !name->isEmpty() ? *name : t(QStringLiteral("im.serviceText.other"));
}

// Without a known own id the message counts as someone else's.
bool sentByMe(const QJsonObject& message, const std::optional<QString>& me)
{
    return me && *me == json::textOnly(message, "sendID");
}

} // namespace

std::optional<QString> customData(const QJsonObject& message)
{
    if (json::whole(message.value(QLatin1String("contentType"))) != kCustomContentType)
        return std::nullopt;
    // The payload must be a JSON string; a nested object or a number gives none.
    const QJsonValue data = json::object(message.value(QLatin1String("customElem"))).value(QLatin1String("data"));
    if (!data.isString())
        return std::nullopt;
    return data.toString();
}

std::optional<api::NoteCard> parseNoteCard(const QJsonObject& message)
{
    if (json::whole(message.value(QLatin1String("contentType"))) != kCustomContentType)
        return std::nullopt;
    // The payload is passed on even when it is none, so fromData() decides that case as well.
    return api::NoteCard::fromData(customData(message));
}

std::optional<api::NoteMention> noteMentionOf(const QJsonObject& message)
{
    const std::optional<QString> data = customData(message);
    // A cheap text search spares other custom messages the JSON parsing. It proves nothing by
    // itself, as the words may stand in a title, so type and op are compared exactly below.
    if (!data || !data->contains(QLatin1String("kesh.note")))
        return std::nullopt;
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(data->toUtf8(), &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject o = doc.object();
    if (json::textOnly(o, "type") != QLatin1String("kesh.note") || json::textOnly(o, "op") != QLatin1String("mention"))
        return std::nullopt;
    // The note id is the one required field; comment and title may come out empty.
    const QString note = json::textOnly(o, "note");
    if (note.isEmpty())
        return std::nullopt;
    return api::NoteMention{note, json::textOnly(o, "comment"), json::textOnly(o, "title")};
}

bool isNoteTip(const QJsonObject& message)
{
    return noteMentionOf(message).has_value();
}

std::optional<QString> noteMentionText(const QJsonObject& message, const std::optional<QString>& me,
                                       const std::optional<QString>& peerName)
{
    const auto mention = noteMentionOf(message);
    if (!mention)
        return std::nullopt;
    const QString title = mention->title.isEmpty() ? t(QStringLiteral("noteCollab.untitledDoc")) : mention->title;
    // For my own mention the tip names the person mentioned, taken from peerName; otherwise it
    // names the sender from the message.
    if (sentByMe(message, me))
        return t(QStringLiteral("noteCollab.mentionTipMine"), {{QStringLiteral("title"), title}, {QStringLiteral("name"), peer(peerName)}});
    const QString sender = json::textOnly(message, "senderNickname");
    return t(QStringLiteral("noteCollab.mentionTip"),
             {{QStringLiteral("name"), sender.isEmpty() ? t(QStringLiteral("im.serviceText.other")) : sender},
              {QStringLiteral("title"), title}});
}

std::optional<QString> noteMentionSummary(const QJsonObject& message, const std::optional<QString>& me,
                                          const std::optional<QString>& peerName)
{
    if (!isNoteTip(message))
        return std::nullopt;
    if (sentByMe(message, me))
        return t(QStringLiteral("noteCollab.mentionSummaryMine"), {{QStringLiteral("name"), peer(peerName)}});
    return t(QStringLiteral("noteCollab.mentionSummary"));
}

} // namespace kesh::notes
