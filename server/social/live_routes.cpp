// "/biz/live-shares" and "/biz/live-point": live-location shares between two
// users, each step posting a "kesh.live" tip into their chat. A point reaches
// only the peer of an active share that its reporter has not paused.
#include "server/im/im_module.h"
#include "server/social/social_common.h"

#include <QJsonArray>
#include <QUuid>

#include <cmath>

namespace devserver::social {

namespace {

// 24 * 60 is 1440, the same figure the refusal text of the invite route quotes, so the two change
// together.
constexpr qint64 kMaxMinutes = 24 * 60;
// The limit is inclusive: a reading of 15 counts as low, 16 does not.
constexpr qint64 kLowBattery = 15;

// One row of social_live. The from side sent the invitation and the to side received it, and each
// flag exists once per side. Rows are built by position in sharesWhere and in the invite route, so
// a moved or added field has to be matched there and in the SELECT.
struct ShareRow {
    // The status starts as "pending" and becomes "active" on accept. "declined", "cancelled",
    // "stopped", "ended" and "replaced" are final, since no step below leads out of them.
    QString id, from, to, status;
    // Times are in milliseconds. until is 0 for a share that has no end or is not accepted yet;
    // minutes keeps the requested length so that accept can work out until.
    qint64 until = 0, minutes = 0, at = 0;
    // A paused flag holds back that side's own points. A low flag records that the side's battery
    // tip has gone out; nothing here clears it, so each side sends at most one per share.
    bool pausedFrom = false, pausedTo = false, lowFrom = false, lowTo = false;
    // Expects one of the two parties: any other id would get the from side back. Callers pass rows
    // that were selected by the caller's own id.
    QString other(const QString& me) const { return me == from ? to : from; }
    // A share is over at the very millisecond of until, which matches the "until <= now" test in
    // endDue.
    bool active(qint64 now) const { return status == "active" && (until <= 0 || now < until); }
};

// The condition is pasted into the SQL, so it has to be fixed text with every value passed through
// binds. Gives the newest 100 matches at most.
QList<ShareRow> sharesWhere(DevServer& server, const QString& where, std::initializer_list<QVariant> binds)
{
    QSqlQuery q = run(server,
                      "SELECT id, from_id, to_id, status, until, minutes, at, paused_from, paused_to, low_from, low_to"
                      " FROM social_live WHERE " + where + " ORDER BY at DESC LIMIT 100",
                      binds);
    QList<ShareRow> out;
    // The column numbers follow the SELECT list, which has the same order as the fields of
    // ShareRow.
    while (q.next())
        out.append({q.value(0).toString(), q.value(1).toString(), q.value(2).toString(), q.value(3).toString(),
                    q.value(4).toLongLong(), q.value(5).toLongLong(), q.value(6).toLongLong(), q.value(7).toBool(),
                    q.value(8).toBool(), q.value(9).toBool(), q.value(10).toBool()});
    return out;
}

// Writes the whole row over the one with the same id, so callers read a share, change it and pass
// it back complete; a field left at its default would overwrite the stored value.
void storeShare(DevServer& server, const ShareRow& s)
{
    run(server,
        "INSERT OR REPLACE INTO social_live (id, from_id, to_id, status, until, minutes, at, paused_from, paused_to,"
        " low_from, low_to) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        {s.id, s.from, s.to, s.status, s.until, s.minutes, s.at, s.pausedFrom, s.pausedTo, s.lowFrom, s.lowTo});
}

void tip(DevServer& server, const QString& from, const QString& to, const QString& op, const QString& share,
         QJsonObject extra = {})
{
    // The fixed keys go in after the extras and so win over an extra of the same name.
    extra.insert("type", "kesh.live");
    extra.insert("op", op);
    extra.insert("share", share);
    postCustom(server, from, to, extra);
}

// Shares whose time is up end here, once, with their "end" tip.
void endDue(DevServer& server, const QString& user)
{
    const qint64 now = server.nowMs();
    // Each row is a copy to be changed and stored. Pending shares have until 0 and open-ended ones
    // too, so neither is picked up.
    for (ShareRow s : sharesWhere(server, "(from_id = ? OR to_id = ?) AND status = 'active' AND until > 0 AND until <= ?",
                                  {user, user, now})) {
        // Storing the new status takes the row out of the "active" condition, which is what keeps
        // a later call from sending a second tip.
        s.status = "ended";
        storeShare(server, s);
        // The tip goes from the inviter to the invitee, whichever of the two made the request that
        // found the share expired.
        tip(server, s.from, s.to, "end", s.id);
    }
}

// Describes the share from one side: for the invitee, pausedMe is pausedTo and peer is the
// inviter.
QJsonObject shareJson(const ShareRow& s, const QString& me)
{
    QJsonObject o{{"id", s.id},
                  {"peer", s.other(me)},
                  {"from", s.from},
                  {"status", s.status},
                  {"minutes", s.minutes},
                  {"at", s.at},
                  {"pausedMe", me == s.from ? s.pausedFrom : s.pausedTo},
                  {"pausedPeer", me == s.from ? s.pausedTo : s.pausedFrom}};
    // Left out while the share is pending or has no end, so a client never reads 0 as a time.
    if (s.until > 0)
        o["until"] = s.until;
    return o;
}

// Being a party is part of the condition, so an outsider's request looks the same as one for an
// unknown id.
std::optional<ShareRow> shareOf(DevServer& server, const QString& id, const QString& me)
{
    const auto rows = sharesWhere(server, "id = ? AND (from_id = ? OR to_id = ?)", {id, me, me});
    return rows.isEmpty() ? std::nullopt : std::optional(rows.first());
}

} // namespace

void installLiveRoutes(DevServer& server)
{
    // If either table cannot be created, no route is registered. The key of social_live_points
    // allows one row per share and user, and battery may be NULL for a missing reading.
    if (!exec(server, "CREATE TABLE IF NOT EXISTS social_live (id TEXT PRIMARY KEY, from_id TEXT NOT NULL,"
                      " to_id TEXT NOT NULL, status TEXT NOT NULL, until INTEGER NOT NULL, minutes INTEGER NOT NULL,"
                      " at INTEGER NOT NULL, paused_from INTEGER NOT NULL, paused_to INTEGER NOT NULL,"
                      " low_from INTEGER NOT NULL, low_to INTEGER NOT NULL)") ||
        !exec(server, "CREATE TABLE IF NOT EXISTS social_live_points (share_id TEXT NOT NULL, user_id TEXT NOT NULL,"
                      " lat REAL NOT NULL, lng REAL NOT NULL, acc REAL NOT NULL, battery INTEGER, at INTEGER NOT NULL,"
                      " PRIMARY KEY (share_id, user_id))"))
        return;
    using Method = QHttpServerRequest::Method;
    auto& http = server.http();

    http.route("/biz/live-shares", Method::Get, [&server](const QHttpServerRequest& r) {
        const auto me = caller(server, r);
        if (!me)
            return unauthorized();
        // Nothing ends shares on a timer. Each route settles the caller's expired ones first, or
        // the status query below would still list them as active.
        endDue(server, *me);
        QJsonArray out;
        for (const ShareRow& s : sharesWhere(server, "(from_id = ? OR to_id = ?) AND status IN ('pending', 'active')",
                                             {*me, *me}))
            out.append(shareJson(s, *me));
        return DevServer::jsonReply({{"shares", out}});
    });
    http.route("/biz/live-shares/<arg>", Method::Get, [&server](const QString& id, const QHttpServerRequest& r) {
        const auto me = caller(server, r);
        if (!me)
            return unauthorized();
        endDue(server, *me);
        const auto share = shareOf(server, id, *me);
        if (!share)
            return fail(Status::NotFound, "no such share");
        QJsonObject reply{{"share", shareJson(*share, *me)}};
        // Asks for the other party's point; the caller's own is not sent back.
        QSqlQuery q = run(server, "SELECT lat, lng, acc, battery, at FROM social_live_points WHERE share_id = ? AND user_id = ?",
                          {id, share->other(*me)});
        // The stored point stays in its table after the share ends, so the time and status test
        // decides whether it may be shown.
        if (share->active(server.nowMs()) && q.next()) {
            QJsonObject point{{"lat", q.value(0).toDouble()}, {"lng", q.value(1).toDouble()},
                              {"acc", q.value(2).toDouble()}, {"at", q.value(4).toLongLong()}};
            if (!q.value(3).isNull())
                point["battery"] = q.value(3).toLongLong();
            reply["peer"] = point;
        }
        return DevServer::jsonReply(reply);
    });
    http.route("/biz/live-shares", Method::Post, [&server](const QHttpServerRequest& r) {
        const auto me = caller(server, r);
        if (!me)
            return unauthorized();
        const auto body = DevServer::jsonBody(r);
        // A missing body leaves peer empty, and the check below then refuses the request.
        const auto peer = body ? textMember(*body, "peer") : std::nullopt;
        const QJsonValue minutesValue = body ? body->value("minutes") : QJsonValue();
        if (!peer || !plainId(*peer) || *peer == *me || !server.user(*peer))
            return badRequest("share with another existing user");
        // Absent minutes mean 0, no time limit. A value that is no whole number, such as 1.5 or
        // "30", becomes -1 and fails the range test.
        const qint64 minutes = minutesValue.isUndefined() ? 0 : minutesValue.toInteger(-1);
        if (!(minutesValue.isUndefined() || minutesValue.isDouble()) || minutes < 0 || minutes > kMaxMinutes)
            return badRequest("minutes must be 0 to 1440");
        // Runs before the replacement below, so that an expired share closes as "ended" with its
        // tip and not silently as "replaced".
        endDue(server, *me);
        // Two users have at most one open share, so a new invitation closes earlier ones in either
        // direction.
        for (ShareRow open : sharesWhere(server,
                                         "((from_id = ? AND to_id = ?) OR (from_id = ? AND to_id = ?))"
                                         " AND status IN ('pending', 'active')",
                                         {*me, *peer, *peer, *me})) {
            open.status = "replaced";
            storeShare(server, open);
        }
        // until stays 0 because the time only starts to run on accept.
        const ShareRow share{QUuid::createUuid().toString(QUuid::Id128), *me, *peer, "pending", 0, minutes,
                             server.nowMs(), false, false, false, false};
        storeShare(server, share);
        tip(server, *me, *peer, "invite", share.id, {{"minutes", minutes}});
        return DevServer::jsonReply(shareJson(share, *me));
    });
    http.route("/biz/live-shares/<arg>/<arg>", Method::Post,
               [&server](const QString& id, const QString& op, const QHttpServerRequest& r) {
                   const auto me = caller(server, r);
                   if (!me)
                       return unauthorized();
                   endDue(server, *me);
                   auto share = shareOf(server, id, *me);
                   if (!share)
                       return fail(Status::NotFound, "no such share");
                   const qint64 now = server.nowMs();
                   // The caller is known to be a party, so not being invited means being the
                   // inviter.
                   const bool invited = share->to == *me;
                   const bool pending = share->status == "pending";
                   const bool active = share->active(now);
                   const QString peer = share->other(*me);
                   // The end is counted from the moment of accepting: 30 minutes give now +
                   // 1,800,000 ms, and 0 minutes give until 0, which never expires.
                   if (op == "accept" && invited && pending) {
                       share->status = "active";
                       share->until = share->minutes > 0 ? now + share->minutes * 60000 : 0;
                   } else if (op == "decline" && invited && pending) {
                       share->status = "declined";
                   } else if (op == "cancel" && !invited && pending) {
                       // Only the inviter withdraws a pending share; the invitee declines it.
                       // Stopping an active one is open to both.
                       share->status = "cancelled";
                   } else if (op == "stop" && active) {
                       share->status = "stopped";
                   } else if ((op == "pause" || op == "resume") && active) {
                       (*me == share->from ? share->pausedFrom : share->pausedTo) = op == "pause";
                       // Pausing and resuming return early: the peer gets a notice and no tip is
                       // posted to the chat.
                       storeShare(server, *share);
                       notify(server, peer, "renka.live");
                       return DevServer::jsonReply(shareJson(*share, *me));
                   } else {
                       // Reached by an unknown op, by the wrong side and by a step that does not
                       // fit the present state, such as accepting twice.
                       return fail(Status::Conflict, "the share does not allow that now");
                   }
                   storeShare(server, *share);
                   // The op from the path is also the tip's op, so a renamed route step changes
                   // the chat message too.
                   tip(server, *me, peer, op, share->id);
                   return DevServer::jsonReply(shareJson(*share, *me));
               });
    http.route("/biz/live-point", Method::Put, [&server](const QHttpServerRequest& r) {
        const auto me = caller(server, r);
        if (!me)
            return unauthorized();
        const auto body = DevServer::jsonBody(r);
        if (!body || !body->value("lat").isDouble() || !body->value("lng").isDouble())
            return badRequest("lat and lng are needed");
        const double lat = body->value("lat").toDouble();
        const double lng = body->value("lng").toDouble();
        const double acc = body->value("acc").toDouble(0);
        // The bounds themselves are allowed. A missing acc counts as 0.
        if (std::abs(lat) > 90 || std::abs(lng) > 180 || !std::isfinite(acc) || acc < 0)
            return badRequest("the point is out of range");
        // A reading outside 0 to 100 is dropped without refusing the point. Fractions are cut off,
        // so 15.9 is stored as 15 and counts as low.
        const QJsonValue batteryValue = body->value("battery");
        // -1: no reading.
        const qint64 battery = batteryValue.isDouble() && batteryValue.toDouble() >= 0 && batteryValue.toDouble() <= 100
                                   ? qint64(batteryValue.toDouble())
                                   : -1;
        endDue(server, *me);
        const qint64 now = server.nowMs();
        int reached = 0;
        for (ShareRow s : sharesWhere(server, "(from_id = ? OR to_id = ?) AND status = 'active'", {*me, *me})) {
            // This is the reporter's own flag; a pause by the peer does not stop the caller's
            // points.
            const bool paused = *me == s.from ? s.pausedFrom : s.pausedTo;
            if (!s.active(now) || paused)
                continue;
            // Replaces the earlier point, so only the latest position is kept and no track builds
            // up.
            run(server,
                "INSERT OR REPLACE INTO social_live_points (share_id, user_id, lat, lng, acc, battery, at)"
                " VALUES (?, ?, ?, ?, ?, ?, ?)",
                {s.id, *me, lat, lng, acc, battery >= 0 ? QVariant(battery) : QVariant(), now});
            ++reached;
            // A reference into the row, so that setting it changes what storeShare writes.
            bool& low = *me == s.from ? s.lowFrom : s.lowTo;
            if (battery >= 0 && battery <= kLowBattery && !low) {
                // Stored before the tip is sent, so the next low reading finds the flag set and
                // stays quiet.
                low = true;
                storeShare(server, s);
                tip(server, *me, s.other(*me), "lowbat", s.id, {{"battery", battery}});
            }
        }
        // shares is the number of shares that took the point; 0 is a normal answer when all are
        // paused or none is active.
        return DevServer::jsonReply({{"ok", true}, {"shares", reached}});
    });
}

} // namespace devserver::social
