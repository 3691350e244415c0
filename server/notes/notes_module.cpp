// Notes: records with access rules enforced on every read and write, lists,
// folders, tags, an access log, frozen share copies, and the live session.
#include "server/notes/notes_history.h"
#include "server/notes/notes_live.h"
#include "server/notes/notes_store.h"

#include "server/im/im_module.h"
#include "server/im/im_store.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlQuery>
#include <QUrlQuery>
#include <QUuid>

namespace devserver {
namespace {

using notes::NoteRow;
using notes::NotesStore;
using notes::roleRank;
using Status = QHttpServerResponder::StatusCode;

// Counts bytes for a whole request in guarded(), but UTF-16 units where text() applies it to delta
// and plain text. The request check comes first, so one field can't get near the limit while the
// rest of the body is large.
constexpr qsizetype kMaxBody = 2 * 1024 * 1024;
// Caps the page a caller may ask for in list(), and is also the point where shared() and
// groupNotes() stop collecting.
constexpr int kMaxList = 200;
constexpr int kMaxTags = 10;
// Used for renaming. The error reply in renameFolder() spells this number out, so the two change
// together.
constexpr qsizetype kMaxFolderName = 40;

// Takes the first 16 of the UUID's 32 hex digits, so newID("n") is 17 characters long. That stays
// well below the 64 characters that text() allows for a folder id.
QString newID(const char* prefix)
{
    return QLatin1String(prefix) + QUuid::createUuid().toString(QUuid::Id128).left(16);
}

// The reply for one opened note. Folder and access rules go to the owner alone; other roles get an
// empty folder and an empty object, so the keys are present for each role and a client needs no
// special case.
QJsonObject noteJson(const NoteRow& n, const QString& role)
{
    return {{"id", n.id},        {"folder", role == "owner" ? n.folder : QString()},
            {"title", n.title},  {"delta", n.delta},
            {"thumb", n.thumb},  {"version", n.version},
            {"updatedAt", n.updatedAt}, {"owner", n.owner},
            {"role", role},      {"tags", QJsonArray::fromStringList(n.tags)},
            {"access", role == "owner" ? n.access : QJsonObject()}, {"editedBy", n.editedBy},
            {"shareOff", n.shareOff}};
}

// The list entry: it leaves out the delta and cuts the plain text to 120 characters to keep long
// lists small. As in noteJson(), the folder is blanked for anyone but the owner.
QJsonObject summaryJson(const NoteRow& n, const QString& role)
{
    // Computed from the rules rather than stored. An empty role string means no rule, so
    // {"everyone":"","friends":"","groups":[],"users":[]} counts as not shared, while a single
    // entry in users is enough to make it shared.
    const bool shared = !n.access.value("everyone").toString().isEmpty() || !n.access.value("friends").toString().isEmpty()
                        || !n.access.value("groups").toArray().isEmpty() || !n.access.value("users").toArray().isEmpty();
    return {{"id", n.id},       {"folder", role == "owner" ? n.folder : QString()}, {"title", n.title},
            {"preview", n.text.left(120)}, {"thumb", n.thumb}, {"updatedAt", n.updatedAt},
            {"deletedAt", n.deletedAt}, {"tags", QJsonArray::fromStringList(n.tags)}, {"shared", shared},
            {"owner", n.owner}, {"role", role}, {"editedBy", n.editedBy}, {"shareOff", n.shareOff}};
}

// Has two kinds of emptiness: nullopt means a wrong type or a text over max, and the caller
// answers 400; a missing or null key gives an empty text, which is valid. Callers that require a
// value have to test for the empty text themselves.
std::optional<QString> text(const QJsonObject& o, const char* key, qsizetype max)
{
    const QJsonValue v = o.value(QLatin1String(key));
    // A missing text is the empty one (never a null text, which would be stored as NULL).
    if (v.isUndefined() || v.isNull())
        return QStringLiteral("");
    if (!v.isString() || v.toString().size() > max)
        return std::nullopt;
    return v.toString();
}

// All or nothing: one empty, overlong or non-string tag rejects the whole list, so nothing is
// dropped silently. Missing tags give an empty list. Duplicates are kept, which tags() then counts
// separately.
std::optional<QStringList> tagsOf(const QJsonValue& v)
{
    if (v.isUndefined() || v.isNull())
        return QStringList();
    if (!v.isArray() || v.toArray().size() > kMaxTags)
        return std::nullopt;
    QStringList out;
    for (const QJsonValue& t : v.toArray()) {
        if (!t.isString() || t.toString().isEmpty() || t.toString().size() > 40)
            return std::nullopt;
        out << t.toString();
    }
    return out;
}

// Keeps valid rules only, bounded.
std::optional<QJsonObject> accessOf(const QJsonValue& v)
{
    if (!v.isObject())
        return std::nullopt;
    const QJsonObject o = v.toObject();
    // Three outcomes: nullopt for a wrong type or an unknown word, an empty text for no rule, and
    // otherwise "view" or "edit". "owner" is refused here, so ownership can't be handed out
    // through the rules.
    auto role = [](const QJsonValue& r) -> std::optional<QString> {
        const QString s = r.isString() ? r.toString() : QString();
        if (!r.isUndefined() && !r.isNull() && !r.isString())
            return std::nullopt;
        if (!s.isEmpty() && s != "view" && s != "edit")
            return std::nullopt;
        return s;
    };
    const auto everyone = role(o.value("everyone"));
    const auto friends = role(o.value("friends"));
    if (!everyone || !friends)
        return std::nullopt;
    // The result is built anew from checked fields instead of passing the input on, so unknown
    // keys never reach the database. A groups or users value that is missing or not an array reads
    // as an empty one.
    QJsonArray groups, users;
    const QJsonArray g = o.value("groups").toArray();
    const QJsonArray u = o.value("users").toArray();
    if (g.size() > 100 || u.size() > 500)
        return std::nullopt;
    for (const QJsonValue& e : g) {
        const auto m = role(e.toObject().value("member"));
        const auto a = role(e.toObject().value("admin"));
        const QString id = e.toObject().value("id").toString();
        // Both roles of a group must be named: {"id":"g1","member":"view"} without "admin" is
        // refused. The tests for !m and !a stand before the isEmpty() calls because those
        // dereference the optionals.
        if (!e.isObject() || id.isEmpty() || id.size() > 64 || !m || !a || m->isEmpty() || a->isEmpty())
            return std::nullopt;
        groups.append(QJsonObject{{"id", id}, {"member", *m}, {"admin", *a}});
    }
    for (const QJsonValue& e : u) {
        const auto r = role(e.toObject().value("role"));
        const QString id = e.toObject().value("id").toString();
        if (!e.isObject() || id.isEmpty() || id.size() > 64 || !r || r->isEmpty())
            return std::nullopt;
        users.append(QJsonObject{{"id", id}, {"role", *r}});
    }
    return QJsonObject{{"everyone", *everyone}, {"friends", *friends}, {"groups", groups}, {"users", users}};
}

// Answers the HTTP requests for notes, folders, tags and share copies. Each handler runs inside
// guarded(), does its own role or owner check, and reads and writes through the store or plain
// queries. Changes to who may read a note are passed on to the live sessions. The route handlers
// capture this, so the object has to outlive the HTTP server's use of them.
class NotesRoutes {
public:
    NotesRoutes(NotesStore& store, notes::NotesLive& live) : store_(store), live_(live), server_(store.server()) {}

