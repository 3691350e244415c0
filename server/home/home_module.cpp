// The home frame's business routes: the tab layout of each account, last
// activity, read counts of the caller's latest group messages and user lookup.
#include "server/core/dev_server.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QUrlQuery>

namespace devserver {
namespace {

using Status = QHttpServerResponder::StatusCode;

// The announcements file read at start is held to this limit too, not only request bodies. It
// comes to 65,536 bytes.
constexpr qsizetype kMaxBody = 64 * 1024;
constexpr int kMaxTabs = 10;
constexpr int kMaxName = 16;
constexpr int kMaxReadItems = 50;
constexpr int kMaxId = 128;

// Accepts a list whole or not at all: one entry that is not text, or is longer than kMaxName,
// refuses it. An absent key arrives as an undefined value, which is no array, so callers get
// nullopt for it as well. An empty list passes, and duplicates are kept.
std::optional<QJsonArray> names(const QJsonValue& v)
{
    if (!v.isArray() || v.toArray().size() > kMaxTabs)
        return std::nullopt;
    for (const QJsonValue& e : v.toArray())
        if (!e.isString() || e.toString().size() > kMaxName)
            return std::nullopt;
    return v.toArray();
}

// A null result means that no row could be read for the user, which a client can tell apart from a
// saved layout. Stored text that does not parse as an object comes back as an empty object, not as
// null.
QJsonValue storedPrefs(DevServer& server, const QString& user)
{
    QSqlQuery q(server.db());
    q.prepare("SELECT json FROM biz_tab_prefs WHERE user_id = ?");
    q.addBindValue(user);
    if (!q.exec() || !q.next())
        return QJsonValue::Null;
    return QJsonDocument::fromJson(q.value(0).toByteArray()).object();
}

QHttpServerResponse getTabPrefs(DevServer& server, const QHttpServerRequest& request)
{
    const auto user = server.bearerUser(request);
    if (!user)
        return DevServer::errorReply(Status::Unauthorized, "invalid token");
    return DevServer::jsonReply({{"prefs", storedPrefs(server, *user)}});
}

QHttpServerResponse putTabPrefs(DevServer& server, const QHttpServerRequest& request)
{
    const auto user = server.bearerUser(request);
    if (!user)
        return DevServer::errorReply(Status::Unauthorized, "invalid token");
    if (request.body().size() > kMaxBody)
        return DevServer::errorReply(Status::PayloadTooLarge, "request too large");
    const auto body = DevServer::jsonBody(request);
    if (!body)
        return DevServer::errorReply(Status::BadRequest, "body must be an object");
    // Both lists are mandatory on each save, because a save replaces the whole layout and nothing
    // is merged with the stored one.
    const auto order = names(body->value("order"));
    const auto hidden = names(body->value("hidden"));
    const QJsonValue open = body->value("open");
    // The tab named by "open" is checked for type and length only. It need not occur in "order",
    // and an empty text is accepted.
    if (!order || !hidden || !open.isString() || open.toString().size() > kMaxName)
        return DevServer::errorReply(Status::BadRequest, "malformed tab layout");
    // The object is rebuilt from the three checked values, so any other key in the request is
    // dropped and never reaches the table.
    const QJsonObject clean{{"order", *order}, {"hidden", *hidden}, {"open", open}};
    QSqlQuery q(server.db());
    // The user id is the primary key, so a second save by the same user takes the update branch
    // and each account keeps a single row.
    q.prepare("INSERT INTO biz_tab_prefs (user_id, json) VALUES (?, ?)"
              " ON CONFLICT(user_id) DO UPDATE SET json = excluded.json");
    q.addBindValue(*user);
    q.addBindValue(QJsonDocument(clean).toJson(QJsonDocument::Compact));
    if (!q.exec())
        return DevServer::errorReply(Status::InternalServerError, "storing failed");
    // The reply is read back from the table instead of echoing the request, so it has the same
    // form that getTabPrefs returns.
    return DevServer::jsonReply({{"prefs", storedPrefs(server, *user)}});
}

QHttpServerResponse reportActive(DevServer& server, const QHttpServerRequest& request)
{
    const auto user = server.bearerUser(request);
    if (!user)
        return DevServer::errorReply(Status::Unauthorized, "invalid token");
    QSqlQuery q(server.db());
    // One row per user, overwritten on each report. The time comes from the server's clock, so a
    // client with a wrong clock cannot distort it.
    q.prepare("INSERT INTO biz_presence (user_id, last_active) VALUES (?, ?)"
              " ON CONFLICT(user_id) DO UPDATE SET last_active = excluded.last_active");
    q.addBindValue(*user);
    q.addBindValue(server.nowMs());
    if (!q.exec())
        return DevServer::errorReply(Status::InternalServerError, "storing failed");
    return DevServer::jsonReply({});
}

// Runs a query whose first column is a number and binds the values in the order of its question
// marks. A query that fails counts as 0, which readLatest treats like "not a member" or "no such
// message". The SQL must be Latin-1 text; anything from a request belongs in the values.
qint64 count(DevServer& server, const char* sql, const QVariantList& values)
{
    QSqlQuery q(server.db());
    q.prepare(QString::fromLatin1(sql));
    for (const QVariant& v : values)
        q.addBindValue(v);
    return q.exec() && q.next() ? q.value(0).toLongLong() : 0;
}

// Read count and member total of the caller's own message at each sequence
// number, only in groups the caller belongs to.
QHttpServerResponse readLatest(DevServer& server, const QHttpServerRequest& request)
{
    const auto user = server.bearerUser(request);
    if (!user)
        return DevServer::errorReply(Status::Unauthorized, "invalid token");
    if (request.body().size() > kMaxBody)
        return DevServer::errorReply(Status::PayloadTooLarge, "request too large");
    const auto body = DevServer::jsonBody(request);
    // A body that is no object leaves this undefined, so the array check below refuses both cases
    // with the same answer.
    const QJsonValue items = body ? body->value("items") : QJsonValue();
    if (!items.isArray())
        return DevServer::errorReply(Status::BadRequest, "items must be a list");
    // An item can cost up to four count queries, so 50 items mean at most 200 queries for one
    // request.
    if (items.toArray().size() > kMaxReadItems)
        return DevServer::errorReply(Status::BadRequest, "too many items");
    QJsonObject reads;
    for (const QJsonValue& e : items.toArray()) {
        const QJsonObject item = e.toObject();
        const QJsonValue cid = item.value("conversationID");
        const QJsonValue seqValue = item.value("seq");
        // toObject() turns a non-object into an empty object, hence the separate test on e. A
        // malformed item refuses the whole request, while a well-formed one that does not apply is
        // merely left out of the answer.
        if (!e.isObject() || !cid.isString() || cid.toString().size() > kMaxId || !seqValue.isDouble())
            return DevServer::errorReply(Status::BadRequest, "malformed item");
        const QString conversation = cid.toString();
        // A number with a fraction gives the default 0 here, so a seq of 2.5 is skipped by the
        // test below and not rounded.
        const qint64 seq = seqValue.toInteger();
        if (!conversation.startsWith(QLatin1String("sg_")) || seq < 1)
            continue;
        // The group id is the conversation id without its three-character prefix: "sg_42" gives
        // "42".
        const QString group = conversation.mid(3);
        if (count(server, "SELECT COUNT(*) FROM im_group_members WHERE group_id = ? AND user_id = ?", {group, *user}) == 0)
            continue;
        // Counts are given only to the sender of the message. For someone else's message the
        // conversation is missing from the reply, just as it is for an unknown sequence number.
        if (count(server, "SELECT COUNT(*) FROM im_messages WHERE conversation_id = ? AND seq = ? AND send_id = ?",
                  {conversation, seq, *user}) == 0)
            continue;
        // The caller is left out of the total and of the read count alike, so a message read by
        // everybody shows equal numbers.
        const qint64 total =
            count(server, "SELECT COUNT(*) FROM im_group_members WHERE group_id = ? AND user_id != ?", {group, *user});
        // The join with the member table drops readers who have left the group, which keeps read
        // from exceeding total. For seq 7 in a group of five, where the others have read up to 9,
        // 7 and 6 and one has no row, read is 2 and total is 4.
        const qint64 read = count(server,
                                  "SELECT COUNT(*) FROM im_user_conv u JOIN im_group_members m"
                                  " ON m.group_id = ? AND m.user_id = u.user_id"
                                  " WHERE u.conversation_id = ? AND u.user_id != ? AND u.has_read_seq >= ?",
                                  {group, conversation, *user, seq});
        // The conversation is the key, so when a request names it twice with countable messages,
        // the later item replaces the earlier one. The seq is returned so that the caller can tell
        // which message was counted.
        reads.insert(conversation, QJsonObject{{"seq", seq}, {"read", read}, {"total", total}});
    }
    return DevServer::jsonReply({{"reads", reads}});
}

// A user by user name or user identifier.
QHttpServerResponse resolveUser(DevServer& server, const QString& ref, const QHttpServerRequest& request)
{
    const auto user = server.bearerUser(request);
    if (!user)
        return DevServer::errorReply(Status::Unauthorized, "invalid token");
    if (ref.isEmpty() || ref.size() > kMaxId)
        return DevServer::errorReply(Status::BadRequest, "malformed reference");
    // The left join keeps users who have no account row; their username is then the empty text
    // from COALESCE. The same reference is bound twice, once for the exact id and once for the
    // user name, where case does not matter.
    QSqlQuery q(server.db());
    q.prepare("SELECT u.user_id, u.nickname, u.face_url, COALESCE(a.username, '') FROM users u"
              " LEFT JOIN accounts a ON a.user_id = u.user_id"
              " WHERE u.user_id = ? OR lower(a.username) = lower(?) LIMIT 1");
    q.addBindValue(ref);
    q.addBindValue(ref);
    if (!q.exec() || !q.next())
        return DevServer::errorReply(Status::NotFound, "no such user");
    return DevServer::jsonReply({{"userID", q.value(0).toString()},
                                 {"nickname", q.value(1).toString()},
                                 {"faceURL", q.value(2).toString()},
                                 {"username", q.value(3).toString()}});
}

// A user by exact e-mail address or phone number; the caller shows a chat
// token of its own account besides the IM token.
QHttpServerResponse lookupUser(DevServer& server, const QHttpServerRequest& request)
{
    const auto user = server.bearerUser(request);
    if (!user)
        return DevServer::errorReply(Status::Unauthorized, "invalid token");
    // Both tokens have to name the same user. A valid chat token of another account is refused
    // like a missing one.
    const auto chatUser =
        server.verifyToken(QString::fromUtf8(DevServer::header(request, "X-Chat-Token")), TokenKind::Chat);
    if (!chatUser || *chatUser != *user)
        return DevServer::errorReply(Status::Unauthorized, "invalid chat token");
    // The query is lowered here because the SQL lowers only the stored address and compares it
    // with this text as it is.
    QString q = request.query().queryItemValue(QStringLiteral("q"), QUrl::FullyDecoded).trimmed().toLower();
    if (q.isEmpty() || q.size() > kMaxId)
        return DevServer::errorReply(Status::BadRequest, "malformed query");
    // Phone numbers are compared without spaces, brackets and hyphens, while the e-mail comparison
    // keeps the text as typed. "+49 (30) 12-34" becomes "+49301234", which matches an account with
    // area code "+49" and phone "301234" through the joined form; "301234" alone matches the phone
    // column.
    QString phone = q;
    phone.remove(QRegularExpression(QStringLiteral("[\\s()\\-]")));
    QSqlQuery found(server.db());
    found.prepare("SELECT u.user_id, u.nickname, u.face_url FROM accounts a JOIN users u ON u.user_id = a.user_id"
                  " WHERE lower(a.email) = ? OR a.phone = ? OR (a.area_code || a.phone) = ? LIMIT 1");
    found.addBindValue(q);
    found.addBindValue(phone);
    found.addBindValue(phone);
    if (!found.exec() || !found.next())
        return DevServer::errorReply(Status::NotFound, "no such user");
    return DevServer::jsonReply({{"userID", found.value(0).toString()},
                                 {"nickname", found.value(1).toString()},
                                 {"faceURL", found.value(2).toString()}});
}

// The update manifest and its packages, from "<data folder>/updates/" when present.
QHttpServerResponse updateFile(DevServer& server, const QString& name)
{
    // The slash is not among the permitted characters and the first one must be a letter or digit,
    // so the name stays a single entry of the updates folder and hidden files are not served.
    // Names run from 1 to 128 characters.
    static const QRegularExpression safe(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9._-]{0,127}$"));
    if (!safe.match(name).hasMatch() || name.contains(QStringLiteral("..")))
        return DevServer::errorReply(Status::NotFound, "not found");
    QFile file(server.dataDir() + QStringLiteral("/updates/") + name);
    // The package is read into memory whole for the response, so this limit also bounds the memory
    // one download takes.
    constexpr qint64 kMaxPackage = 512LL * 1024 * 1024;
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxPackage)
        return DevServer::errorReply(Status::NotFound, "not found");
    const QByteArray type = name.endsWith(QStringLiteral(".json")) ? "application/json" : "application/octet-stream";
    return QHttpServerResponse(type, file.readAll());
}

// The newest announcement, or an object without "id" when there is none.
QHttpServerResponse currentAnnouncement(DevServer& server, const QHttpServerRequest& request)
{
    if (!server.bearerUser(request))
        return DevServer::errorReply(Status::Unauthorized, "invalid token");
    QSqlQuery q(server.db());
    // Rows with an equal created value are ordered by rowid, so the one inserted later wins.
    q.prepare("SELECT id, title, body FROM biz_announcements ORDER BY created DESC, rowid DESC LIMIT 1");
    if (!q.exec() || !q.next())
        return DevServer::jsonReply({});
    return DevServer::jsonReply(
        {{"id", q.value(0).toString()}, {"title", q.value(1).toString()}, {"body", q.value(2).toString()}});
}

// Announcements listed in "<data folder>/announcements.json" ([{"id", "title",
// "body"}], oldest first) are published at start.
void loadAnnouncements(DevServer& server)
{
    QFile file(server.dataDir() + QStringLiteral("/announcements.json"));
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxBody)
        return;
    // Text that is not a JSON array gives an empty list, and the server starts without publishing
    // anything new.
    const QJsonArray list = QJsonDocument::fromJson(file.readAll()).array();
    qint64 order = 0;
    for (const QJsonValue& v : list) {
        const QJsonObject o = v.toObject();
        const QString id = o.value("id").toString();
        if (id.isEmpty() || id.size() > kMaxId)
            continue;
        QSqlQuery q(server.db());
        // A known id gets its new title and body but keeps the created value of its first
        // insertion. Entries taken out of the file stay in the table, as nothing here deletes
        // them.
        q.prepare("INSERT INTO biz_announcements (id, title, body, created) VALUES (?, ?, ?, ?)"
                  " ON CONFLICT(id) DO UPDATE SET title = excluded.title, body = excluded.body");
        q.addBindValue(id);
        q.addBindValue(o.value("title").toString().left(200));
        q.addBindValue(o.value("body").toString().left(10000));
        // The created column holds a position, not a time, and counts accepted entries only: with
        // the second of three entries lacking an id, the others get 1 and 2.
        q.addBindValue(++order);
        q.exec();
    }
}

} // namespace

