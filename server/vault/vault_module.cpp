// The file vault: each user's wrapped key and the list of sealed items. The
// server only ever holds sealed data and never sees a key.
#include "server/core/dev_server.h"
#include "server/core/own_media.h"

#include <QJsonArray>
#include <QSqlQuery>
#include <QUuid>

namespace devserver {
namespace {

using Status = QHttpServerResponder::StatusCode;

// Compared with the raw request body before it is parsed as JSON.
constexpr qsizetype kMaxBody = 256 * 1024;
// 100 MiB plus 28 bytes; the same 28 is the smallest size addItem accepts, so change the two
// together.
constexpr qint64 kMaxSealed = 104857600 + 28;
// Serves both as the limit on adding and as the LIMIT of the listing, so a full vault still fits
// into one reply.
constexpr int kMaxItems = 1000;

// A text member of at most max characters; none when missing or of another kind.
std::optional<QString> text(const QJsonObject& o, const char* key, qsizetype max, bool allowEmpty = true)
{
    const QJsonValue v = o.value(QLatin1String(key));
    // The length counts UTF-16 units, not bytes. An empty text passes unless the caller forbids
    // it, which keeps "present but empty" apart from "missing".
    if (!v.isString() || v.toString().size() > max || (!allowEmpty && v.toString().isEmpty()))
        return std::nullopt;
    return v.toString();
}

// A whole number within min and max, both included; none when it is missing, a string or a
// fraction.
std::optional<qint64> whole(const QJsonObject& o, const char* key, qint64 min, qint64 max)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isDouble())
        return std::nullopt;
    const double d = v.toDouble();
    // The round trip through qint64 drops any fraction, so 1.5 comes back as 1, differs and is
    // refused, while 2.0 passes.
    if (d != double(qint64(d)) || d < double(min) || d > double(max))
        return std::nullopt;
    return qint64(d);
}

// One shape for both the stored row and the key a client sends. The server does no computing with
// these values; it only stores, compares and returns them.
struct KeyRow {
    QString salt;
    qint64 iter = 0;
    QString wrapped;
};

std::optional<KeyRow> keyOf(DevServer& server, const QString& user)
{
    QSqlQuery q(server.db());
    q.prepare("SELECT salt, iter, wrapped FROM biz_vault WHERE user_id = ?");
    q.addBindValue(user);
    // user_id is the primary key, so there is at most one row to step to.
    if (!q.exec() || !q.next())
        return std::nullopt;
    return KeyRow{q.value(0).toString(), q.value(1).toLongLong(), q.value(2).toString()};
}

// All or nothing: a single missing or out-of-range member refuses the whole key, so a stored row
// never mixes new and old parts.
std::optional<KeyRow> keyBody(const QJsonObject& body)
{
    const auto salt = text(body, "salt", 64, false);
    const auto wrapped = text(body, "wrapped", 256, false);
    const auto iter = whole(body, "iter", 1, 10000000);
    if (!salt || !wrapped || !iter)
        return std::nullopt;
    return KeyRow{*salt, *iter, *wrapped};
}

// Reads the columns by position, so the SELECT in listItems must keep this order: id, blob, thumb,
// meta, size, created_at. The query must already stand on a row.
QJsonObject itemJson(QSqlQuery& q)
{
    return {{"id", q.value(0).toString()},       {"blob", q.value(1).toString()}, {"thumb", q.value(2).toString()},
            {"meta", q.value(3).toString()},     {"size", q.value(4).toLongLong()},
            {"createdAt", q.value(5).toLongLong()}};
}

QHttpServerResponse getKey(DevServer& server, const QHttpServerRequest& request)
{
    const auto user = server.bearerUser(request);
    if (!user)
        return DevServer::errorReply(Status::Unauthorized, "invalid token");
    const auto key = keyOf(server, *user);
    // Having no vault yet is a normal answer with "key" set to null, not an error, so a client can
    // tell it from a refused token.
    if (!key)
        return DevServer::jsonReply({{"key", QJsonValue::Null}});
    return DevServer::jsonReply({{"key", QJsonObject{{"salt", key->salt}, {"iter", key->iter}, {"wrapped", key->wrapped}}}});
}

