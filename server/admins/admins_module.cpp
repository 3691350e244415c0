// Group administrators: rights, titles and who appointed them. Appointing or
// removing one changes the member's IM role level.
#include "server/core/dev_server.h"
#include "server/im/im_module.h"
#include "server/im/im_rules.h"
#include "server/im/im_store.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlQuery>

namespace devserver {
namespace {

using Status = QHttpServerResponder::StatusCode;
using imrules::roleAdmin;
using imrules::roleMember;
using imrules::roleOwner;

// In bytes, checked before the body is parsed.
constexpr qsizetype kMaxBody = 16 * 1024;
// In UTF-16 units as QString counts them, so an emoji may take two.
constexpr int kMaxTitle = 32;
// These names are the keys in requests, in replies and in the stored JSON alike. Renaming one
// makes the right read as false in existing records.
const char* const kRights[] = {"changeInfo", "deleteMessages", "banUsers", "inviteUsers", "addAdmins", "pinMessages"};

// Builds a full set of flags. With all set, each one is true; otherwise addAdmins follows the
// second argument and the other five are true. rightsOf(false, false) is thus the default for an
// administrator: everything but appointing others.
QJsonObject rightsOf(bool all, bool addAdmins)
{
    QJsonObject o;
    for (const char* r : kRights)
        o.insert(QLatin1String(r), all || QLatin1String(r) != QLatin1String("addAdmins") ? true : addAdmins);
    return o;
}

// One stored record. It can outlive the role it was written for, so the role level in
// im_group_members decides who is an administrator, not the presence of a row.
struct AdminRow {
    QJsonObject rights;
    QString title;
    QString promotedBy;
};

// A missing row and a failed query both give nullopt. Rights that do not parse as a JSON object
// come back empty, which reads as no rights.
std::optional<AdminRow> rowOf(DevServer& server, const QString& gid, const QString& uid)
{
    QSqlQuery q(server.db());
    q.prepare("SELECT rights, title, promoted_by FROM biz_group_admins WHERE group_id = ? AND user_id = ?");
    q.addBindValue(gid);
    q.addBindValue(uid);
    if (!q.exec() || !q.next())
        return std::nullopt;
    return AdminRow{QJsonDocument::fromJson(q.value(0).toByteArray()).object(), q.value(1).toString(), q.value(2).toString()};
}

// Whether the caller may appoint and remove administrators.
bool mayManage(DevServer& server, ImStore& store, const QString& gid, const QString& caller)
{
    const int role = store.roleOf(gid, caller);
    if (role >= roleOwner)
        return true;
    if (role < roleAdmin)
        return false;
    // An administrator without a record may not appoint, which agrees with the default set that
    // listAdmins() shows for it.
    const auto row = rowOf(server, gid, caller);
    return row && row->rights.value("addAdmins").toBool(false);
}

// False also when the user is not in the group, as the UPDATE then touches no row.
bool setRole(DevServer& server, const QString& gid, const QString& uid, int role)
{
    QSqlQuery q(server.db());
    q.prepare("UPDATE im_group_members SET role_level = ? WHERE group_id = ? AND user_id = ?");
    q.addBindValue(role);
    q.addBindValue(gid);
    q.addBindValue(uid);
    return q.exec() && q.numRowsAffected() == 1;
}

// Open to each member of the group, not just to administrators. The list is driven by role level,
// so leftover records of plain members do not show up.
QHttpServerResponse listAdmins(DevServer& server, const QString& gid, const QHttpServerRequest& request)
{
    const auto caller = server.bearerUser(request);
    if (!caller)
        return DevServer::errorReply(Status::Unauthorized, "invalid token");
    ImModule* im = ImModule::of(server);
    if (!im || im->store().roleOf(gid, *caller) <= 0)
        return DevServer::errorReply(Status::Forbidden, "not a member");
    QSqlQuery q(server.db());
    q.prepare("SELECT user_id, role_level FROM im_group_members WHERE group_id = ? AND role_level >= ? ORDER BY role_level DESC, join_time");
    q.addBindValue(gid);
    q.addBindValue(roleAdmin);
    QJsonArray admins;
    if (q.exec()) {
        while (q.next()) {
            const QString uid = q.value(0).toString();
            const int level = q.value(1).toInt();
            const auto row = rowOf(server, gid, uid);
            // The owner is shown with all rights whatever its record says, and an administrator
            // without a record with the default set.
            admins.append(QJsonObject{{"userID", uid},
                                      {"roleLevel", level},
                                      {"rights", level >= roleOwner ? rightsOf(true, true) : (row ? row->rights : rightsOf(false, false))},
                                      {"title", row ? row->title : QString()},
                                      {"promotedBy", row ? row->promotedBy : QString()}});
        }
    }
    return DevServer::jsonReply({{"admins", admins}});
}

// Serves both appointing and editing. The input is checked first, then the caller's standing
// towards the target, and the database is written last, so a refused request changes nothing.
QHttpServerResponse putAdmin(DevServer& server, const QString& gid, const QString& uid, const QHttpServerRequest& request)
{
    const auto caller = server.bearerUser(request);
    if (!caller)
        return DevServer::errorReply(Status::Unauthorized, "invalid token");
    if (request.body().size() > kMaxBody)
        return DevServer::errorReply(Status::PayloadTooLarge, "request too large");
    const auto body = DevServer::jsonBody(request);
    if (!body)
        return DevServer::errorReply(Status::BadRequest, "body must be a JSON object");
    const QJsonValue rightsValue = body->value("rights");
    const QJsonValue title = body->value("title");
    // Absent and null both mean "not given" for rights and title; any other wrong type is refused.
    if (!(rightsValue.isUndefined() || rightsValue.isNull() || rightsValue.isObject()))
        return DevServer::errorReply(Status::BadRequest, "rights must be an object");
    if (!(title.isUndefined() || title.isNull() || title.isString()) || title.toString().size() > kMaxTitle)
        return DevServer::errorReply(Status::BadRequest, "title must be a short text");
    QJsonObject rights = rightsOf(false, false);
    if (rightsValue.isObject()) {
        // A given object replaces the whole set: flags left out become false. {"banUsers": true}
        // therefore leaves the other five off. Unknown keys are dropped, since the loop reads
        // kRights alone.
        for (const char* r : kRights) {
            const QJsonValue v = rightsValue.toObject().value(QLatin1String(r));
            if (!v.isUndefined() && !v.isBool())
                return DevServer::errorReply(Status::BadRequest, "rights are flags");
            rights.insert(QLatin1String(r), v.toBool(false));
        }
    }
    ImModule* im = ImModule::of(server);
    if (!im || im->store().roleOf(gid, *caller) <= 0)
        return DevServer::errorReply(Status::Forbidden, "not a member");
    const int callerRole = im->store().roleOf(gid, *caller);
    // The target may turn out not to be a member; that is answered after mayManage(), so a caller
    // without the right gets the same refusal either way.
    const int role = im->store().roleOf(gid, uid);
    // A record left from an earlier appointment does not count for a member.
    const auto before = role >= roleAdmin ? rowOf(server, gid, uid) : std::nullopt;
    // Without rights an edit keeps the stored ones (a new administrator gets the default set).
    if (!rightsValue.isObject() && before)
        rights = before->rights;
    if (role >= roleOwner) {
        // The owner keeps every right; only the owner names its own title.
        if (callerRole < roleOwner)
            return DevServer::errorReply(Status::Forbidden, "only the owner edits its own entry");
        // Overrides whatever rights were sent, so the owner's request can change its title but not
        // reduce its rights.
        rights = rightsOf(true, true);
    } else {
        if (!mayManage(server, im->store(), gid, *caller))
            return DevServer::errorReply(Status::Forbidden, "needs the right addAdmins");
        if (role <= 0)
            return DevServer::errorReply(Status::NotFound, "not a member");
        if (callerRole < roleOwner) {
            // An administrator edits only those it appointed, and hands out only rights it holds.
            if (role >= roleAdmin && (!before || before->promotedBy != *caller))
                return DevServer::errorReply(Status::Forbidden, "appointed by someone else");
            const auto mine = rowOf(server, gid, *caller);
            for (const char* r : kRights) {
                const QLatin1String right(r);
                // Compares with what the target already has, so rights given earlier by the owner
                // can stay in an edit. If the caller lacks pinMessages, a target that has it may
                // keep it, but one without it cannot receive it. The default set is checked too: a
                // caller lacking one of its five rights has to send an explicit object when
                // appointing.
                const bool granted = rights.value(right).toBool() && !(before && before->rights.value(right).toBool());
                if (granted && !(mine && mine->rights.value(right).toBool()))
                    return DevServer::errorReply(Status::Forbidden, QStringLiteral("cannot grant %1").arg(QLatin1String(r)));
            }
        }
    }
    // The record and the role change together or not at all; a missing title
    // is the empty one; whoever appointed an administrator stays recorded.
    const QString promotedBy = before ? before->promotedBy : (role >= roleOwner ? QString() : *caller);
    QSqlDatabase db = server.db();
    db.transaction();
    QSqlQuery q(db);
    // The upsert also overwrites a leftover record of a plain member; before is empty in that
    // case, so the caller becomes the one who appointed it.
    q.prepare("INSERT INTO biz_group_admins (group_id, user_id, rights, title, promoted_by) VALUES (?, ?, ?, ?, ?)"
               " ON CONFLICT(group_id, user_id) DO UPDATE SET rights = excluded.rights, title = excluded.title,"
              " promoted_by = excluded.promoted_by");
    // The order must follow the column list above. Null strings are replaced by empty ones because
    // title and promoted_by are NOT NULL.
    for (const QVariant& v : {QVariant(gid), QVariant(uid), QVariant(QJsonDocument(rights).toJson(QJsonDocument::Compact)),
                              QVariant(title.isString() ? title.toString() : QStringLiteral("")),
                              QVariant(promotedBy.isNull() ? QStringLiteral("") : promotedBy)})
        q.addBindValue(v);
    // The role is raised just for a plain member. Running setRole() for the owner as well would
    // demote it to administrator.
    if (!q.exec() || (role < roleAdmin && !setRole(server, gid, uid, roleAdmin))) {
        db.rollback();
        return DevServer::errorReply(Status::InternalServerError, "storing failed");
    }
    db.commit();
    return DevServer::jsonReply({});
}

// Takes back the role and deletes the record. For a plain member there is no role to change, and
// the call merely clears a leftover record, if there is one.
QHttpServerResponse removeAdmin(DevServer& server, const QString& gid, const QString& uid, const QHttpServerRequest& request)
{
    const auto caller = server.bearerUser(request);
    if (!caller)
        return DevServer::errorReply(Status::Unauthorized, "invalid token");
    ImModule* im = ImModule::of(server);
    if (!im || !mayManage(server, im->store(), gid, *caller))
        return DevServer::errorReply(Status::Forbidden, "needs the right addAdmins");
    const int role = im->store().roleOf(gid, uid);
    if (role <= 0)
        return DevServer::errorReply(Status::NotFound, "not a member");
    if (role >= roleOwner)
        return DevServer::errorReply(Status::Forbidden, "the owner stays");
    // The owner may remove any administrator; others just those they appointed themselves. An
    // administrator without a record has no known appointer, so that one is left to the owner.
    if (im->store().roleOf(gid, *caller) < roleOwner) {
        const auto row = rowOf(server, gid, uid);
        if (role >= roleAdmin && (!row || row->promotedBy != *caller))
            return DevServer::errorReply(Status::Forbidden, "appointed by someone else");
    }
    // Skipped for plain members, whose level is already below administrator.
    if (role >= roleAdmin)
        setRole(server, gid, uid, roleMember);
    QSqlQuery q(server.db());
    q.prepare("DELETE FROM biz_group_admins WHERE group_id = ? AND user_id = ?");
    q.addBindValue(gid);
    q.addBindValue(uid);
    q.exec();
    return DevServer::jsonReply({});
}

} // namespace

// Creates the table before the routes that query it are registered. Each <arg> in a path is handed
// to its handler in order, group first and then user.
void installAdminsModule(DevServer& server)
{
    QSqlQuery q(server.db());
    q.exec("CREATE TABLE IF NOT EXISTS biz_group_admins (group_id TEXT NOT NULL, user_id TEXT NOT NULL, rights TEXT NOT NULL,"
           " title TEXT NOT NULL, promoted_by TEXT NOT NULL, PRIMARY KEY (group_id, user_id))");
    // The handlers keep this pointer by value, so the server object must live as long as its
    // routes.
    DevServer* s = &server;
    auto& http = server.http();
    http.route("/biz/groups/<arg>/admins", QHttpServerRequest::Method::Get,
               [s](const QString& gid, const QHttpServerRequest& r) { return listAdmins(*s, gid, r); });
    http.route("/biz/groups/<arg>/admins/<arg>", QHttpServerRequest::Method::Put,
               [s](const QString& gid, const QString& uid, const QHttpServerRequest& r) { return putAdmin(*s, gid, uid, r); });
    http.route("/biz/groups/<arg>/admins/<arg>", QHttpServerRequest::Method::Delete,
               [s](const QString& gid, const QString& uid, const QHttpServerRequest& r) { return removeAdmin(*s, gid, uid, r); });
}

} // namespace devserver
