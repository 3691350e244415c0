/*
 * Stores notes in SQLite and works out which role a user has on one. Rows are read and written
 * whole: a caller fetches a row, changes its fields and hands it back to update(), which
 * overwrites the stored one. Roles are computed from a row already read, together with friendships
 * and groups from the IM store. The access log and the kept versions live in tables of their own,
 * tied to the note by its id. createSchema() has to run first, as queries on missing tables fail.
 */
#include "server/notes/notes_store.h"

#include "server/im/im_module.h"
#include "server/im/im_rules.h"
#include "server/im/im_store.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlQuery>
#include <QUuid>

namespace devserver::notes {
namespace {

// The order is a contract: rowOf() reads by these positions, insert() has one placeholder for each
// of the 14 columns, and bindsOf() gives the 13 after id. A new column has to be added in all of
// these, in update() and in the table.
constexpr const char* kColumns = "id, owner, folder, title, delta, text, thumb, edited_by, tags, access, version, updated_at,"
                                 " deleted_at, share_off";

// The query must stand on a row. Tags or access text that isn't valid JSON reads as empty instead
// of failing.
NoteRow rowOf(const QSqlQuery& q)
{
    NoteRow r;
    r.id = q.value(0).toString();
    r.owner = q.value(1).toString();
    r.folder = q.value(2).toString();
    r.title = q.value(3).toString();
    r.delta = q.value(4).toString();
    r.text = q.value(5).toString();
    r.thumb = q.value(6).toString();
    r.editedBy = q.value(7).toString();
    for (const QJsonValue& t : QJsonDocument::fromJson(q.value(8).toByteArray()).array())
        r.tags << t.toString();
    r.access = QJsonDocument::fromJson(q.value(9).toByteArray()).object();
    r.version = q.value(10).toLongLong();
    r.updatedAt = q.value(11).toLongLong();
    r.deletedAt = q.value(12).toLongLong();
    r.shareOff = q.value(13).toBool();
    return r;
}

// A null text is bound as the empty one: the columns take no NULL.
QString nn(const QString& s)
{
    return s.isNull() ? QStringLiteral("") : s;
}

// Leaves out the id, because insert() binds it first and update() binds it last, for its WHERE.
// The JSON has to stay compact: the group list searches the access text for "id":"..." written
// without blanks.
QVariantList bindsOf(const NoteRow& r)
{
    return {nn(r.owner), nn(r.folder), nn(r.title), nn(r.delta), nn(r.text), nn(r.thumb), nn(r.editedBy),
            QJsonDocument(QJsonArray::fromStringList(r.tags)).toJson(QJsonDocument::Compact),
            QJsonDocument(r.access).toJson(QJsonDocument::Compact), r.version, r.updatedAt, r.deletedAt, r.shareOff ? 1 : 0};
}

// On a tie a is kept. An empty role ranks 0, so better("", "view") is "view" and better("edit",
// "view") stays "edit".
QString better(const QString& a, const QString& b)
{
    return roleRank(b) > roleRank(a) ? b : a;
}

// Reads any other word as no role, so even a stored "owner" in the rules grants nothing.
QString validRole(const QJsonValue& v)
{
    const QString s = v.toString();
    return s == QLatin1String("view") || s == QLatin1String("edit") ? s : QString();
}

} // namespace

// Only the order of the numbers matters for comparing roles. Unknown and empty roles rank lowest.
int roleRank(const QString& role)
{
    if (role == QLatin1String("owner"))
        return 3;
    if (role == QLatin1String("edit"))
        return 2;
    if (role == QLatin1String("view"))
        return 1;
    return 0;
}

// Can run at each start, since existing tables are left alone. For the same reason, a column added
// to these statements doesn't appear in a database that already has the table.
void NotesStore::createSchema()
{
    QSqlQuery q(server_.db());
    q.exec("CREATE TABLE IF NOT EXISTS biz_notes (id TEXT PRIMARY KEY, owner TEXT NOT NULL, folder TEXT NOT NULL,"
           " title TEXT NOT NULL, delta TEXT NOT NULL, text TEXT NOT NULL, thumb TEXT NOT NULL, edited_by TEXT NOT NULL,"
           " tags TEXT NOT NULL, access TEXT NOT NULL, version INTEGER NOT NULL, updated_at INTEGER NOT NULL,"
           " deleted_at INTEGER NOT NULL, share_off INTEGER NOT NULL)");
    q.exec("CREATE TABLE IF NOT EXISTS biz_note_ops (note_id TEXT NOT NULL, version INTEGER NOT NULL, delta TEXT NOT NULL,"
           " user_id TEXT NOT NULL, cid TEXT NOT NULL, PRIMARY KEY (note_id, version))");
    // The primary key is what the ON CONFLICT clause in logAccess() refers to; without it that
    // statement would fail.
    q.exec("CREATE TABLE IF NOT EXISTS biz_note_log (note_id TEXT NOT NULL, user_id TEXT NOT NULL, kind TEXT NOT NULL,"
           " at INTEGER NOT NULL, n INTEGER NOT NULL, PRIMARY KEY (note_id, user_id, kind))");
    q.exec("CREATE TABLE IF NOT EXISTS biz_note_versions (id TEXT PRIMARY KEY, note_id TEXT NOT NULL, version INTEGER NOT NULL,"
           " at INTEGER NOT NULL, editors TEXT NOT NULL, delta TEXT NOT NULL)");
    q.exec("CREATE TABLE IF NOT EXISTS biz_note_comments (id TEXT PRIMARY KEY, note_id TEXT NOT NULL, user_id TEXT NOT NULL,"
           " text TEXT NOT NULL, quote TEXT NOT NULL, parent TEXT NOT NULL, mentions TEXT NOT NULL, idx INTEGER NOT NULL,"
           " len INTEGER NOT NULL, at INTEGER NOT NULL, resolved INTEGER NOT NULL DEFAULT 0,"
           " resolved_by TEXT NOT NULL DEFAULT '', gone INTEGER NOT NULL DEFAULT 0)");
    q.exec("CREATE TABLE IF NOT EXISTS biz_note_publinks (note_id TEXT PRIMARY KEY, token TEXT NOT NULL UNIQUE,"
           " enabled INTEGER NOT NULL, expires_at INTEGER NOT NULL, pw_salt BLOB, pw_hash BLOB,"
           " show_author INTEGER NOT NULL, views INTEGER NOT NULL DEFAULT 0)");
    q.exec("CREATE TABLE IF NOT EXISTS biz_note_folders (id TEXT PRIMARY KEY, owner TEXT NOT NULL, name TEXT NOT NULL)");
    q.exec("CREATE TABLE IF NOT EXISTS biz_note_shares (id TEXT PRIMARY KEY, note_id TEXT NOT NULL, owner TEXT NOT NULL,"
           " title TEXT NOT NULL, delta TEXT NOT NULL, thumb TEXT NOT NULL, preview TEXT NOT NULL, at INTEGER NOT NULL)");
}

std::optional<NoteRow> NotesStore::note(const QString& id) const
{
    const QList<NoteRow> rows = notesWhere(QStringLiteral("WHERE id = ?"), {id});
    if (rows.isEmpty())
        return std::nullopt;
    return rows.first();
}

// sqlTail becomes part of the statement, so it must be fixed text with a question mark for each
// value in binds. It is appended after arg(), so a percent sign in it isn't taken for a
// placeholder. A failed query returns an empty list, just like one without matches.
QList<NoteRow> NotesStore::notesWhere(const QString& sqlTail, const QVariantList& binds) const
{
    QSqlQuery q(server_.db());
    q.prepare(QStringLiteral("SELECT %1 FROM biz_notes ").arg(QLatin1String(kColumns)) + sqlTail);
    for (const QVariant& b : binds)
        q.addBindValue(b);
    QList<NoteRow> out;
    if (q.exec()) {
        while (q.next())
            out.append(rowOf(q));
    }
    return out;
}

bool NotesStore::insert(const NoteRow& row)
{
    QSqlQuery q(server_.db());
    q.prepare(QStringLiteral("INSERT INTO biz_notes (%1) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)").arg(QLatin1String(kColumns)));
    q.addBindValue(row.id);
    for (const QVariant& b : bindsOf(row))
        q.addBindValue(b);
    return q.exec();
}

// Returns false if the query fails or no row has this id, for instance because the note was
// deleted in between. The stored version isn't compared, so the row passed in should be freshly
// read, or it undoes other changes.
bool NotesStore::update(const NoteRow& row)
{
    QSqlQuery q(server_.db());
    q.prepare("UPDATE biz_notes SET owner = ?, folder = ?, title = ?, delta = ?, text = ?, thumb = ?, edited_by = ?, tags = ?,"
              " access = ?, version = ?, updated_at = ?, deleted_at = ?, share_off = ? WHERE id = ?");
    for (const QVariant& b : bindsOf(row))
        q.addBindValue(b);
    q.addBindValue(row.id);
    return q.exec() && q.numRowsAffected() == 1;
}

// The strongest matching rule wins and none takes rights away: with "view" for everyone and "edit"
// for a friend, the friend gets "edit". Ownership is tested before deletion, so a trashed note
// remains open to its owner and closed to others.
QString NotesStore::roleOf(const NoteRow& note, const QString& user) const
{
    if (note.owner == user)
        return QStringLiteral("owner");
    if (note.deletedAt > 0)
        return {};
    QString role = validRole(note.access.value("everyone"));
    ImModule* im = ImModule::of(server_);
    if (!im)
        return role;
    if (im->store().isFriend(note.owner, user))
        role = better(role, validRole(note.access.value("friends")));
    for (const QJsonValue& g : note.access.value("groups").toArray()) {
        const int level = im->store().roleOf(g.toObject().value("id").toString(), user);
        // An admin gets the admin rule alone, not the better of the two: with member "edit" and
        // admin "view", this group gives its admins "view". A level of 0 or less means not in the
        // group.
        if (level >= imrules::roleAdmin)
            role = better(role, validRole(g.toObject().value("admin")));
        else if (level > 0)
            role = better(role, validRole(g.toObject().value("member")));
    }
    for (const QJsonValue& u : note.access.value("users").toArray()) {
        if (u.toObject().value("id").toString() == user)
            role = better(role, validRole(u.toObject().value("role")));
    }
    return role;
}

// Keeps one row per note, user and kind: the first visit stores n = 1, the third makes it 3, and
// "at" moves to the latest. The result is ignored, so a failed log entry doesn't stop the reading.
void NotesStore::logAccess(const QString& noteID, const QString& user, const QString& kind)
{
    QSqlQuery q(server_.db());
    q.prepare("INSERT INTO biz_note_log (note_id, user_id, kind, at, n) VALUES (?, ?, ?, ?, 1)"
              " ON CONFLICT(note_id, user_id, kind) DO UPDATE SET at = excluded.at, n = n + 1");
    q.addBindValue(noteID);
    q.addBindValue(user);
    q.addBindValue(kind);
    q.addBindValue(server_.nowMs());
    q.exec();
}

// Stores the note's present delta as a version in its history, unless the last one kept has the
// same version number or is younger than minGapMs. A gap of 0 leaves only the first of these
// tests.
void NotesStore::keepVersion(const NoteRow& note, qint64 minGapMs)
{
    constexpr int kKeptVersions = 100;
    QSqlQuery last(server_.db());
    last.prepare("SELECT version, at FROM biz_note_versions WHERE note_id = ? ORDER BY at DESC, version DESC LIMIT 1");
    last.addBindValue(note.id);
    qint64 since = 0;
    if (last.exec() && last.next()) {
        since = last.value(0).toLongLong();
        if (since == note.version || server_.nowMs() - last.value(1).toLongLong() < minGapMs)
            return;
    }
    // Credits everyone with an op since the last kept version: if that was 5 and the note is now
    // at 9, ops 6 to 9 count. Changes skipped because of the gap are thus included next time.
    // Without a kept version, since is 0 and all ops count.
    QStringList editors;
    QSqlQuery who(server_.db());
    who.prepare("SELECT DISTINCT user_id FROM biz_note_ops WHERE note_id = ? AND version > ? AND version <= ? LIMIT 50");
    who.addBindValue(note.id);
    who.addBindValue(since);
    who.addBindValue(note.version);
    if (who.exec()) {
        while (who.next())
            editors << who.value(0).toString();
    }
    // A note without stored ops, such as a newly created one, is credited to its last editor, or
    // else to its owner.
    if (editors.isEmpty())
        editors << (note.editedBy.isEmpty() ? note.owner : note.editedBy);
    QSqlQuery add(server_.db());
    add.prepare("INSERT INTO biz_note_versions (id, note_id, version, at, editors, delta) VALUES (?, ?, ?, ?, ?, ?)");
    for (const QVariant& v : {QVariant(QStringLiteral("v") + QUuid::createUuid().toString(QUuid::Id128).left(16)), QVariant(note.id),
                              QVariant(note.version), QVariant(server_.nowMs()),
                              QVariant(QJsonDocument(QJsonArray::fromStringList(editors)).toJson(QJsonDocument::Compact)),
                              QVariant(note.delta)})
        add.addBindValue(v);
    add.exec();
    // Runs after the insert, so the new version counts among the 100 that stay. The sort order
    // matches the first query, with the version deciding between equal times.
    QSqlQuery trim(server_.db());
    trim.prepare("DELETE FROM biz_note_versions WHERE note_id = ? AND id NOT IN"
                 " (SELECT id FROM biz_note_versions WHERE note_id = ? ORDER BY at DESC, version DESC LIMIT ?)");
    trim.addBindValue(note.id);
    trim.addBindValue(note.id);
    trim.addBindValue(kKeptVersions);
    trim.exec();
}

} // namespace devserver::notes
