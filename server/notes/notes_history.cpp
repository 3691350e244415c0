/*
 * Answers the HTTP requests around a note: comments, saved versions, appending, the trash and
 * public links. Most routes go through one wrapper that resolves the bearer token, limits the body
 * and turns a thrown refusal into an error reply, while the handler inside checks the user's right
 * to the note before changing anything. Changes of the text are handed to NotesLive as a delta
 * after the current state is kept as a version; comment changes are stored first and then
 * published there. Setting a link and opening one skip the wrapper, because they may derive a
 * password key on a thread pool and answer later, after reading the stored state again. A single
 * object serves all the routes, owns the pool and the guess counters, and is deleted when
 * NotesLive is destroyed.
 */
#include "server/notes/notes_history.h"

#include "server/core/deferred_answer.h"
#include "server/core/rate_window.h"
#include "server/im/im_module.h"
#include "src/delta/delta_wire.h"

#include <QCryptographicHash>
#include <QHttpServerResponder>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPasswordDigestor>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QThreadPool>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

#include <functional>
#include <optional>

namespace devserver::notes {
namespace {

using Status = QHttpServerResponder::StatusCode;
using kesh::delta::Delta;

// Limits the request body in bytes in guarded(); append() also uses it as a limit in characters
// for the plain text.
constexpr qsizetype kMaxBody = 1024 * 1024;
constexpr qsizetype kMaxCommentText = 4000;
constexpr int kMaxMentions = 50;
constexpr int kMaxComments = 500;
constexpr int kMaxVersions = 100;
// The number of rounds is not stored with a hash, so changing it makes the existing link passwords
// stop matching.
constexpr int kPasswordRounds = 20000;
// Wrong public-link passwords allowed per link and per address in a window.
constexpr int kLinkTries = 10;
// Higher than the limit per link because it adds up the guesses from one address over all links.
constexpr int kAddressTries = 30;
constexpr qint64 kTriesWindowMs = 15 * 60 * 1000;
constexpr qint64 kDayMs = 24LL * 60 * 60 * 1000;

// A refusal as the business error envelope.
struct Refusal {
    Status status;
    QString message;
};

// Never returns, so code after a check may use the value it checked. It must be called where a
// Refusal is caught: inside guarded(), or inside the try blocks of putPublink().
[[noreturn]] void refuse(Status status, const QString& message)
{
    throw Refusal{status, message};
}

// The prefix and 16 hex digits: "c" gives an id of 17 characters, well within the 64 accepted for
// ids below.
QString newID(const char* prefix)
{
    return QLatin1String(prefix) + QUuid::createUuid().toString(QUuid::Id128).left(16);
}

// Draws from the operating system's generator, since the bytes become password salts and link
// tokens. The array may start uninitialized because the loop writes each byte.
QByteArray randomBytes(int n)
{
    QByteArray raw(n, Qt::Uninitialized);
    for (char& c : raw)
        c = char(QRandomGenerator::system()->bounded(256));
    return raw;
}

// The same password and salt give the same 32 bytes, so a guess is checked by deriving it again
// and comparing. The rounds make this slow on purpose, which is why callers run it on
// derivations_.
QByteArray passwordHash(const QString& password, const QByteArray& salt)
{
    return QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, password.toUtf8(), salt, kPasswordRounds, 32);
}

QJsonObject bodyOf(const QHttpServerRequest& request)
{
    const auto o = DevServer::jsonBody(request);
    if (!o)
        refuse(Status::BadRequest, QStringLiteral("the body must be a JSON object"));
    return *o;
}

// Anything but inserted text becomes one U+FFFC character, so an embed takes up one position.
// "ab", an image and "cd" give five characters, with "c" at index 3. Comment ranges are checked
// and cut against this text.
QString plainText(const Delta& d)
{
    QString out;
    for (const auto& op : d.ops())
        out += op.isInsert() && !op.isEmbed ? op.text : QString(QChar(0xFFFC));
    return out;
}

// Keeps references to the store, the live part and the server, so these must outlive its use of
// them. Route handlers and delayed answers hold its address, so it must not be moved or deleted
// while they can still run.
class HistoryRoutes {
public:
    HistoryRoutes(NotesStore& store, NotesLive& live) : store_(store), live_(live), server_(store.server())
    {
        // At most two keys are derived at once; further ones wait in the pool's queue instead of
        // taking up more processor cores.
        derivations_.setMaxThreadCount(2);
    }

    void install();

private:
    using Handler = std::function<QJsonObject(const QString& user)>;

    // The token is checked first, then the size, and only then does the handler run and parse the
    // body. Only a Refusal is caught here.
    QHttpServerResponse guarded(const QHttpServerRequest& request, const Handler& f)
    {
        const auto user = server_.bearerUser(request);
        if (!user)
            return DevServer::errorReply(Status::Unauthorized, "invalid token");
        if (request.body().size() > kMaxBody)
            return DevServer::errorReply(Status::PayloadTooLarge, "request too large");
        try {
            return DevServer::jsonReply(f(*user));
        } catch (const Refusal& r) {
            return DevServer::errorReply(r.status, r.message);
        }
    }

