/*
 * Reads the viewers of a story and the blocked users out of JSON lists, keeping the order of the
 * reply.
 */
#include "src/api/square_replies.h"

#include "src/util/json_values.h"

#include <QJsonArray>
#include <QJsonObject>

namespace kesh::api {

using namespace kesh::json;

QList<StoryViewer> StoryViewer::listFrom(const QJsonValue& v)
{
    QList<StoryViewer> out;
    for (const QJsonValue& e : v.toArray()) {
        // An entry that is not an object becomes an empty object here, so the check on "user"
        // drops it.
        const QJsonObject o = e.toObject();
        if (o.value("user").isString())
            out.append({whole(o.value("at")), textOnly(o.value("reaction")), o.value("user").toString()});
    }
    return out;
}

QList<SquareBlock> SquareBlock::listFrom(const QJsonValue& v)
{
    QList<SquareBlock> out;
    for (const QJsonValue& e : v.toArray()) {
        const QJsonObject o = e.toObject();
        if (o.value("user").isString())
            out.append({whole(o.value("at")), o.value("user").toString()});
    }
    return out;
}

} // namespace kesh::api
