/*
 * Decodes one JSON message of a note's live session into the matching event value. The "type"
 * field picks the branch, and each branch reads just its own keys. Broken JSON, an unknown type
 * and a comment event without its object all give none, so the caller cannot tell these cases
 * apart.
 */
#include "src/im/notes/live_event.h"

#include "src/delta/delta_wire.h"
#include "src/util/json_values.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace kesh::notes {

std::optional<LiveEvent> parseLiveEvent(const QString& data)
{
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(data.toUtf8(), &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject o = doc.object();
    const QString type = json::textOnly(o, "type");
    if (type == QLatin1String("hello")) {
        LiveHello h;
        h.v = json::whole(o, "v");
        const QJsonValue d = o.value(QLatin1String("delta"));
        // The delta is optional in a hello: when missing or null, h.delta keeps its initial value,
        // whereas an "op" event below converts its delta unconditionally.
        if (!d.isUndefined() && !d.isNull())
            h.delta = delta::deltaFromWire(d);
        h.role = json::textOnly(o, "role");
        for (const QJsonValue& e : o.value(QLatin1String("users")).toArray()) {
            const QJsonObject u = e.toObject();
            // Entries without a "cid" are dropped and the rest keep their order. A missing "users"
            // reads as an empty array, so the loop does not run.
            if (!e.isObject() || json::textOnly(u, "cid").isEmpty())
                continue;
            h.users.append({json::textOnly(u, "cid"), json::textOnly(u, "user"), api::NoteSel::fromJson(u.value(QLatin1String("sel")))});
        }
        h.resume = json::isTrue(o, "resume");
        return h;
    }
    if (type == QLatin1String("op"))
        return LiveOp{json::whole(o, "v"), delta::deltaFromWire(o.value(QLatin1String("delta"))), json::textOnly(o, "user"),
                      json::textOnly(o, "cid")};
    if (type == QLatin1String("presence"))
        return LivePresence{json::textOnly(o, "cid"), json::textOnly(o, "user"), api::NoteSel::fromJson(o.value(QLatin1String("sel"))),
                            json::isTrue(o, "gone")};
    if (type == QLatin1String("meta")) {
        QStringList tags;
        for (const QJsonValue& e : o.value(QLatin1String("tags")).toArray()) {
            // Elements that are not strings are skipped without rejecting the event; missing tags
            // give an empty list, the same as a note with none.
            if (e.isString())
                tags << e.toString();
        }
        return LiveMeta{json::textOnly(o, "title"), tags, json::textOnly(o, "editedBy")};
    }
    if (type == QLatin1String("comment")) {
        const QJsonValue c = o.value(QLatin1String("comment"));
        // Unlike a bad user or tag, a comment that is not an object rejects the whole event, since
        // nothing would be left to apply "op" to.
        if (!c.isObject())
            return std::nullopt;
        return LiveComment{json::textOnly(o, "op"), api::NoteComment::fromJson(c.toObject())};
    }
    if (type == QLatin1String("bye"))
        return LiveBye{};
    return std::nullopt;
}

} // namespace kesh::notes