    void install()
    {
        auto& http = server_.http();
        using M = QHttpServerRequest::Method;
        http.route("/biz/notes", M::Post, [this](const QHttpServerRequest& r) { return guarded(r, [&](const QString& u) { return create(u, r); }); });
        http.route("/biz/notes", M::Get, [this](const QHttpServerRequest& r) { return guarded(r, [&](const QString& u) { return list(u, r); }); });
        // Has to be registered before the GET route with <arg> for the same reason as "trash"
        // below: rules are tried in order, and "shared" would otherwise be looked up as a note id.
        http.route("/biz/notes/shared", M::Get, [this](const QHttpServerRequest& r) { return guarded(r, [&](const QString& u) { return shared(u, r); }); });
        // Before "/biz/notes/<arg>", which would take "trash" for a note id.
        http.route("/biz/notes/trash", M::Delete, [this](const QHttpServerRequest& r) {
            return guarded(r, [&](const QString& u) { return emptyTrash(u); });
        });
        http.route("/biz/notes/<arg>", M::Get, [this](const QString& id, const QHttpServerRequest& r) {
            return guarded(r, [&](const QString& u) { return get(u, id); });
        });
        http.route("/biz/notes/<arg>", M::Put, [this](const QString& id, const QHttpServerRequest& r) {
            return guarded(r, [&](const QString& u) { return update(u, id, r); });
        });
        http.route("/biz/notes/<arg>", M::Delete, [this](const QString& id, const QHttpServerRequest& r) {
            return guarded(r, [&](const QString& u) { return trash(u, id, r); });
        });
        http.route("/biz/notes/<arg>/restore", M::Post, [this](const QString& id, const QHttpServerRequest& r) {
            return guarded(r, [&](const QString& u) { return restore(u, id); });
        });
        http.route("/biz/notes/<arg>/access", M::Put, [this](const QString& id, const QHttpServerRequest& r) {
            return guarded(r, [&](const QString& u) { return setAccess(u, id, r); });
        });
        http.route("/biz/notes/<arg>/sharing", M::Put, [this](const QString& id, const QHttpServerRequest& r) {
            return guarded(r, [&](const QString& u) { return setSharing(u, id, r); });
        });
        http.route("/biz/notes/<arg>/share", M::Post, [this](const QString& id, const QHttpServerRequest& r) {
            return guarded(r, [&](const QString& u) { return share(u, id); });
        });
        http.route("/biz/notes/<arg>/log", M::Get, [this](const QString& id, const QHttpServerRequest& r) {
            return guarded(r, [&](const QString& u) { return log(u, id, r); });
        });
        // The user is required but not passed on: any signed-in user who has the share's id can
        // open the copy, whatever their role on the note itself.
        http.route("/biz/note-shares/<arg>", M::Get, [this](const QString& id, const QHttpServerRequest& r) {
            return guarded(r, [&](const QString&) { return shareCopy(id); });
        });
        http.route("/biz/note-groups/<arg>/notes", M::Get, [this](const QString& gid, const QHttpServerRequest& r) {
            return guarded(r, [&](const QString& u) { return groupNotes(u, gid); });
        });
        http.route("/biz/note-folders", M::Get, [this](const QHttpServerRequest& r) { return guarded(r, [&](const QString& u) { return folders(u); }); });
        http.route("/biz/note-folders", M::Post, [this](const QHttpServerRequest& r) { return guarded(r, [&](const QString& u) { return addFolder(u, r); }); });
        http.route("/biz/note-folders/<arg>", M::Put, [this](const QString& id, const QHttpServerRequest& r) {
            return guarded(r, [&](const QString& u) { return renameFolder(u, id, r); });
        });
        http.route("/biz/note-folders/<arg>", M::Delete, [this](const QString& id, const QHttpServerRequest& r) {
            return guarded(r, [&](const QString& u) { return deleteFolder(u, id); });
        });
        http.route("/biz/note-tags", M::Get, [this](const QHttpServerRequest& r) { return guarded(r, [&](const QString& u) { return tags(u); }); });
    }

private:
    // Runs f with the signed-in user's id, or answers 401 or 413 without calling it. f is called
    // before this returns, which the handlers depend on: their inner lambdas capture the request
    // and the path argument by reference, so f must not be kept for later.
    template <typename F>
    QHttpServerResponse guarded(const QHttpServerRequest& request, F f)
    {
        const auto user = server_.bearerUser(request);
        if (!user)
            return DevServer::errorReply(Status::Unauthorized, "invalid token");
        if (request.body().size() > kMaxBody)
            return DevServer::errorReply(Status::PayloadTooLarge, "request too large");
        return f(*user);
    }

