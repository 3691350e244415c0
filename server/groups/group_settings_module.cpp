// "/biz/groups/{gid}/public", "/history" and "/pin-setting": three flags of a
// group that members read and that the owner or an administrator with the
// changeInfo right writes; "/biz/groups/public" lists the public groups;
// "/biz/groups/{gid}/invites" makes invitation links, "/biz/invites/{token}"
// tells where one leads and "/join" joins by it.
#include "server/core/dev_server.h"
#include "server/im/im_module.h"
#include "server/im/im_rules.h"
#include "server/im/im_store.h"

#include <QJsonArray>
#include <QRandomGenerator>
#include <QSqlQuery>
#include <QUrlQuery>

namespace devserver {
namespace {

using Status = QHttpServerResponder::StatusCode;

// In bytes, checked before the body is parsed.
constexpr qsizetype kMaxBody = 1024;
constexpr int kPublicPage = 20;
constexpr int kMaxQuery = 64;

// One flag: its path, the key of its body and its column.
struct Flag {
    const char* path;
    const char* key;
    const char* column;
};
// The column is pasted into SQL text, since a name cannot be bound as a value, so it must stay a
// constant from this table. A new row also needs its column in the schema below. For example, PUT
// /history with {"hidden": true} stores 1 in history_hidden.
constexpr Flag kFlags[] = {
    {"public", "public", "is_public"},
    {"history", "hidden", "history_hidden"},
    {"pin-setting", "membersPin", "members_pin"},
};

// A group that has no settings row reads as false, the same as the columns' default of 0.
bool flagOf(DevServer& server, const QString& gid, const Flag& flag)
{
    QSqlQuery q(server.db());
    q.prepare(QStringLiteral("SELECT %1 FROM biz_group_settings WHERE group_id = ?").arg(QLatin1String(flag.column)));
    q.addBindValue(gid);
    return q.exec() && q.next() && q.value(0).toInt() != 0;
}

QHttpServerResponse readFlag(DevServer& server, const QString& gid, const Flag& flag, const QHttpServerRequest& request)
{
    const auto caller = server.bearerUser(request);
    if (!caller)
        return DevServer::errorReply(Status::Unauthorized, "invalid token");
    // A role of 0 or less means the caller is not a member; any member may read, without a further
    // right.
    ImModule* im = ImModule::of(server);
    if (!im || im->store().roleOf(gid, *caller) <= 0)
        return DevServer::errorReply(Status::Forbidden, "not a member");
    return DevServer::jsonReply({{QLatin1String(flag.key), flagOf(server, gid, flag)}});
}

QHttpServerResponse writeFlag(DevServer& server, const QString& gid, const Flag& flag, const QHttpServerRequest& request)
{
    const auto caller = server.bearerUser(request);
    if (!caller)
        return DevServer::errorReply(Status::Unauthorized, "invalid token");
    if (request.body().size() > kMaxBody)
        return DevServer::errorReply(Status::PayloadTooLarge, "request too large");
    const auto body = DevServer::jsonBody(request);
    // A missing body, a missing key and a value of another type all fail the same check: 1 or
    // "true" is refused like no value at all.
    const QJsonValue value = body ? body->value(QLatin1String(flag.key)) : QJsonValue();
    if (!value.isBool())
        return DevServer::errorReply(Status::BadRequest, QStringLiteral("%1 must be a flag").arg(QLatin1String(flag.key)));
    ImModule* im = ImModule::of(server);
    if (!im || im->store().roleOf(gid, *caller) <= 0)
        return DevServer::errorReply(Status::Forbidden, "not a member");
    // Asked after membership, so that an outsider and a member without the right get different
    // messages.
    if (!im->store().hasRight(gid, *caller, QStringLiteral("changeInfo")))
        return DevServer::errorReply(Status::Forbidden, "needs the right changeInfo");
    QSqlQuery q(server.db());
    // Writes one column only. The first write creates the row with the other flags at their
    // default 0; later ones update this flag and leave the others as they were. arg() fills in
    // every %1 at once.
    q.prepare(QStringLiteral("INSERT INTO biz_group_settings (group_id, %1) VALUES (?, ?)"
                             " ON CONFLICT(group_id) DO UPDATE SET %1 = excluded.%1")
                  .arg(QLatin1String(flag.column)));
    q.addBindValue(gid);
    q.addBindValue(value.toBool() ? 1 : 0);
    if (!q.exec())
        return DevServer::errorReply(Status::InternalServerError, "storing failed");
    return DevServer::jsonReply({{QLatin1String(flag.key), value.toBool()}});
}

// Public groups whose name holds q, 20 a page from offset; "needApply" unless
// anyone may join directly (join mode 2).
QHttpServerResponse publicGroups(DevServer& server, const QHttpServerRequest& request)
{
    if (!server.bearerUser(request))
        return DevServer::errorReply(Status::Unauthorized, "invalid token");
    const QUrlQuery query(request.url());
    const QString q = query.queryItemValue(QStringLiteral("q"), QUrl::FullyDecoded).trimmed();
    bool ok = true;
    const QString offsetText = query.queryItemValue(QStringLiteral("offset"));
    // An absent or empty offset means 0 and leaves ok true; "abc" sets ok to false and is refused
    // below, as is a negative number.
    const int offset = offsetText.isEmpty() ? 0 : offsetText.toInt(&ok);
    if (!ok || offset < 0 || q.size() > kMaxQuery)
        return DevServer::errorReply(Status::BadRequest, "bad query");
    QSqlQuery rows(server.db());
    // The join drops groups without a settings row, which is right because a group is not public
    // by default. instr takes % and _ literally, where LIKE would read them as wildcards. Ordering
    // by group_id after create_time gives groups created at the same moment a fixed order, so that
    // pages neither repeat nor skip them; the third page starts at offset 40.
    rows.prepare("SELECT g.group_id, g.group_name, g.face_url, g.need_verification,"
                 " (SELECT COUNT(*) FROM im_group_members m WHERE m.group_id = g.group_id)"
                 " FROM im_groups g JOIN biz_group_settings s ON s.group_id = g.group_id"
                 " WHERE s.is_public = 1 AND g.status != 2 AND instr(lower(g.group_name), lower(?)) > 0"
                 " ORDER BY g.create_time, g.group_id LIMIT ? OFFSET ?");
    rows.addBindValue(q);
    rows.addBindValue(kPublicPage);
    rows.addBindValue(offset);
    QJsonArray groups;
    if (rows.exec()) {
        while (rows.next())
            groups.append(QJsonObject{{"groupID", rows.value(0).toString()},
                                      {"groupName", rows.value(1).toString()},
                                      {"faceURL", rows.value(2).toString()},
                                      {"memberCount", rows.value(4).toInt()},
                                      {"needApply", rows.value(3).toInt() != 2}});
    }
    return DevServer::jsonReply({{"groups", groups}});
}

QHttpServerResponse createInvite(DevServer& server, const QString& gid, const QHttpServerRequest& request)
{
    const auto caller = server.bearerUser(request);
    if (!caller)
        return DevServer::errorReply(Status::Unauthorized, "invalid token");
    if (request.body().size() > kMaxBody)
        return DevServer::errorReply(Status::PayloadTooLarge, "request too large");
    const auto body = DevServer::jsonBody(request);
    const QJsonValue hours = body ? body->value("expiresInHours") : QJsonValue();
    const QJsonValue uses = body ? body->value("maxUses") : QJsonValue();
    // The lifetimes on offer, in hours; 0 stands for a link that does not expire.
    static const QList<int> kHours{0, 24, 168, 720};
    // toInt(-1) returns -1 for a fraction such as 24.5, and -1 is not in the list.
    if (!hours.isDouble() || !kHours.contains(hours.toInt(-1)) || hours.toDouble() != hours.toInt())
        return DevServer::errorReply(Status::BadRequest, "expiresInHours must be 0, 24, 168 or 720");
    // maxUses may be left out, but an explicit null is refused. A fraction fails the comparison:
    // for 2.5, toInt gives 0, which differs from 2.5.
    if (!(uses.isUndefined() || (uses.isDouble() && uses.toDouble() == uses.toInt() && uses.toInt() >= 0 && uses.toInt() <= 100000)))
        return DevServer::errorReply(Status::BadRequest, "maxUses must be a count");
    ImModule* im = ImModule::of(server);
    if (!im || im->store().roleOf(gid, *caller) <= 0)
        return DevServer::errorReply(Status::Forbidden, "not a member");
    if (!im->store().hasRight(gid, *caller, QStringLiteral("inviteUsers")))
        return DevServer::errorReply(Status::Forbidden, "needs the right inviteUsers");
    // Two 64-bit numbers from the system's generator, up to 13 base-36 digits each. Digits and
    // lower-case letters need no escaping in a URL. The token is the table's primary key, so a
    // repeated one would fail the insert and not overwrite another link.
    const QString token = QString::fromLatin1(
        QByteArray::number(QRandomGenerator::system()->generate64(), 36) + QByteArray::number(QRandomGenerator::system()->generate64(), 36));
    // Widened to 64 bits before multiplying: 720 hours are 2,592,000,000 ms, more than a 32-bit
    // int holds. 24 hours add 86,400,000 ms to the present time, while 0 is stored as it is and
    // read by liveInvite as no expiry.
    const qint64 expires = hours.toInt() == 0 ? 0 : server.nowMs() + qint64(hours.toInt()) * 3600 * 1000;
    QSqlQuery q(server.db());
    q.prepare("INSERT INTO biz_group_invites (token, group_id, created_by, expires_ms, max_uses, uses) VALUES (?, ?, ?, ?, ?, 0)");
    // An absent maxUses is stored as 0, which liveInvite takes as unlimited. The order of the
    // values must match the column list above.
    for (const QVariant& v : {QVariant(token), QVariant(gid), QVariant(*caller), QVariant(expires), QVariant(uses.toInt(0))})
        q.addBindValue(v);
    if (!q.exec())
        return DevServer::errorReply(Status::InternalServerError, "storing failed");
    return DevServer::jsonReply({{"url", QStringLiteral("https://%1/join/%2").arg(server.address(), token)}});
}

// The group a token still leads to: known, not expired, not used up, and its
// group not dissolved.
std::optional<QJsonObject> liveInvite(DevServer& server, ImModule& im, const QString& token)
{
    QSqlQuery q(server.db());
    q.prepare("SELECT group_id, expires_ms, max_uses, uses FROM biz_group_invites WHERE token = ?");
    q.addBindValue(token);
    if (!q.exec() || !q.next())
        return std::nullopt;
    const qint64 expires = q.value(1).toLongLong();
    const int maxUses = q.value(2).toInt();
    const auto group = im.store().group(q.value(0).toString());
    // A link expires at the very millisecond stored, not after it. With max_uses 5 it works while
    // uses is 4 and stops at 5. Each of these cases gives the same empty result as an unknown
    // token, so callers cannot tell them apart.
    if ((expires > 0 && expires <= server.nowMs()) || (maxUses > 0 && q.value(3).toInt() >= maxUses) || !group
        || group->value("status").toInt() == 2)
        return std::nullopt;
    return group;
}

QHttpServerResponse inviteInfo(DevServer& server, const QString& token, const QHttpServerRequest& request)
{
    // Any signed-in user may look, member or not; looking does not count as a use.
    if (!server.bearerUser(request))
        return DevServer::errorReply(Status::Unauthorized, "invalid token");
    ImModule* im = ImModule::of(server);
    const auto group = im ? liveInvite(server, *im, token) : std::nullopt;
    if (!group)
        return DevServer::errorReply(Status::NotFound, "no such invitation");
    // The same rule as in the public list: mode 2 lets people in directly, any other value means
    // applying.
    return DevServer::jsonReply({{"groupID", group->value("groupID")},
                                 {"groupName", group->value("groupName")},
                                 {"memberCount", group->value("memberCount")},
                                 {"needApply", group->value("needVerification").toInt() != 2}});
}

// Joins the group of a live token, or files a request to join when the group
// asks for approval; either counts as one use of the link.
QHttpServerResponse joinByInvite(DevServer& server, const QString& token, const QHttpServerRequest& request)
{
    const auto caller = server.bearerUser(request);
    if (!caller)
        return DevServer::errorReply(Status::Unauthorized, "invalid token");
    ImModule* im = ImModule::of(server);
    const auto group = im ? liveInvite(server, *im, token) : std::nullopt;
    if (!group)
        return DevServer::errorReply(Status::NotFound, "no such invitation");
    const QString gid = group->value("groupID").toString();
    // Answered before the counter is touched, so a member who opens the link again does not use it
    // up.
    if (im->store().roleOf(gid, *caller) > 0)
        return DevServer::jsonReply({{"groupID", gid}, {"needApply", false}});
    bool joined = false;
    try {
        constexpr int kByLink = 4;
        // True when the caller is now a member, false when a request was filed; the reply's
        // needApply is the opposite.
        joined = imrules::joinOrApply(*im, gid, *caller, kByLink, QString());
    } catch (const ImError& e) {
        // A group that is too large answers 409, any other refusal 403. Both return before the
        // update below, so a failed attempt costs no use.
        return DevServer::errorReply(e.code == ImError::TooLarge ? Status::Conflict : Status::Forbidden, e.message);
    }
    QSqlQuery used(server.db());
    // The database adds to its own current value, so the count read earlier by liveInvite is not
    // written back.
    used.prepare("UPDATE biz_group_invites SET uses = uses + 1 WHERE token = ?");
    used.addBindValue(token);
    used.exec();
    return DevServer::jsonReply({{"groupID", gid}, {"needApply", !joined}});
}

} // namespace

void installGroupSettingsModule(DevServer& server)
{
    // IF NOT EXISTS lets this run at every start without touching stored rows.
    static const char* const schema[] = {
        "CREATE TABLE IF NOT EXISTS biz_group_settings (group_id TEXT PRIMARY KEY, is_public INTEGER NOT NULL DEFAULT 0,"
        " history_hidden INTEGER NOT NULL DEFAULT 0, members_pin INTEGER NOT NULL DEFAULT 0)",
        "CREATE TABLE IF NOT EXISTS biz_group_invites (token TEXT PRIMARY KEY, group_id TEXT NOT NULL,"
        " created_by TEXT NOT NULL, expires_ms INTEGER NOT NULL, max_uses INTEGER NOT NULL, uses INTEGER NOT NULL)",
    };
    server.execAll(schema, QStringLiteral("group settings"));
    // The handlers keep this pointer, so the server must outlive its routes.
    DevServer* s = &server;
    auto& http = server.http();
    using M = QHttpServerRequest::Method;
    // Does not clash with the "public" flag's route below, which has the group's ID as an extra
    // segment before "public".
    http.route("/biz/groups/public", M::Get, [s](const QHttpServerRequest& r) { return publicGroups(*s, r); });
    http.route("/biz/groups/<arg>/invites", M::Post,
               [s](const QString& gid, const QHttpServerRequest& r) { return createInvite(*s, gid, r); });
    http.route("/biz/invites/<arg>", M::Get, [s](const QString& token, const QHttpServerRequest& r) { return inviteInfo(*s, token, r); });
    http.route("/biz/invites/<arg>/join", M::Post,
               [s](const QString& token, const QHttpServerRequest& r) { return joinByInvite(*s, token, r); });
    // Registers a GET and a PUT for each entry, six routes in all, such as
    // "/biz/groups/<arg>/pin-setting".
    for (const Flag& flag : kFlags) {
        const QString path = QStringLiteral("/biz/groups/<arg>/") + QLatin1String(flag.path);
        // kFlags lives as long as the program, so the handlers can hold a pointer into it after
        // the loop has ended.
        const Flag* f = &flag;
        http.route(path, M::Get, [s, f](const QString& gid, const QHttpServerRequest& r) { return readFlag(*s, gid, *f, r); });
        http.route(path, M::Put, [s, f](const QString& gid, const QHttpServerRequest& r) { return writeFlag(*s, gid, *f, r); });
    }
}

} // namespace devserver
