// "/biz/pairs": invitations, answers, proposals, publicity and ends, with at
// most one couple per user. Each step posts a "kesh.couple" tip into the
// pair's one-to-one chat and a "renka.pairs" notice to both users.
#include "server/im/im_module.h"
#include "server/social/pair_timeline.h"
#include "server/social/social_common.h"

#include <QDate>
#include <QDateTime>
#include <QJsonArray>
#include <QUrlQuery>

namespace devserver::social {

namespace {

// The kinds that an invitation or a proposal may name. Of these, "couple" alone is limited to one
// per user, through hasCouple.
const QStringList kKinds{"couple", "family", "bestie", "bro", "close"};
// Caps the open invitations one user may have sent; the list queries stop at the same number of
// rows.
constexpr int kMaxList = 200;

// One row of social_pairs. The id that sorts first is a, and aPublic is the choice of user a, so
// code must work out which side the caller is on before touching a flag. An empty pendingBy means
// no open proposal; with one open, an empty pendingKind or pendingSince means that part was not
// asked for.
struct PairRow {
    QString a, b, kind, since;
    qint64 at = 0;
    bool aPublic = false, bPublic = false;
    QString pendingBy, pendingKind, pendingSince;
};

// The primary key is (a, b), so lookups and new rows must both use this order, or the same two
// users could get a second row. The comparison is the one pairStepsKey uses.
std::pair<QString, QString> ordered(const QString& x, const QString& y) { return x < y ? std::pair{x, y} : std::pair{y, x}; }

// The condition is pasted into the SQL text, so it must be a fixed string with user values passed
// through binds. The number of binds must match its question marks.
QList<PairRow> pairsWhere(DevServer& server, const QString& where, std::initializer_list<QVariant> binds)
{
    QSqlQuery q = run(server,
                      "SELECT a, b, kind, since, at, a_public, b_public, pending_by, pending_kind, pending_since"
                      " FROM social_pairs WHERE " + where + " LIMIT 200",
                      binds);
    QList<PairRow> out;
    // The row is filled by position: the selected columns and the fields of PairRow must stay in
    // the same order.
    while (q.next())
        out.append({q.value(0).toString(), q.value(1).toString(), q.value(2).toString(), q.value(3).toString(),
                    q.value(4).toLongLong(), q.value(5).toBool(), q.value(6).toBool(), q.value(7).toString(),
                    q.value(8).toString(), q.value(9).toString()});
    return out;
}

// Takes the two users in either order. The primary key allows one row at most, so the first is the
// only one.
std::optional<PairRow> pairOf(DevServer& server, const QString& x, const QString& y)
{
    const auto [a, b] = ordered(x, y);
    const auto rows = pairsWhere(server, "a = ? AND b = ?", {a, b});
    return rows.isEmpty() ? std::nullopt : std::optional(rows.first());
}

// Replaces the whole row, so a caller changing one field must pass a PairRow with all the others
// loaded. The columns are NOT NULL while an unset QString is null, which is why the fields that
// may be unset go through nn.
void storePair(DevServer& server, const PairRow& p)
{
    run(server,
        "INSERT OR REPLACE INTO social_pairs (a, b, kind, since, at, a_public, b_public, pending_by, pending_kind,"
        " pending_since) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        {p.a, p.b, p.kind, nn(p.since), p.at, p.aPublic, p.bPublic, nn(p.pendingBy), nn(p.pendingKind),
         nn(p.pendingSince)});
}

// Looks on both sides, as a user may be stored as a or as b. Open invitations and proposals do not
// count, so the routes that accept them have to ask again.
bool hasCouple(DevServer& server, const QString& user)
{
    return !pairsWhere(server, "(a = ? OR b = ?) AND kind = 'couple'", {user, user}).isEmpty();
}

// The day by the server's clock, shifted by the offset before the time is cut off: 23:30 UTC with
// 120 minutes gives the next day. Without an offset it is the UTC day, which is what gets stored.
QString today(DevServer& server, int tzMinutes = 0)
{
    return QDateTime::fromMSecsSinceEpoch(server.nowMs() + qint64(tzMinutes) * 60000, Qt::UTC)
        .date()
        .toString(Qt::ISODate);
}

// The length test is needed because Qt's ISO date parsing also takes a date with a time behind it,
// and the text is stored as it came.
bool validDay(const QString& text)
{
    return text.size() == 10 && QDate::fromString(text, Qt::ISODate).isValid();
}

// Turns the a and b sides into "me" and "peer". The user given must be one of the two, since
// anyone who is not a is treated as b. The pair counts as public once both sides have agreed to
// it.
QJsonObject pairJson(const PairRow& p, const QString& me)
{
    const bool iAmA = p.a == me;
    QJsonObject o{{"peer", iAmA ? p.b : p.a},
                  {"kind", p.kind},
                  {"since", p.since},
                  {"at", p.at},
                  {"public", p.aPublic && p.bPublic},
                  {"mePublic", iAmA ? p.aPublic : p.bPublic},
                  {"peerPublic", iAmA ? p.bPublic : p.aPublic}};
    // The "pending" member is present only while a proposal is open, and holds just the parts that
    // were asked for.
    if (!p.pendingBy.isEmpty()) {
        QJsonObject pending{{"by", p.pendingBy == me ? "me" : "peer"}};
        if (!p.pendingKind.isEmpty())
            pending["kind"] = p.pendingKind;
        if (!p.pendingSince.isEmpty())
            pending["since"] = p.pendingSince;
        o["pending"] = pending;
    }
    return o;
}

// The column name goes into the SQL text and must be "from_id" or "to_id". It is the side the user
// is on, and the other side is returned under otherKey: "to_id" with "from" lists who invited the
// user.
QJsonArray invites(DevServer& server, const QString& column, const QString& user, const char* otherKey)
{
    const QString other = column == "from_id" ? "to_id" : "from_id";
    QSqlQuery q = run(server,
                      "SELECT " + other + ", kind, public, since, at FROM social_pair_invites WHERE " + column +
                          " = ? ORDER BY at LIMIT 200",
                      {user});
    QJsonArray out;
    while (q.next())
        out.append(QJsonObject{{otherKey, q.value(0).toString()},
                               {"kind", q.value(1).toString()},
                               {"public", q.value(2).toBool()},
                               {"since", q.value(3).toString()},
                               {"at", q.value(4).toLongLong()}});
    return out;
}

// Tells both users about a change made by the first one. Callers write to the database first, so a
// client that reloads on the notice finds the new state. The "to" member of the tip is the
// proposed kind, not a user, and is left out when empty.
void step(DevServer& server, const QString& from, const QString& to, const QString& op, const QString& kind,
          const QString& since, const QString& proposed = {})
{
    QJsonObject tip{{"type", "kesh.couple"}, {"op", op}, {"kind", kind}, {"since", since}};
    if (!proposed.isEmpty())
        tip["to"] = proposed;
    postCustom(server, from, to, tip);
    notify(server, from, "renka.pairs");
    notify(server, to, "renka.pairs");
}

// Counts both ends, as the milestones do: a pair that started today has 1 day. A start in the
// future gives 0 instead of a negative number, and so does a day that cannot be parsed.
qint64 daysSince(const QString& since, const QString& day)
{
    const QDate s = QDate::fromString(since, Qt::ISODate);
    const QDate d = QDate::fromString(day, Qt::ISODate);
    return s.isValid() && d.isValid() ? std::max<qint64>(0, s.daysTo(d) + 1) : 0;
}

// Builds the entry for a lasting pair as one user sees it. The day count and the timeline take
// today with the same offset, so "days" agrees with the number on the closing milestone. If the
// peer's account is not found, name and face are empty.
QJsonObject activeRecord(DevServer& server, const PairRow& p, const QString& me, int tz)
{
    const QString peer = p.a == me ? p.b : p.a;
    const auto peerUser = server.user(peer);
    const qint64 days = daysSince(p.since, today(server, tz));
    // TimelineInput is filled by position below, so a field added in its middle would shift the
    // values after it.
    return {{"peer", peer},
            {"kind", p.kind},
            {"since", p.since},
            {"days", days},
            {"public", p.aPublic && p.bPublic},
            {"canShowPeer", true},
            {"peerName", peerUser ? peerUser->nickname : QString()},
            {"peerFace", peerUser ? peerUser->faceUrl : QString()},
            {"milestones", pairMilestones(server, {pairStepsKey(p.a, p.b), me, peer, p.since, p.kind,
                                                   today(server, tz), false, {}, tz})}};
}

// Each side has its own hidden and deleted flags. A record deleted by this user is left out, while
// a hidden one is still listed with "hidden" set, so that it can be shown again.
QJsonArray endedRecords(DevServer& server, const QString& me, int tz)
{
    QSqlQuery q = run(server,
                      "SELECT id, a, b, kind, since, end_date, ended_by, hidden_a, hidden_b FROM social_pair_ended"
                      " WHERE (a = ? AND NOT deleted_a) OR (b = ? AND NOT deleted_b) ORDER BY end_date DESC LIMIT 200",
                      {me, me});
    QJsonArray out;
    while (q.next()) {
        const bool iAmA = q.value(1).toString() == me;
        const QString peer = iAmA ? q.value(2).toString() : q.value(1).toString();
        const QString by = q.value(6).toString();
        const auto peerUser = server.user(peer);
        // The record's id doubles as the key of its steps, because ending the pair moved them
        // there. The end date takes the place of today as the last day.
        out.append(QJsonObject{{"id", q.value(0).toString()},
                               {"peer", peer},
                               {"kind", q.value(3).toString()},
                               {"since", q.value(4).toString()},
                               {"endDate", q.value(5).toString()},
                               {"days", daysSince(q.value(4).toString(), q.value(5).toString())},
                               {"endedBy", by == me ? "me" : "peer"},
                               {"peerName", peerUser ? peerUser->nickname : QString()},
                               {"peerGone", !peerUser.has_value()},
                               {"hidden", iAmA ? q.value(7).toBool() : q.value(8).toBool()},
                               {"milestones", pairMilestones(server, {q.value(0).toString(), me, peer,
                                                                      q.value(4).toString(), q.value(3).toString(),
                                                                      q.value(5).toString(), true, by, tz})}});
    }
    return out;
}

// Reads the offset from UTC in minutes. A missing, non-numeric or out-of-range value becomes 0:
// 840 is accepted, 841 means UTC.
int tzOf(const QHttpServerRequest& r)
{
    bool ok = false;
    const int tz = QUrlQuery(r.url()).queryItemValue("tz").toInt(&ok);
    return ok && tz >= -14 * 60 && tz <= 14 * 60 ? tz : 0;
}

using Method = QHttpServerRequest::Method;

// Wraps a handler so that it runs only for a known caller. A body that is absent or cannot be
// parsed arrives as an empty object, so handlers must test the members they need. The server is
// held by reference and has to outlive the routes.
template <typename Handler>
auto authed(DevServer& server, Handler handler)
{
    return [&server, handler](const QHttpServerRequest& request) {
        const auto user = caller(server, request);
        if (!user)
            return unauthorized();
        const auto body = request.method() == Method::Get ? std::optional<QJsonObject>(QJsonObject())
                                                          : DevServer::jsonBody(request);
        return handler(*user, body.value_or(QJsonObject()), request);
    };
}

// Like authed, for routes with the peer's id in the path. It also loads the pair, so the handler
// starts with an existing row. The handler gets its own copy: changes last only if it calls
// storePair.
template <typename Handler>
auto authedPeer(DevServer& server, Handler handler)
{
    return [&server, handler](const QString& peer, const QHttpServerRequest& request) {
        const auto user = caller(server, request);
        if (!user)
            return unauthorized();
        if (!plainId(peer))
            return badRequest("unknown pair");
        const auto pair = pairOf(server, *user, peer);
        if (!pair)
            return fail(Status::NotFound, "no such pair");
        return handler(*user, peer, *pair, DevServer::jsonBody(request).value_or(QJsonObject()), request);
    };
}

} // namespace

