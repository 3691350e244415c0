/*
 * Reads a reply's streaks into a hash by peer; one wrongly typed number in an entry with a peer
 * makes the whole parse throw.
 */
#include "src/api/pairs/streak_records.h"

#include "src/util/json_strict.h"
#include "src/util/json_values.h"

namespace kesh::api {

Streak Streak::fromJson(const QJsonObject& o)
{
    return {json::strictWhole(o, "count"), json::strictWhole(o, "expires")};
}

QHash<QString, Streak> parseStreaks(const QJsonValue& reply)
{
    QHash<QString, Streak> out;
    for (const QJsonObject& o : json::objects(reply.toObject().value("streaks"))) {
        const QString peer = json::textForm(o.value("peer"));
        // Checked first, so the numbers of a skipped entry are not read.
        if (!peer.isEmpty())
            out.insert(peer, Streak::fromJson(o));
    }
    return out;
}

} // namespace kesh::api