    // Binds the values in the order of the question marks and runs the statement. The query is
    // returned so that callers can read rows or the number of rows changed; a failure ends the
    // request with a 500.
    QSqlQuery run(const QString& sql, const QVariantList& binds)
    {
        QSqlQuery q(server_.db());
        q.prepare(sql);
        // A null text is bound as the empty text.
        for (const QVariant& v : binds)
            q.addBindValue(v.typeId() == QMetaType::QString && v.toString().isNull() ? QVariant(QStringLiteral("")) : v);
        if (!q.exec())
            refuse(Status::InternalServerError, QStringLiteral("storing failed"));
        return q;
    }

    // The note when user holds at least the role; unknown and unreadable notes
    // are both "not found", a reader without the role is refused.
    NoteRow noteFor(const QString& id, const QString& user, const QString& role)
    {
        // An id longer than 64 characters is treated as unknown without asking the store.
        const auto n = id.size() <= 64 ? store_.note(id) : std::nullopt;
        const QString held = n ? store_.roleOf(*n, user) : QString();
        // The role is empty when there is no note, so the first test also protects the access to n
        // in the second. Notes in the trash count as not found, even for their owner.
        if (held.isEmpty() || n->deletedAt > 0)
            refuse(Status::NotFound, QStringLiteral("no such note"));
        // Ranks are compared instead of names, so a higher role also passes a check for a lower
        // one.
        if (roleRank(held) < roleRank(role))
            refuse(Status::Forbidden, QStringLiteral("not allowed on this note"));
        return *n;
    }

    // ---- comments

    static constexpr const char* kCommentColumns =
        "id, user_id, text, quote, parent, mentions, idx, len, at, resolved, resolved_by, gone, note_id";

    // Reads by position, so the numbers must follow the order in kCommentColumns: "quote" is
    // column 3 although it comes later in the JSON. The last column, note_id, is not sent.
    static QJsonObject commentJson(const QSqlQuery& q)
    {
        return {{"id", q.value(0).toString()},
                {"user", q.value(1).toString()},
                {"text", q.value(2).toString()},
                {"mentions", QJsonDocument::fromJson(q.value(5).toByteArray()).array()},
                {"index", q.value(6).toLongLong()},
                {"length", q.value(7).toLongLong()},
                {"quote", q.value(3).toString()},
                {"parent", q.value(4).toString()},
                {"at", q.value(8).toLongLong()},
                {"resolved", q.value(9).toInt() != 0},
                {"resolvedBy", q.value(10).toString()},
                {"gone", q.value(11).toInt() != 0}};
    }

    // Handlers read a comment back through this after writing it, so the reply and the published
    // event show the stored row, including columns the insert does not name, such as "resolved".
    QJsonObject comment(const QString& id)
    {
        QSqlQuery q = run(QStringLiteral("SELECT %1 FROM biz_note_comments WHERE id = ?").arg(QLatin1String(kCommentColumns)), {id});
        if (!q.next())
            refuse(Status::NotFound, QStringLiteral("no such comment"));
        return commentJson(q);
    }

    QJsonObject comments(const QString& user, const QString& noteID)
    {
        noteFor(noteID, user, "view");
        // Oldest first; rowid settles the order of comments stored in the same millisecond.
        QSqlQuery q = run(QStringLiteral("SELECT %1 FROM biz_note_comments WHERE note_id = ? ORDER BY at, rowid LIMIT ?")
                              .arg(QLatin1String(kCommentColumns)),
                          {noteID, kMaxComments});
        QJsonArray list;
        while (q.next())
            list.append(commentJson(q));
        return {{"comments", list}};
    }

