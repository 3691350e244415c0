/*
 * Builds a Favorite from one JSON entry: from and message come out of its nested payload, whose
 * shape is checked first, the other fields from the entry itself.
 */
#include "src/api/favorites/favorite_records.h"

#include "src/api/biz_exception.h"
#include "src/api/biz_values.h"
#include "src/util/json_strict.h"

namespace kesh::api {

Favorite Favorite::fromJson(const QJsonObject& o)
{
    const QJsonObject p = shapeChecked([&o] { return json::strictObject(o.value("payload"), "payload"); });
    return {json::textForm(o, "id"),   json::textForm(o, "kind"),     json::textForm(o, "summary"),
            json::textForm(p, "from"), p.value("message").toObject(), json::time(o.value("createdAt"))};
}

} // namespace kesh::api
