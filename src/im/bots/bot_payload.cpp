/*
 * Reads the custom messages "kesh.bot" and "kesh.typing" and builds bot messages in the other
 * direction. parseBotPayload is lenient: it drops malformed entities, rows and buttons one by one
 * and keeps the rest. botPayloadOf puts a memo in front of it, keyed by the raw data text, and
 * botTextOf goes through that memo. Typing messages are parsed on each call.
 */
#include "src/im/bots/bot_payload.h"

#include "src/i18n/i18n.h"
#include "src/im/msg/custom_data.h"
#include "src/im/msg/message_kinds.h"
#include "src/util/json_values.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>

namespace kesh::bots {

namespace {

constexpr qsizetype kMemoLimit = 500;

// Truncated toward zero; huge values are capped far beyond any text length so
// that bounds never overflow.
qint64 cappedEntityUnits(const QJsonValue& v)
{
    // An offset and a length at the cap add up to 2^41, which still fits qint64, so blocksOf and
    // runsOf can form offset + length without overflow.
    constexpr qint64 kCap = qint64(1) << 40;
    return std::clamp(json::whole(v), -kCap, kCap);
}

std::optional<BotEntity> entityFrom(const QJsonObject& o)
{
    const QJsonValue type = o.value("type");
    if (!type.isString())
        return std::nullopt;
    const QJsonValue offset = o.value("offset");
    // A missing or non-numeric offset counts as 0, whereas a missing length drops the entity.
    const qint64 start = offset.isDouble() ? cappedEntityUnits(offset) : 0;
    // The raw number is tested, since -0.5 is already truncated to 0 in start.
    if (offset.isDouble() && offset.toDouble() < 0)
        return std::nullopt;
    const QJsonValue length = o.value("length");
    if (!length.isDouble())
        return std::nullopt;
    const qint64 units = cappedEntityUnits(length);
    // Tested after truncation, so a length of 0.5 is dropped like 0.
    if (units < 1)
        return std::nullopt;
    return BotEntity{type.toString(), start, units, json::textOnly(o, "url"), json::textOnly(o, "language")};
}

// Data that is no bot payload is remembered too, as nullopt, so it is not parsed again. The hash
// has no lock; calls must not overlap on several threads.
QHash<QString, std::optional<BotPayload>>& memo()
{
    static QHash<QString, std::optional<BotPayload>> m;
    return m;
}

} // namespace

std::optional<BotPayload> parseBotPayload(const QString& data)
{
    const std::optional<QJsonObject> o = im::msg::jsonObjectOf(data);
    if (!o || o->value("type") != QJsonValue(QStringLiteral("kesh.bot")))
        return std::nullopt;
    BotPayload p;
    p.text = json::textOnly(*o, "text");
    // toArray gives an empty array for a missing or wrongly typed value, so such a message just
    // has no entities. The keyboard below is read the same way.
    for (const QJsonValue& e : o->value("entities").toArray()) {
        if (!e.isObject())
            continue;
        if (std::optional<BotEntity> entity = entityFrom(e.toObject()))
            p.entities.append(*entity);
    }
    const QJsonValue reply = o->value("reply");
    if (reply.isObject()) {
        const QJsonObject r = reply.toObject();
        p.reply = BotReply{json::textOnly(r, "clientMsgID"), json::textOnly(r, "senderName"),
                           json::textOnly(r, "text")};
    }
    for (const QJsonValue& row : o->value("keyboard").toArray()) {
        if (!row.isArray())
            continue;
        QList<BotButton> buttons;
        for (const QJsonValue& b : row.toArray()) {
            if (!b.isObject())
                continue;
            const QJsonObject bo = b.toObject();
            BotButton button{json::textOnly(bo, "text"), json::textOnly(bo, "data"), json::textOnly(bo, "url")};
            // A button needs a label and something to do, either data or a URL.
            if (button.text.isEmpty() || (button.data.isEmpty() && button.url.isEmpty()))
                continue;
            buttons.append(button);
        }
        // A row whose buttons were all dropped disappears, so keyboard holds no empty rows.
        if (!buttons.isEmpty())
            p.keyboard.append(buttons);
    }
    return p;
}

std::optional<BotPayload> botPayloadOf(const openim::Message& message)
{
    const QString data = im::msg::customDataOf(message);
    if (data.isEmpty())
        return std::nullopt;
    auto& m = memo();
    const auto hit = m.constFind(data);
    if (hit != m.constEnd())
        return *hit;
    // The size is checked before inserting, so the memo can reach 501 entries; the next miss then
    // empties it completely. Results are returned as copies and outlast the clearing.
    if (m.size() > kMemoLimit)
        m.clear();
    std::optional<BotPayload> parsed = parseBotPayload(data);
    m.insert(data, parsed);
    return parsed;
}

qsizetype botMemoSize()
{
    return memo().size();
}

void clearBotMemo()
{
    memo().clear();
}

std::optional<QString> botTextOf(const openim::Message& message)
{
    std::optional<BotPayload> p = botPayloadOf(message);
    if (!p)
        return std::nullopt;
    // The description is preferred even when it differs from the payload's text, which is used
    // only if the description is missing or empty.
    const QString description = message.customElem ? message.customElem->description.value_or(QString()) : QString();
    return description.isEmpty() ? p->text : description;
}

OrderedJsonObject botCustomElem(const QString& data, const BotPayload& payload)
{
    return OrderedJsonObject{{QStringLiteral("data"), data},
                             {QStringLiteral("description"), payload.text},
                             {QStringLiteral("extension"), QString()}};
}

// Works on the message's JSON form, so the result carries over what toJson and fromJson preserve.
// The data text is stored as given and only the description comes from the payload, so the caller
// must pass a payload that belongs to that data.
openim::Message asBotMessage(const openim::Message& message, const QString& data, const BotPayload& payload)
{
    QJsonObject json = message.toJson();
    json.insert(QStringLiteral("contentType"), im::msg::ContentType::custom);
    json.insert(QStringLiteral("customElem"), botCustomElem(data, payload).toObject());
    return openim::Message::fromJson(json);
}

std::optional<QString> typingActionOf(const openim::Message& message)
{
    const std::optional<QJsonObject> o = im::msg::jsonObjectOf(im::msg::customDataOf(message));
    if (!o || o->value("type") != QJsonValue(QStringLiteral("kesh.typing")))
        return std::nullopt;
    const QString action = json::textOnly(*o, "action");
    return action.isEmpty() ? QStringLiteral("typing") : action;
}

// Several actions share a key: "record_video_note" gives "bot.uploadVideo". An unknown action
// falls back to "bot.typing".
QString typingKey(const QString& action)
{
    if (action == QLatin1String("upload_photo"))
        return QStringLiteral("bot.uploadPhoto");
    if (action == QLatin1String("upload_video") || action == QLatin1String("record_video")
        || action == QLatin1String("upload_video_note") || action == QLatin1String("record_video_note"))
        return QStringLiteral("bot.uploadVideo");
    if (action == QLatin1String("record_voice") || action == QLatin1String("upload_voice"))
        return QStringLiteral("bot.recordVoice");
    if (action == QLatin1String("upload_document"))
        return QStringLiteral("bot.uploadDocument");
    return QStringLiteral("bot.typing");
}

// The action's label is translated first and then placed into the sentence with the name; without
// a name the label stands alone.
QString typingLabel(const QString& action, const std::optional<QString>& name)
{
    const QString label = t(typingKey(action));
    if (!name || name->isEmpty())
        return label;
    return t(QStringLiteral("bot.whoIsTyping"), {{QStringLiteral("name"), *name}, {QStringLiteral("action"), label}});
}

} // namespace kesh::bots
