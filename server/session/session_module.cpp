// Devices and sessions of a user, the identity of the account and group
// invitations that wait for the invitee, under "/biz".
//
// A token belongs to the device that first names itself with it (the client
// names its device when it asks whether its session was revoked, right after
// every sign-in, and when it lists its devices). Signing a device out sends
// the "renka.session" notice to the user's devices and revokes that device's
// tokens; the device reads as revoked until a token issued after that is used
// from it.
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimer>
#include <QUrlQuery>
#include <QUuid>

#include "server/core/dev_server.h"
#include "server/core/platform_names.h"
#include "server/im/im_module.h"
#include "server/im/im_rules.h"
#include "server/im/im_store.h"

namespace devserver {

namespace {

using Status = QHttpServerResponder::StatusCode;
using namespace imrules;

// Caps the device list and the devices named in one "logout others" notice. The query in devices
// sorts by latest use before the cap applies, so with 60 devices the 50 used most recently are
// shown.
constexpr int kMaxDevices = 50;
constexpr int kMaxInvites = 100;
// The reply text in invite spells this number out, so the two change together. The same holds for
// kMaxIdLength and the "1 to 128 characters" replies.
constexpr int kMaxInvitees = 100;
constexpr int kMaxIdLength = 128;
// Time between the sign-out notice and the moment the tokens stop working. At 0 the revocation
// would no longer leave the notice a head start.
constexpr int kRevokeDelayMs = 1000;

// Length counts UTF-16 units, as QString::size does, so a character outside the basic plane counts
// as two. An id of 128 units passes, one of 129 or an empty one does not.
bool validId(const QString& id)
{
    return !id.isEmpty() && id.size() <= kMaxIdLength;
}

// Renders epoch milliseconds in UTC with a trailing Z, whatever the server's time zone: 1500
// becomes 1970-01-01T00:00:01.500Z.
QString isoTime(qint64 ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODateWithMs);
}

// Each handler first resolves the caller from the bearer token, and those that are told a device
// id pass it to bind, which fills session_tokens. Signing out writes a mark to session_revoked and
// revokes tokens after a delay; session reads that mark back for the device that asks. Invitations
// take a separate path: invite either joins a user at once or stores a row, and answerInvite uses
// that row up. Both ways of joining end in joinThroughIm. State lives in the database, so the
// object itself holds nothing but the server reference.
class SessionModule {
public:
    explicit SessionModule(DevServer& server) : server_(server) {}

    // Creates the tables before any route is registered, so a false return means no route holds
    // this object and installSessionModule can delete it. After a true return the route lambdas
    // keep "this", and the object must live as long as the server.
    bool install()
    {
        // The keys carry rules the handlers rely on. The digest as primary key ties a token to one
        // device, the pair key in session_revoked keeps one mark per device and user, and the
        // UNIQUE pair in group_invites allows one open invitation per group and user, whoever
        // sends it.
        const char* statements[] = {
            "CREATE TABLE IF NOT EXISTS session_tokens (digest TEXT PRIMARY KEY, user_id TEXT NOT NULL,"
            " device_id TEXT NOT NULL, platform TEXT NOT NULL DEFAULT '', first_seen INTEGER NOT NULL,"
            " last_seen INTEGER NOT NULL)",
            "CREATE INDEX IF NOT EXISTS session_tokens_user ON session_tokens(user_id, device_id)",
            "CREATE TABLE IF NOT EXISTS session_revoked (user_id TEXT NOT NULL, device_id TEXT NOT NULL,"
            " revoked_at INTEGER NOT NULL, PRIMARY KEY (user_id, device_id))",
            "CREATE TABLE IF NOT EXISTS group_invites (id INTEGER PRIMARY KEY AUTOINCREMENT, group_id TEXT NOT NULL,"
            " user_id TEXT NOT NULL, inviter_id TEXT NOT NULL, created_at INTEGER NOT NULL,"
            " UNIQUE (group_id, user_id))",
        };
        if (!server_.execAll(statements, QStringLiteral("session module")))
            return false;
        auto& http = server_.http();
        http.route("/biz/me/devices", QHttpServerRequest::Method::Get,
                   [this](const QHttpServerRequest& r) { return devices(r); });
        http.route("/biz/me/devices/logout", QHttpServerRequest::Method::Post,
                   [this](const QHttpServerRequest& r) { return logoutDevice(r); });
        http.route("/biz/me/devices/logout-others", QHttpServerRequest::Method::Post,
                   [this](const QHttpServerRequest& r) { return logoutOthers(r); });
        http.route("/biz/me/session", QHttpServerRequest::Method::Get,
                   [this](const QHttpServerRequest& r) { return session(r); });
        http.route("/biz/me/identity", QHttpServerRequest::Method::Get,
                   [this](const QHttpServerRequest& r) { return identity(r); });
        http.route("/biz/groups/<arg>/members/invite", QHttpServerRequest::Method::Post,
                   [this](const QString& groupId, const QHttpServerRequest& r) { return invite(groupId, r); });
        http.route("/biz/me/group-invites", QHttpServerRequest::Method::Get,
                   [this](const QHttpServerRequest& r) { return invites(r); });
        http.route("/biz/group-invites/<arg>/accept", QHttpServerRequest::Method::Post,
                   [this](const QString& id, const QHttpServerRequest& r) { return answerInvite(id, true, r); });
        http.route("/biz/group-invites/<arg>/decline", QHttpServerRequest::Method::Post,
                   [this](const QString& id, const QHttpServerRequest& r) { return answerInvite(id, false, r); });
        return true;
    }

private:
    // What a request proves about its sender. The raw token is kept because bind and deviceOf need
    // its digest and logoutOthers must spare it.
    struct Caller {
        QString userId;
        QString token;
        QString platform;  // the client's "X-Kesh-Platform"
    };