    // A note's rules, re-share switch and log are the owner's: a reader is
    // refused (403), anyone else learns nothing of the note (404).
    QHttpServerResponse ownerOnly(const std::optional<NoteRow>& n, const QString& user) const
    {
        // For a trashed note roleOf() gives other users no role, so a former reader gets 404 here,
        // the same as a stranger.
        if (n && !store_.roleOf(*n, user).isEmpty())
            return DevServer::errorReply(Status::Forbidden, "only the owner may do this");
        return DevServer::errorReply(Status::NotFound, "no such note");
    }

    // Checks all fields before building the row, so a malformed one stores nothing. No access
    // rules are set, which leaves the note visible to its owner alone until setAccess() is called.
    // The creator is both owner and last editor.
    QHttpServerResponse create(const QString& user, const QHttpServerRequest& request)
    {
        const auto body = DevServer::jsonBody(request);
        if (!body)
            return DevServer::errorReply(Status::BadRequest, "body must be a JSON object");
        const auto title = text(*body, "title", 200);
        const auto folder = text(*body, "folder", 64);
        const auto delta = text(*body, "delta", kMaxBody);
        const auto plain = text(*body, "text", kMaxBody);
        const auto thumb = text(*body, "thumb", 2048);
        const auto tagList = tagsOf(body->value("tags"));
        if (!title || !folder || !delta || !plain || !thumb || !tagList)
            return DevServer::errorReply(Status::BadRequest, "malformed note");
        NoteRow n;
        n.id = newID("n");
        n.owner = user;
        n.folder = *folder;
        n.title = *title;
        // An empty document still holds one line break, as a delta document must end with one. In
        // the raw string the \n stays two characters, which the JSON parser later reads as the
        // escape.
        n.delta = delta->isEmpty() ? QStringLiteral(R"({"ops":[{"insert":"\n"}]})") : *delta;
        n.text = *plain;
        n.thumb = *thumb;
        n.tags = *tagList;
        n.editedBy = user;
        n.version = 1;
        n.updatedAt = server_.nowMs();
        if (!store_.insert(n))
            return DevServer::errorReply(Status::InternalServerError, "storing failed");
        return DevServer::jsonReply(noteJson(n, "owner"));
    }

