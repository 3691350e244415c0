/*
 * Reads live-share replies into records through the json helpers. An object that lacks a field its
 * record needs gives none, while an end or a battery value that does not fit is left unset and
 * does not cost the record.
 */
#include "src/api/live/live_records.h"

#include "src/util/json_values.h"

#include <QJsonArray>
#include <QJsonObject>

namespace kesh::api {

// The end is exclusive: with until at 1000, an active share still counts at 999 but not at 1000.
bool LiveShare::active(qint64 nowMs) const
{
    return status == QLatin1String("active") && (!until || nowMs < *until);
}

std::optional<LiveShare> LiveShare::fromJson(const QJsonValue& v)
{
    if (!v.isObject())
        return std::nullopt;
    const QJsonObject o = v.toObject();
    LiveShare s;
    s.id = json::textForm(o.value("id"));
    s.peer = json::textForm(o.value("peer"));
    if (s.id.isEmpty() || s.peer.isEmpty())
        return std::nullopt;
    s.from = json::textForm(o.value("from"));
    s.status = json::textForm(o.value("status"));
    // Zero or a negative number leaves until unset, which active() takes as no end.
    if (const qint64 until = json::whole(o.value("until")); until >= 1)
        s.until = until;
    s.pausedMe = json::isTrue(o.value("pausedMe"));
    s.pausedPeer = json::isTrue(o.value("pausedPeer"));
    return s;
}

std::optional<LivePoint> LivePoint::fromJson(const QJsonValue& v)
{
    const QJsonObject o = v.toObject();
    if (!v.isObject() || !o.value("lat").isDouble() || !o.value("lng").isDouble())
        return std::nullopt;
    LivePoint p{o.value("lat").toDouble(), o.value("lng").toDouble(), std::nullopt, json::whole(o.value("at"))};
    const QJsonValue battery = o.value("battery");
    // A battery of 101 is dropped, but the point is kept.
    if (battery.isDouble() && battery.toDouble() >= 0 && battery.toDouble() <= 100)
        p.battery = json::whole(battery);
    return p;
}

LiveShareDetail LiveShareDetail::fromJson(const QJsonValue& v)
{
    if (!v.isObject())
        return {};
    const QJsonObject o = v.toObject();
    // The two parts are read independently: a point can come without a share.
    return {LiveShare::fromJson(o.value("share")), LivePoint::fromJson(o.value("peer"))};
}

QList<LiveShare> parseLiveShares(const QJsonValue& reply)
{
    QList<LiveShare> out;
    // Qt turns values of the wrong type into empty containers, so a reply of another shape gives
    // an empty list.
    for (const QJsonValue& e : reply.toObject().value("shares").toArray()) {
        if (auto s = LiveShare::fromJson(e))
            out.append(*s);
    }
    return out;
}

} // namespace kesh::api