    // Every reader may comment; the quoted text is taken from the note.
    QJsonObject addComment(const QString& user, const QString& noteID, const QHttpServerRequest& request)
    {
        // Reading the note is enough to comment on it.
        const NoteRow note = noteFor(noteID, user, "view");
        const QJsonObject b = bodyOf(request);
        const QJsonValue text = b.value("text");
        // The trimmed text is only used to refuse blank comments; the text is stored as it was
        // sent.
        if (!text.isString() || text.toString().trimmed().isEmpty() || text.toString().size() > kMaxCommentText)
            refuse(Status::BadRequest, QStringLiteral("\"text\" must be a text of 1 to %1 characters").arg(kMaxCommentText));
        // The range is checked against this flattened text, so a client has to count an embed as
        // one character.
        const QString plain = plainText(kesh::delta::deltaFromWire(note.delta));
        const QJsonValue index = b.value("index");
        const QJsonValue length = b.value("length");
        // A value that is not a number becomes -1 and fails the range check below.
        const double i = index.toDouble(-1);
        const double l = length.toDouble(-1);
        // The values stay doubles until they are known to be whole and not negative. In a note of
        // 10 characters, index 4 with length 6 is accepted and index 5 with length 6 is refused;
        // index 10 with length 0 is a valid empty range at the end.
        if (!index.isDouble() || !length.isDouble() || i < 0 || l < 0 || i != qint64(i) || l != qint64(l)
            || i + l > double(plain.size()))
            refuse(Status::BadRequest, QStringLiteral("\"index\" and \"length\" must be a range of the note"));
        QJsonArray mentions;
        const QJsonValue m = b.value("mentions");
        if (!m.isUndefined() && !m.isNull()) {
            if (!m.isArray() || m.toArray().size() > kMaxMentions)
                refuse(Status::BadRequest, QStringLiteral("\"mentions\" must be a list of at most %1").arg(kMaxMentions));
            for (const QJsonValue& e : m.toArray()) {
                if (!e.isString() || e.toString().isEmpty() || e.toString().size() > 64)
                    refuse(Status::BadRequest, QStringLiteral("a mention must be a user id"));
                // Duplicates are dropped, so naming a user twice sends only one tip.
                if (!mentions.contains(e))
                    mentions.append(e);
            }
        }
        // A missing, null or empty parent makes a comment that is no reply.
        const QJsonValue parent = b.value("parent");
        QString parentID;
        if (!parent.isUndefined() && !parent.isNull()) {
            if (!parent.isString() || parent.toString().size() > 64)
                refuse(Status::BadRequest, QStringLiteral("\"parent\" must be a comment id"));
            parentID = parent.toString();
            // The parent must belong to the same note, so a reply can't be attached to a comment
            // elsewhere.
            if (!parentID.isEmpty()
                && !run("SELECT 1 FROM biz_note_comments WHERE id = ? AND note_id = ?", {parentID, noteID}).next())
                refuse(Status::NotFound, QStringLiteral("no such comment"));
        }
        const QString id = newID("c");
        // The quote is a copy of the text as it is now and does not follow later edits of the
        // note.
        run("INSERT INTO biz_note_comments (id, note_id, user_id, text, quote, parent, mentions, idx, len, at)"
            " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
            {id, noteID, user, text.toString(), plain.mid(qsizetype(i), qsizetype(l)), parentID,
             QJsonDocument(mentions).toJson(QJsonDocument::Compact), qint64(i), qint64(l), server_.nowMs()});
        const QJsonObject c = comment(id);
        // Published only after the row is stored, so a listener that asks for the comments finds
        // it there.
        live_.publish(noteID, {{"type", "comment"}, {"op", "add"}, {"comment", c}});
        tellMentioned(note, user, id, mentions);
        return c;
    }

    // Each mentioned user who reads the note gets a tip from the commenter.
    void tellMentioned(const NoteRow& note, const QString& from, const QString& commentID, const QJsonArray& mentions)
    {
        constexpr int kCustom = 110;
        constexpr int kOneToOne = 1;
        ImModule* im = ImModule::of(server_);
        // Without the message module the comment still stands; only the tips are left out.
        if (!im)
            return;
        for (const QJsonValue& m : mentions) {
            const QString to = m.toString();
            // Commenters get no tip about themselves, and a user without a role on the note is
            // skipped, since the tip carries the note's title.
            if (to == from || store_.roleOf(note, to).isEmpty())
                continue;
            // This object is put into the message as JSON text, so a receiver has to parse "data"
            // a second time.
            const QJsonObject data{{"type", "kesh.note"}, {"op", "mention"}, {"note", note.id}, {"title", note.title},
                                   {"comment", commentID}};
            const QJsonObject message{
                {"contentType", kCustom},
                {"sessionType", kOneToOne},
                {"recvID", to},
                {"customElem", QJsonObject{{"data", QString::fromUtf8(QJsonDocument(data).toJson(QJsonDocument::Compact))},
                                           {"description", ""},
                                           {"extension", ""}}}};
            im->deliver(message, from);
        }
    }

    // The comment and its note, when user still reads the note.
    std::pair<QJsonObject, NoteRow> commentFor(const QString& user, const QString& commentID)
    {
        // The note's id is fetched first because the right to see a comment comes from its note;
        // the comment itself is read after noteFor() has passed.
        QSqlQuery q = run("SELECT note_id FROM biz_note_comments WHERE id = ?", {commentID.left(64)});
        if (!q.next())
            refuse(Status::NotFound, QStringLiteral("no such comment"));
        const NoteRow note = noteFor(q.value(0).toString(), user, "view");
        return {comment(commentID), note};
    }

    // Editors and the comment's author resolve or reopen it.
    QJsonObject resolve(const QString& user, const QString& commentID, const QHttpServerRequest& request)
    {
        const auto [c, note] = commentFor(user, commentID);
        const QJsonValue resolved = bodyOf(request).value("resolved");
        if (!resolved.isBool())
            refuse(Status::BadRequest, QStringLiteral("\"resolved\" must be true or false"));
        // The author needs only to read the note; anyone else needs at least the rank of "edit".
        if (c.value("user").toString() != user && roleRank(store_.roleOf(note, user)) < roleRank("edit"))
            refuse(Status::Forbidden, QStringLiteral("not allowed on this comment"));
        // Reopening clears resolved_by, so it names a user only while the comment is resolved.
        run("UPDATE biz_note_comments SET resolved = ?, resolved_by = ? WHERE id = ?",
            {int(resolved.toBool()), resolved.toBool() ? user : QString(""), commentID});
        const QJsonObject after = comment(commentID);
        live_.publish(note.id, {{"type", "comment"}, {"op", "resolve"}, {"comment", after}});
        return after;
    }