    // The owner can still open a note from the trash, because roleOf() checks ownership before
    // deletion. For others, a note they have no role on and one that doesn't exist give the same
    // 404.
    QHttpServerResponse get(const QString& user, const QString& id)
    {
        const auto n = store_.note(id);
        const QString role = n ? store_.roleOf(*n, user) : QString();
        if (role.isEmpty())
            return DevServer::errorReply(Status::NotFound, "no such note");
        // Only other people's visits are logged. A repeated view raises the counter of that user's
        // row instead of adding a new one.
        if (role != "owner")
            store_.logAccess(id, user, QStringLiteral("view"));
        return DevServer::jsonReply(noteJson(*n, role));
    }

    // Builds the WHERE clause piece by piece. Each piece with a question mark appends its value to
    // binds right away, because values are matched by position; a new filter must do both at the
    // same place. Request values are bound and never joined into the SQL text.
    QHttpServerResponse list(const QString& user, const QHttpServerRequest& request)
    {
        const QUrlQuery query(request.url());
        // A missing or non-numeric limit reads as 0 and is raised to 1, while 500 is lowered to
        // 200. A negative offset becomes 0.
        const int limit = std::clamp(query.queryItemValue("limit").toInt(), 1, kMaxList);
        const int offset = std::max(0, query.queryItemValue("offset").toInt());
        QString sql = QStringLiteral("WHERE owner = ?");
        QVariantList binds{user};
        sql += query.queryItemValue("trash") == "1" ? QStringLiteral(" AND deleted_at > 0") : QStringLiteral(" AND deleted_at = 0");
        // The key's presence matters, not its value: an empty folder parameter lists the unfiled
        // notes, whereas leaving it out lists notes from all folders.
        if (query.hasQueryItem("folder")) {
            sql += QStringLiteral(" AND folder = ?");
            binds << query.queryItemValue("folder", QUrl::FullyDecoded);
        }
        const QString q = query.queryItemValue("q", QUrl::FullyDecoded);
        if (!q.isEmpty()) {
            // instr() takes the search text literally, so % and _ are ordinary characters, unlike
            // with LIKE. SQLite's lower() folds only ASCII letters by default, so accented letters
            // must match in case.
            sql += QStringLiteral(" AND (instr(lower(title), lower(?)) > 0 OR instr(lower(text), lower(?)) > 0)");
            binds << q << q;
        }
        sql += QStringLiteral(" ORDER BY updated_at DESC LIMIT ? OFFSET ?");
        binds << limit << offset;
        // Tags are stored as one JSON text, so they are compared here after the query. Limit and
        // offset therefore count rows before this filter, and a page can hold fewer notes than the
        // limit although later pages have more.
        const QString tag = query.queryItemValue("tag", QUrl::FullyDecoded);
        QJsonArray out;
        for (const NoteRow& n : store_.notesWhere(sql, binds)) {
            if (tag.isEmpty() || n.tags.contains(tag))
                out.append(summaryJson(n, "owner"));
        }
        return DevServer::jsonReply({{"notes", out}});
    }

