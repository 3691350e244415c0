/*
 * Turns the JSON of pair replies into plain value structs and answers lookups on them. Reading is
 * lenient: a list entry is kept once its user text is non-empty, whatever its other fields hold.
 * The lookups scan the lists in order and return copies, so a result stays valid after the status
 * it came from changes.
 */
#include "src/api/pairs/pair_records.h"

#include "src/util/json_values.h"

namespace kesh::api {

namespace {
// The key depends on the direction: "from" names the inviter of an incoming entry, "to" the
// invited user of an outgoing one. Both end up in PairInvite::user.
QList<PairInvite> invitesOf(const QJsonValue& list, const char* userKey)
{
    QList<PairInvite> out;
    for (const QJsonObject& o : json::objects(list)) {
        const QString user = json::textOnly(o, userKey);
        if (!user.isEmpty())
            out.append({user, json::textOnly(o, "kind"), json::isTrue(o.value("public"))});
    }
    return out;
}
} // namespace

Pair Pair::fromJson(const QJsonObject& o)
{
    // Filled by position, so this order must match the field order of Pair; two swapped flags
    // would still compile.
    Pair p{json::textOnly(o, "peer"),           json::textOnly(o, "kind"),
           json::textOnly(o, "since"),          json::whole(o.value("at")),
           json::isTrue(o.value("public")),     json::isTrue(o.value("mePublic")),
           json::isTrue(o.value("peerPublic")), std::nullopt};
    const QJsonValue pending = o.value("pending");
    if (pending.isObject()) {
        const QJsonObject c = pending.toObject();
        PairChange change{c.value("by").toString() == QLatin1String("me"), json::textOnly(c, "kind"),
                          json::textOnly(c, "since")};
        // A pending object with neither a kind nor a date is ignored, so a parsed `pending` has at
        // least one non-empty part.
        if (!change.kind.isEmpty() || !change.since.isEmpty())
            p.pending = change;
    }
    return p;
}

PairsStatus PairsStatus::fromJson(const QJsonObject& o)
{
    PairsStatus s;
    for (const QJsonObject& p : json::objects(o.value("pairs"))) {
        // The peer is checked here because Pair::fromJson itself accepts an empty one.
        if (!json::textOnly(p, "peer").isEmpty())
            s.pairs.append(Pair::fromJson(p));
    }
    s.incoming = invitesOf(o.value("incoming"), "from");
    s.outgoing = invitesOf(o.value("outgoing"), "to");
    return s;
}

std::optional<Pair> PairsStatus::of(const QString& userID) const
{
    if (userID.isEmpty())
        return std::nullopt;
    for (const Pair& p : pairs) {
        if (p.peer == userID)
            return p;
    }
    return std::nullopt;
}

bool PairsStatus::isCouple(const QString& userID) const
{
    // Judged by the first pair with that peer, as of() finds it.
    const auto p = of(userID);
    return p && p->isCouple();
}

QStringList PairsStatus::peers() const
{
    QStringList out;
    for (const Pair& p : pairs) {
        if (!out.contains(p.peer))
            out.append(p.peer);
    }
    return out;
}

std::optional<PairInvite> PairsStatus::incomingFrom(const QString& userID) const
{
    for (const PairInvite& i : incoming) {
        if (i.user == userID)
            return i;
    }
    return std::nullopt;
}

std::optional<PairInvite> PairsStatus::outgoingTo(const QString& userID) const
{
    for (const PairInvite& i : outgoing) {
        if (i.user == userID)
            return i;
    }
    return std::nullopt;
}

bool PairsStatus::hasOtherCouple(const QString& peerID) const
{
    for (const Pair& p : pairs) {
        // With an empty peerID every parsed couple counts, since parsed pairs have a non-empty
        // peer.
        if (p.isCouple() && p.peer != peerID)
            return true;
    }
    return false;
}

PublicPair PublicPair::fromJson(const QJsonObject& o)
{
    return {json::textOnly(o, "peer"), json::textOnly(o, "kind"), json::textOnly(o, "since")};
}

QList<PublicPair> parsePublicPairs(const QJsonValue& reply)
{
    QList<PublicPair> out;
    for (const QJsonObject& o : json::objects(reply.toObject().value("pairs"))) {
        if (!json::textOnly(o, "peer").isEmpty())
            out.append(PublicPair::fromJson(o));
    }
    return out;
}

} // namespace kesh::api