    static QHttpServerResponse unauthorized() { return DevServer::errorReply(Status::Unauthorized, "sign in first"); }
    static QHttpServerResponse bad(const QString& why) { return DevServer::errorReply(Status::BadRequest, why); }

    // Resolves the request to a user, or gives none when the header lacks the exact "Bearer "
    // prefix or the token does not verify as an Im token. Handlers answer 401 on none before they
    // read anything else.
    std::optional<Caller> caller(const QHttpServerRequest& r) const
    {
        const QByteArray auth = DevServer::header(r, "Authorization");
        if (!auth.startsWith("Bearer "))
            return std::nullopt;
        // "Bearer " is 7 bytes long, so the token starts at index 7.
        const QString token = QString::fromUtf8(auth.mid(7));
        const auto userId = server_.verifyToken(token, TokenKind::Im);
        if (!userId)
            return std::nullopt;
        // The platform is free text from the client and ends up in a table row, so it is cut to 32
        // characters here.
        return Caller{*userId, token, QString::fromUtf8(DevServer::header(r, "X-Kesh-Platform")).left(32)};
    }

    // Runs one statement with its values bound to the question marks in order. A failure is logged
    // and the query is still returned; next() on it is false, so for callers a failed read looks
    // the same as an empty result.
    QSqlQuery exec(const QString& sql, std::initializer_list<QVariant> binds) const
    {
        QSqlQuery q(server_.db());
        q.prepare(sql);
        for (const QVariant& b : binds)
            q.addBindValue(b);
        if (!q.exec())
            server_.log("session module: " + q.lastError().text());
        return q;
    }

    // Binds the caller's token to the device it names (the first device it
    // names stays its device) and notes the use. A device holds one sign-in:
    // the tokens bound to it before are revoked, so that no token hides
    // behind another's device.
    void bind(const Caller& c, const QString& deviceId)
    {
        // A null QString is bound as SQL NULL, which the NOT NULL platform column refuses. An
        // absent header can yield one, so it becomes an empty string first.
        const QString platform = c.platform.isNull() ? QStringLiteral("") : c.platform;
        const QString digest = DevServer::tokenDigest(c.token);
        const qint64 now = server_.nowMs();
        QSqlQuery seen = exec("SELECT device_id, first_seen FROM session_tokens WHERE digest = ?", {digest});
        // A known token only gets its last use updated. The device id passed in is ignored on this
        // path and a sign-out mark stays, which is how a signed-out device still reads as revoked
        // when it asks again with its old token.
        if (seen.next()) {
            exec("UPDATE session_tokens SET last_seen = ? WHERE digest = ?", {now, digest});
            return;
        }
        QStringList before;
        // The current digest cannot be among these: the lookup above found no row for it, and its
        // own row is inserted further down. Inserting first would make the token revoke itself.
        for (QSqlQuery q = exec("SELECT digest FROM session_tokens WHERE user_id = ? AND device_id = ?", {c.userId, deviceId});
             q.next();)
            before << q.value(0).toString();
        server_.revokeTokenDigests(c.userId, before);
        exec("INSERT INTO session_tokens (digest, user_id, device_id, platform, first_seen, last_seen)"
             " VALUES (?, ?, ?, ?, ?, ?)",
             {digest, c.userId, deviceId, platform, now, now});
        // A token first used after the device was signed out is a new sign-in.
        exec("DELETE FROM session_revoked WHERE user_id = ? AND device_id = ? AND revoked_at < ?",
             {c.userId, deviceId, now});
    }