    // A role depends on friendships and group membership, which the notes table doesn't hold, so
    // other people's notes are read newest first and filtered here. At most 1000 are looked at and
    // 200 returned. The search covers titles only, unlike the one in list().
    QHttpServerResponse shared(const QString& user, const QHttpServerRequest& request)
    {
        const QUrlQuery query(request.url());
        const QString q = query.queryItemValue("q", QUrl::FullyDecoded);
        const QString tag = query.queryItemValue("tag", QUrl::FullyDecoded);
        QJsonArray out;
        for (const NoteRow& n : store_.notesWhere("WHERE owner != ? AND deleted_at = 0 ORDER BY updated_at DESC LIMIT 1000", {user})) {
            const QString role = store_.roleOf(n, user);
            if (role.isEmpty() || (!tag.isEmpty() && !n.tags.contains(tag)) || (!q.isEmpty() && !n.title.contains(q, Qt::CaseInsensitive)))
                continue;
            out.append(summaryJson(n, role));
            if (out.size() >= kMaxList)
                break;
        }
        return DevServer::jsonReply({{"notes", out}});
    }

    // Lists the notes shared with one group. Membership is checked first, and without the IM
    // module no one counts as a member. The user's own notes appear too if their rules name the
    // group.
    QHttpServerResponse groupNotes(const QString& user, const QString& gid)
    {
        ImModule* im = ImModule::of(server_);
        if (!im || im->store().roleOf(gid, user) <= 0)
            return DevServer::errorReply(Status::Forbidden, "not a member");
        QJsonArray out;
        // Narrows the rows by searching the stored JSON for the id pair: for g1 the object
        // {"id":"g1"} loses its outer braces and leaves "id":"g1". Building it through
        // QJsonDocument gives the id the same escaping as in the stored text.
        for (const NoteRow& n : store_.notesWhere("WHERE deleted_at = 0 AND instr(access, ?) > 0 ORDER BY updated_at DESC LIMIT 1000",
                                                  {QJsonDocument(QJsonObject{{"id", gid}}).toJson(QJsonDocument::Compact).chopped(1).mid(1)})) {
            // The text search also hits a users entry with the same id, so the groups array is
            // checked properly before the note counts as the group's.
            bool inGroup = false;
            for (const QJsonValue& g : n.access.value("groups").toArray())
                inGroup = inGroup || g.toObject().value("id").toString() == gid;
            const QString role = store_.roleOf(n, user);
            if (inGroup && !role.isEmpty())
                out.append(summaryJson(n, role));
            if (out.size() >= kMaxList)
                break;
        }
        return DevServer::jsonReply({{"notes", out}});
    }

    // Moves a note to another folder; the title and body are not touched here. Only the owner may
    // do it, since folders belong to the owner, and even an editor gets 404.
    QHttpServerResponse update(const QString& user, const QString& id, const QHttpServerRequest& request)
    {
        const auto body = DevServer::jsonBody(request);
        auto n = store_.note(id);
        if (!n || n->owner != user)
            return DevServer::errorReply(Status::NotFound, "no such note");
        // body may be empty at this point, so it is tested before each dereference. A missing
        // folder gives an empty text, which passes and unfiles the note.
        const auto folder = body ? text(*body, "folder", 64) : std::nullopt;
        if (!body || !body->value("version").isDouble() || !folder)
            return DevServer::errorReply(Status::BadRequest, "version and folder are required");
        // JSON numbers are doubles, which hold whole numbers exactly up to 2^53; a fraction is cut
        // off, so 3.7 compares as 3. A client holding version 4 of a note now at 5 gets a conflict
        // and has to load it again.
        if (qint64(body->value("version").toDouble()) != n->version)
            return DevServer::errorReply(Status::Conflict, "the note was changed by someone else");
        // Not a new version: versions are the body's changes, each one an op
        // that live sessions receive, and a move is none.
        n->folder = *folder;
        // Moves the note to the top of the lists, which sort by this time.
        n->updatedAt = server_.nowMs();
        if (!store_.update(*n))
            return DevServer::errorReply(Status::Conflict, "the note was changed by someone else");
        return DevServer::jsonReply({{"version", n->version}});
    }