    // The author and the note's owner delete a comment.
    QJsonObject deleteComment(const QString& user, const QString& commentID)
    {
        // The comment is read before it is deleted because the event below still carries it.
        const auto [c, note] = commentFor(user, commentID);
        // Stricter than resolving: an editor who neither wrote the comment nor owns the note may
        // not delete it.
        if (c.value("user").toString() != user && note.owner != user)
            refuse(Status::Forbidden, QStringLiteral("not allowed on this comment"));
        // Removed with its replies; "gone" means only that its text was deleted.
        run("DELETE FROM biz_note_comments WHERE id = ? OR parent = ?", {commentID, commentID});
        live_.publish(note.id, {{"type", "comment"}, {"op", "delete"}, {"comment", c}});
        return {{"ok", true}};
    }

    // ---- versions

    QJsonObject versions(const QString& user, const QString& noteID)
    {
        noteFor(noteID, user, "view");
        // Newest first, with the version number settling equal times. The saved text is left out
        // of the list; version() returns it for a single entry.
        QSqlQuery q = run("SELECT id, at, editors FROM biz_note_versions WHERE note_id = ? ORDER BY at DESC, version DESC LIMIT ?",
                          {noteID, kMaxVersions});
        QJsonArray list;
        while (q.next())
            list.append(QJsonObject{{"id", q.value(0).toString()}, {"at", q.value(1).toLongLong()},
                                    {"editors", QJsonDocument::fromJson(q.value(2).toByteArray()).array()}});
        return {{"versions", list}};
    }

    // Does not check the user's role, so callers must call noteFor() first.
    QJsonObject version(const QString& noteID, const QString& versionID)
    {
        // Matching the note's id as well keeps a user who may read one note from fetching another
        // note's version through it.
        QSqlQuery q = run("SELECT id, at, editors, delta FROM biz_note_versions WHERE id = ? AND note_id = ?",
                          {versionID.left(64), noteID});
        if (!q.next())
            refuse(Status::NotFound, QStringLiteral("no such version"));
        return {{"id", q.value(0).toString()}, {"at", q.value(1).toLongLong()},
                {"editors", QJsonDocument::fromJson(q.value(2).toByteArray()).array()}, {"delta", q.value(3).toString()}};
    }

    // The saved text comes back as one change over the current one, so open
    // editors follow; the text before it is saved as a version first.
    QJsonObject restoreVersion(const QString& user, const QString& noteID, const QString& versionID)
    {
        NoteRow note = noteFor(noteID, user, "edit");
        // Fetched before anything is written, so an unknown version leaves the note untouched.
        const QJsonObject saved = version(noteID, versionID);
        const Delta now = kesh::delta::deltaFromWire(note.delta);
        // The change that turns the current text into the saved one: from "abc" to "ab" it keeps
        // two characters and deletes one.
        const Delta change = now.diff(kesh::delta::deltaFromWire(saved.value("delta").toString()));
        store_.keepVersion(note, 0);
        // A change that is not applied is answered with 409, and the client has to start again
        // from the current note.
        if (!live_.applyChange(note, change, user))
            refuse(Status::Conflict, QStringLiteral("note changed meanwhile"));
        return {{"version", note.version}};
    }

    // ---- append and trash

    QJsonObject append(const QString& user, const QString& noteID, const QHttpServerRequest& request)
    {
        NoteRow note = noteFor(noteID, user, "edit");
        const QJsonObject b = bodyOf(request);
        const QJsonValue deltaText = b.value("delta");
        const QJsonValue text = b.value("text");
        const QJsonValue thumb = b.value("thumb");
        // "thumb" may be missing, but a null is refused like any other value that is not a text.
        if (!deltaText.isString() || !text.isString() || text.toString().size() > kMaxBody
            || (!thumb.isUndefined() && (!thumb.isString() || thumb.toString().size() > 2048)))
            refuse(Status::BadRequest, QStringLiteral("\"delta\" and \"text\" must be texts"));
        // The depth is checked before the text is parsed below.
        if (!DevServer::jsonDepthWithin(deltaText.toString().toUtf8()))
            refuse(Status::BadRequest, QStringLiteral("\"delta\" nests too deeply"));
        const QJsonDocument doc = QJsonDocument::fromJson(deltaText.toString().toUtf8());
        // Either an object or a bare array is accepted; text that doesn't parse ends up here as an
        // empty array.
        const Delta added = kesh::delta::deltaFromWire(doc.isObject() ? QJsonValue(doc.object()) : QJsonValue(doc.array()));
        // Retains and deletes would have nothing to act on, since the addition goes behind the end
        // of the note.
        if (added.ops().isEmpty() || std::any_of(added.ops().begin(), added.ops().end(), [](const auto& op) { return !op.isInsert(); }))
            refuse(Status::BadRequest, QStringLiteral("\"delta\" must be inserts only"));
        // Skips the whole current content and inserts after it: for a note of length 5, it retains
        // 5 and then adds the new operations.
        const Delta change = Delta().retain(kesh::delta::deltaFromWire(note.delta).length()).concat(added);
        // Kept before the text and thumbnail are changed below, so the version holds the note as
        // it was.
        store_.keepVersion(note, 0);
        // The plain text grows along with the delta: "a" and "b" become "a" and "b" on two lines,
        // while an empty note gets no leading line break.
        if (!text.toString().isEmpty())
            note.text = note.text.isEmpty() ? text.toString() : note.text + QLatin1Char('\n') + text.toString();
        // An existing thumbnail stays; the sent one only fills an empty place.
        if (note.thumb.isEmpty() && thumb.isString())
            note.thumb = thumb.toString();
        if (!live_.applyChange(note, change, user))
            refuse(Status::Conflict, QStringLiteral("note changed meanwhile"));
        return {{"version", note.version}};
    }

