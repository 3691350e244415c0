// "/biz/me/username": the caller's username under the sign-up rule, unique in
// any case, with at most one change per "usernameDays" of the public config.
#include "server/me/username_routes.h"

#include <QDateTime>
#include <QSqlQuery>

#include "server/biz/public_config.h"
#include "server/bots/biz_route.h"

namespace devserver {

namespace {

using namespace bizroute;

constexpr qint64 kDayMs = 24LL * 3600 * 1000;

// UTC with milliseconds, so 0 gives "1970-01-01T00:00:00.000Z".
QString isoMs(qint64 ms) { return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODateWithMs); }

// An account without a username has an empty string here, since a NULL column reads back as one.
struct UsernameRow {
    QString username;
    qint64 changedAt = 0;  // 0: never changed here
};

// The LEFT JOIN keeps accounts that have no change on record; their NULL time reads as 0. No value
// means there is no such account, while a failed query ends the request.
std::optional<UsernameRow> usernameRow(DevServer& server, const QString& me)
{
    QSqlQuery q(server.db());
    q.prepare("SELECT a.username, c.changed_at FROM accounts a LEFT JOIN me_username_changes c ON c.user_id = a.user_id"
              " WHERE a.user_id = ?");
    q.addBindValue(me);
    if (!q.exec())
        fail(Status::InternalServerError, QStringLiteral("database"));
    if (!q.next())
        return std::nullopt;
    return UsernameRow{q.value(0).toString(), q.value(1).toLongLong()};
}

qint64 changeDays(const DevServer& server)
{
    // A missing or non-numeric setting counts as 1 day. A negative one becomes 0, which switches
    // the waiting time off.
    return std::max<qint64>(0, publicConfig(server).value("usernameDays").toInteger(1));
}

QJsonObject usernameReply(const DevServer& server, const UsernameRow& row)
{
    // With 7 days the next change is due 604800000 ms after the last one. The reply holds null
    // once that time has passed or when there was no change.
    const qint64 next = row.changedAt > 0 ? row.changedAt + changeDays(server) * kDayMs : 0;
    return {{"username", row.username},
            {"nextChange", next > server.nowMs() ? QJsonValue(isoMs(next)) : QJsonValue(QJsonValue::Null)}};
}

UsernameRow accountOf(DevServer& server, const QString& me)
{
    const auto row = usernameRow(server, me);
    if (!row)
        fail(Status::NotFound, QStringLiteral("no account for this user"));
    return *row;
}

// Sets the name, or removes it when the wanted text is empty. An unchanged name returns before any
// write, so it does not start a new waiting time.
QJsonObject setUsername(DevServer& server, const QString& me, const QHttpServerRequest& r)
{
    const QJsonObject b = body(r);
    const QString wanted = text(b, "username", 64).trimmed();
    const UsernameRow row = accountOf(server, me);
    if (wanted == row.username)
        return usernameReply(server, row);
    // One letter plus 2 to 31 further characters gives the 3 to 32 of the message: "ab" fails and
    // "ab1" passes.
    static const QRegularExpression rule(QStringLiteral("^[A-Za-z][A-Za-z0-9_]{2,31}$"));
    if (!wanted.isEmpty() && !rule.match(wanted).hasMatch())
        fail(Status::BadRequest, QStringLiteral("a username is 3 to 32 letters, digits or \"_\", starting with a letter"));
    const qint64 now = server.nowMs();
    const qint64 days = changeDays(server);
    // The wait ends exactly at the due time: with 1 day, a change 86400000 ms after the last one
    // is accepted.
    if (days > 0 && row.changedAt > 0 && row.changedAt + days * kDayMs > now)
        fail(Status::Conflict, QStringLiteral("the username was changed recently; try again after %1")
                                   .arg(isoMs(row.changedAt + days * kDayMs)));
    if (!wanted.isEmpty()) {
        QSqlQuery taken(server.db());
        // The caller's own row is left out, so "anna" can become "Anna". SQLite's lower() folds
        // ASCII letters, which is enough because the rule above admits no others.
        taken.prepare("SELECT 1 FROM accounts WHERE lower(username) = lower(?) AND user_id != ?");
        taken.addBindValue(wanted);
        taken.addBindValue(me);
        if (!taken.exec())
            fail(Status::InternalServerError, QStringLiteral("database"));
        if (taken.next())
            fail(Status::Conflict, QStringLiteral("this username is taken"));
    }
    QSqlQuery q(server.db());
    q.prepare("UPDATE accounts SET username = ? WHERE user_id = ?");
    // No name is stored as NULL, not as empty text.
    q.addBindValue(wanted.isEmpty() ? QVariant() : QVariant(wanted));
    q.addBindValue(me);
    if (!q.exec())
        fail(Status::Conflict, QStringLiteral("this username is taken"));
    QSqlQuery when(server.db());
    // The user id is the primary key, so the new time replaces the old one and each user has one
    // row. Removing a name counts as a change too.
    when.prepare("INSERT OR REPLACE INTO me_username_changes (user_id, changed_at) VALUES (?, ?)");
    when.addBindValue(me);
    when.addBindValue(now);
    if (!when.exec())
        fail(Status::InternalServerError, QStringLiteral("database"));
    return usernameReply(server, {wanted, now});
}

} // namespace

void installUsernameRoutes(DevServer& server)
{
    static constexpr const char* kSchema[] = {
        "CREATE TABLE IF NOT EXISTS me_username_changes (user_id TEXT PRIMARY KEY, changed_at INTEGER NOT NULL)",
    };
    // Both routes read this table, so neither is registered without it.
    if (!server.execAll(kSchema, QStringLiteral("me username")))
        return;
    DevServer* s = &server;
    using M = QHttpServerRequest::Method;
    server.http().route("/biz/me/username", M::Get, [s](const QHttpServerRequest& r) {
        return handle(*s, r, [s](const QString& me) { return usernameReply(*s, accountOf(*s, me)); });
    });
    server.http().route("/biz/me/username", M::Put, [s](const QHttpServerRequest& r) {
        return handle(*s, r, [s, &r](const QString& me) { return setUsername(*s, me, r); });
    });
}

} // namespace devserver