    // Moves a note to the trash by setting its deletion time; the row, its rules and its history
    // stay, so restore() can bring all of it back. With forever=1 the note is deleted at once,
    // whether or not it was in the trash.
    QHttpServerResponse trash(const QString& user, const QString& id, const QHttpServerRequest& request)
    {
        auto n = store_.note(id);
        if (!n || n->owner != user)
            return DevServer::errorReply(Status::NotFound, "no such note");
        if (QUrlQuery(request.url()).queryItemValue("forever") == "1") {
            purge(user, id);
            return DevServer::jsonReply({});
        }
        n->deletedAt = server_.nowMs();
        store_.update(*n);
        // Gets only the id, so the new state has to be stored before this call.
        live_.accessChanged(id);
        return DevServer::jsonReply({});
    }

    // Deletes a note for good, with what hangs on it (its share copies too).
    void purge(const QString& user, const QString& id)
    {
        QSqlQuery q(server_.db());
        q.prepare("DELETE FROM biz_notes WHERE id = ? AND owner = ?");
        q.addBindValue(id);
        q.addBindValue(user);
        q.exec();
        for (const char* table : {"biz_note_ops", "biz_note_versions", "biz_note_comments", "biz_note_publinks", "biz_note_shares"}) {
            QSqlQuery related(server_.db());
            related.prepare(QStringLiteral("DELETE FROM %1 WHERE note_id = ?").arg(QLatin1String(table)));
            related.addBindValue(id);
            related.exec();
        }
        // Called after the row is gone, so that the note's open streams are ended as for a deleted
        // note.
        live_.accessChanged(id);
    }

    // Accepts only a note that is in the trash; an active one gives 404. The access rules were
    // kept, so earlier readers regain their roles. The version stays, because the body hasn't
    // changed.
    QHttpServerResponse restore(const QString& user, const QString& id)
    {
        auto n = store_.note(id);
        if (!n || n->owner != user || n->deletedAt == 0)
            return DevServer::errorReply(Status::NotFound, "no such note in the trash");
        n->deletedAt = 0;
        n->updatedAt = server_.nowMs();
        store_.update(*n);
        live_.accessChanged(id);
        return DevServer::jsonReply({});
    }

    // notesWhere() returns a finished list, so no query is still reading the table while purge()
    // deletes from it.
    QHttpServerResponse emptyTrash(const QString& user)
    {
        for (const NoteRow& n : store_.notesWhere("WHERE owner = ? AND deleted_at > 0", {user}))
            purge(user, n.id);
        return DevServer::jsonReply({});
    }

    // Replaces the whole set of rules, with no merging: a group left out of the request loses its
    // access. Version and update time stay, so a change of rules doesn't reorder the lists. The
    // reply holds the rules as they were stored, without unknown keys.
    QHttpServerResponse setAccess(const QString& user, const QString& id, const QHttpServerRequest& request)
    {
        const auto body = DevServer::jsonBody(request);
        auto n = store_.note(id);
        if (!n || n->owner != user)
            return ownerOnly(n, user);
        const auto access = body ? accessOf(body->value("access")) : std::nullopt;
        if (!access)
            return DevServer::errorReply(Status::BadRequest, "malformed access rules");
        n->access = *access;
        store_.update(*n);
        live_.accessChanged(id);
        return DevServer::jsonReply({{"access", *access}});
    }

    // The re-share switch: off stops passing the note on (copies, public link);
    // who may read or edit it stays as the rules say.
    QHttpServerResponse setSharing(const QString& user, const QString& id, const QHttpServerRequest& request)
    {
        const auto body = DevServer::jsonBody(request);
        auto n = store_.note(id);
        if (!n || n->owner != user || n->deletedAt > 0)
            return ownerOnly(n, user);
        // A missing or non-boolean value is refused, since toBool() would read it as false and
        // turn sharing back on.
        if (!body || !body->value("off").isBool())
            return DevServer::errorReply(Status::BadRequest, "off must be true or false");
        n->shareOff = body->value("off").toBool();
        if (!store_.update(*n))
            return DevServer::errorReply(Status::InternalServerError, "storing failed");
        return DevServer::jsonReply({{"shareOff", n->shareOff}});
    }