    // The device the token was first bound to, or none when it has not named one. The answer can
    // differ from the device id in the request, and session depends on that difference.
    std::optional<QString> deviceOf(const Caller& c) const
    {
        QSqlQuery q = exec("SELECT device_id FROM session_tokens WHERE digest = ?", {DevServer::tokenDigest(c.token)});
        if (q.next())
            return q.value(0).toString();
        return std::nullopt;
    }

    // Tells the user's devices, then revokes the tokens of those devices and
    // the other tokens named (by digest).
    void signOutDevices(const QString& userId, const QStringList& deviceIds, QStringList digests = {})
    {
        if (deviceIds.isEmpty() && digests.isEmpty())
            return;
        if (ImModule* im = ImModule::of(server_); im && !deviceIds.isEmpty())
            im->pushBusinessNotice(userId, "renka.session",
                                   QJsonObject{{"deviceIDs", QJsonArray::fromStringList(deviceIds)}});
        const qint64 now = server_.nowMs();
        // The mark is written at once, ahead of the delayed revocation, so a device that reacts to
        // the notice by asking for its session already reads as revoked. Replacing an older mark
        // moves its time forward to this sign-out.
        for (const QString& device : deviceIds) {
            exec("INSERT OR REPLACE INTO session_revoked (user_id, device_id, revoked_at) VALUES (?, ?, ?)",
                 {userId, device, now});
            QSqlQuery tokens =
                exec("SELECT digest FROM session_tokens WHERE user_id = ? AND device_id = ?", {userId, device});
            while (tokens.next())
                digests << tokens.value(0).toString();
        }
        // The notice goes first: the tokens stop working a moment later, so
        // that the device hears why rather than only that its token failed.
        QTimer::singleShot(kRevokeDelayMs, &server_, [this, userId, digests] { server_.revokeTokenDigests(userId, digests); });
    }

    // The devices not yet signed out, in no particular order. DISTINCT is needed because
    // session_tokens has a row per token, and one device can have used several over time.
    QStringList devicesOf(const QString& userId) const
    {
        QSqlQuery q = exec("SELECT DISTINCT device_id FROM session_tokens WHERE user_id = ? AND device_id <> ''"
                           " AND device_id NOT IN (SELECT device_id FROM session_revoked WHERE user_id = ?)"
                           " LIMIT ?",
                           {userId, userId, kMaxDevices});
        QStringList out;
        while (q.next())
            out << q.value(0).toString();
        return out;
    }

    QHttpServerResponse devices(const QHttpServerRequest& r)
    {
        const auto c = caller(r);
        if (!c)
            return unauthorized();
        // The "current" parameter is optional. Without it nothing is bound and no entry is marked
        // as current, since the query leaves out empty device ids.
        const QString current = QUrlQuery(r.url()).queryItemValue("current", QUrl::FullyDecoded);
        if (!current.isEmpty()) {
            if (current.size() > kMaxIdLength)
                return bad("current is too long");
            // Binding comes before the query, so a device that lists for the first time after
            // signing in finds itself in the answer.
            bind(*c, current);
        }
        // Grouping folds the token rows of a device into one entry. A device with tokens last used
        // at 1000 and 3000 appears once, with 3000 as its last login.
        QSqlQuery q = exec("SELECT device_id, MAX(platform), MAX(last_seen) FROM session_tokens WHERE user_id = ?"
                           " AND device_id <> '' AND device_id NOT IN"
                           " (SELECT device_id FROM session_revoked WHERE user_id = ?)"
                           " GROUP BY device_id ORDER BY MAX(last_seen) DESC LIMIT ?",
                           {c->userId, c->userId, kMaxDevices});
        QJsonArray list;
        while (q.next()) {
            const QString device = q.value(0).toString();
            list.append(QJsonObject{{"deviceID", device},
                                    {"platform", imPlatformOfHeader(q.value(1).toString())},
                                    {"lastLogin", isoTime(q.value(2).toLongLong())},
                                    {"online", device == current},
                                    {"current", device == current}});
        }
        return DevServer::jsonReply({{"devices", list}});
    }

