/*
 * Converts bot replies from JSON into the record structs. BotProfile::fromJson is the common core:
 * peer, list and settings records are all built through it, and a created bot goes through the
 * settings. Missing or mistyped containers become empty objects or arrays, so nothing here throws
 * ReplyShapeError.
 */
#include "src/api/bots/bot_records.h"

#include "src/api/biz_exception.h"
#include "src/api/biz_values.h"
#include "src/util/json_strict.h"

#include <QJsonArray>

namespace kesh::api {

namespace {

// Keeps an entry only if it is an object with a non-empty text command. The description isn't
// required, so a command without one stays in the list.
QList<BotCommand> commandsOf(const QJsonValue& v)
{
    QList<BotCommand> out;
    for (const QJsonValue& e : v.toArray()) {
        const QJsonValue command = e.toObject().value("command");
        if (e.isObject() && command.isString() && !command.toString().isEmpty())
            out.append({command.toString(), json::textOnly(e.toObject().value("description"))});
    }
    return out;
}

} // namespace

BotProfile BotProfile::fromJson(const QJsonObject& o)
{
    // The values are matched to the fields by position, so this order must follow the struct. Most
    // are strings, and a swap would compile unnoticed.
    return {json::textForm(o.value("id")),   json::textOnly(o, "username"),    json::textOnly(o, "name"),
            json::textOnly(o, "face"),       json::textOnly(o, "description"), json::textOnly(o, "about"),
            commandsOf(o.value("commands")), json::isTrue(o, "disabled"),      json::isTrue(o, "manager")};
}

std::optional<BotProfile> botPeerFrom(const QJsonValue& reply)
{
    // For a non-object this is an empty object, so the test below returns no profile instead of
    // failing.
    const QJsonObject o = reply.toObject();
    if (!reply.isObject() || !json::isTrue(o, "bot"))
        return std::nullopt;
    return BotProfile::fromJson(o.value("profile").toObject());
}

BotList BotList::fromJson(const QJsonValue& reply)
{
    const QJsonObject o = reply.toObject();
    BotList list;
    for (const QJsonValue& e : o.value("bots").toArray()) {
        const QJsonObject b = e.toObject();
        const QJsonValue id = b.value("id");
        // An entry without a non-empty string ID is dropped, even though BotProfile::fromJson
        // alone would accept it.
        if (!e.isObject() || !id.isString() || id.toString().isEmpty())
            continue;
        const QString square = json::textOnly(b, "square");
        const bool known = square == QLatin1String("listed") || square == QLatin1String("pending") || square == QLatin1String("hidden");
        // An unknown state such as "archived" is stored as an empty string, so readers of the list
        // meet only the three known words or nothing.
        list.bots.append({BotProfile::fromJson(b), json::isTrue(b, "featured"), known ? square : QString()});
    }
    if (o.value("father").isObject())
        list.father = BotProfile::fromJson(o.value("father").toObject());
    list.docs = json::textOnly(o, "docs");
    return list;
}

BotSettings BotSettings::fromJson(const QJsonObject& o)
{
    const BotProfile p = BotProfile::fromJson(o);
    // Here about comes before description, the reverse of BotProfile. The square text is taken
    // over without the check against known words that BotList makes.
    return {p.id,
            p.username,
            p.name,
            p.face,
            p.about,
            p.description,
            json::textOnly(o, "square"),
            p.commands,
            json::isTrue(o, "noGroups"),
            json::isTrue(o, "allMessages"),
            json::isTrue(o, "public"),
            p.disabled};
}

BotCreated BotCreated::fromJson(const QJsonObject& o)
{
    return {BotSettings::fromJson(o.value("bot").toObject()), json::textOnly(o, "token")};
}

BotCallbackResult BotCallbackResult::fromJson(const QJsonValue& reply)
{
    const QJsonObject o = reply.toObject();
    return {json::textOnly(o, "text"), json::textOnly(o, "url"), json::isTrue(o, "showAlert")};
}

} // namespace kesh::api
