// "/biz/moments/notes/…", "/biz/square/…" and "/biz/moments/feed/…": the
// square's note feeds over the moments posted to the square, following,
// saves, the user's square status and blocks, the feed setting and events.
#include "server/square/square_module.h"

#include "server/bots/biz_route.h"
#include "server/im/im_module.h"
#include "server/social/social_common.h"
#include "server/square/square_colls.h"
#include "server/square/square_notes.h"
#include "server/square/square_samples.h"
#include "server/square/square_search.h"
#include "server/square/story_comments.h"
#include "server/stories/story_rules.h"

#include <QJsonDocument>
#include <QSet>
#include <QSqlQuery>

#include <algorithm>

namespace devserver {

namespace {

using namespace bizroute;
using square::squareSql;
using M = QHttpServerRequest::Method;

// Upper bound of the "limit" a caller may ask for; notesLimit uses 20 when none is given.
constexpr int kMaxNotesPage = 50;
// Caps both the rows squareNoteRows reads and the offset notesPage accepts. Raise them together:
// the feeds built from those rows can only hand out a "next" that stays within this bound.
constexpr int kMaxCandidates = 2000;
// The refusal text in storeEvents spells this number out, so change both together.
constexpr int kMaxEventsPerCall = 50;
// Limits how many follows followingOf lists, the latest first; it is not checked when a follow is
// stored.
constexpr int kMaxFollowing = 1000;

// Just enough of a moment to filter and order it. The post sent to the client is built later, by
// social::momentFor in notesPage.
struct SquareNoteRow {
    QString id, author;
    QJsonArray media;
};

// One video among the media is enough. An empty list gives false, and an entry that is not an
// object reads as one without a type.
bool squareHasVideo(const SquareNoteRow& n)
{
    return std::any_of(n.media.begin(), n.media.end(),
                       [](const QJsonValue& m) { return m.toObject().value("type").toString() == QLatin1String("video"); });
}

// Square notes, newest first.
QList<SquareNoteRow> squareNoteRows(DevServer& server)
{
    // The LIKE only narrows the rows down, as it matches the word "square" in quotes anywhere in
    // the visibility text. The limit counts rows before the exact check below, so fewer than 2000
    // may come back. rowid settles the order of moments created in the same millisecond.
    QSqlQuery q = squareSql(server,
                            "SELECT id, author, media, visibility FROM moments WHERE visibility LIKE '%\"square\"%'"
                            " ORDER BY created DESC, rowid DESC LIMIT " + QString::number(kMaxCandidates));
    QList<SquareNoteRow> out;
    while (q.next()) {
        // Only the parsed mode decides. A visibility such as {"mode":"x","list":["square"]} passes
        // the LIKE but is dropped here.
        if (QJsonDocument::fromJson(q.value(3).toString().toUtf8()).object().value("mode").toString() != QLatin1String("square"))
            continue;
        out.append({q.value(0).toString(), q.value(1).toString(), QJsonDocument::fromJson(q.value(2).toString().toUtf8()).array()});
    }
    return out;
}

// Collects the first column of a query for membership tests: duplicates collapse and the order of
// the rows is lost, so it does not suit a list that is shown.
QSet<QString> squareColumn(DevServer& server, const QString& text, const QVariantList& binds)
{
    QSet<QString> out;
    QSqlQuery q = squareSql(server, text, binds);
    while (q.next())
        out.insert(q.value(0).toString());
    return out;
}

// A user who never stored the setting has no row and counts as personalised; only a stored 0 turns
// it off.
bool personalizedFor(DevServer& server, const QString& me)
{
    QSqlQuery q = squareSql(server, "SELECT personalized FROM feed_settings WHERE user_id = ?", {me});
    return !q.next() || q.value(0).toBool();
}

// Empty when the note has no square_notes row, which is normal: saveNoteFields writes none for a
// note with neither title nor topics.
QStringList squareTopicsOf(DevServer& server, const QString& id)
{
    QSqlQuery q = squareSql(server, "SELECT topics FROM square_notes WHERE id = ?", {id});
    QStringList out;
    if (q.next())
        for (const QJsonValue& t : QJsonDocument::fromJson(q.value(0).toString().toUtf8()).array())
            out << t.toString();
    return out;
}

// A page of notes from an offset cursor ("" or a whole number).
QJsonObject notesPage(DevServer& server, const QString& me, const QStringList& ids, const QString& cursor, int limit)
{
    // The cursor is a position in ids, and the callers rebuild that list for each request, so it
    // holds no state on the server.
    const qint64 from = cursor.isEmpty() ? 0 : number(cursor, 0, kMaxCandidates, "cursor");
    QJsonArray posts;
    qint64 at = from;
    // An id for which momentFor gives nothing is passed over without using up the page, so "at"
    // counts ids looked at and not posts. With ids a, b, c, d, a limit of 2 and b not visible, the
    // page is a and c and "next" is "3". Using from + posts.size() instead would give 2 and send c
    // twice.
    for (; at < ids.size() && posts.size() < limit; ++at) {
        if (auto post = social::momentFor(server, me, ids.at(at)))
            posts.append(*post);
    }
    QJsonObject out{{"posts", posts}};
    // No "next" tells the client that the list is through. The ids left may all turn out not to be
    // visible, so a last page can be empty; a cursor at or past the end also gives an empty page
    // without "next".
    if (at < ids.size())
        out["next"] = QString::number(at);
    return out;
}

// A missing and an empty "limit" both mean the default of 20; other values go through number()
// with the range 1 to 50.
int notesLimit(const QHttpServerRequest& r)
{
    const QString text = query(r, "limit");
    return text.isEmpty() ? 20 : int(number(text, 1, kMaxNotesPage, "limit"));
}

// Others' square notes without blocked authors and notes marked "nope";
// with the feed personalised, notes on topics the user opened or watched
// to the end come first.
QStringList discoverIds(DevServer& server, const QString& me, bool videosOnly)
{
    // Both sets are read once, before the loop, so that testing a note against them needs no query
    // of its own.
    const QSet<QString> blocked = squareColumn(server, "SELECT blocked FROM square_blocks WHERE user_id = ?", {me});
    const QSet<QString> nope = squareColumn(server, "SELECT p FROM feed_events WHERE user_id = ? AND t = 'nope'", {me});
    QSet<QString> liked;
    // With the setting off, liked stays empty, no note counts as wanted and the feed is plainly
    // newest first.
    if (personalizedFor(server, me)) {
        for (const QString& id : squareColumn(server, "SELECT p FROM feed_events WHERE user_id = ? AND t IN ('open', 'done')", {me}))
            for (const QString& t : squareTopicsOf(server, id))
                liked.insert(t);
    }
    QStringList first, rest;
    // Rows arrive newest first and are only split in two, so each part keeps that order. If the
    // user opened a note on "sea" and the feed holds n1 (sea), n2 (city) and n3 (sea), the result
    // is n1, n3, n2. A single shared topic is enough, and a note without topics lands in rest.
    for (const SquareNoteRow& n : squareNoteRows(server)) {
        if (n.author == me || blocked.contains(n.author) || nope.contains(n.id) || (videosOnly && !squareHasVideo(n)))
            continue;
        const QStringList topics = squareTopicsOf(server, n.id);
        const bool wanted = std::any_of(topics.begin(), topics.end(), [&](const QString& t) { return liked.contains(t); });
        (wanted ? first : rest).append(n.id);
    }
    return first + rest;
}

// Keeps the newest-first order of squareNoteRows. When social::im gives no module there is no
// friendship to ask about, so the list is empty instead of an error.
QStringList friendsIds(DevServer& server, const QString& me)
{
    ImModule* im = social::im(server);
    QStringList out;
    for (const SquareNoteRow& n : squareNoteRows(server))
        if (n.author != me && im && im->store().isFriend(me, n.author))
            out.append(n.id);
    return out;
}

// Hands the id back so that a route can check and use it in one expression. The form of the id is
// checked before the lookup, and naming oneself is refused last.
QString knownUser(DevServer& server, const QString& me, const QString& user)
{
    id(user, "user");
    if (!server.user(user))
        fail(Status::NotFound, QStringLiteral("no such user"));
    if (user == me)
        fail(Status::BadRequest, QStringLiteral("not oneself"));
    return user;
}

// Whatever the reason momentFor gives nothing, the answer is the same "no such note", so a caller
// cannot tell a hidden note from one that does not exist.
QString visibleNote(DevServer& server, const QString& me, const QString& note)
{
    id(note, "note");
    if (!social::momentFor(server, me, note))
        fail(Status::NotFound, QStringLiteral("no such note"));
    return note;
}

// The row itself is the state: following means a row exists, and unfollowing deletes it.
bool squareFollows(DevServer& server, const QString& me, const QString& user)
{
    return squareSql(server, "SELECT 1 FROM note_follows WHERE user_id = ? AND followed = ?", {me, user}).next();
}

// "users" carries the order, latest follow first, while "profiles" is an object looked up by user
// id, since a JSON object keeps no such order.
QJsonObject followingOf(DevServer& server, const QString& me)
{
    QJsonArray users;
    QJsonObject profiles;
    QSqlQuery q = squareSql(server, "SELECT followed FROM note_follows WHERE user_id = ? ORDER BY at DESC LIMIT " +
                                        QString::number(kMaxFollowing), {me});
    while (q.next()) {
        const QString user = q.value(0).toString();
        users.append(user);
        // A followed id that the server no longer knows stays in "users" but gets no profile, so
        // readers of the answer must allow for a missing one.
        if (const auto u = server.user(user))
            profiles[user] = QJsonObject{{"nickname", u->nickname}, {"face", u->faceUrl}};
    }
    return {{"users", users}, {"profiles", profiles}};
}

QJsonObject squareStatusOf(DevServer& server, const QString& me)
{
    QSqlQuery q = squareSql(server, "SELECT enabled, banned FROM square_status WHERE user_id = ?", {me});
    const bool known = q.next();
    // Without a row, known is false, which gives enabled true and banned false. q.value() is
    // reached only when a row was found, as both conditions test known first.
    return {{"enabled", !known || q.value(0).toBool()}, {"banned", known && q.value(1).toBool()}, {"bannedUntil", 0}};
}

// Latest block first; "at" is the server time in milliseconds from when the block was stored.
QJsonObject blocksOf(DevServer& server, const QString& me)
{
    QJsonArray blocks;
    QSqlQuery q = squareSql(server, "SELECT blocked, at FROM square_blocks WHERE user_id = ? ORDER BY at DESC", {me});
    while (q.next())
        blocks.append(QJsonObject{{"user", q.value(0).toString()}, {"at", q.value(1).toLongLong()}});
    return {{"blocks", blocks}};
}

// Each event checked: a known kind, a note id, a feed name and whole
// measures in range; one bad event refuses the call.
QJsonObject storeEvents(DevServer& server, const QString& me, const QJsonObject& b)
{
    static const QStringList kinds{"imp", "open", "nope", "skip", "view", "done"};
    const QJsonValue list = b.value("events");
    // An empty list passes and is answered with "stored" 0; a missing "events" is not an array and
    // is refused.
    if (!list.isArray() || list.toArray().size() > kMaxEventsPerCall)
        fail(Status::BadRequest, QStringLiteral("\"events\" must be a list of at most 50 events"));
    struct Checked {
        QString t, p, page;
        // Left invalid when the event does not carry the measure. They are then bound as NULL,
        // which keeps "not sent" apart from a sent 0.
        QVariant pos, ms, pct;
    };
    // Events are gathered here and written only after the whole list has passed. Inserting inside
    // the checking loop would leave the first events stored when a later one is refused.
    QList<Checked> rows;
    for (const QJsonValue& v : list.toArray()) {
        if (!v.isObject())
            fail(Status::BadRequest, QStringLiteral("an event must be an object"));
        const QJsonObject e = v.toObject();
        Checked c{text(e, "t", 8), id(text(e, "p", 64), "note"), text(e, "page", 16), {}, {}, {}};
        if (!kinds.contains(c.t) || c.page.isEmpty())
            fail(Status::BadRequest, QStringLiteral("unknown event"));
        if (e.contains("pos"))
            c.pos = integer(e, "pos", 0, 100000);
        // At most 24 hours, 86400000 ms; the LL keeps the product in 64 bits.
        if (e.contains("ms"))
            c.ms = integer(e, "ms", 0, 24LL * 3600 * 1000);
        if (e.contains("pct"))
            c.pct = integer(e, "pct", 0, 100);
        rows.append(c);
    }
    for (const Checked& c : rows)
        squareSql(server, "INSERT INTO feed_events (user_id, t, p, page, pos, ms, pct, at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                  {me, c.t, c.p, c.page, c.pos, c.ms, c.pct, server.nowMs()});
    return {{"stored", rows.size()}};
}

} // namespace

namespace square {

// Replaces the whole row, so both flags must be given even when only one changes. The routes
// registered in this file only read the status.
void setSquareStatus(DevServer& server, const QString& user, bool enabled, bool banned)
{
    squareSql(server, "INSERT OR REPLACE INTO square_status (user_id, enabled, banned) VALUES (?, ?, ?)", {user, enabled, banned});
}

// Ordered by rowid and not by time, because events of one call can share a millisecond and would
// then have no fixed order.
QJsonArray feedEventsOf(DevServer& server, const QString& user)
{
    QJsonArray out;
    QSqlQuery q = squareSql(server, "SELECT t, p, page, pos, ms, pct FROM feed_events WHERE user_id = ? ORDER BY rowid", {user});
    while (q.next()) {
        QJsonObject e{{"t", q.value(0).toString()}, {"p", q.value(1).toString()}, {"page", q.value(2).toString()}};
        // Columns 3 to 5 of the SELECT line up with this name list, so column 4 is "ms".
        // Reordering one means reordering the other. A NULL column leaves its key out, as it was
        // when sent.
        for (int i = 3; i < 6; ++i)
            if (!q.value(i).isNull())
                e[QStringList{"pos", "ms", "pct"}.at(i - 3)] = q.value(i).toLongLong();
        out.append(e);
    }
    return out;
}

} // namespace square

// Creates the tables first, then sets the hooks and routes that use them. The handlers keep a
// reference to server, so it must outlive them.
void installSquareModule(DevServer& server)
{
    // IF NOT EXISTS lets this run on a database that already has the tables, but it also means
    // that a column changed here does not reach such a database. The two-column primary keys are
    // what makes the INSERT OR IGNORE of saves, follows and blocks harmless to repeat.
    static const char* const schema[] = {
        "CREATE TABLE IF NOT EXISTS square_notes (id TEXT PRIMARY KEY, title TEXT NOT NULL, topics TEXT NOT NULL)",
        "CREATE TABLE IF NOT EXISTS note_saves (note_id TEXT NOT NULL, user_id TEXT NOT NULL, at INTEGER NOT NULL,"
        " PRIMARY KEY (note_id, user_id))",
        "CREATE TABLE IF NOT EXISTS note_follows (user_id TEXT NOT NULL, followed TEXT NOT NULL, at INTEGER NOT NULL,"
        " PRIMARY KEY (user_id, followed))",
        "CREATE TABLE IF NOT EXISTS square_status (user_id TEXT PRIMARY KEY, enabled INTEGER NOT NULL, banned INTEGER NOT NULL)",
        "CREATE TABLE IF NOT EXISTS square_blocks (user_id TEXT NOT NULL, blocked TEXT NOT NULL, at INTEGER NOT NULL,"
        " PRIMARY KEY (user_id, blocked))",
        "CREATE TABLE IF NOT EXISTS feed_settings (user_id TEXT PRIMARY KEY, personalized INTEGER NOT NULL)",
        "CREATE TABLE IF NOT EXISTS feed_events (user_id TEXT NOT NULL, t TEXT NOT NULL, p TEXT NOT NULL, page TEXT NOT NULL,"
        " pos INTEGER, ms INTEGER, pct INTEGER, at INTEGER NOT NULL)",
        "CREATE TABLE IF NOT EXISTS note_music (id TEXT PRIMARY KEY, music TEXT NOT NULL)"};
    server.execAll(schema, QStringLiteral("square"));
    // Three hooks in a fixed order: check the fields of a new note, store them, and add them to a
    // post being read. The assignment replaces whatever was set before.
    social::momentExtras() = {&square::refusedNoteFields, &square::saveNoteFields, &square::addNoteFields};
    // Stories and notes share one check, so a change to musicFault alters what both accept.
    stories::storyMusicCheck() = &square::musicFault;

    QHttpServer& http = server.http();
    http.route("/biz/moments/notes/discover", M::Get, [&server](const QHttpServerRequest& r) {
        return handle(server, r, [&](const QString& me) {
            // Runs on each request and returns early once the demo notes exist. It must come
            // before discoverIds, or notes it has just made would be absent from this page.
            square::ensureDemoNotes(server);
            return notesPage(server, me, discoverIds(server, me, false), query(r, "cursor"), notesLimit(r));
        });
    });
    http.route("/biz/moments/notes/videos", M::Get, [&server](const QHttpServerRequest& r) {
        return handle(server, r, [&](const QString& me) {
            square::ensureDemoNotes(server);
            return notesPage(server, me, discoverIds(server, me, true), query(r, "cursor"), notesLimit(r));
        });
    });
    http.route("/biz/moments/notes/friends", M::Get, [&server](const QHttpServerRequest& r) {
        return handle(server, r, [&](const QString& me) {
            // The parameter is called "before" here, but it carries the same offset that notesPage
            // returned as "next", not a time or an id.
            return notesPage(server, me, friendsIds(server, me), query(r, "before"), notesLimit(r));
        });
    });
    http.route("/biz/moments/notes/saves", M::Get, [&server](const QHttpServerRequest& r) {
        return handle(server, r, [&](const QString& me) {
            QStringList ids;
            // Latest save first, with rowid settling equal times. A saved note that momentFor no
            // longer gives is passed over by notesPage, while its row stays.
            QSqlQuery q = squareSql(server, "SELECT note_id FROM note_saves WHERE user_id = ? ORDER BY at DESC, rowid DESC", {me});
            while (q.next())
                ids << q.value(0).toString();
            return notesPage(server, me, ids, query(r, "before"), notesLimit(r));
        });
    });
    // Saving and unsaving, like following and unfollowing, share one handler. The method is
    // captured by value because the loop variable is gone by the time a request arrives.
    for (const M method : {M::Post, M::Delete}) {
        http.route("/biz/moments/notes/saves/<arg>", method, [&server, method](const QString& note, const QHttpServerRequest& r) {
            return handle(server, r, [&](const QString& me) {
                visibleNote(server, me, note);
                // Saving again is ignored and keeps the first time, so it does not move the note
                // to the top of the saves.
                if (method == M::Post)
                    squareSql(server, "INSERT OR IGNORE INTO note_saves (note_id, user_id, at) VALUES (?, ?, ?)", {note, me, server.nowMs()});
                else
                    squareSql(server, "DELETE FROM note_saves WHERE note_id = ? AND user_id = ?", {note, me});
                return QJsonObject{{"saved", method == M::Post}};
            });
        });
        http.route("/biz/moments/notes/follow/<arg>", method, [&server, method](const QString& user, const QHttpServerRequest& r) {
            return handle(server, r, [&](const QString& me) {
                knownUser(server, me, user);
                if (method == M::Post)
                    squareSql(server, "INSERT OR IGNORE INTO note_follows (user_id, followed, at) VALUES (?, ?, ?)", {me, user, server.nowMs()});
                else
                    squareSql(server, "DELETE FROM note_follows WHERE user_id = ? AND followed = ?", {me, user});
                // Read back from the table, so the answer is the stored state and not an echo of
                // the request.
                return QJsonObject{{"following", squareFollows(server, me, user)}};
            });
        });
    }
    http.route("/biz/moments/notes/follow/<arg>", M::Get, [&server](const QString& user, const QHttpServerRequest& r) {
        return handle(server, r, [&](const QString& me) {
            return QJsonObject{{"following", squareFollows(server, me, knownUser(server, me, user))}};
        });
    });
    http.route("/biz/moments/notes/following", M::Get, [&server](const QHttpServerRequest& r) {
        return handle(server, r, [&](const QString& me) { return followingOf(server, me); });
    });
    http.route("/biz/square/me", M::Get, [&server](const QHttpServerRequest& r) {
        return handle(server, r, [&](const QString& me) { return squareStatusOf(server, me); });
    });
    http.route("/biz/square/blocks", M::Get, [&server](const QHttpServerRequest& r) {
        return handle(server, r, [&](const QString& me) { return blocksOf(server, me); });
    });
    http.route("/biz/square/blocks", M::Post, [&server](const QHttpServerRequest& r) {
        return handle(server, r, [&](const QString& me) {
            const QString user = knownUser(server, me, text(body(r), "user", 64));
            // A repeated block keeps its first time and therefore its place in the list.
            squareSql(server, "INSERT OR IGNORE INTO square_blocks (user_id, blocked, at) VALUES (?, ?, ?)", {me, user, server.nowMs()});
            return QJsonObject{{"ok", true}};
        });
    });
    http.route("/biz/square/blocks/<arg>", M::Delete, [&server](const QString& user, const QHttpServerRequest& r) {
        return handle(server, r, [&](const QString& me) {
            // Only the form of the id is checked, unlike in the POST route, so a block on an
            // account that no longer exists can still be lifted. Lifting a block that was never
            // set also answers ok.
            id(user, "user");
            squareSql(server, "DELETE FROM square_blocks WHERE user_id = ? AND blocked = ?", {me, user});
            return QJsonObject{{"ok", true}};
        });
    });
    http.route("/biz/moments/feed/settings", M::Get, [&server](const QHttpServerRequest& r) {
        return handle(server, r, [&](const QString& me) { return QJsonObject{{"personalized", personalizedFor(server, me)}}; });
    });
    http.route("/biz/moments/feed/settings", M::Put, [&server](const QHttpServerRequest& r) {
        return handle(server, r, [&](const QString& me) {
            // A missing value is refused and not taken as false, since that would switch
            // personalisation off by accident.
            const auto on = flag(body(r), "personalized");
            if (!on)
                fail(Status::BadRequest, QStringLiteral("\"personalized\" is needed"));
            squareSql(server, "INSERT OR REPLACE INTO feed_settings (user_id, personalized) VALUES (?, ?)", {me, *on});
            return QJsonObject{{"personalized", *on}};
        });
    });
    http.route("/biz/moments/feed/events", M::Post, [&server](const QHttpServerRequest& r) {
        return handle(server, r, [&](const QString& me) { return storeEvents(server, me, body(r)); });
    });
    square::installSquareSearch(server);
    square::installSquareCollections(server);
    square::installStoryComments(server);
    http.route("/biz/music", M::Get, [&server](const QHttpServerRequest& r) {
        // The list is the same for each user, so the id is left unnamed. "dur" is in seconds,
        // while the "start" of a chosen track is in milliseconds.
        return handle(server, r, [&](const QString&) {
            QJsonArray tracks;
            for (const square::SampleTrack& t : square::sampleTracks(server))
                tracks.append(QJsonObject{{"id", t.id}, {"title", t.title}, {"category", t.category}, {"url", t.url}, {"dur", t.seconds}});
            return QJsonObject{{"tracks", tracks}};
        });
    });
}

} // namespace devserver