    // Signs out one device of the caller, which may be the caller's own. The id is not checked
    // against known devices: an unknown one is marked and announced too, it just has no tokens to
    // revoke.
    QHttpServerResponse logoutDevice(const QHttpServerRequest& r)
    {
        const auto c = caller(r);
        if (!c)
            return unauthorized();
        const auto body = DevServer::jsonBody(r);
        if (!body || !body->value("deviceID").isString())
            return bad("deviceID must be text");
        const QString device = body->value("deviceID").toString();
        if (!validId(device))
            return bad("deviceID must be 1 to 128 characters");
        // An unusable "current" is ignored here instead of refused. Binding must precede the
        // sign-out: when the caller signs out its own device, signOutDevices finds the token only
        // if it is already bound, and a later first binding could clear the fresh mark.
        if (body->value("current").isString() && validId(body->value("current").toString()))
            bind(*c, body->value("current").toString());
        signOutDevices(c->userId, {device});
        return DevServer::jsonReply({});
    }

    QHttpServerResponse logoutOthers(const QHttpServerRequest& r)
    {
        const auto c = caller(r);
        if (!c)
            return unauthorized();
        const auto body = DevServer::jsonBody(r);
        if (!body || !body->value("current").isString() || !validId(body->value("current").toString()))
            return bad("current must be 1 to 128 characters");
        const QString current = body->value("current").toString();
        // Binding first puts the caller's own device on record before the others are gathered. It
        // also revokes older tokens of that same device right away, without the delay the other
        // devices get.
        bind(*c, current);
        QStringList others = devicesOf(c->userId);
        others.removeAll(current);
        // Every other token goes, whatever device it named or whether it named one.
        signOutDevices(c->userId, others, server_.liveTokenDigests(c->userId, c->token));
        // Counts devices, not tokens. With the caller on A and others on B and C the answer is 2,
        // even if further tokens that never named a device were revoked along with them.
        return DevServer::jsonReply({{"count", int(others.size())}});
    }

    // Answers whether the caller's device was signed out. A first request with a fresh token
    // passes through bind, which clears an older mark, so the answer after a new sign-in is false.
    QHttpServerResponse session(const QHttpServerRequest& r)
    {
        const auto c = caller(r);
        if (!c)
            return unauthorized();
        const QString device = QUrlQuery(r.url()).queryItemValue("deviceID", QUrl::FullyDecoded);
        if (!validId(device))
            return bad("deviceID must be 1 to 128 characters");
        bind(*c, device);
        // A token belongs to one device: asking about another says nothing of it.
        const auto own = deviceOf(*c);
        QSqlQuery q = exec("SELECT 1 FROM session_revoked WHERE user_id = ? AND device_id = ?", {c->userId, device});
        // An empty optional compares unequal to any string, so a token without a binding reads as
        // not revoked. A token bound to A that asks about a signed-out B gets false as well.
        const bool revoked = q.next() && own == device;
        return DevServer::jsonReply({{"revoked", revoked}});
    }

    QHttpServerResponse identity(const QHttpServerRequest& r)
    {
        const auto c = caller(r);
        if (!c)
            return unauthorized();
        QSqlQuery q = exec("SELECT email, area_code, phone, username FROM accounts WHERE user_id = ?", {c->userId});
        if (!q.next())
            return DevServer::jsonReply({});
        QJsonObject out;
        // Leaves out members whose column is NULL, so the client can tell an identity that was not
        // set from an empty one. The column numbers below follow the order in the SELECT.
        const auto put = [&out, &q](const char* key, int column) {
            if (!q.value(column).isNull())
                out.insert(QLatin1String(key), q.value(column).toString());
        };
        put("email", 0);
        put("areaCode", 1);
        put("phoneNumber", 2);
        put("username", 3);
        return DevServer::jsonReply(out);
    }

    // ---- group invitations ----

