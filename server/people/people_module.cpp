// "/biz/users/usernames", "/biz/uids" and "/biz/presence/<user>": what a
// profile shows of any user.
// Short user numbers are handed out on first request and kept; the server
// marks a number of one repeated digit as pretty.
#include "server/people/people_routes.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlQuery>

namespace devserver {
namespace people {

using namespace bizroute;

namespace {

constexpr int kMaxIds = 100;
constexpr qint64 kFirstUid = 100000;

// Looked up on each request, so a missing IM module shows as an error reply and not as a failed
// install. The dereference below relies on fail not returning.
ImModule& requireIm(DevServer& server)
{
    ImModule* im = ImModule::of(server);
    if (!im)
        fail(Status::InternalServerError, QStringLiteral("the IM routes are missing"));
    return *im;
}

// A single digit does not count. 111111 holds its first digit six times in six places and is
// pretty; 100000 holds it once and is not.
bool isPretty(qint64 uid)
{
    const QString digits = QString::number(uid);
    return digits.size() > 1 && digits.count(digits.at(0)) == digits.size();
}

// The user's stored number, handed out when the user has none yet.
std::optional<std::pair<qint64, bool>> uidOf(DevServer& server, const QString& user)
{
    ImModule& im = requireIm(server);
    if (!im.store().userExists(user))
        return std::nullopt;
    QSqlQuery q = im.store().run("SELECT uid, pretty FROM people_uids WHERE user_id = ?", {user});
    if (q.next())
        return std::pair{q.value(0).toLongLong(), q.value(1).toBool()};
    // max() over an empty table still returns one row, holding NULL, hence the isNull test besides
    // the test for a result. The first user gets 100000, the next 100001.
    const auto last = im.store().scalar("SELECT max(uid) FROM people_uids", {});
    const qint64 uid = last && !last->isNull() ? last->toLongLong() + 1 : kFirstUid;
    im.store().run("INSERT INTO people_uids (user_id, uid, pretty) VALUES (?, ?, ?)", {user, uid, isPretty(uid)});
    return std::pair{uid, isPretty(uid)};
}

// Checks the whole list before the caller runs a query for any of it, so one bad id refuses the
// request. The result of id is dropped, as the call is there for its check.
QStringList idList(const QStringList& ids)
{
    if (ids.size() > kMaxIds)
        fail(Status::BadRequest, QStringLiteral("at most %1 ids").arg(kMaxIds));
    for (const QString& one : ids)
        id(one, "user id");
    return ids;
}

QJsonObject usernames(DevServer& server, const QHttpServerRequest& r)
{
    const QJsonValue list = body(r).value("userIDs");
    if (!list.isArray())
        fail(Status::BadRequest, QStringLiteral("\"userIDs\" must be a list"));
    QStringList ids;
    for (const QJsonValue& v : list.toArray()) {
        // toString would turn a non-text value into an empty text, so the type is checked first.
        if (!v.isString())
            fail(Status::BadRequest, QStringLiteral("\"userIDs\" must hold texts"));
        ids << v.toString();
    }
    QJsonObject names;
    // Users without an account or with an empty username are left out of the reply, so a client
    // must treat a missing key as "no username".
    for (const QString& user : idList(ids)) {
        QSqlQuery q = requireIm(server).store().run(
            "SELECT username FROM accounts WHERE user_id = ? AND username IS NOT NULL AND username != ''", {user});
        if (q.next())
            names.insert(user, q.value(0).toString());
    }
    return {{"usernames", names}};
}

QJsonObject uids(DevServer& server, const QHttpServerRequest& r)
{
    const QString raw = query(r, "ids");
    // Splitting an empty text gives a list with one empty id, not an empty list, so that case is
    // handled apart.
    const QStringList ids = idList(raw.isEmpty() ? QStringList() : raw.split(QLatin1Char(',')));
    QJsonObject numbers, pretty;
    for (const QString& user : ids) {
        // Although this is a GET, uidOf may insert a row here. Unknown users are skipped, and only
        // pretty numbers get an entry in the second object.
        if (const auto uid = uidOf(server, user)) {
            numbers.insert(user, uid->first);
            if (uid->second)
                pretty.insert(user, true);
        }
    }
    return {{"uids", numbers}, {"pretty", pretty}};
}

// Online now, or when last active; nothing but "hidden" for a user who hides it.
QJsonObject presence(DevServer& server, const QString& me, const QString& user)
{
    ImModule& im = requireIm(server);
    if (!im.store().userExists(id(user, "user id")))
        fail(Status::NotFound, QStringLiteral("no such user"));
    // Users see their own presence even when they hide it. Only a JSON true hides it: a missing
    // row, a body that does not parse or any other value leaves the presence visible.
    if (user != me) {
        const auto prefs = im.store().scalar("SELECT body FROM msgs_prefs WHERE user_id = ?", {user});
        if (prefs && QJsonDocument::fromJson(prefs->toString().toUtf8()).object().value("hidePresence") == QJsonValue(true))
            return {{"hidden", true}};
    }
    const auto last = im.store().scalar("SELECT last_active FROM biz_presence WHERE user_id = ?", {user});
    // A lastSeen of 0 means that no activity is stored.
    return {{"online", im.userStatus(user).value("status").toInt() == 1},
            {"lastSeen", last ? last->toLongLong() : 0}};
}

} // namespace

// Gives the nudge routes the lookup that is private to this source.
ImModule& imOf(DevServer& server)
{
    return requireIm(server);
}

} // namespace people

void installPeopleModule(DevServer& server)
{
    static constexpr const char* kSchema[] = {
        "CREATE TABLE IF NOT EXISTS people_uids (user_id TEXT PRIMARY KEY, uid INTEGER NOT NULL UNIQUE,"
        " pretty INTEGER NOT NULL)",
        "CREATE TABLE IF NOT EXISTS people_nudge_prefs (user_id TEXT PRIMARY KEY, mode TEXT NOT NULL, text TEXT NOT NULL)",
        "CREATE TABLE IF NOT EXISTS people_nudges (from_id TEXT NOT NULL, to_id TEXT NOT NULL, at INTEGER NOT NULL,"
        " PRIMARY KEY (from_id, to_id))",
    };
    // The routes are added only once the tables exist, those of the nudge routes included, which
    // is why installNudgeRoutes comes last.
    if (!server.execAll(kSchema, QStringLiteral("people")))
        return;
    using M = QHttpServerRequest::Method;
    DevServer* s = &server;
    auto& http = server.http();
    http.route("/biz/users/usernames", M::Post, [s](const QHttpServerRequest& r) {
        return bizroute::handle(*s, r, [s, &r](const QString&) { return people::usernames(*s, r); });
    });
    http.route("/biz/uids", M::Get, [s](const QHttpServerRequest& r) {
        return bizroute::handle(*s, r, [s, &r](const QString&) { return people::uids(*s, r); });
    });
    // The inner function holds user and r by reference, so handle has to run it before the request
    // handler returns.
    http.route("/biz/presence/<arg>", M::Get, [s](const QString& user, const QHttpServerRequest& r) {
        return bizroute::handle(*s, r, [s, &user](const QString& me) { return people::presence(*s, me, user); });
    });
    people::installNudgeRoutes(server);
}

} // namespace devserver
