/*
 * Converts the close circle between its JSON document and CircleGroup values. parseCircle is
 * lenient and skips entries it cannot use, while circleDocument writes each group it is given, in
 * order, through toJson.
 */
#include "src/api/couple/circle_records.h"

#include "src/util/json_values.h"

#include <QJsonArray>

namespace kesh::api {

QJsonObject CircleGroup::toJson() const
{
    return {{"id", id}, {"name", name}, {"chats", QJsonArray::fromStringList(chats)}};
}

QList<CircleGroup> parseCircle(const QJsonValue& value)
{
    QList<CircleGroup> out;
    const QJsonValue groups = value.toObject().value("groups");
    for (const QJsonObject& o : json::objects(groups)) {
        CircleGroup g{json::textForm(o.value("id")), json::textForm(o.value("name")), {}};
        // An entry without an id is dropped whole; one with an id but no chats stays as an empty
        // group.
        if (g.id.isEmpty())
            continue;
        for (const QString& chat : json::texts(o.value("chats"))) {
            if (!chat.isEmpty())
                g.chats.append(chat);
        }
        out.append(g);
    }
    return out;
}

QJsonObject circleDocument(const QList<CircleGroup>& groups)
{
    QJsonArray list;
    for (const CircleGroup& g : groups)
        list.append(g.toJson());
    return {{"groups", list}};
}

} // namespace kesh::api