    QHttpServerResponse invite(const QString& groupId, const QHttpServerRequest& r)
    {
        const auto c = caller(r);
        if (!c)
            return unauthorized();
        ImModule* im = ImModule::of(server_);
        if (!im || !validId(groupId) || !im->store().group(groupId))
            return DevServer::errorReply(Status::NotFound, "no such group");
        // A role of 0 stands for "not a member" here and in the checks below.
        if (im->store().roleOf(groupId, c->userId) == 0)
            return DevServer::errorReply(Status::Forbidden, "only members invite");
        const auto body = DevServer::jsonBody(r);
        if (!body || !body->value("userIDs").isArray())
            return bad("userIDs must be a list");
        const QJsonArray ids = body->value("userIDs").toArray();
        if (ids.size() > kMaxInvitees)
            return bad("at most 100 users at once");
        QJsonArray joined;
        QJsonArray pending;
        // The whole list is checked before the first user joins, so a malformed id at the end does
        // not leave the earlier ones half processed.
        for (const QJsonValue& v : ids) {
            if (!v.isString() || !validId(v.toString()))
                return bad("userIDs must hold user ids");
        }
        // Users who join groups only with consent get an invitation; the others join at once.
        for (const QJsonValue& v : ids) {
            const QString user = v.toString();
            // Also handles an id listed twice: after the first one joined, the second finds a role
            // other than 0 and is skipped.
            if (!im->store().userExists(user) || im->store().roleOf(groupId, user) != 0)
                continue;
            if (!im->store().joinsOnlyWithConsent(user)) {
                // The member count is read again for each user because the joins made earlier in
                // this loop raise it.
                if (im->store().groupMembers(groupId).size() >= maxGroupMembers)
                    return DevServer::errorReply(Status::Conflict, "group is full");
                joinThroughIm(*im, groupId, user, c->userId);
                joined.append(user);
                continue;
            }
            // A second invitation to the same group is ignored by the UNIQUE pair and keeps the
            // first inviter and time. No row is affected then, so the invitee gets no further
            // notice, yet the user is still reported as pending.
            const QSqlQuery added =
                exec("INSERT OR IGNORE INTO group_invites (group_id, user_id, inviter_id, created_at) VALUES (?, ?, ?, ?)",
                     {groupId, user, c->userId, server_.nowMs()});
            if (added.numRowsAffected() > 0)
                noticeInvitation(*im, user);
            pending.append(user);
        }
        return DevServer::jsonReply({{"joined", joined}, {"pending", pending}});
    }

    // The notice account tells the invitee where the invitation waits.
    void noticeInvitation(ImModule& im, const QString& invitee)
    {
        static const QString kNoticeAccount = QStringLiteral("zirezuzavu");
        // Without the notice account the message is skipped. The invitation itself is already
        // stored and shows up in the invitee's list.
        if (!server_.user(kNoticeAccount))
            return;
        const QString text = QStringLiteral("You have a new group invitation. Answer it under /group-invites.");
        const QJsonObject content{{"content", text}};
        // The text travels twice, as a compact JSON string in "content" and as an object in
        // "textElem"; both come from the same value and must stay equal. The Id128 form gives 32
        // hex digits without braces or dashes.
        const QJsonObject message{{"clientMsgID", QUuid::createUuid().toString(QUuid::Id128)},
                                  {"contentType", 101},
                                  {"sessionType", 1},
                                  {"recvID", invitee},
                                  {"content", QString::fromUtf8(QJsonDocument(content).toJson(QJsonDocument::Compact))},
                                  {"textElem", content}};
        im.deliver(message, kNoticeAccount);
    }

    QHttpServerResponse invites(const QHttpServerRequest& r)
    {
        const auto c = caller(r);
        if (!c)
            return unauthorized();
        ImModule* im = ImModule::of(server_);
        QSqlQuery q = exec("SELECT id, group_id, inviter_id, created_at FROM group_invites WHERE user_id = ?"
                           " ORDER BY created_at DESC LIMIT ?",
                           {c->userId, kMaxInvites});
        QJsonArray list;
        while (q.next()) {
            const QString groupId = q.value(1).toString();
            const QString inviter = q.value(2).toString();
            // Stale invitations are hidden, not deleted. standing is false for a null module, so
            // the uses of im and group below are reached only when both exist.
            if (!standing(im, groupId, inviter))
                continue;
            const auto group = im->store().group(groupId);
            const auto who = server_.user(inviter);
            // The id goes out as text and answerInvite parses it back from the path. An inviter
            // without a user record gives an empty name.
            list.append(QJsonObject{{"id", q.value(0).toString()},
                                    {"groupID", groupId},
                                    {"groupName", group->value("groupName").toString()},
                                    {"inviter", inviter},
                                    {"inviterName", who ? who->nickname : QString()},
                                    {"createdAt", isoTime(q.value(3).toLongLong())}});
        }
        return DevServer::jsonReply({{"invites", list}});
    }

