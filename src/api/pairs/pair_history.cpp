/*
 * Converts the pair JSON into records and derives filtered or changed copies of the history from
 * them. PairHistory keeps active and ended records in two lists, and its methods are const and
 * return new values, so a caller has to store the result to keep a change. Hiding and removing
 * touch ended records only, matched by id.
 */
#include "src/api/pairs/pair_history.h"

#include "src/util/json_values.h"

#include <QJsonArray>

namespace kesh::api {

std::optional<PairMilestone> PairMilestone::fromJson(const QJsonValue& v)
{
    if (!v.isObject())
        return std::nullopt;
    const QJsonObject o = v.toObject();
    PairMilestone m{json::textOnly(o, "type"), json::textOnly(o, "date"), json::textOnly(o, "kind"),
                    json::textOnly(o, "by"), json::whole(o.value("n"))};
    // The type is the one required field; an entry without it is rejected, and
    // PairRecord::fromJson then skips it.
    if (m.type.isEmpty())
        return std::nullopt;
    return m;
}

std::optional<PairStats> PairStats::fromJson(const QJsonValue& v)
{
    if (!v.isObject())
        return std::nullopt;
    const QJsonObject o = v.toObject();
    return PairStats{json::whole(o.value("messages")), json::whole(o.value("photos"))};
}

// The ended flag comes from the caller, that is from the list the record was found in, and not
// from the JSON.
PairRecord PairRecord::fromJson(const QJsonObject& o, bool ended)
{
    PairRecord r;
    r.peer = json::textOnly(o, "peer");
    r.kind = json::textOnly(o, "kind");
    r.since = json::textOnly(o, "since");
    r.days = json::whole(o.value("days"));
    r.isPublic = json::isTrue(o.value("public"));
    r.canShowPeer = json::isTrue(o.value("canShowPeer"));
    for (const QJsonValue& e : o.value("milestones").toArray()) {
        if (auto m = PairMilestone::fromJson(e))
            r.milestones.append(*m);
    }
    // Stays empty when "stats" is no object, which keeps missing statistics apart from zero
    // counts.
    r.stats = PairStats::fromJson(o.value("stats"));
    r.ended = ended;
    r.id = json::textOnly(o, "id");
    r.peerName = json::textOnly(o, "peerName");
    r.peerFace = json::textOnly(o, "peerFace");
    r.endDate = json::textOnly(o, "endDate");
    r.endedBy = json::textOnly(o, "endedBy");
    r.peerGone = json::isTrue(o.value("peerGone"));
    r.hidden = json::isTrue(o.value("hidden"));
    return r;
}

PairHistory PairHistory::fromJson(const QJsonObject& o)
{
    PairHistory h;
    for (const QJsonObject& e : json::objects(o.value("active"))) {
        // Active records need a peer, whereas ended ones need an id, the key withHidden and
        // without search by.
        if (!json::textOnly(e, "peer").isEmpty())
            h.active.append(PairRecord::fromJson(e));
    }
    for (const QJsonObject& e : json::objects(o.value("ended"))) {
        if (!json::textOnly(e, "id").isEmpty())
            h.ended.append(PairRecord::fromJson(e, true));
    }
    return h;
}

// An unknown id yields an unchanged copy.
PairHistory PairHistory::withHidden(const QString& id, bool hidden) const
{
    PairHistory h = *this;
    for (PairRecord& r : h.ended) {
        if (r.id == id)
            r.hidden = hidden;
    }
    return h;
}

PairHistory PairHistory::without(const QString& id) const
{
    PairHistory h = *this;
    h.ended.removeIf([&id](const PairRecord& r) { return r.id == id; });
    return h;
}

QList<PairRecord> PairHistory::shownEnded() const
{
    QList<PairRecord> out;
    for (const PairRecord& r : ended) {
        if (!r.hidden)
            out.append(r);
    }
    return out;
}

QList<PairRecord> PairHistory::hiddenEnded() const
{
    QList<PairRecord> out;
    for (const PairRecord& r : ended) {
        if (r.hidden)
            out.append(r);
    }
    return out;
}

// Active records come first, then the ended ones that are not hidden, each in stored order.
QList<PairRecord> PairHistory::forRings() const
{
    return active + shownEnded();
}

int tzOffsetMinutes(const QDateTime& at)
{
    // The offset is in seconds and holds for that moment, daylight saving included: UTC+5:30 gives
    // 19800 / 60 = 330, and zones west of UTC give negative minutes.
    return at.offsetFromUtc() / 60;
}

} // namespace kesh::api