// Serves both POST and PUT. With create set it inserts the user's first key and refuses if there
// is one; otherwise it replaces the key, but only for a caller who names the wrapped key now
// stored.
QHttpServerResponse putKey(DevServer& server, const QHttpServerRequest& request, bool create)
{
    const auto user = server.bearerUser(request);
    if (!user)
        return DevServer::errorReply(Status::Unauthorized, "invalid token");
    if (request.body().size() > kMaxBody)
        return DevServer::errorReply(Status::PayloadTooLarge, "request too large");
    const auto body = DevServer::jsonBody(request);
    // A body that is not a JSON object and one with bad members end in the same reply.
    const auto key = body ? keyBody(*body) : std::nullopt;
    if (!key)
        return DevServer::errorReply(Status::BadRequest, "salt, iter and wrapped are required");
    const auto existing = keyOf(server, *user);
    QSqlQuery q(server.db());
    if (create) {
        if (existing)
            return DevServer::errorReply(Status::Conflict, "vault exists");
        q.prepare("INSERT INTO biz_vault (user_id, salt, iter, wrapped) VALUES (?, ?, ?, ?)");
        q.addBindValue(*user);
    } else {
        // Guards against a lost change. If two devices both know key A and the first replaces it
        // with B, the second still sends A as oldWrapped and gets a conflict instead of
        // overwriting B.
        const auto old = text(*body, "oldWrapped", 256, false);
        if (!old)
            return DevServer::errorReply(Status::BadRequest, "oldWrapped is required");
        if (!existing)
            return DevServer::errorReply(Status::NotFound, "no vault");
        if (existing->wrapped != *old)
            return DevServer::errorReply(Status::Conflict, "the vault key changed");
        // The old wrapped key is tested again inside the UPDATE, so a change made after the row
        // was read above matches no row rather than being overwritten.
        q.prepare("UPDATE biz_vault SET salt = ?, iter = ?, wrapped = ? WHERE user_id = ? AND wrapped = ?");
    }
    // Placeholders are filled in the order of binding. The INSERT has the user first, bound above;
    // the UPDATE needs the user and the old key last, bound below.
    q.addBindValue(key->salt);
    q.addBindValue(key->iter);
    q.addBindValue(key->wrapped);
    if (!create) {
        q.addBindValue(*user);
        q.addBindValue(existing->wrapped);
    }
    // An INSERT that hits an existing primary key fails in exec(), while an UPDATE whose old key
    // no longer matches succeeds with zero rows. Both tests are needed to catch the two cases.
    if (!q.exec() || q.numRowsAffected() != 1)
        return DevServer::errorReply(Status::Conflict, "the vault key changed");
    return DevServer::jsonReply({});
}

QHttpServerResponse listItems(DevServer& server, const QHttpServerRequest& request)
{
    const auto user = server.bearerUser(request);
    if (!user)
        return DevServer::errorReply(Status::Unauthorized, "invalid token");
    QSqlQuery q(server.db());
    // Newest first; rowid settles the order of items stored in the same millisecond or otherwise
    // sharing a created_at.
    q.prepare("SELECT id, blob, thumb, meta, size, created_at FROM biz_vault_items WHERE user_id = ?"
              " ORDER BY created_at DESC, rowid DESC LIMIT ?");
    q.addBindValue(*user);
    q.addBindValue(kMaxItems);
    QJsonArray items;
    if (q.exec()) {
        while (q.next())
            items.append(itemJson(q));
    }
    return DevServer::jsonReply({{"items", items}});
}

QHttpServerResponse addItem(DevServer& server, const QHttpServerRequest& request)
{
    const auto user = server.bearerUser(request);
    if (!user)
        return DevServer::errorReply(Status::Unauthorized, "invalid token");
    if (request.body().size() > kMaxBody)
        return DevServer::errorReply(Status::PayloadTooLarge, "request too large");
    const auto body = DevServer::jsonBody(request);
    if (!body)
        return DevServer::errorReply(Status::BadRequest, "body must be a JSON object");
    const auto blob = text(*body, "blob", 2048, false);
    // The thumbnail and meta may be empty, but the members must be there as strings; only the blob
    // has to have content.
    const auto thumb = text(*body, "thumb", 2048);
    const auto meta = text(*body, "meta", 64 * 1024);
    const auto size = whole(*body, "size", 28, kMaxSealed);
    if (!blob || !thumb || !meta || !size)
        return DevServer::errorReply(Status::BadRequest, "blob, thumb, meta and size are required");
    // Only files this server stores, the blob of exactly the stated length.
    if (ownMediaFileSize(server, request, *blob) != std::optional<qint64>(*size))
        return DevServer::errorReply(Status::BadRequest, "blob is not a stored upload of this size");
    // An empty thumb means the item has none, so only a given address is looked up.
    if (!thumb->isEmpty() && !ownMediaFile(server, request, *thumb))
        return DevServer::errorReply(Status::BadRequest, "thumb is not a stored upload");
    QSqlQuery count(server.db());
    count.prepare("SELECT COUNT(*) FROM biz_vault_items WHERE user_id = ?");
    count.addBindValue(*user);
    // With 1000 items stored the next one is refused; with 999 it still goes in.
    if (count.exec() && count.next() && count.value(0).toInt() >= kMaxItems)
        return DevServer::errorReply(Status::Forbidden, "vault full");
    // The id is made here and not taken from the body, so a client cannot aim at an existing row.
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    QSqlQuery q(server.db());
    q.prepare("INSERT INTO biz_vault_items (id, user_id, blob, thumb, meta, size, created_at) VALUES (?, ?, ?, ?, ?, ?, ?)");
    // The values must stand in the order of the INSERT's column list, as they are bound by
    // position.
    for (const QVariant& v : {QVariant(id), QVariant(*user), QVariant(*blob), QVariant(*thumb), QVariant(*meta), QVariant(*size),
                              QVariant(server.nowMs())})
        q.addBindValue(v);
    if (!q.exec())
        return DevServer::errorReply(Status::InternalServerError, "storing failed");
    return DevServer::jsonReply({{"id", id}, {"blob", *blob}, {"thumb", *thumb}, {"meta", *meta}, {"size", *size},
                                 {"createdAt", server.nowMs()}});
}

