// "/biz/stories": the own stories and the friends' groups of the last day,
// publishing with its checks, one story, deletion by its owner, views with
// reactions (a viewer's first heart is a like) and the owner's viewer list,
// and the square's people with their newest square story.
#include "server/bots/biz_route.h"
#include "server/core/dev_server.h"
#include "server/stories/demo_stories.h"
#include "server/stories/story_rules.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QSqlQuery>
#include <QUuid>

#include <algorithm>

namespace devserver {

namespace {

using namespace bizroute;
using stories::kLifeMs;
using M = QHttpServerRequest::Method;

// Counts friends who have something to show, not friends looked at.
constexpr int kMaxGroups = 200;
constexpr int kMaxPerUser = 50;
constexpr int kMaxViewers = 500;
constexpr int kMaxSquare = 60;
// Ends with the variation selector U+FE0F; a bare U+2764 does not compare equal and so is no like.
const QString kHeart = QStringLiteral("\u2764\uFE0F");

// One row of the stories table. Media, filter, overlays, music and visibility live inside the JSON
// body, so SQL can select by owner and time only; the audience is checked in code after reading.
struct StoryRow {
    QString id, owner;
    QJsonObject body;
    qint64 at = 0, expires = 0;
};

// Binds the values in the order of the question marks. A failed statement is not reported: the
// query simply gives no rows, which callers treat as nothing found.
QSqlQuery sql(DevServer& server, const QString& text, const QVariantList& binds)
{
    QSqlQuery q(server.db());
    q.prepare(text);
    for (const QVariant& v : binds)
        q.addBindValue(v);
    q.exec();
    return q;
}

// The condition is pasted into the statement and may carry ORDER BY and LIMIT. It must be fixed
// text; values from a request belong in binds.
QList<StoryRow> rows(DevServer& server, const QString& where, const QVariantList& binds)
{
    QSqlQuery q = sql(server, "SELECT id, owner, body, at, expires FROM stories WHERE " + where, binds);
    QList<StoryRow> out;
    while (q.next())
        out.append({q.value(0).toString(), q.value(1).toString(),
                    QJsonDocument::fromJson(q.value(2).toString().toUtf8()).object(), q.value(3).toLongLong(),
                    q.value(4).toLongLong()});
    return out;
}

// Zero when the statement fails, for example while its table does not exist.
qint64 count(DevServer& server, const QString& text, const QVariantList& binds)
{
    QSqlQuery q = sql(server, text, binds);
    return q.next() ? q.value(0).toLongLong() : 0;
}

// Looks in one direction only: whether b is in a's list. canSee passes the story's owner as a, so
// the owner must have the viewer as a friend, not just the other way round.
bool isFriend(DevServer& server, const QString& a, const QString& b)
{
    return count(server, "SELECT COUNT(*) FROM im_friends WHERE owner_id = ? AND friend_id = ?", {a, b}) > 0;
}

// A body without a mode counts as "public", which canSee opens to the owner's friends, not to
// everyone.
QString mode(const StoryRow& s)
{
    return s.body.value("visibility").toObject().value("mode").toString("public");
}

// Whether the viewer may see the story: its owner; a friend in its audience;
// anyone for a square story.
bool canSee(DevServer& server, const QString& viewer, const StoryRow& s)
{
    if (viewer == s.owner)
        return true;
    const QString m = mode(s);
    if (m == QLatin1String("square"))
        return true;
    if (!isFriend(server, s.owner, viewer))
        return false;
    // With users [B], "include" shows the story to friend B and not to friend C, and "exclude" the
    // reverse. An empty list makes "include" show it to no friend and "exclude" to every friend.
    // The friend check above comes first, so being listed does not help a stranger.
    bool listed = false;
    for (const QJsonValue& u : s.body.value("visibility").toObject().value("users").toArray())
        listed = listed || u.toString() == viewer;
    if (m == QLatin1String("include"))
        return listed;
    if (m == QLatin1String("exclude"))
        return !listed;
    return true;
}

// Builds the reply for one story, running up to four count queries for it. It does not check
// whether the viewer may see the story; callers do that first through visible(), canSee or the
// square mode. The owner counts as having seen it, since views by the owner are not recorded.
QJsonObject storyJson(DevServer& server, const StoryRow& s, const QString& viewer)
{
    QJsonObject o{{"id", s.id},
                  {"owner", s.owner},
                  {"filter", s.body.value("filter").toString()},
                  {"views", count(server, "SELECT COUNT(*) FROM story_views WHERE story_id = ?", {s.id})},
                  {"likes", count(server, "SELECT COUNT(*) FROM story_likes WHERE story_id = ?", {s.id})},
                  {"comments", count(server, "SELECT COUNT(*) FROM story_comments WHERE story_id = ?", {s.id})},
                  {"media", s.body.value("media")},
                  {"overlays", s.body.value("overlays").isArray() ? s.body.value("overlays") : QJsonArray()},
                  {"at", s.at},
                  {"expires", s.expires},
                  {"seen", viewer == s.owner ||
                               count(server, "SELECT COUNT(*) FROM story_views WHERE story_id = ? AND user_id = ?",
                                     {s.id, viewer}) > 0}};
    QJsonObject visibility = s.body.value("visibility").toObject();
    if (visibility.isEmpty())
        visibility = QJsonObject{{"mode", "public"}};
    if (viewer != s.owner) // the audience list is the owner's business
        visibility.remove("users");
    o.insert("visibility", visibility);
    if (s.body.value("music").isObject())
        o.insert("music", s.body.value("music"));
    return o;
}

// A live story the caller may see: unknown or expired 404, not allowed 403.
StoryRow visible(DevServer& server, const QString& me, const QString& id)
{
    // Expired rows stay in the table, so the time condition is what hides them. The checks below
    // depend on fail() not returning: first() must not be reached with an empty list.
    const QList<StoryRow> found = rows(server, "id = ? AND expires > ?", {id, server.nowMs()});
    if (found.isEmpty())
        fail(Status::NotFound, QStringLiteral("story not found"));
    if (!canSee(server, me, found.first()))
        fail(Status::Forbidden, QStringLiteral("not allowed"));
    return found.first();
}

QJsonObject feed(DevServer& server, const QString& me)
{
    // Runs before the lists are read, so fresh demo stories already appear in this reply.
    stories::ensureDemoStories(server);
    // Taken once, so all groups of the reply use the same cut-off for expired stories.
    const qint64 now = server.nowMs();
    QJsonArray mine;
    for (const StoryRow& s : rows(server, "owner = ? AND expires > ? ORDER BY at LIMIT ?", {me, now, kMaxPerUser}))
        mine.append(storyJson(server, s, me));
    QJsonArray friends;
    QSqlQuery f = sql(server, "SELECT friend_id FROM im_friends WHERE owner_id = ? LIMIT 5000", {me});
    // Friends without a visible story don't use up the limit of groups. Each friend costs a query
    // of their own, plus the counts for each story shown.
    while (f.next() && friends.size() < kMaxGroups) {
        const QString user = f.value(0).toString();
        QJsonArray list;
        bool unseen = false;
        qint64 latest = 0;
        for (const StoryRow& s : rows(server, "owner = ? AND expires > ? ORDER BY at LIMIT ?", {user, now, kMaxPerUser})) {
            // The friend is in the caller's list, but canSee also needs the caller in the friend's
            // list and audience.
            if (!canSee(server, me, s))
                continue;
            const QJsonObject o = storyJson(server, s, me);
            // One unseen story among those shown marks the whole group as unseen. Hidden stories
            // touch neither this nor the latest time.
            unseen = unseen || !o.value("seen").toBool();
            latest = std::max(latest, s.at);
            list.append(o);
        }
        if (!list.isEmpty())
            friends.append(QJsonObject{{"user", user}, {"stories", list}, {"unseen", unseen}, {"latest", latest}});
    }
    return {{"mine", mine}, {"friends", friends}};
}

QJsonObject publish(DevServer& server, const QString& me, const QHttpServerRequest& r)
{
    QJsonObject b = body(r);
    if (const auto fault = stories::storyBodyFault(b, server.address()))
        fail(Status::BadRequest, *fault);
    // Filled in before storing, so a published body holds its visibility explicitly and the reply
    // agrees with the stored row.
    QJsonObject visibility = b.value("visibility").toObject();
    if (visibility.isEmpty())
        visibility = QJsonObject{{"mode", "public"}};
    b.insert("visibility", visibility);
    // Time and expiry come from the server's clock, not from the request.
    const StoryRow s{QStringLiteral("s") + QUuid::createUuid().toString(QUuid::Id128).left(16), me, b, server.nowMs(),
                     server.nowMs() + kLifeMs};
    sql(server, "INSERT INTO stories (id, owner, body, at, expires) VALUES (?, ?, ?, ?, ?)",
          {s.id, me, compact(b), s.at, s.expires});
    return storyJson(server, s, me);
}

// Records that the caller saw a story, with an optional reaction. A missing or unreadable body
// counts as an empty object, so a plain view needs no body.
QJsonObject view(DevServer& server, const QString& me, const QString& id, const QHttpServerRequest& r)
{
    const StoryRow s = visible(server, me, id);
    const QJsonObject b = DevServer::jsonBody(r).value_or(QJsonObject());
    const QString reaction = text(b, "reaction", stories::kMaxReaction, QStringLiteral("")); // never null: NOT NULL column
    // The owner's own look leaves no row, so the view count and the viewer list hold other people
    // only.
    if (me == s.owner)
        return {};
    // One row per viewer, so "views" counts people, not visits. After a heart, a repeat view
    // without a reaction moves the time and keeps the heart, while a different reaction replaces
    // it. In the CASE, the bare column name means the value already stored.
    sql(server,
          "INSERT INTO story_views (story_id, user_id, at, reaction) VALUES (?, ?, ?, ?)"
          " ON CONFLICT (story_id, user_id) DO UPDATE SET at = excluded.at,"
          " reaction = CASE WHEN excluded.reaction = '' THEN reaction ELSE excluded.reaction END",
          {id, me, server.nowMs(), reaction});
    // Likes are kept apart from the current reaction: repeated hearts add nothing, and changing to
    // another reaction later does not take the like back.
    if (reaction == kHeart)
        sql(server, "INSERT OR IGNORE INTO story_likes (story_id, user_id) VALUES (?, ?)", {id, me});
    return {};
}

QJsonObject viewers(DevServer& server, const QString& me, const QString& id)
{
    // An expired story is not found even for its owner, so the viewer list can be read only while
    // the story lives. Someone who may see the story but doesn't own it gets the refusal below.
    const StoryRow s = visible(server, me, id);
    if (s.owner != me)
        fail(Status::Forbidden, QStringLiteral("only the owner sees the viewers"));
    QJsonArray list;
    QSqlQuery q = sql(server, "SELECT user_id, at, reaction FROM story_views WHERE story_id = ? ORDER BY at DESC LIMIT ?",
                        {id, kMaxViewers});
    while (q.next())
        list.append(QJsonObject{{"user", q.value(0).toString()}, {"at", q.value(1).toLongLong()},
                                {"reaction", q.value(2).toString()}});
    return {{"viewers", list}};
}

// Per person the newest square story, freshest first. Following is not kept
// here, so a following-only page is empty.
QJsonObject square(DevServer& server, const QString& me, const QHttpServerRequest& r)
{
    const QString limitText = query(r, "limit");
    // Parsed before the following check, so a limit outside 1 to 60 is refused for either kind of
    // page.
    const qint64 limit = limitText.isEmpty() ? 20 : number(limitText, 1, kMaxSquare, "limit");
    QJsonArray items;
    if (query(r, "following") == QLatin1String("1"))
        return {{"items", items}};
    QSet<QString> people;
    // Newest first, so the first square story met for a person is their newest and later ones are
    // skipped. If A posted at 10 and 30 and B at 20, the page is A's story of 30, then B's. The
    // 2000 rows include stories of other modes, as the mode is only known after parsing.
    for (const StoryRow& s : rows(server, "expires > ? AND owner <> ? ORDER BY at DESC LIMIT 2000", {server.nowMs(), me})) {
        if (items.size() >= limit)
            break;
        if (mode(s) != QLatin1String("square") || people.contains(s.owner))
            continue;
        people.insert(s.owner);
        // A person without an account still gets an item, with an empty name and face.
        const auto user = server.user(s.owner);
        const QJsonObject latest = storyJson(server, s, me);
        items.append(QJsonObject{{"user", s.owner}, {"name", user ? user->nickname : QString()},
                                 {"face", user ? user->faceUrl : QString()}, {"latest", latest},
                                 {"unseen", !latest.value("seen").toBool()}});
    }
    return {{"items", items}};
}

QJsonObject squareUser(DevServer& server, const QString& me, const QString& user)
{
    QJsonArray list;
    // Oldest first, and the limit of 50 covers the person's live stories of all modes before the
    // square ones are picked. No friend check is needed, because square stories are open to
    // anyone.
    for (const StoryRow& s : rows(server, "owner = ? AND expires > ? ORDER BY at LIMIT ?", {user, server.nowMs(), kMaxPerUser})) {
        if (mode(s) == QLatin1String("square"))
            list.append(storyJson(server, s, me));
    }
    const auto person = server.user(user);
    return {{"user", user}, {"name", person ? person->nickname : QString()}, {"face", person ? person->faceUrl : QString()},
            {"stories", list}};
}

} // namespace

namespace stories {

// Lends the check of visible() to the comment handlers; an unknown, expired or forbidden story
// ends their request here as well.
QString visibleStoryOwner(DevServer& server, const QString& viewer, const QString& id)
{
    return visible(server, viewer, id).owner;
}

} // namespace stories

void installStoriesModule(DevServer& server)
{
    // The paired primary keys of story_views and story_likes are more than an index: the ON
    // CONFLICT clause and the INSERT OR IGNORE in view() depend on them to keep one row per person
    // and story.
    const char* schema[] = {
        "CREATE TABLE IF NOT EXISTS stories (id TEXT PRIMARY KEY, owner TEXT NOT NULL, body TEXT NOT NULL,"
        " at INTEGER NOT NULL, expires INTEGER NOT NULL)",
        "CREATE INDEX IF NOT EXISTS stories_owner ON stories(owner, expires)",
        "CREATE TABLE IF NOT EXISTS story_views (story_id TEXT NOT NULL, user_id TEXT NOT NULL, at INTEGER NOT NULL,"
        " reaction TEXT NOT NULL, PRIMARY KEY (story_id, user_id))",
        "CREATE TABLE IF NOT EXISTS story_likes (story_id TEXT NOT NULL, user_id TEXT NOT NULL,"
        " PRIMARY KEY (story_id, user_id))"};
    server.execAll(schema, QStringLiteral("stories"));

    QHttpServer& http = server.http();
    http.route("/biz/stories", M::Get, [&server](const QHttpServerRequest& r) {
        return handle(server, r, [&](const QString& me) { return feed(server, me); });
    });
    http.route("/biz/stories", M::Post, [&server](const QHttpServerRequest& r) {
        return handle(server, r, [&](const QString& me) { return publish(server, me, r); });
    });
    // Must be registered before "/biz/stories/<arg>": QHttpServer takes the first rule that
    // matches, and the placeholder would read "square" as a story id.
    http.route("/biz/stories/square", M::Get, [&server](const QHttpServerRequest& r) {
        return handle(server, r, [&](const QString& me) { return square(server, me, r); });
    });
    http.route("/biz/stories/square/user/<arg>", M::Get, [&server](const QString& user, const QHttpServerRequest& r) {
        return handle(server, r, [&](const QString& me) { return squareUser(server, me, id(user, "user")); });
    });
    http.route("/biz/stories/<arg>", M::Get, [&server](const QString& storyID, const QHttpServerRequest& r) {
        // visible() hands back the row it checked, so the story is read only once.
        return handle(server, r, [&](const QString& me) { return storyJson(server, visible(server, me, storyID), me); });
    });
    http.route("/biz/stories/<arg>", M::Delete, [&server](const QString& storyID, const QHttpServerRequest& r) {
        return handle(server, r, [&](const QString& me) {
            if (visible(server, me, storyID).owner != me)
                fail(Status::Forbidden, QStringLiteral("only the owner deletes a story"));
            // The tables declare no foreign keys, so removing the story does not remove its views
            // and likes by itself; each gets its own statement.
            sql(server, "DELETE FROM stories WHERE id = ?", {storyID});
            sql(server, "DELETE FROM story_views WHERE story_id = ?", {storyID});
            sql(server, "DELETE FROM story_likes WHERE story_id = ?", {storyID});
            return QJsonObject();
        });
    });
    http.route("/biz/stories/<arg>/view", M::Post, [&server](const QString& storyID, const QHttpServerRequest& r) {
        return handle(server, r, [&](const QString& me) { return view(server, me, storyID, r); });
    });
    http.route("/biz/stories/<arg>/viewers", M::Get, [&server](const QString& storyID, const QHttpServerRequest& r) {
        return handle(server, r, [&](const QString& me) { return viewers(server, me, storyID); });
    });
}

} // namespace devserver