    // Works without noteFor(), which reports a note in the trash as not found. Only the owner can
    // restore, and anyone else gets the same answer as for an unknown note.
    QJsonObject restore(const QString& user, const QString& noteID)
    {
        auto n = noteID.size() <= 64 ? store_.note(noteID) : std::nullopt;
        if (!n || n->owner != user || n->deletedAt == 0)
            refuse(Status::NotFound, QStringLiteral("no such note in the trash"));
        // Zero marks a note that is not in the trash.
        n->deletedAt = 0;
        n->updatedAt = server_.nowMs();
        if (!store_.update(*n))
            refuse(Status::InternalServerError, QStringLiteral("storing failed"));
        return {{"ok", true}};
    }

    QJsonObject emptyTrash(const QString& user)
    {
        // The ids are collected before the rows go, because live_ is told about each of them
        // afterwards.
        QStringList ids;
        for (QSqlQuery q = run("SELECT id FROM biz_notes WHERE owner = ? AND deleted_at > 0", {user}); q.next();)
            ids << q.value(0).toString();
        // This finds the notes through biz_notes, so the dependent tables must be emptied first
        // and the notes deleted last; the other way round it would match nothing.
        const QString gone = QStringLiteral("(SELECT id FROM biz_notes WHERE owner = ? AND deleted_at > 0)");
        for (const char* table : {"biz_note_ops", "biz_note_versions", "biz_note_comments", "biz_note_publinks", "biz_note_log",
                                  "biz_note_shares"})
            run(QStringLiteral("DELETE FROM %1 WHERE note_id IN %2").arg(QLatin1String(table), gone), {user});
        QSqlQuery q = run("DELETE FROM biz_notes WHERE owner = ? AND deleted_at > 0", {user});
        for (const QString& id : ids)
            live_.accessChanged(id);
        // Counts the deleted notes, not the rows removed from the other tables.
        return {{"deleted", q.numRowsAffected()}};
    }

    // ---- public links

    QString linkAddress(const QString& token) const
    {
        // The path must match the public route registered in install().
        return QStringLiteral("https://%1/biz/public-notes/%2").arg(server_.address(), token);
    }

    // The view of a link shared by the routes that show or change it. Without a stored row it
    // describes the defaults: off, no expiry, no password, author shown and no views.
    QJsonObject linkState(const NoteRow& note, const QString& user)
    {
        const bool owner = note.owner == user;
        QSqlQuery q = run("SELECT token, enabled, expires_at, pw_hash IS NOT NULL, show_author, views FROM biz_note_publinks"
                          " WHERE note_id = ?",
                          {note.id});
        const bool found = q.next();
        // A note with sharing off shows its link as off, whatever the stored switch says.
        const bool on = found && q.value(1).toInt() != 0 && !note.shareOff;
        // The address is left empty while the link is off, and a stored expiry of 0 is sent as
        // null.
        QJsonObject o{{"on", on},
                      {"url", on ? linkAddress(q.value(0).toString()) : QString()},
                      {"expiresAt", found && q.value(2).toLongLong() > 0 ? QJsonValue(q.value(2).toLongLong()) : QJsonValue()},
                      {"hasPassword", found && q.value(3).toInt() != 0},
                      {"showAuthor", !found || q.value(4).toInt() != 0},
                      {"views", found ? q.value(5).toLongLong() : 0},
                      {"canManage", owner},
                      {"shareOff", note.shareOff}};
        return o;
    }

    // Readers may see the link as well; "canManage" tells the client whether this user may change
    // it.
    QJsonObject publink(const QString& user, const QString& noteID)
    {
        return linkState(noteFor(noteID, user, "view"), user);
    }

    // Checks reading first, so a user without access gets "no such note" and does not learn that
    // the note exists.
    NoteRow ownNote(const QString& user, const QString& noteID)
    {
        const NoteRow note = noteFor(noteID, user, "view");
        if (note.owner != user)
            refuse(Status::Forbidden, QStringLiteral("only the owner manages the link"));
        if (note.shareOff)
            refuse(Status::Forbidden, QStringLiteral("sharing is off"));
        return note;
    }

