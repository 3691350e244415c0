/*
 * Turns a reply's "streaks" into a hash keyed by peer. Entries without a peer are skipped, a
 * repeated peer keeps its last entry, and a text as count fails the whole parse.
 */
#include "src/social/streak_records.h"

#include "src/social/record_values.h"

namespace kesh::social {

Streak Streak::fromJson(const QJsonObject& o)
{
    return {rv::strictInteger(o.value("count"), "count"), rv::strictInteger(o.value("expires"), "expires")};
}

QHash<QString, Streak> parseStreaks(const QJsonValue& reply)
{
    QHash<QString, Streak> out;
    for (const QJsonObject& o : json::objects(reply.toObject().value("streaks"))) {
        const QString peer = json::textForm(o.value("peer"));
        if (!peer.isEmpty())
            out.insert(peer, Streak::fromJson(o));
    }
    return out;
}

} // namespace kesh::social