// Creates the tables first, then registers the routes. The tests stop at the first table that
// fails, and then no route is registered, so handlers can count on all the tables.
void installPairsRoutes(DevServer& server)
{
    if (!exec(server, "CREATE TABLE IF NOT EXISTS social_pairs (a TEXT NOT NULL, b TEXT NOT NULL, kind TEXT NOT NULL,"
                      " since TEXT NOT NULL, at INTEGER NOT NULL, a_public INTEGER NOT NULL, b_public INTEGER NOT NULL,"
                      " pending_by TEXT NOT NULL, pending_kind TEXT NOT NULL, pending_since TEXT NOT NULL,"
                      " PRIMARY KEY (a, b))") ||
        !exec(server, "CREATE TABLE IF NOT EXISTS social_pair_invites (from_id TEXT NOT NULL, to_id TEXT NOT NULL,"
                      " kind TEXT NOT NULL, public INTEGER NOT NULL, since TEXT NOT NULL, at INTEGER NOT NULL,"
                      " PRIMARY KEY (from_id, to_id))") ||
        !exec(server, "CREATE TABLE IF NOT EXISTS social_pair_ended (id TEXT PRIMARY KEY, a TEXT NOT NULL, b TEXT NOT NULL,"
                      " kind TEXT NOT NULL, since TEXT NOT NULL, end_date TEXT NOT NULL, ended_by TEXT NOT NULL,"
                      " hidden_a INTEGER NOT NULL DEFAULT 0, hidden_b INTEGER NOT NULL DEFAULT 0,"
                      " deleted_a INTEGER NOT NULL DEFAULT 0, deleted_b INTEGER NOT NULL DEFAULT 0)") ||
        !installPairSteps(server))
        return;
    auto& http = server.http();

    // The user's whole present state in one reply: pairs, invitations received and invitations
    // sent.
    http.route("/biz/pairs", Method::Get,
               authed(server, [&server](const QString& me, const QJsonObject&, const QHttpServerRequest&) {
                   QJsonArray pairs;
                   for (const PairRow& p : pairsWhere(server, "a = ? OR b = ?", {me, me}))
                       pairs.append(pairJson(p, me));
                   return DevServer::jsonReply({{"pairs", pairs},
                                                {"incoming", invites(server, "to_id", me, "from")},
                                                {"outgoing", invites(server, "from_id", me, "to")}});
               }));
    // Active pairs are measured up to today in the caller's time zone, ended ones up to their
    // stored end date.
    http.route("/biz/pairs/history", Method::Get,
               authed(server, [&server](const QString& me, const QJsonObject&, const QHttpServerRequest& r) {
                   QJsonArray active;
                   for (const PairRow& p : pairsWhere(server, "a = ? OR b = ?", {me, me}))
                       active.append(activeRecord(server, p, me, tzOf(r)));
                   return DevServer::jsonReply({{"active", active}, {"ended", endedRecords(server, me, tzOf(r))}});
               }));
    // Replies with one record in the same form as an entry of "active" in the history.
    http.route("/biz/pairs/timeline/<arg>", Method::Get, [&server](const QString& peer, const QHttpServerRequest& r) {
        const auto me = caller(server, r);
        if (!me)
            return unauthorized();
        const auto pair = pairOf(server, *me, peer);
        if (!pair)
            return fail(Status::NotFound, "no such pair");
        return DevServer::jsonReply(activeRecord(server, *pair, *me, tzOf(r)));
    });
    // Any signed-in user may ask about any other, so the query demands both consents and the reply
    // leaves out proposals and the separate flags.
    http.route("/biz/pairs/public/<arg>", Method::Get, [&server](const QString& user, const QHttpServerRequest& r) {
        if (!caller(server, r))
            return unauthorized();
        QJsonArray out;
        for (const PairRow& p : pairsWhere(server, "(a = ? OR b = ?) AND a_public AND b_public", {user, user}))
            out.append(QJsonObject{{"peer", p.a == user ? p.b : p.a}, {"kind", p.kind}, {"since", p.since}});
        return DevServer::jsonReply({{"pairs", out}});
    });
    http.route("/biz/pairs/history/hide", Method::Post,
               authed(server, [&server](const QString& me, const QJsonObject& body, const QHttpServerRequest&) {
                   const auto id = textMember(body, "id");
                   if (!id || !body.value("hidden").isBool())
                       return badRequest("id and hidden are needed");
                   const bool hidden = body.value("hidden").toBool();
                   // The caller may be on either side, so both updates run and each tests its own
                   // column. At most one of them matches; with an unknown id, or a record of other
                   // users, neither changes anything and the reply is still ok.
                   run(server, "UPDATE social_pair_ended SET hidden_a = ? WHERE id = ? AND a = ?", {hidden, *id, me});
                   run(server, "UPDATE social_pair_ended SET hidden_b = ? WHERE id = ? AND b = ?", {hidden, *id, me});
                   return DevServer::jsonReply({{"ok", true}});
               }));
    http.route("/biz/pairs/history/delete", Method::Post,
               authed(server, [&server](const QString& me, const QJsonObject& body, const QHttpServerRequest&) {
                   const auto id = textMember(body, "id");
                   if (!id)
                       return badRequest("id is needed");
                   // Only marks the record as deleted for the caller's side. The row and its steps
                   // stay, because the other user may still list them.
                   run(server, "UPDATE social_pair_ended SET deleted_a = 1 WHERE id = ? AND a = ?", {*id, me});
                   run(server, "UPDATE social_pair_ended SET deleted_b = 1 WHERE id = ? AND b = ?", {*id, me});
                   return DevServer::jsonReply({{"ok", true}});
               }));
    http.route("/biz/pairs/invite", Method::Post,
               authed(server, [&server](const QString& me, const QJsonObject& body, const QHttpServerRequest&) {
                   const auto to = textMember(body, "to");
                   const auto kind = textMember(body, "kind");
                   QString since = textMember(body, "since").value_or(QString());
                   if (!to || !plainId(*to) || *to == me || !server.user(*to))
                       return badRequest("invite another existing user");
                   if (!kind || !kKinds.contains(*kind))
                       return badRequest("unknown pair kind");
                   // Without a day the pair is to start today, by the UTC date.
                   if (since.isEmpty())
                       since = today(server);
                   if (!validDay(since))
                       return badRequest("since must be a day YYYY-MM-DD");
                   if (pairOf(server, me, *to))
                       return fail(Status::Conflict, "already a pair");
                   // Both users are tested, since the limit holds for each. The answer may come
                   // much later, so accepting tests again.
                   if (*kind == "couple" && (hasCouple(server, me) || hasCouple(server, *to)))
                       return fail(Status::Conflict, "one couple per user");
                   // Counted before the insert, so a user with 200 open invitations is refused the
                   // next one.
                   QSqlQuery count = run(server, "SELECT COUNT(*) FROM social_pair_invites WHERE from_id = ?", {me});
                   if (count.next() && count.value(0).toInt() >= kMaxList)
                       return badRequest("too many invitations");
                   // The key is (from_id, to_id), so inviting the same user again replaces the
                   // earlier kind, day and time instead of adding a row. An invitation the other
                   // way round is a separate row.
                   run(server,
                       "INSERT OR REPLACE INTO social_pair_invites (from_id, to_id, kind, public, since, at)"
                       " VALUES (?, ?, ?, ?, ?, ?)",
                       {me, *to, *kind, body.value("public").toBool(false), since, server.nowMs()});
                   step(server, me, *to, "invite", *kind, since);
                   return DevServer::jsonReply({{"ok", true}});
               }));
    http.route("/biz/pairs/cancel", Method::Post,
               authed(server, [&server](const QString& me, const QJsonObject& body, const QHttpServerRequest&) {
                   const auto to = textMember(body, "to");
                   if (!to)
                       return badRequest("to is needed");
                   // Kind and day are read before the row is deleted, because the tip still has to
                   // name them.
                   QSqlQuery q = run(server, "SELECT kind, since FROM social_pair_invites WHERE from_id = ? AND to_id = ?",
                                     {me, *to});
                   if (!q.next())
                       return fail(Status::NotFound, "no such invitation");
                   const QString kind = q.value(0).toString();
                   const QString since = q.value(1).toString();
                   run(server, "DELETE FROM social_pair_invites WHERE from_id = ? AND to_id = ?", {me, *to});
                   step(server, me, *to, "cancel", kind, since);
                   return DevServer::jsonReply({{"ok", true}});
               }));
    // Both answers share one handler: they find and remove the invitation alike, and only
    // accepting creates a pair.
    for (const bool accept : {true, false}) {
        http.route(accept ? "/biz/pairs/accept" : "/biz/pairs/decline", Method::Post,
                   authed(server, [&server, accept](const QString& me, const QJsonObject& body, const QHttpServerRequest&) {
                       const auto from = textMember(body, "from");
                       if (!from)
                           return badRequest("from is needed");
                       // The caller must be the receiver, so senders cannot accept their own
                       // invitations.
                       QSqlQuery q = run(server,
                                         "SELECT kind, public, since FROM social_pair_invites WHERE from_id = ? AND to_id = ?",
                                         {*from, me});
                       if (!q.next())
                           return fail(Status::NotFound, "no such invitation");
                       const QString kind = q.value(0).toString();
                       const bool fromPublic = q.value(1).toBool();
                       const QString since = q.value(2).toString();
                       if (accept) {
                           // Either user may have become part of a couple since the invitation was
                           // sent. The refusal comes before the delete, so the invitation stays
                           // open.
                           if (kind == "couple" && (hasCouple(server, me) || hasCouple(server, *from)))
                               return fail(Status::Conflict, "one couple per user");
                           // Sorting may put either user first, so each flag is matched by id.
                           // With sender "u9" and caller "u3", a is "u3" and aPublic takes the
                           // caller's choice.
                           const auto [a, b] = ordered(*from, me);
                           const bool mePublic = body.value("public").toBool(false);
                           storePair(server, {a, b, kind, since, server.nowMs(), a == me ? mePublic : fromPublic,
                                              b == me ? mePublic : fromPublic, {}, {}, {}});
                           // The start carries the invitation's day, not the day of the answer,
                           // and is credited to the sender.
                           addPairStep(server, pairStepsKey(a, b), "start", since, kind, *from);
                           // The pair is public from the start only if both asked for it, and this
                           // step is dated today.
                           if (mePublic && fromPublic)
                               addPairStep(server, pairStepsKey(a, b), "public", today(server), {}, {});
                       }
                       // Removes invitations in both directions, since two users may have invited
                       // each other; the second one would otherwise outlive its answer.
                       run(server,
                           "DELETE FROM social_pair_invites WHERE (from_id = ? AND to_id = ?) OR (from_id = ? AND to_id = ?)",
                           {*from, me, me, *from});
                       step(server, me, *from, accept ? "accept" : "decline", kind, since);
                       return DevServer::jsonReply({{"ok", true}});
                   }));
    }
    http.route("/biz/pairs/<arg>/propose", Method::Post,
               authedPeer(server, [&server](const QString& me, const QString& peer, PairRow pair, const QJsonObject& body,
                                            const QHttpServerRequest&) {
                   const QString kind = textMember(body, "kind").value_or(QString());
                   const QString since = textMember(body, "since").value_or(QString());
                   // A proposal may ask for a new kind, a new start day or both, but not for
                   // nothing.
                   if ((kind.isEmpty() && since.isEmpty()) || (!kind.isEmpty() && !kKinds.contains(kind)) ||
                       (!since.isEmpty() && !validDay(since)))
                       return badRequest("propose a known kind or a day YYYY-MM-DD");
                   // Skipped if the pair already is a couple, because hasCouple would then find
                   // this very pair.
                   if (kind == "couple" && pair.kind != "couple" && (hasCouple(server, me) || hasCouple(server, peer)))
                       return fail(Status::Conflict, "one couple per user");
                   // A pair has room for one proposal, so a new one replaces whatever was open,
                   // whichever side made it. The kind and day in force stay untouched until the
                   // other side agrees.
                   pair.pendingBy = me;
                   pair.pendingKind = kind;
                   pair.pendingSince = since;
                   storePair(server, pair);
                   // The tip names the present kind, with the proposed kind under "to"; the day is
                   // empty if none was proposed.
                   step(server, me, peer, "propose", pair.kind, since, kind);
                   return DevServer::jsonReply({{"ok", true}});
               }));
    for (const bool agree : {true, false}) {
        http.route(agree ? "/biz/pairs/<arg>/agree" : "/biz/pairs/<arg>/reject", Method::Post,
                   authedPeer(server, [&server, agree](const QString& me, const QString& peer, PairRow pair,
                                                       const QJsonObject&, const QHttpServerRequest&) {
                       // Only the side that did not propose may answer.
                       if (pair.pendingBy.isEmpty() || pair.pendingBy == me)
                           return fail(Status::Conflict, "nothing to answer");
                       // Copied out because the fields are cleared before the step and the tips
                       // that need them.
                       const QString kind = pair.pendingKind;
                       const QString since = pair.pendingSince;
                       const QString proposer = pair.pendingBy;
                       // Agreeing to the kind the pair already has is no change, so it needs no
                       // couple test and leaves no step. For a "family" pair, a proposal of
                       // "family" with a new day moves only the day.
                       const bool kindChanges = agree && !kind.isEmpty() && kind != pair.kind;
                       // Another proposal may have made one of them a couple since this one was made.
                       if (kindChanges && kind == "couple" && (hasCouple(server, me) || hasCouple(server, peer)))
                           return fail(Status::Conflict, "one couple per user");
                       if (agree) {
                           // An empty part was not proposed and keeps its present value.
                           if (!kind.isEmpty())
                               pair.kind = kind;
                           if (!since.isEmpty())
                               pair.since = since;
                       }
                       // Either answer closes the proposal, so a second answer finds nothing and
                       // gets a conflict.
                       pair.pendingBy.clear();
                       pair.pendingKind.clear();
                       pair.pendingSince.clear();
                       storePair(server, pair);
                       // Credited to the user who proposed the change, not the one who agreed. A
                       // new day needs no step of its own, as the timeline takes the start from
                       // the pair's row.
                       if (kindChanges)
                           addPairStep(server, pairStepsKey(pair.a, pair.b), "kind", today(server), kind, proposer);
                       if (!agree) // the proposal answered "no": as a declined invitation of what it asked for
                           step(server, me, peer, "decline", kind.isEmpty() ? pair.kind : kind,
                                since.isEmpty() ? pair.since : since);
                       else if (kindChanges) // the pair now is of the agreed kind
                           step(server, me, peer, "accept", pair.kind, pair.since);
                       // If both kind and day change, this tip follows the "accept" one. If
                       // neither tip is due, as when the present kind alone was proposed, the
                       // notices are sent directly so that both clients still see the proposal go.
                       if (agree && !since.isEmpty())
                           step(server, me, peer, "date", pair.kind, pair.since);
                       else if (agree && !kindChanges) {
                           notify(server, me, "renka.pairs");
                           notify(server, peer, "renka.pairs");
                       }
                       return DevServer::jsonReply({{"ok", true}});
                   }));
    }
    http.route("/biz/pairs/<arg>/public", Method::Put,
               authedPeer(server, [&server](const QString& me, const QString& peer, PairRow pair, const QJsonObject& body,
                                            const QHttpServerRequest&) {
                   if (!body.value("public").isBool())
                       return badRequest("public must be true or false");
                   // Taken before the flag changes, so the step is written only when the pair
                   // turns public. Sending true twice adds one step; withdrawing and consenting
                   // again adds another.
                   const bool wasPublic = pair.aPublic && pair.bPublic;
                   (pair.a == me ? pair.aPublic : pair.bPublic) = body.value("public").toBool();
                   storePair(server, pair);
                   if (!wasPublic && pair.aPublic && pair.bPublic)
                       addPairStep(server, pairStepsKey(pair.a, pair.b), "public", today(server), {}, {});
                   // Posts no tip into the chat, so both users are notified here directly.
                   notify(server, me, "renka.pairs");
                   notify(server, peer, "renka.pairs");
                   return DevServer::jsonReply(pairJson(pair, me));
               }));
    http.route("/biz/pairs/<arg>", Method::Delete,
               authedPeer(server, [&server](const QString& me, const QString& peer, PairRow pair, const QJsonObject&,
                                            const QHttpServerRequest&) {
                   run(server, "DELETE FROM social_pairs WHERE a = ? AND b = ?", {pair.a, pair.b});
                   // The id is also the new key of the steps. It cannot clash with the key of a
                   // lasting pair, which contains a line break.
                   const QString id = QStringLiteral("e%1%2").arg(server.nowMs()).arg(qHash(pair.a + pair.b));
                   // The hidden and deleted flags are not named, so they start as 0 and both users
                   // see the record.
                   run(server,
                       "INSERT INTO social_pair_ended (id, a, b, kind, since, end_date, ended_by) VALUES (?, ?, ?, ?, ?, ?, ?)",
                       {id, pair.a, pair.b, pair.kind, pair.since, today(server), me});
                   // Frees the pair's key. If the same two users pair up again, the old steps
                   // would otherwise show up in the new timeline.
                   movePairSteps(server, pairStepsKey(pair.a, pair.b), id);
                   // The row is gone by now, but the handler's copy still has the kind and day.
                   step(server, me, peer, "end", pair.kind, pair.since);
                   return DevServer::jsonReply({{"ok", true}});
               }));
}

} // namespace devserver::social