    // Creates the row switched off, without expiry and with the author shown; an existing row
    // keeps its token. The 18 random bytes become 24 URL-safe characters without padding, which
    // fits the 64 that openLink() looks at.
    void ensureLink(const QString& noteID)
    {
        run("INSERT OR IGNORE INTO biz_note_publinks (note_id, token, enabled, expires_at, show_author) VALUES (?, ?, 0, 0, 1)",
            {noteID, QString::fromLatin1(randomBytes(18).toBase64(QByteArray::Base64UrlEncoding))});
    }

    // A checked change of a public link.
    struct LinkChange {
        // Required in every request, unlike the fields below: an empty one leaves its stored
        // column as it is.
        bool on = false;
        // In milliseconds; 0 means the link never expires.
        std::optional<qint64> expiresAt;
        std::optional<bool> showAuthor;
        std::optional<QString> password; // the empty text removes it
    };

    // "password": null keeps the current one, the empty text removes it.
    LinkChange linkChange(const QString& user, const QString& noteID, const QHttpServerRequest& request)
    {
        static const QRegularExpression digits(QStringLiteral("^[0-9]{1,8}$"));
        // Called only for its checks. applyLinkChange() makes them again when the change is
        // written.
        ownNote(user, noteID);
        const QJsonObject b = bodyOf(request);
        const QJsonValue on = b.value("on");
        const QJsonValue expiry = b.value("expiry");
        const QJsonValue password = b.value("password");
        const QJsonValue showAuthor = b.value("showAuthor");
        if (!on.isBool())
            refuse(Status::BadRequest, QStringLiteral("\"on\" must be true or false"));
        if (!showAuthor.isUndefined() && !showAuthor.isBool())
            refuse(Status::BadRequest, QStringLiteral("\"showAuthor\" must be true or false"));
        // Values are days from now. A null "expiry" reads as the empty text, which is not a key,
        // so it is refused; leaving the field out keeps the stored expiry.
        const QHash<QString, qint64> days{{"never", 0}, {"1d", 1}, {"7d", 7}, {"30d", 30}};
        if (!expiry.isUndefined() && !days.contains(expiry.toString()))
            refuse(Status::BadRequest, QStringLiteral("\"expiry\" must be never, 1d, 7d or 30d"));
        if (!password.isUndefined() && !password.isNull()
            && (!password.isString() || (!password.toString().isEmpty() && !digits.match(password.toString()).hasMatch())))
            refuse(Status::BadRequest, QStringLiteral("the password is 1 to 8 digits"));
        LinkChange change;
        change.on = on.toBool();
        if (expiry.isString()) {
            const qint64 n = days.value(expiry.toString());
            // "7d" gives the current time plus 604,800,000 ms, while "never" gives 0.
            change.expiresAt = n == 0 ? 0 : server_.nowMs() + n * kDayMs;
        }
        if (showAuthor.isBool())
            change.showAuthor = showAuthor.toBool();
        if (password.isString())
            change.password = password.toString();
        return change;
    }

    // Applies a checked change; a new password comes with its salt and key.
    QJsonObject applyLinkChange(const QString& user, const QString& noteID, const LinkChange& change,
                                const QByteArray& salt, const QByteArray& key)
    {
        // Checked again because the note may have been deleted, or its sharing switched off, while
        // the key was being derived.
        const NoteRow note = ownNote(user, noteID);
        // The updates below change nothing without a row, so it has to exist first.
        ensureLink(noteID);
        run("UPDATE biz_note_publinks SET enabled = ? WHERE note_id = ?", {int(change.on), noteID});
        if (change.expiresAt)
            run("UPDATE biz_note_publinks SET expires_at = ? WHERE note_id = ?", {*change.expiresAt, noteID});
        if (change.showAuthor)
            run("UPDATE biz_note_publinks SET show_author = ? WHERE note_id = ?", {int(*change.showAuthor), noteID});
        // Removing a password clears both columns, as linkState() takes any hash that is not NULL
        // for a password. A new one writes its salt and hash together, since neither is of use
        // without the other.
        if (change.password && change.password->isEmpty())
            run("UPDATE biz_note_publinks SET pw_salt = NULL, pw_hash = NULL WHERE note_id = ?", {noteID});
        else if (change.password)
            run("UPDATE biz_note_publinks SET pw_salt = ?, pw_hash = ? WHERE note_id = ?", {salt, key, noteID});
        return linkState(note, user);
    }