    // Writes a frozen copy of the note's current title, delta and picture under a new id. Later
    // edits don't reach it, and sharing again makes another copy. The reply carries what a preview
    // needs, so the caller doesn't have to fetch the copy.
    QHttpServerResponse share(const QString& user, const QString& id)
    {
        const auto n = store_.note(id);
        if (!n || n->owner != user || n->deletedAt > 0)
            return DevServer::errorReply(Status::NotFound, "no such note");
        if (n->shareOff)
            return DevServer::errorReply(Status::Forbidden, "sharing is off");
        const QString sid = newID("s");
        QSqlQuery q(server_.db());
        q.prepare("INSERT INTO biz_note_shares (id, note_id, owner, title, delta, thumb, preview, at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
        // The values follow the order of the column list above; both have to change together.
        for (const QVariant& v : {QVariant(sid), QVariant(id), QVariant(user), QVariant(n->title), QVariant(n->delta), QVariant(n->thumb),
                                  QVariant(n->text.left(120)), QVariant(server_.nowMs())})
            q.addBindValue(v);
        if (!q.exec())
            return DevServer::errorReply(Status::InternalServerError, "storing failed");
        return DevServer::jsonReply({{"shareID", sid}, {"title", n->title}, {"preview", n->text.left(120)}, {"thumb", n->thumb}});
    }

    // The inner join gives no row once the note's own row is deleted, even if the share row were
    // still there. A note in the trash keeps its row, so its copies still open.
    QHttpServerResponse shareCopy(const QString& sid)
    {
        QSqlQuery q(server_.db());
        // A copy lives only as long as its note.
        q.prepare("SELECT s.id, s.owner, s.at, s.title, s.delta, s.thumb FROM biz_note_shares s"
                  " JOIN biz_notes n ON n.id = s.note_id WHERE s.id = ?");
        q.addBindValue(sid);
        if (!q.exec() || !q.next())
            return DevServer::errorReply(Status::NotFound, "no such share");
        return DevServer::jsonReply({{"id", q.value(0).toString()}, {"owner", q.value(1).toString()}, {"at", q.value(2).toLongLong()},
                                     {"title", q.value(3).toString()}, {"delta", q.value(4).toString()}, {"thumb", q.value(5).toString()}});
    }

    // One entry per user and kind, newest first: "at" is the last time and "n" how often it
    // happened. The page size is held between 1 and 50, and a missing limit gives 1. A failed
    // query gives an empty list.
    QHttpServerResponse log(const QString& user, const QString& id, const QHttpServerRequest& request)
    {
        const auto n = store_.note(id);
        if (!n || n->owner != user)
            return ownerOnly(n, user);
        const QUrlQuery query(request.url());
        QSqlQuery q(server_.db());
        q.prepare("SELECT user_id, kind, at, n FROM biz_note_log WHERE note_id = ? ORDER BY at DESC LIMIT ? OFFSET ?");
        q.addBindValue(id);
        q.addBindValue(std::clamp(query.queryItemValue("limit").toInt(), 1, 50));
        q.addBindValue(std::max(0, query.queryItemValue("offset").toInt()));
        QJsonArray items;
        if (q.exec()) {
            while (q.next())
                items.append(QJsonObject{{"user", q.value(0).toString()}, {"kind", q.value(1).toString()},
                                         {"at", q.value(2).toLongLong()}, {"n", q.value(3).toLongLong()}});
        }
        return DevServer::jsonReply({{"items", items}});
    }

    QHttpServerResponse folders(const QString& user)
    {
        QSqlQuery q(server_.db());
        // rowid follows the order of insertion, so folders appear as they were created. This needs
        // a table with SQLite's implicit rowid, which a text primary key leaves in place.
        q.prepare("SELECT id, name FROM biz_note_folders WHERE owner = ? ORDER BY rowid LIMIT 200");
        q.addBindValue(user);
        QJsonArray out;
        if (q.exec()) {
            while (q.next())
                out.append(QJsonObject{{"id", q.value(0).toString()}, {"name", q.value(1).toString()}});
        }
        return DevServer::jsonReply({{"folders", out}});
    }

    // text() turns a missing name into an empty one, so the one test on the trimmed name catches
    // missing, empty and blank names. The trimmed form is what gets stored and returned.
    QHttpServerResponse addFolder(const QString& user, const QHttpServerRequest& request)
    {
        const auto body = DevServer::jsonBody(request);
        const auto name = body ? text(*body, "name", 64) : std::nullopt;
        if (!name || name->trimmed().isEmpty())
            return DevServer::errorReply(Status::BadRequest, "name is required");
        const QString id = newID("f");
        QSqlQuery q(server_.db());
        q.prepare("INSERT INTO biz_note_folders (id, owner, name) VALUES (?, ?, ?)");
        q.addBindValue(id);
        q.addBindValue(user);
        q.addBindValue(name->trimmed());
        if (!q.exec())
            return DevServer::errorReply(Status::InternalServerError, "storing failed");
        return DevServer::jsonReply({{"id", id}, {"name", name->trimmed()}});
    }

    // Needed before an UPDATE or DELETE because those succeed even when they match no row; without
    // it, a request for someone else's folder would be answered as done. A failed query counts as
    // not owned.
    bool ownsFolder(const QString& user, const QString& id) const
    {
        QSqlQuery q(server_.db());
        q.prepare("SELECT 1 FROM biz_note_folders WHERE id = ? AND owner = ?");
        q.addBindValue(id);
        q.addBindValue(user);
        return q.exec() && q.next();
    }

    QHttpServerResponse renameFolder(const QString& user, const QString& id, const QHttpServerRequest& request)
    {
        if (!ownsFolder(user, id))
            return DevServer::errorReply(Status::NotFound, "no such folder");
        const auto body = DevServer::jsonBody(request);
        const auto name = body ? text(*body, "name", kMaxFolderName) : std::nullopt;
        // text() measures the name before trimming, so 40 letters and a trailing space make 41 and
        // are refused.
        if (!name || name->trimmed().isEmpty() || name->trimmed().size() > kMaxFolderName)
            return DevServer::errorReply(Status::BadRequest, "name is required, at most 40 characters");
        QSqlQuery q(server_.db());
        q.prepare("UPDATE biz_note_folders SET name = ? WHERE id = ? AND owner = ?");
        q.addBindValue(name->trimmed());
        q.addBindValue(id);
        q.addBindValue(user);
        if (!q.exec())
            return DevServer::errorReply(Status::InternalServerError, "storing failed");
        return DevServer::jsonReply({});
    }

    // Its notes stay, unfiled.
    QHttpServerResponse deleteFolder(const QString& user, const QString& id)
    {
        if (!ownsFolder(user, id))
            return DevServer::errorReply(Status::NotFound, "no such folder");
        QSqlQuery unfile(server_.db());
        unfile.prepare("UPDATE biz_notes SET folder = '' WHERE owner = ? AND folder = ?");
        unfile.addBindValue(user);
        unfile.addBindValue(id);
        QSqlQuery drop(server_.db());
        drop.prepare("DELETE FROM biz_note_folders WHERE id = ? AND owner = ?");
        drop.addBindValue(id);
        drop.addBindValue(user);
        // The order matters, as there is no transaction: if unfiling fails, the folder isn't
        // dropped. If dropping fails, an empty folder remains, but no note points to a folder that
        // is gone.
        if (!unfile.exec() || !drop.exec())
            return DevServer::errorReply(Status::InternalServerError, "storing failed");
        return DevServer::jsonReply({});
    }

    // Counts tags over the user's own notes outside the trash. There is no tag table, so a tag
    // vanishes from this list with its last note. The entries come in the hash's order, which is
    // arbitrary, so a client that wants an order has to sort.
    QHttpServerResponse tags(const QString& user)
    {
        QHash<QString, int> counts;
        for (const NoteRow& n : store_.notesWhere("WHERE owner = ? AND deleted_at = 0", {user})) {
            for (const QString& t : n.tags)
                ++counts[t];
        }
        QJsonArray out;
        for (auto it = counts.begin(); it != counts.end(); ++it)
            out.append(QJsonObject{{"tag", it.key()}, {"count", it.value()}});
        return DevServer::jsonReply({{"tags", out}});
    }

    // References only: installNotesModule() creates and frees these objects. server_ is the same
    // server the store uses, so both work on one database and one clock.
    NotesStore& store_;
    notes::NotesLive& live_;
    DevServer& server_;
};

} // namespace

// Creates the tables first, since the handlers installed afterwards query them. The live session
// object is a child of the server and goes with it; store and routes have no parent and are
// deleted by hand below.
void installNotesModule(DevServer& server)
{
    auto* store = new NotesStore(server);
    store->createSchema();
    auto* live = new notes::NotesLive(*store, &server);
    notes::installNoteHistoryRoutes(*store, *live);
    auto* routes = new NotesRoutes(*store, *live);
    routes->install();
    live->install();
    // The store and routes live as long as the server.
    QObject::connect(&server, &QObject::destroyed, &server, [store, routes] {
        delete routes;
        delete store;
    });
}

} // namespace devserver
