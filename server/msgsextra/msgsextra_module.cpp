// Who read a message, reports, a user's direct-message rule and link previews.
// Previews never fetch anything: the server answers only for its own profile
// pages ("/u/<user id>" on its own host), from its own user records.
#include "server/msgs/msgs_module.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>
#include <QUuid>

namespace devserver {

using namespace bizroute;

namespace {

// This is 8192 bytes, measured on the raw body before it is parsed.
constexpr qsizetype kMaxReportBytes = 8 * 1024;
// Counts the rows stored for one reporter, with no time window.
constexpr int kMaxReportsPerUser = 500;

// An id without a user record still gives an entry, with an empty nickname and face, so no member
// drops out of the lists.
QJsonObject readerOf(MsgsModule& msgs, const QString& userId)
{
    const auto user = msgs.server().user(userId);
    return {{"userID", userId},
            {"nickname", user ? user->nickname : QString()},
            {"faceURL", user ? user->faceUrl : QString()}};
}

// The other members of the conversation, split by whether they have read up
// to the message.
QJsonObject readers(MsgsModule& msgs, const QString& me, const QHttpServerRequest& r)
{
    const QString conv = msgs.memberConversation(query(r, "conversationID"), me);
    const qint64 seq = number(query(r, "seq"), 1, std::numeric_limits<qint32>::max(), "seq");
    // Checked before any member is looked at, so a caller who can't see the message learns nothing
    // about its readers.
    if (!msgs.visibleMessage(conv, seq, me))
        fail(Status::NotFound, QStringLiteral("no such message"));
    QJsonArray read, unread;
    // One read position per member decides the side: for seq 5, a member at 5 or 7 has read it and
    // one at 4 has not.
    for (const QString& member : msgs.members(conv)) {
        if (member == me)
            continue;
        (msgs.im().store().hasReadSeq(member, conv) >= seq ? read : unread).append(readerOf(msgs, member));
    }
    // "readAt" is sent as an empty object in every answer, since only positions are compared here,
    // not times.
    return {{"read", read}, {"unread", unread}, {"readAt", QJsonObject()}};
}

QJsonObject report(MsgsModule& msgs, const QString& me, const QHttpServerRequest& r)
{
    if (r.body().size() > kMaxReportBytes)
        fail(Status::PayloadTooLarge, QStringLiteral("report too large"));
    const QJsonObject b = body(r);
    const QString type = text(b, "type", 32);
    const QString target = text(b, "targetID", 128);
    const QString reason = text(b, "reason", 32);
    if (type.isEmpty() || target.isEmpty() || reason.isEmpty())
        fail(Status::BadRequest, QStringLiteral("\"type\", \"targetID\" and \"reason\" are needed"));
    // With 499 stored rows the report goes in; with 500 it is refused.
    const auto count = msgs.im().store().scalar("SELECT count(*) FROM msgsextra_reports WHERE reporter = ?", {me});
    if (count && count->toLongLong() >= kMaxReportsPerUser)
        fail(Status::TooManyRequests, QStringLiteral("too many reports"));
    const QString id = QUuid::createUuid().toString(QUuid::Id128);
    // The whole body is kept as JSON beside the three checked fields, so anything else the client
    // sent is stored too.
    msgs.run("INSERT INTO msgsextra_reports (id, reporter, type, target_id, reason, body, at) VALUES (?, ?, ?, ?, ?, ?, ?)",
             {id, me, type, target, reason, compact(b), msgs.server().nowMs()});
    return {{"id", id}};
}

// The caller's id is unused: any caller may ask about any existing user, and only these two flags
// leave the preferences.
QJsonObject dmRule(MsgsModule& msgs, const QString&, const QHttpServerRequest& r)
{
    const QString userId = id(query(r, "id"), "user id");
    if (!msgs.im().store().userExists(userId))
        fail(Status::NotFound, QStringLiteral("no such user"));
    const auto stored = msgs.im().store().scalar("SELECT body FROM msgs_prefs WHERE user_id = ?", {userId});
    // Without a stored row the object is empty and both flags come out false.
    const QJsonObject prefs = stored ? QJsonDocument::fromJson(stored->toString().toUtf8()).object() : QJsonObject();
    // Comparing with a JSON true means a missing value, 1 or "true" all count as false.
    return {{"friendsOnly", prefs.value("friendsOnlyDM") == QJsonValue(true)},
            {"hidden", prefs.value("hidePresence") == QJsonValue(true)}};
}

QJsonObject linkPreview(MsgsModule& msgs, const QString&, const QHttpServerRequest& r)
{
    const QString address = query(r, "url");
    if (address.isEmpty() || address.size() > 2048)
        fail(Status::BadRequest, QStringLiteral("bad address"));
    // Strict mode makes a malformed address invalid instead of repairing it.
    const QUrl url(address, QUrl::StrictMode);
    // The port is cut off because QUrl::host() has none: "example.org:8443" becomes "example.org".
    const QString ownHost = QString::fromUtf8(DevServer::header(r, "Host")).section(QLatin1Char(':'), 0, 0);
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty() || url.host() != ownHost)
        fail(Status::NotFound, QStringLiteral("no preview for this address"));
    // Empty parts are skipped, so "/u/42" and "/u/42/" both give two parts, while "/u/42/x" gives
    // three and is refused.
    const QStringList parts = url.path().split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (parts.size() != 2 || parts.at(0) != QLatin1String("u"))
        fail(Status::NotFound, QStringLiteral("no preview for this address"));
    const auto user = msgs.server().user(parts.at(1));
    if (!user)
        fail(Status::NotFound, QStringLiteral("no preview for this address"));
    // A face address that does not begin with a slash is replaced by the empty text.
    return {{"title", user->nickname},
            {"description", QString()},
            {"image", user->faceUrl.startsWith(QLatin1Char('/')) ? user->faceUrl : QString()},
            {"site", url.host()}};
}

} // namespace

// The routes are added last, after the message module is found and the table exists; if either
// step fails, none of them is registered.
void installMsgsExtraModule(DevServer& server)
{
    MsgsModule* msgs = MsgsModule::of(server);
    if (!msgs) {
        server.log(QStringLiteral("msgsextra: the message routes are missing"));
        return;
    }
    // "IF NOT EXISTS" lets this run at each start; the index serves the count per reporter in
    // report().
    static constexpr const char* kSchema[] = {
        "CREATE TABLE IF NOT EXISTS msgsextra_reports (id TEXT PRIMARY KEY, reporter TEXT NOT NULL, type TEXT NOT NULL,"
        " target_id TEXT NOT NULL, reason TEXT NOT NULL, body TEXT NOT NULL, at INTEGER NOT NULL)",
        "CREATE INDEX IF NOT EXISTS msgsextra_reports_by_reporter ON msgsextra_reports (reporter)",
    };
    if (!server.execAll(kSchema, QStringLiteral("msgsextra")))
        return;
    using M = QHttpServerRequest::Method;
    // Turns a plain function into a handler. It keeps the module's pointer, so the module has to
    // live as long as its routes.
    auto on = [msgs](QJsonObject (*f)(MsgsModule&, const QString&, const QHttpServerRequest&)) {
        return MsgsModule::Handler([msgs, f](const QString& me, const QHttpServerRequest& r) { return f(*msgs, me, r); });
    };
    msgs->route("/biz/msgs/readers", M::Get, on(readers));
    msgs->route("/biz/reports", M::Post, on(report));
    msgs->route("/biz/users/dm-rule", M::Get, on(dmRule));
    msgs->route("/biz/link/preview", M::Get, on(linkPreview));
}

} // namespace devserver