    // A new password's key is derived off the event loop.
    void putPublink(const QString& noteID, const QHttpServerRequest& request, QHttpServerResponder&& responder)
    {
        // This route does not go through guarded(), so it checks the token and turns refusals into
        // replies itself.
        const auto user = server_.bearerUser(request);
        LinkChange change;
        try {
            if (!user)
                refuse(Status::Unauthorized, QStringLiteral("invalid token"));
            change = linkChange(*user, noteID, request);
        } catch (const Refusal& r) {
            responder.write(QJsonDocument(QJsonObject{{"error", r.message}}), r.status);
            return;
        }
        // An empty salt also means that there is no key to derive.
        const QByteArray salt = change.password && !change.password->isEmpty() ? randomBytes(16) : QByteArray();
        // Shared by the worker, which writes it, and the answer, which reads it once the work is
        // done.
        auto key = std::make_shared<QByteArray>();
        // The password is read only in the branch with a salt, where it is known to be set. Other
        // changes take a future that is already finished, so both cases continue in the same way.
        QFuture<void> work = salt.isEmpty() ? QtFuture::makeReadyFuture()
                                            : QtConcurrent::run(&derivations_, [password = *change.password, salt, key] {
                                                  *key = passwordHash(password, salt);
                                              });
        // Captures copies, because the answer may run after this function has returned; refusals
        // need their own try here, as the one above has ended by then.
        answerWhenDone(&live_, std::move(work),
                       [this, user = *user, noteID, change, salt, key] {
                           try {
                               return DevServer::jsonReply(applyLinkChange(user, noteID, change, salt, *key));
                           } catch (const Refusal& r) {
                               return DevServer::errorReply(r.status, r.message);
                           }
                       },
                       std::move(responder));
    }

    // A new address; the old one stops working.
    QJsonObject regenerate(const QString& user, const QString& noteID)
    {
        const NoteRow note = ownNote(user, noteID);
        ensureLink(noteID);
        // Only the token and the view count change; the switch, the expiry and the password stay
        // as they were.
        run("UPDATE biz_note_publinks SET token = ?, views = 0 WHERE note_id = ?",
            {QString::fromLatin1(randomBytes(18).toBase64(QByteArray::Base64UrlEncoding)), noteID});
        return linkState(note, user);
    }

    // A public link that is on, and its note.
    struct OpenLink {
        NoteRow note;
        QByteArray salt;
        QByteArray key; // empty without a password
        bool showAuthor = true;
    };

    // Gives nothing for a link that is unknown, off or expired, and for a note that is deleted or
    // has sharing off, so a visitor can't tell these cases apart. It does not use run(), whose
    // Refusal the public route would not catch.
    std::optional<OpenLink> openLink(const QString& token)
    {
        QSqlQuery q(server_.db());
        q.prepare("SELECT note_id, enabled, expires_at, pw_salt, pw_hash, show_author FROM biz_note_publinks WHERE token = ?");
        q.addBindValue(token.left(64));
        if (!q.exec() || !q.next())
            return std::nullopt;
        const auto note = store_.note(q.value(0).toString());
        const qint64 expires = q.value(2).toLongLong();
        // A link closes at the very millisecond of its expiry; an expiry of 0 is never reached.
        if (!note || note->deletedAt > 0 || note->shareOff || q.value(1).toInt() == 0
            || (expires > 0 && server_.nowMs() >= expires))
            return std::nullopt;
        return OpenLink{*note, q.value(3).toByteArray(), q.value(4).toByteArray(), q.value(5).toInt() != 0};
    }

    QHttpServerResponse publicAnswer(const QString& token, const OpenLink& link)
    {
        // The result of the update is ignored: a view that can't be counted does not keep the note
        // from being served.
        QSqlQuery count(server_.db());
        count.prepare("UPDATE biz_note_publinks SET views = views + 1 WHERE token = ?");
        count.addBindValue(token);
        count.exec();
        store_.logAccess(link.note.id, QString(), QStringLiteral("public"));
        // The owner's id is sent only if the link shows the author; otherwise the field is empty.
        return DevServer::jsonReply({{"title", link.note.title},
                                     {"delta", link.note.delta},
                                     {"thumb", link.note.thumb},
                                     {"owner", link.showAuthor ? link.note.owner : QString()},
                                     {"updatedAt", link.note.updatedAt}});
    }

    // The note behind a public address, for anyone holding it (and its
    // password, sent as "X-Note-Password"). Guesses are limited per link and
    // per address, and each is checked off the event loop.
    void publicNote(const QString& token, const QHttpServerRequest& request, QHttpServerResponder&& responder)
    {
        const auto link = openLink(token);
        if (!link) {
            responder.write(QJsonDocument(QJsonObject{{"error", "no such link"}}), Status::NotFound);
            return;
        }
        // A link without a password is answered at once and uses up no guesses.
        if (link->key.isEmpty()) {
            publicAnswer(token, *link).write(std::move(responder));
            return;
        }
        const QString address = request.remoteAddress().toString();
        const qint64 now = server_.nowMs();
        // The longer of the two waits applies, and a counter that asks for none gives 0.
        const auto wait = std::max(linkTries_.wait(token, now).value_or(0), addressTries_.wait(address, now).value_or(0));
        if (wait > 0) {
            // Rounded up to whole seconds, so that a client does not come back too early: 1500 ms
            // becomes 2.
            responder.write(QJsonDocument(QJsonObject{{"error", "too many wrong passwords"}, {"retryAfter", (wait + 999) / 1000}}),
                            Status::TooManyRequests);
            return;
        }
        // A guess counts until it proves right.
        linkTries_.count(token, now);
        // Both are counted before the slow derivation starts; otherwise many requests sent
        // together would pass the limit before the first was checked.
        addressTries_.count(address, now);
        // An empty password is derived and counted like any other guess, but can't match, as a
        // stored one has at least one digit.
        const QString given = QString::fromUtf8(DevServer::header(request, "X-Note-Password").left(64));
        auto key = std::make_shared<QByteArray>();
        QFuture<void> work = QtConcurrent::run(&derivations_, [given, salt = link->salt, key] { *key = passwordHash(given, salt); });
        answerWhenDone(&live_, std::move(work),
                       [this, token, address, key] {
                           // Read again: the link may have changed meanwhile.
                           const auto now = openLink(token);
                           if (!now)
                               return DevServer::errorReply(Status::NotFound, "no such link");
                           // Compared with the key as it is stored now. If the password was
                           // removed meanwhile, any guess passes; if it was set again, the new
                           // salt makes a key derived from the old one fail.
                           if (!now->key.isEmpty() && now->key != *key)
                               return DevServer::errorReply(Status::Forbidden, "password required");
                           // A right password gives its guess back, so visitors who know it don't
                           // use up the limits for others.
                           linkTries_.uncount(token);
                           addressTries_.uncount(address);
                           return publicAnswer(token, *now);
                       },
                       std::move(responder));
    }

