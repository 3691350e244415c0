/*
 * Keeps one row per call in the calls table and turns rows into CallRow values. The selects share
 * one column list, and a single helper reads it by position, so the list, the helper and the
 * insert must change together. createSchema has to run before the other methods find their table.
 * A call ends by an update to state "ended", not by removal: the live lookups then skip it, while
 * find and the dial count still see it. A failed read looks like an empty result; a failed write
 * is logged and returns false.
 */
#include "server/calls/calls_store.h"

#include <QSqlError>
#include <QSqlQuery>

namespace devserver::calls {

namespace {

// The order is binding: rowOf reads these as positions 0 to 12, and insert has thirteen
// placeholders filled in the same order.
constexpr const char* kColumns =
    "id, caller, callee, kind, state, reason, caller_device, callee_device, created_ms, accepted_ms, ended_ms,"
    " caller_seen_ms, callee_seen_ms";

// The query must already stand on a row, so callers use it only after next() has returned true.
CallRow rowOf(const QSqlQuery& q)
{
    CallRow r;
    r.id = q.value(0).toString();
    r.caller = q.value(1).toString();
    r.callee = q.value(2).toString();
    r.kind = q.value(3).toString();
    r.state = q.value(4).toString();
    r.reason = q.value(5).toString();
    r.callerDevice = q.value(6).toString();
    r.calleeDevice = q.value(7).toString();
    r.createdMs = q.value(8).toLongLong();
    r.acceptedMs = q.value(9).toLongLong();
    r.endedMs = q.value(10).toLongLong();
    r.callerSeenMs = q.value(11).toLongLong();
    r.calleeSeenMs = q.value(12).toLongLong();
    return r;
}

// Qt binds a null QString as SQL NULL, which the NOT NULL columns refuse. A default-constructed
// field, such as the reason of a call still ringing, is null and has to become an empty string
// first.
QString nn(const QString& s) { return s.isNull() ? QStringLiteral("") : s; }

} // namespace

// IF NOT EXISTS lets this run again on a filled database, but a column added here does not reach a
// table that already exists. The calls_caller index fits dialsSince: equal caller, then a range of
// created_ms.
bool CallsStore::createSchema()
{
    static const char* const statements[] = {
        "CREATE TABLE IF NOT EXISTS calls (id TEXT PRIMARY KEY, caller TEXT NOT NULL, callee TEXT NOT NULL,"
        " kind TEXT NOT NULL, state TEXT NOT NULL, reason TEXT NOT NULL, caller_device TEXT NOT NULL,"
        " callee_device TEXT NOT NULL, created_ms INTEGER NOT NULL, accepted_ms INTEGER NOT NULL,"
        " ended_ms INTEGER NOT NULL, caller_seen_ms INTEGER NOT NULL, callee_seen_ms INTEGER NOT NULL)",
        "CREATE INDEX IF NOT EXISTS calls_live ON calls (state)",
        "CREATE INDEX IF NOT EXISTS calls_caller ON calls (caller, created_ms)",
    };
    return server_.execAll(statements, QStringLiteral("calls"));
}

std::optional<CallRow> CallsStore::find(const QString& id) const
{
    QSqlQuery q(server_.db());
    q.prepare(QStringLiteral("SELECT %1 FROM calls WHERE id = ?").arg(QLatin1String(kColumns)));
    q.addBindValue(id);
    if (!q.exec() || !q.next())
        return std::nullopt;
    return rowOf(q);
}

// Should several live rows name the user, the newest wins. The user is bound twice, once per
// placeholder.
std::optional<CallRow> CallsStore::liveOf(const QString& user) const
{
    QSqlQuery q(server_.db());
    q.prepare(QStringLiteral("SELECT %1 FROM calls WHERE state != 'ended' AND (caller = ? OR callee = ?)"
                             " ORDER BY created_ms DESC LIMIT 1")
                  .arg(QLatin1String(kColumns)));
    q.addBindValue(user);
    q.addBindValue(user);
    if (!q.exec() || !q.next())
        return std::nullopt;
    return rowOf(q);
}

QList<CallRow> CallsStore::live() const
{
    QList<CallRow> out;
    QSqlQuery q(server_.db());
    if (!q.exec(QStringLiteral("SELECT %1 FROM calls WHERE state != 'ended'").arg(QLatin1String(kColumns))))
        return out;
    while (q.next())
        out << rowOf(q);
    return out;
}

// Calls count in whatever state they are, ended ones too, and the bound is inclusive: with sinceMs
// 1000, a call created at 1000 counts.
int CallsStore::dialsSince(const QString& user, qint64 sinceMs) const
{
    QSqlQuery q(server_.db());
    q.prepare(QStringLiteral("SELECT COUNT(*) FROM calls WHERE caller = ? AND created_ms >= ?"));
    q.addBindValue(user);
    q.addBindValue(sinceMs);
    if (!q.exec() || !q.next())
        return 0;
    return q.value(0).toInt();
}

// Only the reason and the two devices pass through nn; id, caller, callee, kind and state must not
// be null. A duplicate id breaks the primary key and returns false.
bool CallsStore::insert(const CallRow& r)
{
    QSqlQuery q(server_.db());
    q.prepare(QStringLiteral("INSERT INTO calls (%1) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
                  .arg(QLatin1String(kColumns)));
    for (const QVariant& v : {QVariant(r.id), QVariant(r.caller), QVariant(r.callee), QVariant(r.kind),
                              QVariant(r.state), QVariant(nn(r.reason)), QVariant(nn(r.callerDevice)),
                              QVariant(nn(r.calleeDevice)), QVariant(r.createdMs), QVariant(r.acceptedMs),
                              QVariant(r.endedMs), QVariant(r.callerSeenMs), QVariant(r.calleeSeenMs)})
        q.addBindValue(v);
    if (q.exec())
        return true;
    server_.log("calls: " + q.lastError().text());
    return false;
}

// Writes just the fields that change during a call; a different caller, callee, kind, caller
// device or creation time in r is ignored. True means the statement ran, even if no row has that
// id.
bool CallsStore::update(const CallRow& r)
{
    QSqlQuery q(server_.db());
    q.prepare(QStringLiteral("UPDATE calls SET state = ?, reason = ?, callee_device = ?, accepted_ms = ?, ended_ms = ?,"
                             " caller_seen_ms = ?, callee_seen_ms = ? WHERE id = ?"));
    // The values follow the order of the SET list, with the id last for the WHERE.
    for (const QVariant& v : {QVariant(r.state), QVariant(nn(r.reason)), QVariant(nn(r.calleeDevice)),
                              QVariant(r.acceptedMs), QVariant(r.endedMs), QVariant(r.callerSeenMs),
                              QVariant(r.calleeSeenMs), QVariant(r.id)})
        q.addBindValue(v);
    if (q.exec())
        return true;
    server_.log("calls: " + q.lastError().text());
    return false;
}

} // namespace devserver::calls
