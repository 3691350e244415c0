// "/biz/moments": posts with their visibility (checked against the author's
// hide lists, range and the ten latest for strangers), the feed, user pages,
// likes, comments, the inbox, badge, settings and tags. Everyone concerned
// gets a "renka.moments" notice.
#include "server/im/im_module.h"
#include "server/social/social_common.h"
#include "server/core/own_media.h"
#include "server/demo/demo_data.h"
#include "server/stories/demo_stories.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlQuery>
#include <QSet>
#include <QUrlQuery>
#include <QUuid>

namespace devserver::social {

namespace {

constexpr int kMaxText = 2000;
constexpr int kMaxMedia = 9;
// Bounds every list of user ids: hide lists, tag members, mentions and the users of a visibility.
constexpr int kMaxIds = 1000;
constexpr int kMaxTags = 100;
// The most one page holds, whatever limit the client asks for.
constexpr int kMaxPage = 50;
constexpr int kStrangerPosts = 10;

using Method = QHttpServerRequest::Method;

// Anything that is not an array is written as an object, so an undefined value becomes {}. List
// columns therefore need a real QJsonArray passed in.
QString compact(const QJsonValue& v)
{
    return QString::fromUtf8(v.isArray() ? QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact)
                                         : QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
}
// Reads back what compact wrote. Text that does not parse gives an empty object, which the
// callers' toArray or toObject turns into an empty value.
QJsonValue parsed(const QString& text)
{
    const QJsonDocument d = QJsonDocument::fromJson(text.toUtf8());
    return d.isArray() ? QJsonValue(d.array()) : QJsonValue(d.object());
}
// Keeps 16 of the 32 hex digits, so an id is the prefix letter and 16 digits. The letter tells
// posts (m), comments (c) and notes (n) apart.
QString newId(const char* prefix) { return QString::fromLatin1(prefix) + QUuid::createUuid().toString(QUuid::Id128).left(16); }
QString iso(qint64 ms) { return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODateWithMs); }

// Accepts an empty list but not a missing one, so callers test for optional members themselves.
// One bad entry refuses the whole list.
bool idList(const QJsonValue& v, int max = kMaxIds)
{
    if (!v.isArray() || v.toArray().size() > max)
        return false;
    for (const QJsonValue& e : v.toArray()) {
        if (!e.isString() || !plainId(e.toString(), 128))
            return false;
    }
    return true;
}
// A value that is not an array gives an empty set, so a missing list simply contains nobody.
QSet<QString> idSet(const QJsonValue& v)
{
    QSet<QString> out;
    for (const QJsonValue& e : v.toArray())
        out.insert(e.toString());
    return out;
}

// The table name is pasted into the SQL and has to be a fixed string from this code. A user
// without a row gets an empty object.
QJsonObject docOf(DevServer& server, const char* table, const QString& user)
{
    QSqlQuery q = run(server, QStringLiteral("SELECT doc FROM %1 WHERE user_id = ?").arg(QLatin1String(table)), {user});
    return q.next() ? parsed(q.value(0).toString()).toObject() : QJsonObject();
}
// Replaces the user's document as a whole; there is no merging with the earlier one.
void storeDoc(DevServer& server, const char* table, const QString& user, const QJsonObject& doc)
{
    run(server, QStringLiteral("INSERT OR REPLACE INTO %1 (user_id, doc) VALUES (?, ?)").arg(QLatin1String(table)),
        {user, compact(doc)});
}

// Builds the reply and the rule checks from known keys with defaults: no row means empty hide
// lists, no range and strangerTen false. Other keys in the stored document do not get out, and
// cover appears only when set.
QJsonObject settingsOf(DevServer& server, const QString& user)
{
    const QJsonObject d = docOf(server, "moment_settings", user);
    QJsonObject out{{"hideFrom", d.value("hideFrom").isArray() ? d.value("hideFrom") : QJsonArray()},
                    {"hideThem", d.value("hideThem").isArray() ? d.value("hideThem") : QJsonArray()},
                    {"range", d.value("range").toString()},
                    {"strangerTen", d.value("strangerTen").toBool()}};
    if (!d.value("cover").toString().isEmpty())
        out["cover"] = d.value("cover");
    return out;
}
QJsonArray tagsOf(DevServer& server, const QString& user)
{
    return docOf(server, "moment_tags", user).value("tags").toArray();
}

// One row of moments with its JSON columns decoded. visibility holds a mode and, for "include" and
// "exclude", user ids and tag ids; created is in milliseconds.
struct Post {
    QString id, author, text;
    QJsonArray media, mentions;
    QJsonObject visibility;
    qint64 created = 0;
};

// The condition may carry its own ORDER BY and LIMIT. It is pasted into the SQL, so values from a
// request belong in binds, in the order of the question marks.
QList<Post> postsWhere(DevServer& server, const QString& where, const QVariantList& binds)
{
    QSqlQuery q(server.db());
    q.prepare("SELECT id, author, text, media, visibility, mentions, created FROM moments WHERE " + where);
    for (const QVariant& v : binds)
        q.addBindValue(v);
    QList<Post> out;
    // A failed query looks the same as no match to the callers.
    if (!q.exec())
        return out;
    // Column 5, mentions, is read before column 4, visibility, because the fields of Post stand in
    // that order.
    while (q.next())
        out.append({q.value(0).toString(), q.value(1).toString(), q.value(2).toString(),
                    parsed(q.value(3).toString()).toArray(), parsed(q.value(5).toString()).toArray(),
                    parsed(q.value(4).toString()).toObject(), q.value(6).toLongLong()});
    return out;
}

// Without the IM module nobody is a friend, so other people's posts fall under the rules for
// strangers.
bool isFriend(DevServer& server, const QString& a, const QString& b)
{
    ImModule* m = im(server);
    return m && m->store().isFriend(a, b);
}

// A month counts as 30 days and half a year as 182; "3d" gives 259,200,000 ms. Any other text
// gives 0, which canSee takes as no limit.
qint64 rangeMs(const QString& range)
{
    const qint64 day = 24 * 3600 * 1000LL;
    if (range == "3d")
        return 3 * day;
    if (range == "1m")
        return 30 * day;
    if (range == "6m")
        return 182 * day;
    return 0;
}

// Whether the viewer may see the post at all.
bool canSee(DevServer& server, const QString& viewer, const Post& p)
{
    // Comes before every other rule, so authors keep seeing their private and old posts.
    if (p.author == viewer)
        return true;
    // These are the author's settings, not the viewer's. What the viewer chose to hide is handled
    // by the feed and the badge.
    const QJsonObject settings = settingsOf(server, p.author);
    // The hide list outranks the mode: someone on it does not see even a "square" post.
    if (idSet(settings.value("hideFrom")).contains(viewer))
        return false;
    const QString mode = p.visibility.value("mode").toString();
    if (mode == "private")
        return false;
    // Strangers are settled completely inside this block; the range and the include and exclude
    // lists below apply to friends only.
    if (!isFriend(server, p.author, viewer)) {
        if (mode == "square")
            return true;
        // An empty mode counts as public. "include" and "exclude" posts stay closed to strangers,
        // even to one who is named in the list.
        if (!settings.value("strangerTen").toBool() || (mode != "public" && !mode.isEmpty()))
            return false;
        // The ten are counted over all of the author's posts, whatever their mode. The post is
        // looked up in the table, so it has to be stored before this can answer true.
        const auto latest = postsWhere(server, "author = ? ORDER BY created DESC, rowid DESC LIMIT ?", {p.author, kStrangerPosts});
        return std::any_of(latest.begin(), latest.end(), [&](const Post& x) { return x.id == p.id; });
    }
    // Age is measured at the time of viewing: with "3d" a post disappears for friends three days
    // after it was created.
    const qint64 range = rangeMs(settings.value("range").toString());
    if (range > 0 && p.created < server.nowMs() - range)
        return false;
    if (mode == "include" || mode == "exclude") {
        // A viewer counts as listed when named directly or as a member of one of the post's tags.
        bool listed = idSet(p.visibility.value("users")).contains(viewer);
        const QSet<QString> tags = idSet(p.visibility.value("tags"));
        // The post stores tag ids only and the members come from the author's present tags.
        // Editing a tag thus changes who sees older posts, and a tag that no longer exists matches
        // nobody.
        for (const QJsonValue& t : tagsOf(server, p.author)) {
            const QJsonObject tag = t.toObject();
            if (tags.contains(tag.value("id").toString()) && idSet(tag.value("members")).contains(viewer))
                listed = true;
        }
        // The same list works both ways: a listed friend sees an "include" post and is kept from
        // an "exclude" post.
        return mode == "include" ? listed : !listed;
    }
    return true;
}

// Does not check visibility itself. Its callers pass posts that went through canSee or that the
// viewer has just written.
QJsonObject postJson(DevServer& server, const Post& p, const QString& viewer)
{
    QJsonArray likes;
    QSqlQuery l = run(server, "SELECT user_id, at FROM moment_likes WHERE moment_id = ? ORDER BY at", {p.id});
    while (l.next())
        likes.append(QJsonObject{{"user", l.value(0).toString()}, {"at", iso(l.value(1).toLongLong())}});
    QJsonArray comments;
    QSqlQuery c = run(server, "SELECT id, user_id, text, reply_to, at FROM moment_comments WHERE moment_id = ? ORDER BY at",
                      {p.id});
    while (c.next())
        comments.append(QJsonObject{{"id", c.value(0).toString()},
                                    {"user", c.value(1).toString()},
                                    {"text", c.value(2).toString()},
                                    {"replyTo", c.value(3).toString()},
                                    {"at", iso(c.value(4).toLongLong())}});
    // If the author's account is not found, name and face are sent as empty strings and the post
    // still appears.
    const auto author = server.user(p.author);
    QJsonObject o{{"id", p.id},           {"author", p.author},   {"text", p.text},
                  {"media", p.media},     {"mentions", p.mentions}, {"likes", likes},
                  {"comments", comments}, {"createdAt", iso(p.created)},
                  {"authorName", author ? author->nickname : QString()},
                  {"authorFace", author ? author->faceUrl : QString()}};
    // The visibility can name users and tags, so other viewers get it only for "square" posts.
    if (viewer == p.author || p.visibility.value("mode").toString() == "square")
        o["visibility"] = p.visibility;
    // The hook is optional and runs last, when the built-in members are already in place.
    if (momentExtras().decorate)
        momentExtras().decorate(server, viewer, o);
    return o;
}

// Stores an inbox entry for the owner and then tells them about it. Nobody gets a note about their
// own action, so callers need not compare the two ids.
void note(DevServer& server, const QString& owner, const Post& p, const QString& actor, const QString& kind,
          const QString& text = {}, const QString& commentId = {})
{
    if (owner == actor || owner.isEmpty())
        return;
    // A default QString would bind as NULL, which the NOT NULL columns text and comment_id refuse,
    // hence nn around both. New entries start unread and count in the badge.
    run(server,
        "INSERT INTO moment_notes (id, owner, moment_id, actor, kind, text, comment_id, at, read)"
        " VALUES (?, ?, ?, ?, ?, ?, ?, ?, 0)",
        {newId("n"), owner, p.id, actor, kind, nn(text), nn(commentId), server.nowMs()});
    notify(server, owner, "renka.moments", {{"kind", kind}});
}

QUrlQuery queryOf(const QHttpServerRequest& r) { return QUrlQuery(r.url()); }
// A missing, unreadable, zero or negative limit gives 20, and 200 is cut to 50.
int limitOf(const QHttpServerRequest& r)
{
    const int n = queryOf(r).queryItemValue("limit").toInt();
    return n > 0 ? std::min(n, kMaxPage) : 20;
}
// A page cursor: the creation time of the last post sent and its id
// ("<ms>_<id>"); a bare time counts as the time alone.
struct Cursor {
    // The highest possible time is the start position: without a cursor every post lies after it.
    qint64 ms = std::numeric_limits<qint64>::max();
    QString id;
};
// "1700000000000_mab" gives that time and the id "mab". Text without a valid positive number
// leaves the start position, so a bad cursor shows the first page and not an error.
Cursor cursorOf(const QHttpServerRequest& r)
{
    const QString text = queryOf(r).queryItemValue("before");
    Cursor c;
    bool ok = false;
    const qint64 ms = text.section(QLatin1Char('_'), 0, 0).toLongLong(&ok);
    if (ok && ms > 0) {
        c.ms = ms;
        // Takes everything behind the first underscore, so an id containing underscores survives.
        c.id = text.section(QLatin1Char('_'), 1).left(128);
    }
    return c;
}
// Posts after the cursor, newest first; posts sharing the cursor's
// millisecond come in id order, so none is skipped.
QList<Post> postsAfter(DevServer& server, const QString& where, QVariantList binds, const Cursor& c)
{
    // Must follow the caller's values and keep this order, as the cursor's question marks come
    // after those in the condition.
    binds << c.ms << c.ms << c.id;
    // With posts "mb" and "ma" both created at 500, a page ending on "mb" gives the cursor 500_mb
    // and the next one starts with "ma". For a bare time the second branch matches nothing. The
    // 1000 rows are candidates, of which page keeps the visible ones.
    return postsWhere(server, where + " AND (created < ? OR (created = ? AND id < ?)) ORDER BY created DESC, id DESC LIMIT 1000",
                      binds);
}
// The inbox is paged by time alone, so the id part of the cursor is dropped.
qint64 beforeOf(const QHttpServerRequest& r)
{
    return cursorOf(r).ms;
}

// Filters the candidates by canSee until the limit is reached. The list has to be in cursor order,
// newest first, because the position of the last post sent becomes the next cursor.
QJsonObject page(DevServer& server, const QString& viewer, const QList<Post>& candidates, int limit)
{
    QJsonArray posts;
    QString last;
    for (const Post& p : candidates) {
        if (posts.size() >= limit)
            break;
        // Hidden posts take no place on the page; the loop goes on to the next candidate.
        if (!canSee(server, viewer, p))
            continue;
        posts.append(postJson(server, p, viewer));
        last = QString::number(p.created) + QLatin1Char('_') + p.id;
    }
    QJsonObject out{{"posts", posts}};
    // Only a full page carries a cursor. When the limit is met exactly by the last post, the
    // client gets one more page, which is empty.
    if (posts.size() >= limit)
        out["next"] = last;
    return out;
}

// Gives nothing both for a missing post and for one the viewer may not see, so the routes answer
// the two cases alike.
std::optional<Post> visiblePost(DevServer& server, const QString& viewer, const QString& id)
{
    const auto rows = postsWhere(server, "id = ?", {id});
    if (rows.isEmpty() || !canSee(server, viewer, rows.first()))
        return std::nullopt;
    return rows.first();
}

// Wraps a handler so that it runs only with a known caller. The handler is copied into the route
// while the server is held by reference and must outlive it. The return type is deduced, so a
// handler has to return the same type as unauthorized().
template <typename Handler>
auto authed(DevServer& server, Handler handler)
{
    return [&server, handler](const QHttpServerRequest& request) {
        const auto user = caller(server, request);
        if (!user)
            return unauthorized();
        return handler(*user, request);
    };
}

// Adds the post lookup to the login check: 401 without a caller, 404 without a visible post, and
// only then the handler. A missing or unreadable body arrives as an empty object, so handlers
// check the members they need.
template <typename Handler>
auto onPost(DevServer& server, Handler handler)
{
    return [&server, handler](const QString& id, const QHttpServerRequest& request) {
        const auto user = caller(server, request);
        if (!user)
            return unauthorized();
        const auto post = visiblePost(server, *user, id);
        if (!post)
            return fail(Status::NotFound, "no such moment");
        return handler(*user, *post, DevServer::jsonBody(request).value_or(QJsonObject()));
    };
}

// Visibility is optional, but when present it has to be an object. The lists are checked in every
// mode, even where canSee does not use them.
bool validVisibility(const QJsonValue& v)
{
    if (v.isUndefined())
        return true;
    static const QStringList modes{"public", "private", "square", "include", "exclude"};
    const QJsonObject o = v.toObject();
    // A missing mode passes as "public"; the posting route then writes that mode into the stored
    // object.
    return v.isObject() && modes.contains(o.value("mode").toString("public")) &&
           (!o.contains("tags") || idList(o.value("tags"), kMaxTags)) && (!o.contains("users") || idList(o.value("users")));
}

// Up to nine entries, each a picture ("img") or a video whose address (and
// poster, when given) is this server's media, with sizes that are whole
// numbers of at least 0.
bool validMedia(DevServer& server, const QHttpServerRequest& r, const QJsonValue& v)
{
    if (v.isUndefined())
        return true;
    if (!v.isArray() || v.toArray().size() > kMaxMedia)
        return false;
    // One bad entry refuses the whole list.
    for (const QJsonValue& e : v.toArray()) {
        const QJsonObject m = e.toObject();
        // An entry without a type counts as a picture.
        const QString type = m.value("type").toString("img");
        if (!e.isObject() || (type != "img" && type != "video") || !ownMediaFile(server, r, m.value("url").toString()))
            return false;
        // A poster is optional, but an empty or foreign one is not accepted once the key is there.
        if (m.contains("thumb") && !ownMediaFile(server, r, m.value("thumb").toString()))
            return false;
        // Each size may be absent; a given one must be a number from 0 to 1e9.
        for (const char* size : {"w", "h", "dur"}) {
            const QJsonValue n = m.value(QLatin1String(size));
            if (!n.isUndefined() && (!n.isDouble() || n.toDouble() < 0 || n.toDouble() > 1e9))
                return false;
        }
    }
    return true;
}

// While demo accounts exist and none of them has posted, gives two of them a
// few moments with generated pictures, likes and comments (once per database).
void ensureDemoMoments(DevServer& server)
{
    // The table below uses the accounts at 0, 1 and 2, so fewer than three means no demo posts.
    const QList<DemoAccount> accounts = demoAccounts();
    if (accounts.size() < 3 || !server.user(accounts.at(1).userId))
        return;
    // One post by either of the two authors is enough to stop the seeding.
    QSqlQuery any = run(server, "SELECT 1 FROM moments WHERE author IN (?, ?) LIMIT 1",
                        {accounts.at(1).userId, accounts.at(2).userId});
    // A failed query counts as "already there", since going on could add the posts again with each
    // feed request.
    if (!any.isActive() || any.next())
        return;
    // author and liker are positions in demoAccounts, pictures is how many images to generate, and
    // a null comment means none.
    struct DemoMoment {
        int author;
        const char* text;
        int pictures;
        qint64 agoMs;
        int liker;
        const char* comment;
    };
    const DemoMoment demos[] = {
        {1, "A walk by the sea 🌊", 2, 26 * 3600 * 1000, 2, "Beautiful!"},
        {2, "New plants on the balcony", 1, 5 * 3600 * 1000, 0, "So green"},
        {1, "Coffee first ☕", 0, 40 * 60 * 1000, 2, nullptr},
    };
    const qint64 now = server.nowMs();
    // Goes up with every picture and not with every post, so each gets its own colours: seed 11
    // gives the hues 157 and 247, seed 12 gives 204 and 294.
    int seed = 11;
    for (const DemoMoment& d : demos) {
        QJsonArray media;
        for (int i = 0; i < d.pictures; ++i) {
            const QString url = stories::samplePicture(server, QColor::fromHsv((seed * 47) % 360, 120, 230),
                                                       QColor::fromHsv((seed * 47 + 90) % 360, 160, 120), seed);
            ++seed;
            // A picture that could not be made is left out and the post is stored with the rest.
            if (!url.isEmpty())
                media.append(QJsonObject{{"type", "img"}, {"url", url}, {"w", 720}, {"h", 1280}});
        }
        const QString id = newId("m");
        const qint64 at = now - d.agoMs;
        // Written straight to the tables, without note or notify, so the demo posts cause no
        // notices or unread entries.
        run(server, "INSERT INTO moments (id, author, text, media, visibility, mentions, created) VALUES (?, ?, ?, ?, ?, ?, ?)",
            {id, accounts.at(d.author).userId, QString::fromUtf8(d.text), compact(media),
             compact(QJsonObject{{"mode", "public"}}), compact(QJsonArray{}), at});
        // The like comes one minute and the comment two minutes after the post. agoMs has to stay
        // above that to keep both in the past; the smallest here is 40 minutes.
        run(server, "INSERT OR IGNORE INTO moment_likes (moment_id, user_id, at) VALUES (?, ?, ?)",
            {id, accounts.at(d.liker).userId, at + 60'000});
        if (d.comment)
            run(server, "INSERT INTO moment_comments (id, moment_id, user_id, text, reply_to, at) VALUES (?, ?, ?, ?, ?, ?)",
                {newId("c"), id, accounts.at(d.liker).userId, QString::fromUtf8(d.comment), QString(""), at + 120'000});
    }
}

} // namespace

// One set of hooks for the whole process, created on first use and shared by all servers in it.
// Its members are tested before each call, so unset ones are fine.
MomentExtras& momentExtras()
{
    static MomentExtras extras;
    return extras;
}

// Gives code outside the routes a post under the same visibility rules as the routes themselves.
std::optional<QJsonObject> momentFor(DevServer& server, const QString& viewer, const QString& id)
{
    const auto p = visiblePost(server, viewer, id);
    if (!p)
        return std::nullopt;
    return postJson(server, *p, viewer);
}

void installMomentsRoutes(DevServer& server)
{
    // The tables have no foreign keys; the delete route clears the dependent rows itself.
    for (const char* sql :
         {"CREATE TABLE IF NOT EXISTS moments (id TEXT PRIMARY KEY, author TEXT NOT NULL, text TEXT NOT NULL,"
          " media TEXT NOT NULL, visibility TEXT NOT NULL, mentions TEXT NOT NULL, created INTEGER NOT NULL)",
          "CREATE TABLE IF NOT EXISTS moment_likes (moment_id TEXT NOT NULL, user_id TEXT NOT NULL, at INTEGER NOT NULL,"
          " PRIMARY KEY (moment_id, user_id))",
          "CREATE TABLE IF NOT EXISTS moment_comments (id TEXT PRIMARY KEY, moment_id TEXT NOT NULL, user_id TEXT NOT NULL,"
          " text TEXT NOT NULL, reply_to TEXT NOT NULL, at INTEGER NOT NULL)",
          "CREATE TABLE IF NOT EXISTS moment_notes (id TEXT PRIMARY KEY, owner TEXT NOT NULL, moment_id TEXT NOT NULL,"
          " actor TEXT NOT NULL, kind TEXT NOT NULL, text TEXT NOT NULL, comment_id TEXT NOT NULL, at INTEGER NOT NULL,"
          " read INTEGER NOT NULL)",
          "CREATE TABLE IF NOT EXISTS moment_settings (user_id TEXT PRIMARY KEY, doc TEXT NOT NULL)",
          "CREATE TABLE IF NOT EXISTS moment_tags (user_id TEXT PRIMARY KEY, doc TEXT NOT NULL)"}) {
        // Without all its tables the feature stays off: the first failure returns before any route
        // is registered.
        if (!exec(server, QString::fromLatin1(sql)))
            return;
    }
    auto& http = server.http();

    http.route("/biz/moments/feed", Method::Get, authed(server, [&server](const QString& me, const QHttpServerRequest& r) {
                   // Seeding happens on a feed request, before the query, so the demo posts can
                   // appear in that same reply.
                   ensureDemoMoments(server);
                   QList<Post> mine;
                   // hideThem is the viewer's own choice of whom not to read; the author's rules
                   // are applied later by page.
                   const QSet<QString> hidden = idSet(settingsOf(server, me).value("hideThem"));
                   // The condition is always true and only gives postsAfter something to append
                   // its AND to.
                   for (const Post& p : postsAfter(server, "1 = 1", {}, cursorOf(r))) {
                       // Own posts need no friendship. Strangers' posts stay out of the feed, even
                       // "square" ones that canSee would allow.
                       if (p.author == me || (isFriend(server, me, p.author) && !hidden.contains(p.author)))
                           mine.append(p);
                   }
                   return DevServer::jsonReply(page(server, me, mine, limitOf(r)));
               }));
    http.route("/biz/moments/user/<arg>", Method::Get, [&server](const QString& user, const QHttpServerRequest& r) {
        const auto me = caller(server, r);
        if (!me)
            return unauthorized();
        // No friendship or hideThem filter here: the page was asked for by name, and canSee alone
        // picks the posts.
        const auto posts = postsAfter(server, "author = ?", {user}, cursorOf(r));
        QJsonObject out = page(server, *me, posts, limitOf(r));
        // The cover belongs to the user whose page is shown, not to the caller.
        const QString cover = settingsOf(server, user).value("cover").toString();
        if (!cover.isEmpty())
            out["cover"] = cover;
        return DevServer::jsonReply(out);
    });
    http.route("/biz/moments/inbox", Method::Get, authed(server, [&server](const QString& me, const QHttpServerRequest& r) {
                   QSqlQuery q = run(server,
                                     "SELECT id, moment_id, actor, kind, text, comment_id, at, read FROM moment_notes"
                                     " WHERE owner = ? AND at <= ? ORDER BY at DESC, id DESC LIMIT ?",
                                     {me, beforeOf(r), limitOf(r)});
                   QJsonArray notes;
                   // Keeps the plain milliseconds of the last row for the cursor, because the note
                   // itself carries the time as ISO text.
                   qint64 last = 0;
                   while (q.next()) {
                       last = q.value(6).toLongLong();
                       notes.append(QJsonObject{{"id", q.value(0).toString()},   {"postID", q.value(1).toString()},
                                                {"actor", q.value(2).toString()}, {"kind", q.value(3).toString()},
                                                {"text", q.value(4).toString()}, {"commentID", q.value(5).toString()},
                                                {"at", iso(last)},               {"read", q.value(7).toBool()}});
                   }
                   QJsonObject out{{"notes", notes}};
                   if (notes.size() >= limitOf(r))
                       out["next"] = QString::number(last);
                   return DevServer::jsonReply(out);
               }));
    http.route("/biz/moments/inbox/read", Method::Post, authed(server, [&server](const QString& me, const QHttpServerRequest&) {
                   // Marks all of the caller's notes, including those on pages not fetched yet.
                   run(server, "UPDATE moment_notes SET read = 1 WHERE owner = ?", {me});
                   return DevServer::jsonReply({{"ok", true}});
               }));
    http.route("/biz/moments/badge", Method::Get, authed(server, [&server](const QString& me, const QHttpServerRequest&) {
                   QSqlQuery q = run(server, "SELECT COUNT(*) FROM moment_notes WHERE owner = ? AND read = 0", {me});
                   QJsonObject out{{"unread", q.next() ? q.value(0).toLongLong() : 0}};
                   const QSet<QString> hidden = idSet(settingsOf(server, me).value("hideThem"));
                   // Looks for the newest post by a friend among the last 200 by other users. The
                   // cheaper tests come first and canSee last, and "latest" is left out when none
                   // qualifies.
                   for (const Post& p : postsWhere(server, "author != ? ORDER BY created DESC, rowid DESC LIMIT 200", {me})) {
                       if (isFriend(server, me, p.author) && !hidden.contains(p.author) && canSee(server, me, p)) {
                           out["latest"] = QJsonObject{{"author", p.author}, {"at", iso(p.created)}};
                           break;
                       }
                   }
                   return DevServer::jsonReply(out);
               }));
    http.route("/biz/moments/settings", Method::Get, authed(server, [&server](const QString& me, const QHttpServerRequest&) {
                   return DevServer::jsonReply(settingsOf(server, me));
               }));
    http.route("/biz/moments/settings", Method::Put, authed(server, [&server](const QString& me, const QHttpServerRequest& r) {
                   const auto body = DevServer::jsonBody(r);
                   static const QStringList ranges{"", "3d", "1m", "6m"};
                   // Everything but cover is required, since the new document replaces the old one
                   // and a missing setting would be lost. The empty range is valid and means no
                   // limit, so "?" stands in for a missing one to make it fail.
                   if (!body || !idList(body->value("hideFrom")) || !idList(body->value("hideThem")) ||
                       !ranges.contains(body->value("range").toString("?")) || !body->value("strangerTen").isBool() ||
                       (body->contains("cover") && (!body->value("cover").isString() ||
                                                    body->value("cover").toString().size() > 2048)))
                       return badRequest("hideFrom, hideThem, range and strangerTen are needed");
                   // The body is stored as it came; settingsOf picks out the known keys on every
                   // read, as it does for this reply.
                   storeDoc(server, "moment_settings", me, *body);
                   return DevServer::jsonReply(settingsOf(server, me));
               }));
    http.route("/biz/moments/tags", Method::Get, authed(server, [&server](const QString& me, const QHttpServerRequest&) {
                   return DevServer::jsonReply({{"tags", tagsOf(server, me)}});
               }));
    http.route("/biz/moments/tags", Method::Put, authed(server, [&server](const QString& me, const QHttpServerRequest& r) {
                   const auto body = DevServer::jsonBody(r);
                   const QJsonValue tags = body ? body->value("tags") : QJsonValue();
                   if (!tags.isArray() || tags.toArray().size() > kMaxTags)
                       return badRequest("tags must be a list of at most 100 tags");
                   QJsonArray out;
                   // Copies only id, name and members into the new list. Nothing is stored until
                   // every tag has passed, so a bad one leaves the old tags untouched.
                   for (const QJsonValue& t : tags.toArray()) {
                       const QJsonObject o = t.toObject();
                       if (!t.isObject() || !plainId(o.value("id").toString()) || !o.value("name").isString() ||
                           o.value("name").toString().size() > 40 || !idList(o.value("members")))
                           return badRequest("each tag needs an id, a name and members");
                       out.append(QJsonObject{{"id", o.value("id")}, {"name", o.value("name")}, {"members", o.value("members")}});
                   }
                   // The list replaces all earlier tags, which takes effect at once on posts that
                   // refer to them.
                   storeDoc(server, "moment_tags", me, {{"tags", out}});
                   return DevServer::jsonReply({{"tags", out}});
               }));
    http.route("/biz/moments", Method::Post, authed(server, [&server](const QString& me, const QHttpServerRequest& r) {
                   const auto body = DevServer::jsonBody(r);
                   if (!body)
                       return badRequest("the body must be a JSON object");
                   // A missing text, or one that is not a string, becomes empty and is caught
                   // below if there is no media either.
                   const QString text = body->value("text").toString();
                   const QJsonValue media = body->value("media");
                   const QJsonValue mentions = body->value("mentions");
                   // Lengths are counted in UTF-16 units, so an emoji usually takes two or more of
                   // the 2000.
                   if (text.size() > kMaxText || !validMedia(server, r, media) || !validVisibility(body->value("visibility")) ||
                       (!mentions.isUndefined() && !idList(mentions)))
                       return badRequest("text, media, visibility or mentions are not acceptable");
                   // Trimming serves only this test; the text is stored with its spaces.
                   if (text.trimmed().isEmpty() && media.toArray().isEmpty())
                       return badRequest("a moment needs text or media");
                   // Runs before anything is written, so a refusal leaves no trace; its text
                   // becomes the reply.
                   if (momentExtras().check) {
                       if (const auto refused = momentExtras().check(*body))
                           return badRequest(*refused);
                   }
                   // The mode is filled in here so that the stored row and the checks below see
                   // "public" spelled out.
                   QJsonObject visibility = body->value("visibility").toObject();
                   if (visibility.value("mode").toString().isEmpty())
                       visibility["mode"] = "public";
                   // Built by position in the order of the fields of Post, with media and mentions
                   // before visibility.
                   const Post p{newId("m"), me, text, media.toArray(), mentions.toArray(), visibility, server.nowMs()};
                   run(server,
                       "INSERT INTO moments (id, author, text, media, visibility, mentions, created) VALUES (?, ?, ?, ?, ?, ?, ?)",
                       {p.id, me, nn(text), compact(p.media), compact(p.visibility), compact(p.mentions), p.created});
                   // Comes after the INSERT and gets the id and the whole body, so it can keep
                   // members this route does not know.
                   if (momentExtras().save)
                       momentExtras().save(server, p.id, *body);
                   // People who may not see the post are not told of it. This has to follow the
                   // INSERT, because canSee looks up a stranger's ten latest posts in the table.
                   for (const QJsonValue& m : p.mentions) {
                       if (canSee(server, m.toString(), p))
                           note(server, m.toString(), p, me, "mention");
                   }
                   // Friends get a passing notice only, not an inbox entry, so a new post does not
                   // raise their unread count. A mentioned friend gets both.
                   QSqlQuery friends = run(server, "SELECT friend_id FROM im_friends WHERE owner_id = ? LIMIT 5000", {me});
                   while (friends.next()) {
                       if (canSee(server, friends.value(0).toString(), p))
                           notify(server, friends.value(0).toString(), "renka.moments", {{"kind", "post"}});
                   }
                   return DevServer::jsonReply(postJson(server, p, me));
               }));
    // Registered after feed, inbox, badge, settings and tags: the router tries its rules in order,
    // and this pattern would take those words for a post id.
    http.route("/biz/moments/<arg>", Method::Get, onPost(server, [&server](const QString& me, const Post& p, const QJsonObject&) {
                   return DevServer::jsonReply(postJson(server, p, me));
               }));
    http.route("/biz/moments/<arg>", Method::Delete,
               onPost(server, [&server](const QString& me, const Post& p, const QJsonObject&) {
                   // The post is visible to the caller by now, so refusing with 403 reveals
                   // nothing that a GET would not.
                   if (p.author != me)
                       return fail(Status::Forbidden, "only the author deletes a moment");
                   // Each statement takes the post id as its one value. The notes go too, so no
                   // inbox entry points to a deleted post.
                   for (const char* sql : {"DELETE FROM moments WHERE id = ?", "DELETE FROM moment_likes WHERE moment_id = ?",
                                           "DELETE FROM moment_comments WHERE moment_id = ?",
                                           "DELETE FROM moment_notes WHERE moment_id = ?"})
                       run(server, QString::fromLatin1(sql), {p.id});
                   return DevServer::jsonReply({{"ok", true}});
               }));
    http.route("/biz/moments/<arg>/like", Method::Post,
               onPost(server, [&server](const QString& me, const Post& p, const QJsonObject& body) {
                   // The wanted state is sent explicitly and not toggled, so a repeated request
                   // does no harm.
                   if (!body.value("on").isBool())
                       return badRequest("on must be true or false");
                   if (body.value("on").toBool()) {
                       QSqlQuery q = run(server, "INSERT OR IGNORE INTO moment_likes (moment_id, user_id, at) VALUES (?, ?, ?)",
                                         {p.id, me, server.nowMs()});
                       // A second like hits the primary key and is ignored with 0 rows affected,
                       // so the author is not notified again.
                       if (q.numRowsAffected() > 0)
                           note(server, p.author, p, me, "like");
                   } else {
                       // Removing a like that is not there changes nothing, and the reply is still
                       // the current post.
                       run(server, "DELETE FROM moment_likes WHERE moment_id = ? AND user_id = ?", {p.id, me});
                   }
                   return DevServer::jsonReply(postJson(server, p, me));
               }));
    http.route("/biz/moments/<arg>/comments", Method::Post,
               onPost(server, [&server](const QString& me, const Post& p, const QJsonObject& body) {
                   const QString text = body.value("text").toString();
                   // This is the id of the user being answered, not of a comment; below it is used
                   // as the owner of a note.
                   const QString replyTo = body.value("replyTo").toString();
                   // Blank text is refused even when it answers someone.
                   if (text.trimmed().isEmpty() || text.size() > 500 || replyTo.size() > 128)
                       return badRequest("a comment needs a text of at most 500 characters");
                   const QString id = newId("c");
                   const qint64 at = server.nowMs();
                   run(server, "INSERT INTO moment_comments (id, moment_id, user_id, text, reply_to, at) VALUES (?, ?, ?, ?, ?, ?)",
                       {id, p.id, me, text, nn(replyTo), at});
                   // note drops this one when authors comment on their own posts.
                   note(server, p.author, p, me, "reply", text, id);
                   // An answer to the author is already covered by the note above, so this avoids
                   // a second one for the same comment.
                   if (!replyTo.isEmpty() && replyTo != p.author)
                       note(server, replyTo, p, me, "reply", text, id);
                   return DevServer::jsonReply(
                       {{"id", id}, {"user", me}, {"text", text}, {"replyTo", replyTo}, {"at", iso(at)}});
               }));
    // Does its own login and post checks because onPost handles just one id from the path.
    http.route("/biz/moments/<arg>/comments/<arg>", Method::Delete,
               [&server](const QString& id, const QString& commentId, const QHttpServerRequest& r) {
                   const auto me = caller(server, r);
                   if (!me)
                       return unauthorized();
                   const auto p = visiblePost(server, *me, id);
                   if (!p)
                       return fail(Status::NotFound, "no such moment");
                   // Both ids have to match, so a comment is found only under the post it belongs
                   // to.
                   QSqlQuery q = run(server, "SELECT user_id FROM moment_comments WHERE id = ? AND moment_id = ?", {commentId, id});
                   if (!q.next())
                       return fail(Status::NotFound, "no such comment");
                   // Besides the commenter, the post's author may remove any comment under it.
                   if (q.value(0).toString() != *me && p->author != *me)
                       return fail(Status::Forbidden, "only the commenter or the author deletes a comment");
                   run(server, "DELETE FROM moment_comments WHERE id = ?", {commentId});
                   return DevServer::jsonReply({{"ok", true}});
               });
}

} // namespace devserver::social