    NotesStore& store_;
    NotesLive& live_;
    DevServer& server_;
    // Its destructor waits for running derivations, which work only on values they captured and
    // not on this object.
    QThreadPool derivations_;
    // Counted by token, so a regenerated link starts with a count of its own.
    RateWindow linkTries_{kLinkTries, kTriesWindowMs};
    RateWindow addressTries_{kAddressTries, kTriesWindowMs};
};

void HistoryRoutes::install()
{
    auto& http = server_.http();
    using M = QHttpServerRequest::Method;
    using R = QHttpServerRequest;
    // The inner lambda may capture by reference because guarded() calls it before returning. The
    // same holds for the other routes that use guarded().
    http.route("/biz/notes/trash", M::Delete, [this](const R& r) { return guarded(r, [&](const QString& u) { return emptyTrash(u); }); });
    http.route("/biz/notes/<arg>/restore", M::Post, [this](const QString& id, const R& r) {
        return guarded(r, [&](const QString& u) { return restore(u, id); });
    });
    http.route("/biz/notes/<arg>/append", M::Post, [this](const QString& id, const R& r) {
        return guarded(r, [&](const QString& u) { return append(u, id, r); });
    });
    http.route("/biz/notes/<arg>/comments", M::Get, [this](const QString& id, const R& r) {
        return guarded(r, [&](const QString& u) { return comments(u, id); });
    });
    http.route("/biz/notes/<arg>/comments", M::Post, [this](const QString& id, const R& r) {
        return guarded(r, [&](const QString& u) { return addComment(u, id, r); });
    });
    http.route("/biz/note-comments/<arg>/resolve", M::Post, [this](const QString& id, const R& r) {
        return guarded(r, [&](const QString& u) { return resolve(u, id, r); });
    });
    http.route("/biz/note-comments/<arg>", M::Delete, [this](const QString& id, const R& r) {
        return guarded(r, [&](const QString& u) { return deleteComment(u, id); });
    });
    http.route("/biz/notes/<arg>/versions", M::Get, [this](const QString& id, const R& r) {
        return guarded(r, [&](const QString& u) { return versions(u, id); });
    });
    http.route("/biz/notes/<arg>/versions/<arg>", M::Get, [this](const QString& id, const QString& vid, const R& r) {
        return guarded(r, [&](const QString& u) {
            // Needed here because version() does not check whether the user may read the note.
            noteFor(id, u, "view");
            return version(id, vid);
        });
    });
    http.route("/biz/notes/<arg>/versions/<arg>/restore", M::Post, [this](const QString& id, const QString& vid, const R& r) {
        return guarded(r, [&](const QString& u) { return restoreVersion(u, id, vid); });
    });
    http.route("/biz/notes/<arg>/publink", M::Get, [this](const QString& id, const R& r) {
        return guarded(r, [&](const QString& u) { return publink(u, id); });
    });
    // Takes the responder instead of returning a reply, since the answer may come only after a key
    // is derived.
    http.route("/biz/notes/<arg>/publink", M::Put, [this](const QString& id, const R& r, QHttpServerResponder&& responder) {
        putPublink(id, r, std::move(responder));
    });
    http.route("/biz/notes/<arg>/publink/regenerate", M::Post, [this](const QString& id, const R& r) {
        return guarded(r, [&](const QString& u) { return regenerate(u, id); });
    });
    // The only route here that asks for no bearer token: the address, and the password if there is
    // one, decide.
    http.route("/biz/public-notes/<arg>", M::Get, [this](const QString& token, const R& r, QHttpServerResponder&& responder) {
        publicNote(token, r, std::move(responder));
    });
}

} // namespace

// The object is created on the heap because the registered handlers keep using it after this
// function returns.
void installNoteHistoryRoutes(NotesStore& store, NotesLive& live)
{
    auto* routes = new HistoryRoutes(store, live);
    routes->install();
    // The signal comes from the QObject destructor, when the NotesLive part of the object is
    // already gone, so the destructor of HistoryRoutes must not use live_.
    QObject::connect(&live, &QObject::destroyed, &live, [routes] { delete routes; });
}

} // namespace devserver::notes
