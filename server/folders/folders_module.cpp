// Each user's chat folders, checked and bounded; replies give the stored copy.
#include "server/core/dev_server.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlQuery>

namespace devserver {
namespace {

using Status = QHttpServerResponder::StatusCode;

// Counted in bytes and tested before the body is parsed.
constexpr qsizetype kMaxBody = 512 * 1024;
constexpr int kMaxFolders = 50;
constexpr int kMaxChats = 2000;
// Counted in UTF-16 units, as QString::size gives them, so an emoji outside the basic plane takes
// two.
constexpr int kMaxText = 128;

// The chat ids of one list. A missing or null list counts as empty, while one bad entry refuses
// the whole list: ["a", ""] gives none, not ["a"]. Repeated ids are kept.
std::optional<QJsonArray> ids(const QJsonValue& v)
{
    if (v.isUndefined() || v.isNull())
        return QJsonArray();
    if (!v.isArray() || v.toArray().size() > kMaxChats)
        return std::nullopt;
    for (const QJsonValue& e : v.toArray()) {
        if (!e.isString() || e.toString().isEmpty() || e.toString().size() > kMaxText)
            return std::nullopt;
    }
    return v.toArray();
}

// The folder with only its known keys, or none when a key has the wrong kind.
std::optional<QJsonObject> checkedFolder(const QJsonValue& v)
{
    if (!v.isObject())
        return std::nullopt;
    const QJsonObject o = v.toObject();
    const QJsonValue id = o.value("id");
    const QJsonValue name = o.value("name");
    if (!id.isString() || id.toString().isEmpty() || id.toString().size() > kMaxText)
        return std::nullopt;
    // Unlike the id, the name may be empty.
    if (!name.isString() || name.toString().size() > kMaxText)
        return std::nullopt;
    QJsonObject out{{"id", id}, {"name", name}};
    for (const char* flag : {"privates", "groups", "noMuted", "noRead"}) {
        const QJsonValue f = o.value(QLatin1String(flag));
        // A missing or null flag passes and is stored as false by toBool below, so a checked
        // folder has all eight keys whatever the client left out.
        if (!f.isUndefined() && !f.isNull() && !f.isBool())
            return std::nullopt;
        out.insert(QLatin1String(flag), f.toBool(false));
    }
    for (const char* list : {"include", "exclude"}) {
        const auto l = ids(o.value(QLatin1String(list)));
        if (!l)
            return std::nullopt;
        out.insert(QLatin1String(list), *l);
    }
    return out;
}

// No row, a failed query and text that is not a JSON array all give an empty list.
QJsonArray stored(DevServer& server, const QString& user)
{
    QSqlQuery q(server.db());
    q.prepare("SELECT json FROM biz_folders WHERE user_id = ?");
    q.addBindValue(user);
    if (!q.exec() || !q.next())
        return {};
    return QJsonDocument::fromJson(q.value(0).toByteArray()).array();
}

QHttpServerResponse getFolders(DevServer& server, const QHttpServerRequest& request)
{
    const auto user = server.bearerUser(request);
    if (!user)
        return DevServer::errorReply(Status::Unauthorized, "invalid token");
    return DevServer::jsonReply({{"folders", stored(server, *user)}});
}

// Replaces the user's whole list. Every folder is checked before the one write, so a single bad
// folder leaves the stored list as it was.
QHttpServerResponse putFolders(DevServer& server, const QHttpServerRequest& request)
{
    const auto user = server.bearerUser(request);
    if (!user)
        return DevServer::errorReply(Status::Unauthorized, "invalid token");
    if (request.body().size() > kMaxBody)
        return DevServer::errorReply(Status::PayloadTooLarge, "request too large");
    const auto body = DevServer::jsonBody(request);
    // A body that cannot be read leaves a null value here and is refused as not being a list. An
    // empty list passes and clears the folders.
    const QJsonValue list = body ? body->value("folders") : QJsonValue();
    if (!list.isArray())
        return DevServer::errorReply(Status::BadRequest, "folders must be a list");
    if (list.toArray().size() > kMaxFolders)
        return DevServer::errorReply(Status::BadRequest, "too many folders");
    QJsonArray clean;
    QSet<QString> seen;
    for (const QJsonValue& e : list.toArray()) {
        const auto f = checkedFolder(e);
        if (!f)
            return DevServer::errorReply(Status::BadRequest, "malformed folder");
        // Ids must differ within one list; the same id may occur in another user's list.
        if (seen.contains(f->value("id").toString()))
            return DevServer::errorReply(Status::BadRequest, "duplicate folder id");
        seen.insert(f->value("id").toString());
        clean.append(*f);
    }
    QSqlQuery q(server.db());
    // user_id is the primary key, which the ON CONFLICT clause relies on: the first save inserts
    // the row and later ones overwrite its json.
    q.prepare("INSERT INTO biz_folders (user_id, json) VALUES (?, ?) ON CONFLICT(user_id) DO UPDATE SET json = excluded.json");
    q.addBindValue(*user);
    q.addBindValue(QJsonDocument(clean).toJson(QJsonDocument::Compact));
    if (!q.exec())
        return DevServer::errorReply(Status::InternalServerError, "storing failed");
    // Read back from the table, so the client sees the folders without its unknown keys and with
    // the defaults filled in.
    return DevServer::jsonReply({{"folders", stored(server, *user)}});
}

} // namespace

void installFoldersModule(DevServer& server)
{
    QSqlQuery q(server.db());
    q.exec("CREATE TABLE IF NOT EXISTS biz_folders (user_id TEXT PRIMARY KEY, json TEXT NOT NULL)");
    // The handlers keep this pointer, so the server object must outlive its routes.
    DevServer* s = &server;
    server.http().route("/biz/folders", QHttpServerRequest::Method::Get, [s](const QHttpServerRequest& r) { return getFolders(*s, r); });
    server.http().route("/biz/folders", QHttpServerRequest::Method::Put, [s](const QHttpServerRequest& r) { return putFolders(*s, r); });
}

} // namespace devserver