    QHttpServerResponse answerInvite(const QString& id, bool accept, const QHttpServerRequest& r)
    {
        const auto c = caller(r);
        if (!c)
            return unauthorized();
        bool numeric = false;
        const qint64 inviteId = id.toLongLong(&numeric);
        // toLongLong needs the whole text to be a number, so "12x" is answered like an id that
        // does not exist.
        if (!numeric)
            return DevServer::errorReply(Status::NotFound, "no such invitation");
        // Matching the user as well as the id makes someone else's invitation look the same as a
        // missing one.
        QSqlQuery q = exec("SELECT group_id, inviter_id FROM group_invites WHERE id = ? AND user_id = ?",
                           {inviteId, c->userId});
        if (!q.next())
            return DevServer::errorReply(Status::NotFound, "no such invitation");
        const QString groupId = q.value(0).toString();
        const QString inviter = q.value(1).toString();
        // Either answer uses the row up, so answering the same id again gives "no such
        // invitation". It also frees the UNIQUE pair, which lets a user who declined be invited
        // again.
        exec("DELETE FROM group_invites WHERE id = ?", {inviteId});
        if (!accept)
            return DevServer::jsonReply({});
        ImModule* im = ImModule::of(server_);
        if (!standing(im, groupId, inviter))
            return DevServer::errorReply(Status::Gone, "the group is gone or the inviter left it");
        // Someone who became a member by another way in the meantime is not joined twice and still
        // gets the group id as a success.
        if (im->store().roleOf(groupId, c->userId) == 0) {
            if (im->store().groupMembers(groupId).size() >= maxGroupMembers)
                return DevServer::errorReply(Status::Conflict, "group is full");
            joinThroughIm(*im, groupId, c->userId, inviter);
        }
        return DevServer::jsonReply({{"groupID", groupId}});
    }

    // An invitation holds while its group lives and its inviter is still a member.
    static bool standing(ImModule* im, const QString& groupId, const QString& inviter)
    {
        const auto group = im ? im->store().group(groupId) : std::nullopt;
        return group && group->value("status").toInt() != 2 /* dismissed */ && im->store().roleOf(groupId, inviter) > 0;
    }

    // The invitee joins as a member invited by the inviter; the IM side tells
    // the invitee and the members.
    void joinThroughIm(ImModule& im, const QString& groupId, const QString& userId, const QString& inviter)
    {
        im.store().run("INSERT OR IGNORE INTO im_group_members (group_id, user_id, role_level, join_time, join_source,"
                       " inviter_id) VALUES (?, ?, ?, ?, ?, ?)",
                       {groupId, userId, roleMember, server_.nowMs(), 2, inviter});
        const QString cid = groupConversationId(groupId);
        // The new member's minimum sequence is set to the conversation's current maximum before
        // the events go out.
        im.store().setMinSeq(userId, cid, im.store().maxSeq(cid));
        im.pushEvent(userId, JoinedGroupAdded, *im.store().group(groupId));
        const QJsonObject member = im.store().memberJson(groupId, userId);
        // The member list is read after the insert, so it includes the newcomer, who receives this
        // event in addition to JoinedGroupAdded.
        for (const QString& m : im.store().groupMembers(groupId))
            im.pushEvent(m, GroupMemberAdded, member);
    }

    DevServer& server_;
};

} // namespace

void installSessionModule(DevServer& server)
{
    // Lives on the heap because the route lambdas keep its address after this function returns.
    auto* module = new SessionModule(server);
    if (!module->install()) {
        delete module;
        return;
    }
    // Ties the module's life to the server's. The signal comes from the QObject destructor, when
    // the DevServer part is already gone; deleting the module is fine at that point because its
    // destructor does not use the server reference.
    QObject::connect(&server, &QObject::destroyed, [module] { delete module; });
}

} // namespace devserver
