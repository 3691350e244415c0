/*
 * Keeps users' named, ordered collections of notes in two tables and serves them over HTTP. A note
 * is filed from the "collection" member of a body, whose form refusedCollectionChoice checks and
 * which fileNoteInCollection acts on, or through makeCollection. Both end in appendItem, which
 * holds a note to one collection at a time; collOf depends on that when it looks up a note's
 * place. Lists are read through collItems, and the routes that change a collection first pass
 * ownCollection.
 */
#include "server/square/square_colls.h"

#include "server/bots/biz_route.h"
#include "server/social/social_common.h"
#include "server/square/square_notes.h"

#include <QHttpServer>
#include <QJsonArray>
#include <QSqlQuery>
#include <QUuid>

#include <algorithm>

namespace devserver::square {

namespace {

using namespace bizroute;
using M = QHttpServerRequest::Method;

constexpr qsizetype kCollNameMax = 20;
constexpr qsizetype kCollItemsMax = 500;

struct CollRow {
    QString id, owner, name;
};

std::optional<CollRow> collRow(DevServer& server, const QString& id)
{
    QSqlQuery q = squareSql(server, "SELECT id, owner, name FROM square_colls WHERE id = ?", {id});
    if (!q.next())
        return std::nullopt;
    return CollRow{q.value(0).toString(), q.value(1).toString(), q.value(2).toString()};
}

// The collection's notes in order, those still there.
QStringList collItems(DevServer& server, const QString& id)
{
    QStringList out;
    // The join drops notes that no longer have a moments row, so counts, covers and positions
    // ignore them. Gaps in pos do no harm, since only its order is used, and rowid settles equal
    // values.
    QSqlQuery q = squareSql(server,
                            "SELECT i.note_id FROM square_coll_items i JOIN moments m ON m.id = i.note_id"
                            " WHERE i.coll_id = ? ORDER BY i.pos, i.rowid",
                            {id});
    while (q.next())
        out << q.value(0).toString();
    return out;
}

// Existence is checked before ownership, so an unknown id gives 404 and someone else's collection
// 403. Reading the row right after the check relies on fail not returning.
CollRow ownCollection(DevServer& server, const QString& me, const QString& id)
{
    // Qualified because the parameter id hides the function of that name.
    bizroute::id(id, "collection");
    const auto row = collRow(server, id);
    if (!row)
        fail(Status::NotFound, QStringLiteral("no such collection"));
    if (row->owner != me)
        fail(Status::Forbidden, QStringLiteral("only the owner changes a collection"));
    return *row;
}

QString collName(const QJsonObject& body)
{
    // Trimmed before measuring, so a name of spaces counts as empty.
    const QString name = text(body, "name", 200).trimmed();
    if (name.isEmpty() || name.size() > kCollNameMax)
        fail(Status::BadRequest, QStringLiteral("\"name\" must be 1 to 20 characters"));
    return name;
}

// Replaces the whole list and numbers it from 0: [b, a] is stored as b at 0 and a at 1. It checks
// nothing, so the caller must pass the collection's own notes, or a note could end up in two
// collections.
void writeItems(DevServer& server, const QString& id, const QStringList& items)
{
    squareSql(server, "DELETE FROM square_coll_items WHERE coll_id = ?", {id});
    for (qsizetype i = 0; i < items.size(); ++i)
        squareSql(server, "INSERT INTO square_coll_items (coll_id, note_id, pos) VALUES (?, ?, ?)", {id, items.at(i), i});
}

QJsonArray collectionsOf(DevServer& server, const QString& owner)
{
    QJsonArray out;
    QSqlQuery q = squareSql(server, "SELECT id, name FROM square_colls WHERE owner = ? ORDER BY created DESC, rowid DESC", {owner});
    while (q.next()) {
        const QString id = q.value(0).toString();
        const QStringList items = collItems(server, id);
        QString cover;
        if (!items.isEmpty()) {
            QSqlQuery m = squareSql(server, "SELECT media FROM moments WHERE id = ?", {items.first()});
            if (m.next()) {
                // The cover is taken from the first note's first medium: "thumb" for a video,
                // otherwise "url". Missing or unreadable media turn into empty JSON values here
                // and give an empty cover.
                const QJsonObject first = QJsonDocument::fromJson(m.value(0).toString().toUtf8()).array().at(0).toObject();
                cover = first.value(first.value("type").toString() == QLatin1String("video") ? "thumb" : "url").toString();
            }
        }
        out.append(QJsonObject{{"id", id}, {"name", q.value(1).toString()}, {"owner", owner}, {"cover", cover},
                               {"count", items.size()}});
    }
    return out;
}

QString newCollection(DevServer& server, const QString& owner, const QString& name)
{
    // One letter and 16 of the UUID's 32 hex digits make 17 characters, within the 64 that
    // refusedCollectionChoice accepts.
    const QString id = QStringLiteral("c") + QUuid::createUuid().toString(QUuid::Id128).left(16);
    squareSql(server, "INSERT INTO square_colls (id, owner, name, created) VALUES (?, ?, ?, ?)", {id, owner, name, server.nowMs()});
    return id;
}

void appendItem(DevServer& server, const QString& collId, const QString& noteId)
{
    // One past the highest position: an empty collection gives -1 + 1 = 0, and positions 0, 1, 4
    // give 5.
    QSqlQuery q = squareSql(server, "SELECT COALESCE(MAX(pos), -1) + 1 FROM square_coll_items WHERE coll_id = ?", {collId});
    const qint64 pos = q.next() ? q.value(0).toLongLong() : 0;
    // Deletes by note alone, which takes the note out of whichever collection had it. It also lets
    // a note already in this one move to the end without breaking the primary key.
    squareSql(server, "DELETE FROM square_coll_items WHERE note_id = ?", {noteId});
    squareSql(server, "INSERT INTO square_coll_items (coll_id, note_id, pos) VALUES (?, ?, ?)", {collId, noteId, pos});
}

} // namespace

// Returns the refusal text, or none when the choice is absent or well formed. Whether the id
// exists and belongs to the author is settled later, in fileNoteInCollection, which files nothing
// if not.
std::optional<QString> refusedCollectionChoice(const QJsonObject& body)
{
    if (!body.contains("collection"))
        return std::nullopt;
    const QJsonObject c = body.value("collection").toObject();
    const QJsonValue id = c.value("id");
    const QJsonValue name = c.value("name");
    // Exactly one of the two must be present: both or neither makes the isUndefined() results
    // equal. An explicit null counts as present and fails the string tests below.
    if (!body.value("collection").isObject() || (id.isUndefined() == name.isUndefined()))
        return QStringLiteral("\"collection\" must hold an \"id\" or a \"name\"");
    if (!id.isUndefined() && (!id.isString() || id.toString().isEmpty() || id.toString().size() > 64))
        return QStringLiteral("bad collection");
    if (!name.isUndefined() && (!name.isString() || name.toString().trimmed().isEmpty() || name.toString().trimmed().size() > kCollNameMax))
        return QStringLiteral("a collection name must be 1 to 20 characters");
    return std::nullopt;
}

void fileNoteInCollection(DevServer& server, const QString& noteId, const QJsonObject& body)
{
    const QJsonObject c = body.value("collection").toObject();
    if (c.isEmpty())
        return;
    // The owner is read from the stored moment, so its row must exist before this call; otherwise
    // nothing is filed.
    QSqlQuery a = squareSql(server, "SELECT author FROM moments WHERE id = ?", {noteId});
    if (!a.next())
        return;
    const QString author = a.value(0).toString();
    QString collId;
    if (c.contains("id")) {
        const auto row = collRow(server, c.value("id").toString());
        if (!row || row->owner != author)
            return;
        collId = row->id;
    } else {
        const QString name = c.value("name").toString().trimmed();
        // A name the author already uses picks that collection, so filing twice under one name
        // does not create two.
        QSqlQuery same = squareSql(server, "SELECT id FROM square_colls WHERE owner = ? AND name = ?", {author, name});
        collId = same.next() ? same.value(0).toString() : newCollection(server, author, name);
    }
    appendItem(server, collId, noteId);
}

std::optional<QJsonObject> collOf(DevServer& server, const QString& noteId)
{
    QSqlQuery q = squareSql(server, "SELECT coll_id FROM square_coll_items WHERE note_id = ?", {noteId});
    if (!q.next())
        return std::nullopt;
    const auto row = collRow(server, q.value(0).toString());
    if (!row)
        return std::nullopt;
    const QStringList items = collItems(server, row->id);
    // Gives -1 when the note's moment is gone, as collItems leaves it out. The index sent counts
    // from 1: the third of five notes gives index 3, total 5.
    const qsizetype at = items.indexOf(noteId);
    if (at < 0)
        return std::nullopt;
    return QJsonObject{{"id", row->id}, {"name", row->name}, {"index", at + 1}, {"total", items.size()}};
}

// Creates a new collection even if the author has one of that name, unlike fileNoteInCollection.
// Listed notes leave their former collections; a repeated one keeps its last place, so [a, b, a]
// ends as b, a.
QString makeCollection(DevServer& server, const QString& author, const QString& name, const QStringList& noteIds)
{
    const QString id = newCollection(server, author, name);
    for (const QString& note : noteIds)
        appendItem(server, id, note);
    return id;
}

void installSquareCollections(DevServer& server)
{
    // The item key only stops a note from appearing twice in the same collection; keeping it out
    // of a second one is up to appendItem.
    static const char* const schema[] = {
        "CREATE TABLE IF NOT EXISTS square_colls (id TEXT PRIMARY KEY, owner TEXT NOT NULL, name TEXT NOT NULL,"
        " created INTEGER NOT NULL)",
        "CREATE TABLE IF NOT EXISTS square_coll_items (coll_id TEXT NOT NULL, note_id TEXT NOT NULL, pos INTEGER NOT NULL,"
        " PRIMARY KEY (coll_id, note_id))"};
    server.execAll(schema, QStringLiteral("square collections"));

    QHttpServer& http = server.http();
    http.route("/biz/moments/notes/collections", M::Get, [&server](const QHttpServerRequest& r) {
        return handle(server, r, [&](const QString& me) { return QJsonObject{{"collections", collectionsOf(server, me)}}; });
    });
    http.route("/biz/moments/notes/collections/user/<arg>", M::Get, [&server](const QString& user, const QHttpServerRequest& r) {
        return handle(server, r, [&](const QString&) {
            id(user, "user");
            if (!server.user(user))
                fail(Status::NotFound, QStringLiteral("no such user"));
            return QJsonObject{{"collections", collectionsOf(server, user)}};
        });
    });
    http.route("/biz/moments/notes/collections/<arg>", M::Get, [&server](const QString& coll, const QHttpServerRequest& r) {
        return handle(server, r, [&](const QString& me) {
            id(coll, "collection");
            const auto row = collRow(server, coll);
            if (!row)
                fail(Status::NotFound, QStringLiteral("no such collection"));
            QJsonArray posts;
            // Moments hidden from the viewer are skipped, so posts can be shorter than the count
            // in the collection lists.
            for (const QString& note : collItems(server, coll))
                if (const auto post = social::momentFor(server, me, note))
                    posts.append(*post);
            return QJsonObject{{"id", row->id}, {"name", row->name}, {"owner", row->owner}, {"posts", posts}};
        });
    });
    http.route("/biz/moments/notes/collections/<arg>", M::Put, [&server](const QString& coll, const QHttpServerRequest& r) {
        return handle(server, r, [&](const QString& me) {
            CollRow row = ownCollection(server, me, coll);
            const QJsonObject b = body(r);
            if (!b.contains("name") && !b.contains("items"))
                fail(Status::BadRequest, QStringLiteral("send \"name\" or \"items\""));
            // The name is checked before the items are written, so a bad name leaves the order
            // untouched.
            const QString name = b.contains("name") ? collName(b) : row.name;
            QStringList items = collItems(server, coll);
            if (b.contains("items")) {
                const QJsonValue v = b.value("items");
                if (!v.isArray() || v.toArray().size() > kCollItemsMax)
                    fail(Status::BadRequest, QStringLiteral("\"items\" must be a list of note ids"));
                QStringList wanted;
                for (const QJsonValue& e : v.toArray())
                    wanted << e.toString();
                // Sorted copies are compared so that only the order may differ: for notes a and b,
                // [b, a] passes, while [a], [a, a] or a foreign id fails. The copies leave wanted
                // in the requested order for writeItems.
                QStringList a = wanted, b2 = items;
                std::sort(a.begin(), a.end());
                std::sort(b2.begin(), b2.end());
                if (a != b2)
                    fail(Status::BadRequest, QStringLiteral("\"items\" must be the collection's notes reordered"));
                items = wanted;
                writeItems(server, coll, items);
            }
            squareSql(server, "UPDATE square_colls SET name = ? WHERE id = ?", {name, coll});
            return QJsonObject{{"id", coll}, {"name", name}, {"items", QJsonArray::fromStringList(items)}};
        });
    });
    http.route("/biz/moments/notes/collections/<arg>", M::Delete, [&server](const QString& coll, const QHttpServerRequest& r) {
        return handle(server, r, [&](const QString& me) {
            ownCollection(server, me, coll);
            squareSql(server, "DELETE FROM square_coll_items WHERE coll_id = ?", {coll});
            squareSql(server, "DELETE FROM square_colls WHERE id = ?", {coll});
            return QJsonObject{{"ok", true}};
        });
    });
    http.route("/biz/moments/notes/collections/<arg>/items/<arg>", M::Delete,
               [&server](const QString& coll, const QString& note, const QHttpServerRequest& r) {
                   return handle(server, r, [&](const QString& me) {
                       ownCollection(server, me, coll);
                       id(note, "note");
                       if (!collItems(server, coll).contains(note))
                           fail(Status::NotFound, QStringLiteral("the note is not in the collection"));
                       // The other rows keep their pos; the gap left does not change their order.
                       squareSql(server, "DELETE FROM square_coll_items WHERE coll_id = ? AND note_id = ?", {coll, note});
                       return QJsonObject{{"ok", true}};
                   });
               });
}

} // namespace devserver::square