void installHomeModule(DevServer& server)
{
    QSqlQuery q(server.db());
    // The tables have to exist before loadAnnouncements writes to one of them and before a route
    // can be called.
    q.exec("CREATE TABLE IF NOT EXISTS biz_tab_prefs (user_id TEXT PRIMARY KEY, json TEXT NOT NULL)");
    q.exec("CREATE TABLE IF NOT EXISTS biz_presence (user_id TEXT PRIMARY KEY, last_active INTEGER NOT NULL)");
    q.exec("CREATE TABLE IF NOT EXISTS biz_announcements (id TEXT PRIMARY KEY, title TEXT NOT NULL, body TEXT NOT NULL,"
           " created INTEGER NOT NULL)");
    loadAnnouncements(server);
    // The handlers keep this plain pointer, so the server object must outlive the routes
    // registered on it.
    DevServer* s = &server;
    using M = QHttpServerRequest::Method;
    auto& http = server.http();
    http.route("/biz/tab-prefs", M::Get, [s](const QHttpServerRequest& r) { return getTabPrefs(*s, r); });
    http.route("/biz/tab-prefs", M::Put, [s](const QHttpServerRequest& r) { return putTabPrefs(*s, r); });
    http.route("/biz/presence/active", M::Post, [s](const QHttpServerRequest& r) { return reportActive(*s, r); });
    http.route("/biz/msgs/read-latest", M::Post, [s](const QHttpServerRequest& r) { return readLatest(*s, r); });
    http.route("/biz/announcements/current", M::Get,
               [s](const QHttpServerRequest& r) { return currentAnnouncement(*s, r); });
    http.route("/linux/<arg>", M::Get, [s](const QString& name, const QHttpServerRequest&) { return updateFile(*s, name); });
    http.route("/biz/users/lookup", M::Get, [s](const QHttpServerRequest& r) { return lookupUser(*s, r); });
    http.route("/biz/users/resolve/<arg>", M::Get,
               [s](const QString& ref, const QHttpServerRequest& r) { return resolveUser(*s, ref, r); });
}

} // namespace devserver
