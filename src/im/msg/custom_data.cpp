/*
 * Decodes the JSON text of custom messages and sorts it into the application's kinds. A message
 * first yields its data text, jsonObjectOf turns that into an object, and typedKind checks the
 * fields the named type needs. A group call carries no type and is recognised by its gcall object
 * instead. Data that fails a check gives none or an absent object, never an error.
 */
#include "src/im/msg/custom_data.h"

#include <QJsonDocument>
#include <QJsonParseError>

#include "src/im/msg/message_kinds.h"

namespace kesh::im::msg {

std::optional<QJsonObject> jsonObjectOf(const QString& text)
{
    // Finding the first character that is not a blank settles most refusals before the text is
    // converted to UTF-8 and parsed.
    qsizetype i = 0;
    while (i < text.size() && text.at(i).isSpace())
        ++i;
    if (i >= text.size() || text.at(i) != QLatin1Char('{'))
        return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return doc.object();
}

QString customDataOf(const openim::Message& message)
{
    if (message.contentType.value_or(0) != ContentType::custom || !message.customElem)
        return {};
    return message.customElem->data.value_or(QString());
}

namespace {
// Shared body of both customObjectOf overloads, so a Latin-1 marker and a QString marker are each
// searched for without converting one to the other. The marker may match anywhere in the text,
// even inside an unrelated value, so a result does not prove the kind; the caller still has to
// check the object's fields.
template <typename Marker> std::optional<QJsonObject> markedObject(const openim::Message& message, const Marker& marker)
{
    if (message.contentType.value_or(0) != ContentType::custom || !message.customElem || !message.customElem->data)
        return std::nullopt;
    const QString& data = *message.customElem->data;
    if (!data.contains(marker))
        return std::nullopt;
    return jsonObjectOf(data);
}
} // namespace

std::optional<QJsonObject> customObjectOf(const openim::Message& message, QLatin1String marker)
{
    return markedObject(message, marker);
}

std::optional<QJsonObject> customObjectOf(const openim::Message& message, const QString& marker)
{
    return markedObject(message, marker);
}

QString textField(const QJsonObject& object, QLatin1String key)
{
    const QJsonValue v = object.value(key);
    return v.isString() ? v.toString() : QString();
}

namespace {

bool oneOf(const QString& value, std::initializer_list<const char*> words)
{
    for (const char* w : words)
        if (value == QLatin1String(w))
            return true;
    return false;
}

// Maps a type text to its kind, comparing case-sensitively. A known type whose required fields are
// absent, empty or not strings gives none, just like an unknown type. A new kind needs its branch
// here as well as its enum value.
CustomKind typedKind(const QJsonObject& o, const QString& type)
{
    const auto nonEmpty = [&o](const char* key) { return !textField(o, QLatin1String(key)).isEmpty(); };
    if (type == QLatin1String("kesh.burn"))
        return CustomKind::burn;
    if (type == QLatin1String("kesh.burn.keep"))
        return nonEmpty("id") ? CustomKind::burnKeep : CustomKind::none;
    if (type == QLatin1String("kesh.burn.shot"))
        return CustomKind::burnShot;
    if (type == QLatin1String("kesh.pin"))
        return nonEmpty("id") ? CustomKind::pin : CustomKind::none;
    if (type == QLatin1String("kesh.couple")) {
        // A "p:" prefix on op is dropped before the emptiness test: "p:ask" counts as "ask" and
        // passes, while a bare "p:" leaves nothing and gives none.
        QString op = textField(o, QLatin1String("op"));
        if (op.startsWith(QLatin1String("p:")))
            op = op.mid(2);
        return op.isEmpty() ? CustomKind::none : CustomKind::couple;
    }
    if (type == QLatin1String("kesh.live")) {
        const QString op = textField(o, QLatin1String("op"));
        // An op outside this list gives none even when share is present.
        const bool known = oneOf(op, {"invite", "accept", "decline", "cancel", "stop", "end", "lowbat"});
        return known && nonEmpty("share") ? CustomKind::live : CustomKind::none;
    }
    if (type == QLatin1String("kesh.note"))
        return textField(o, QLatin1String("op")) == QLatin1String("mention") && nonEmpty("note") ? CustomKind::note
                                                                                                : CustomKind::none;
    if (type == QLatin1String("notecard"))
        return nonEmpty("share") || nonEmpty("note") ? CustomKind::noteCard : CustomKind::none;
    // A story reply needs its story and at least one of emoji and text.
    if (type == QLatin1String("storyreply"))
        return nonEmpty("story") && (nonEmpty("emoji") || nonEmpty("text")) ? CustomKind::storyReply
                                                                            : CustomKind::none;
    if (type == QLatin1String("storyshare"))
        return nonEmpty("story") ? CustomKind::storyShare : CustomKind::none;
    if (type == QLatin1String("kesh.bot"))
        return CustomKind::bot;
    if (type == QLatin1String("kesh.typing"))
        return CustomKind::typing;
    if (type == QLatin1String("kesh.call")) {
        const QString result = textField(o, QLatin1String("result"));
        const bool known = oneOf(result, {"done", "missed", "canceled", "declined", "busy", "offline", "failed"});
        return known ? CustomKind::call : CustomKind::none;
    }
    if (type == QLatin1String("kesh.article"))
        return nonEmpty("id") ? CustomKind::article : CustomKind::none;
    return CustomKind::none;
}

} // namespace

bool hasCallId(const QJsonObject& gcall)
{
    const QJsonValue id = gcall.value(QLatin1String("callID"));
    if (id.isString())
        return !id.toString().isEmpty();
    // Any other present value names a call, the number 0 included.
    return !id.isUndefined() && !id.isNull();
}

CustomKind customKindOf(const QString& data)
{
    const std::optional<QJsonObject> o = jsonObjectOf(data);
    if (!o)
        return CustomKind::none;
    const QJsonValue type = o->value(QLatin1String("type"));
    if (type.isString())
        return typedKind(*o, type.toString());
    // The gcall test applies when the type key is absent altogether. A type that is present but
    // not a string, such as null, ends as none even beside a valid gcall object.
    if (type.isUndefined()) {
        const QJsonValue gcall = o->value(QLatin1String("gcall"));
        if (gcall.isObject() && hasCallId(gcall.toObject()))
            return CustomKind::gcall;
    }
    return CustomKind::none;
}

CustomKind customKindOf(const openim::Message& message)
{
    if (message.contentType.value_or(0) != ContentType::custom)
        return CustomKind::none;
    return customKindOf(customDataOf(message));
}

} // namespace kesh::im::msg
