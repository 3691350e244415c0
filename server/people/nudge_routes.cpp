// Nudges: "/biz/me/nudge" keeps who may nudge the caller ("all", "friends" or
// "off"; "friends" when never set) and the caller's nudge text; a nudge is
// refused when either side blocked the other, when the peer's mode forbids
// it, and for a minute after the caller's last nudge of that peer. A nudge
// reaches the peer's devices as a "kesh.nudge" business notice.
#include "server/people/people_routes.h"

#include <QSqlQuery>

namespace devserver::people {

using namespace bizroute;

namespace {

// This is the shortest gap between two nudges from one user to the same peer. The gap is kept per
// ordered pair, so a nudge back from the peer is not held up by it.
constexpr qint64 kGapMs = 60 * 1000;
constexpr qsizetype kMaxText = 200;
const QString kDefaultText = QStringLiteral("请来看看我给你发的消息");

// The initial values are what a user without a stored row gets: friends may nudge, and there is no
// text of their own.
struct NudgePrefs {
    QString mode = QStringLiteral("friends");
    QString text;
};

// Serves both sides of a nudge: judge reads the peer's mode through it, and nudge reads the
// caller's text.
NudgePrefs prefsOf(ImStore& store, const QString& user)
{
    QSqlQuery q = store.run("SELECT mode, text FROM people_nudge_prefs WHERE user_id = ?", {user});
    if (!q.next())
        return {};
    return {q.value(0).toString(), q.value(1).toString()};
}

// Carries a refusal that the caller can show, with its HTTP status. Malformed requests and unknown
// users go through fail instead and never become a Verdict. waitSeconds is above zero only for
// TooManyRequests.
struct Verdict {
    Status status = Status::Ok;
    QString reason;
    qint64 waitSeconds = 0;
    bool ok() const { return status == Status::Ok; }
};

// Whether me may nudge peer now.
Verdict judge(DevServer& server, const QString& me, const QString& peer)
{
    ImStore& store = imOf(server).store();
    if (peer == me)
        fail(Status::BadRequest, QStringLiteral("cannot nudge yourself"));
    if (!store.userExists(peer))
        fail(Status::NotFound, QStringLiteral("no such user"));
    // A block in either direction gives the same reason text, so the reply does not tell the
    // caller which side blocked.
    if (store.isBlocked(me, peer) || store.isBlocked(peer, me))
        return {Status::Forbidden, QStringLiteral("you cannot nudge this user"), 0};
    const QString mode = prefsOf(store, peer).mode;
    if (mode == QLatin1String("off"))
        return {Status::Forbidden, QStringLiteral("this user does not take nudges"), 0};
    if (mode == QLatin1String("friends") && !store.isFriend(peer, me))
        return {Status::Forbidden, QStringLiteral("only friends can nudge this user"), 0};
    const auto last = store.scalar("SELECT at FROM people_nudges WHERE from_id = ? AND to_id = ?", {me, peer});
    if (last) {
        // With the last nudge at 10000 and now at 45500, left is 10000 + 60000 - 45500 = 24500 ms.
        // The wait is rounded up to 25 s, so that a client which waits that long is not refused
        // again for the last fraction.
        const qint64 left = last->toLongLong() + kGapMs - server.nowMs();
        if (left > 0)
            return {Status::TooManyRequests, QStringLiteral("nudged a moment ago"), (left + 999) / 1000};
    }
    return {};
}

// Runs the same checks as nudge but records nothing, so asking does not start the minute.
QJsonObject status(DevServer& server, const QString& me, const QHttpServerRequest& r)
{
    const Verdict v = judge(server, me, id(query(r, "to"), "user id"));
    return {{"ok", v.ok()}, {"reason", v.reason}, {"wait", v.waitSeconds}};
}

// Builds its own replies so that a refusal can carry both the verdict's status and the seconds to
// wait.
QHttpServerResponse nudge(DevServer& server, const QHttpServerRequest& r)
{
    const auto me = caller(server, r);
    if (!me)
        return DevServer::errorReply(Status::Unauthorized, QStringLiteral("sign in first"));
    try {
        const QString peer = id(text(body(r), "to", 64), "user id");
        const Verdict v = judge(server, *me, peer);
        if (!v.ok()) {
            QJsonObject refusal{{"error", v.reason}};
            if (v.waitSeconds > 0)
                refusal.insert("wait", v.waitSeconds);
            return QHttpServerResponse(refusal, v.status);
        }
        ImModule& im = imOf(server);
        // The pair (from_id, to_id) is the table's primary key, so this overwrites the time of the
        // previous nudge. judge must run before it, or it would read the time just written and
        // refuse.
        im.store().run("INSERT OR REPLACE INTO people_nudges (from_id, to_id, at) VALUES (?, ?, ?)",
                       {*me, peer, server.nowMs()});
        const QString own = prefsOf(im.store(), *me).text;
        const auto user = server.user(*me);
        im.pushBusinessNotice(peer, QStringLiteral("kesh.nudge"),
                              QJsonObject{{"from", *me},
                                          {"nickname", user ? user->nickname : QString()},
                                          {"text", own.isEmpty() ? kDefaultText : own}});
        return DevServer::jsonReply({});
    } catch (const BizError& e) {
        return DevServer::errorReply(e.status, e.message);
    }
}

QJsonObject getPrefs(DevServer& server, const QString& me)
{
    const NudgePrefs p = prefsOf(imOf(server).store(), me);
    return {{"mode", p.mode}, {"text", p.text}, {"defaultText", kDefaultText}};
}

// Replaces mode and text together. An empty text is stored as it is, and nudge then sends
// kDefaultText in its place.
QJsonObject putPrefs(DevServer& server, const QString& me, const QHttpServerRequest& r)
{
    const QJsonObject b = body(r);
    const QString mode = text(b, "mode", 16);
    if (mode != QLatin1String("all") && mode != QLatin1String("friends") && mode != QLatin1String("off"))
        fail(Status::BadRequest, QStringLiteral("\"mode\" must be all, friends or off"));
    const QString words = text(b, "text", kMaxText, QString());
    imOf(server).store().run("INSERT OR REPLACE INTO people_nudge_prefs (user_id, mode, text) VALUES (?, ?, ?)",
                             {me, mode, words});
    return getPrefs(server, me);
}

} // namespace

void installNudgeRoutes(DevServer& server)
{
    using M = QHttpServerRequest::Method;
    DevServer* s = &server;
    auto& http = server.http();
    http.route("/biz/nudge/status", M::Get, [s](const QHttpServerRequest& r) {
        return handle(*s, r, [s, &r](const QString& me) { return status(*s, me, r); });
    });
    // This route does not go through handle, so the body size, the sign-in and BizError are dealt
    // with here and in nudge.
    http.route("/biz/nudge", M::Post, [s](const QHttpServerRequest& r) {
        if (r.body().size() > kMaxBodyBytes)
            return DevServer::errorReply(Status::PayloadTooLarge, QStringLiteral("request too large"));
        return nudge(*s, r);
    });
    http.route("/biz/me/nudge", M::Get, [s](const QHttpServerRequest& r) {
        return handle(*s, r, [s](const QString& me) { return getPrefs(*s, me); });
    });
    http.route("/biz/me/nudge", M::Put, [s](const QHttpServerRequest& r) {
        return handle(*s, r, [s, &r](const QString& me) { return putPrefs(*s, me, r); });
    });
}

} // namespace devserver::people