// The user is part of the WHERE clause, so another user's item gives the same 404 as an id that
// does not exist. Only the row is removed here; the uploads it names are not touched.
QHttpServerResponse deleteItem(DevServer& server, const QString& id, const QHttpServerRequest& request)
{
    const auto user = server.bearerUser(request);
    if (!user)
        return DevServer::errorReply(Status::Unauthorized, "invalid token");
    QSqlQuery q(server.db());
    q.prepare("DELETE FROM biz_vault_items WHERE id = ? AND user_id = ?");
    q.addBindValue(id);
    q.addBindValue(*user);
    if (!q.exec() || q.numRowsAffected() != 1)
        return DevServer::errorReply(Status::NotFound, "no such item");
    return DevServer::jsonReply({});
}

// Removes the user's items and then the key, after which POST may create a vault again. No old key
// is asked for, and resetting a vault that does not exist also succeeds.
QHttpServerResponse resetVault(DevServer& server, const QHttpServerRequest& request)
{
    const auto user = server.bearerUser(request);
    if (!user)
        return DevServer::errorReply(Status::Unauthorized, "invalid token");
    for (const char* sql : {"DELETE FROM biz_vault_items WHERE user_id = ?", "DELETE FROM biz_vault WHERE user_id = ?"}) {
        QSqlQuery q(server.db());
        q.prepare(sql);
        q.addBindValue(*user);
        q.exec();
    }
    return DevServer::jsonReply({});
}

} // namespace

void installVaultModule(DevServer& server)
{
    // The tables have to exist before the handlers prepare their statements. IF NOT EXISTS keeps
    // the rows of an earlier run.
    QSqlQuery q(server.db());
    q.exec("CREATE TABLE IF NOT EXISTS biz_vault (user_id TEXT PRIMARY KEY, salt TEXT NOT NULL, iter INTEGER NOT NULL,"
           " wrapped TEXT NOT NULL)");
    q.exec("CREATE TABLE IF NOT EXISTS biz_vault_items (id TEXT PRIMARY KEY, user_id TEXT NOT NULL, blob TEXT NOT NULL,"
           " thumb TEXT NOT NULL, meta TEXT NOT NULL, size INTEGER NOT NULL, created_at INTEGER NOT NULL)");
    auto& http = server.http();
    // The handlers run after this function has returned and hold only this pointer, so the server
    // object must outlive its routes.
    DevServer* s = &server;
    http.route("/biz/vault", QHttpServerRequest::Method::Get, [s](const QHttpServerRequest& r) { return getKey(*s, r); });
    // POST and PUT share putKey; the flag alone decides between creating and replacing.
    http.route("/biz/vault", QHttpServerRequest::Method::Post, [s](const QHttpServerRequest& r) { return putKey(*s, r, true); });
    http.route("/biz/vault", QHttpServerRequest::Method::Put, [s](const QHttpServerRequest& r) { return putKey(*s, r, false); });
    http.route("/biz/vault", QHttpServerRequest::Method::Delete, [s](const QHttpServerRequest& r) { return resetVault(*s, r); });
    http.route("/biz/vault/items", QHttpServerRequest::Method::Get, [s](const QHttpServerRequest& r) { return listItems(*s, r); });
    http.route("/biz/vault/items", QHttpServerRequest::Method::Post, [s](const QHttpServerRequest& r) { return addItem(*s, r); });
    http.route("/biz/vault/items/<arg>", QHttpServerRequest::Method::Delete,
               [s](const QString& id, const QHttpServerRequest& r) { return deleteItem(*s, id, r); });
}

} // namespace devserver
