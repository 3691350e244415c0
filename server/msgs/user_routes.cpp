// Per-user documents: favourites and the preferences object.
#include "server/msgs/msgs_module.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlError>
#include <QUuid>

namespace devserver {

using namespace bizroute;

namespace {

// Also the largest "offset" that listFavorites() accepts.
constexpr int kMaxFavorites = 5000;
constexpr int kPage = 200;  // the client asks for the first page only
constexpr int kMaxPrefs = 200;
// Bytes of UTF-8, not characters: 32768 for the whole stored object of a user.
constexpr qsizetype kMaxPrefsBytes = 32 * 1024;

// Shared by listing and adding, so a kind that can be saved can also be filtered by.
const QStringList& favoriteKinds()
{
    static const QStringList kinds{"text", "link", "image", "voice", "video", "file", "card", "location", "article"};
    return kinds;
}

// Escapes the backslash first, so that the ones added for % and _ are not doubled. "a_b" becomes
// "%a\_b%", where the underscore is no wildcard.
QString userLikePattern(const QString& text)
{
    QString escaped = text;
    escaped.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    escaped.replace(QLatin1Char('%'), QLatin1String("\\%"));
    escaped.replace(QLatin1Char('_'), QLatin1String("\\_"));
    return QLatin1Char('%') + escaped + QLatin1Char('%');
}

// Reads by position: the SELECTs in listFavorites() and addFavorite() must both keep the order id,
// kind, summary, payload, source_id, created. The time is stored in milliseconds and sent as ISO
// text in UTC.
QJsonObject favoriteJson(const QSqlQuery& q)
{
    return {{"id", q.value(0).toString()},
            {"kind", q.value(1).toString()},
            {"summary", q.value(2).toString()},
            {"payload", QJsonDocument::fromJson(q.value(3).toString().toUtf8()).object()},
            {"sourceID", q.value(4).toString()},
            {"createdAt", QDateTime::fromMSecsSinceEpoch(q.value(5).toLongLong(), Qt::UTC).toString(Qt::ISODateWithMs)}};
}

QJsonObject listFavorites(MsgsModule& msgs, const QString& me, const QHttpServerRequest& r)
{
    const QString kind = query(r, "kind");
    if (!kind.isEmpty() && !favoriteKinds().contains(kind))
        fail(Status::BadRequest, QStringLiteral("unknown kind"));
    const QString q = query(r, "q").trimmed().toLower();
    if (q.size() > 200)
        fail(Status::BadRequest, QStringLiteral("the query is too long"));
    const QString offsetText = query(r, "offset");
    const qint64 offset = offsetText.isEmpty() ? 0 : number(offsetText, 0, kMaxFavorites, "offset");
    const QString limitText = query(r, "limit");
    const qint64 limit = limitText.isEmpty() ? kPage : number(limitText, 1, kPage, "limit");
    // An empty kind or query switches its own condition off, which is why both are bound more than
    // once. The id breaks ties between favourites of the same millisecond; without it, pages cut
    // by offset could repeat or miss some.
    QSqlQuery rows = msgs.run("SELECT id, kind, summary, payload, source_id, created FROM msgs_favorites"
                              " WHERE user_id = ? AND (? = '' OR kind = ?) AND (? = '' OR lower(summary) LIKE ? ESCAPE '\\')"
                              " ORDER BY created DESC, id DESC LIMIT ? OFFSET ?",
                              {me, kind, kind, q, userLikePattern(q), limit + 1, offset});
    QJsonArray items;
    bool more = false;
    while (rows.next()) {
        // The query asks for one row more than the limit, and reaching it shows that another page
        // exists.
        if (items.size() == limit) {
            more = true;
            break;
        }
        items.append(favoriteJson(rows));
    }
    // With offset 200 and limit 200 a further row gives "next" 400; 0 means the end.
    return {{"items", items}, {"next", more ? offset + limit : 0}};
}

// Saves one favourite and answers with it in the same form as the list. A repeated "sourceID"
// deletes the earlier row, so the new one has a new id and time and moves to the top.
QJsonObject addFavorite(MsgsModule& msgs, const QString& me, const QHttpServerRequest& r)
{
    const QJsonObject b = body(r);
    const QString kind = text(b, "kind", 16);
    if (!favoriteKinds().contains(kind))
        fail(Status::BadRequest, QStringLiteral("unknown kind"));
    const QString summary = text(b, "summary", 2000, QString());
    const QString sourceId = text(b, "sourceID", 128, QString());
    const QJsonValue payload = b.value("payload");
    if (!payload.isObject())
        fail(Status::BadRequest, QStringLiteral("\"payload\" must be an object"));
    const qint64 count =
        msgs.im().store().scalar("SELECT count(*) FROM msgs_favorites WHERE user_id = ?", {me}).value_or(0).toLongLong();
    // One favourite per saved message: saving it again refreshes it.
    if (!sourceId.isEmpty())
        msgs.run("DELETE FROM msgs_favorites WHERE user_id = ? AND source_id = ?", {me, sourceId});
    else if (count >= kMaxFavorites)
        fail(Status::BadRequest, QStringLiteral("too many favourites"));
    // Id128 writes the id as 32 hex digits without braces or dashes, so it fits into the path of
    // the DELETE route as it is.
    const QString id = QUuid::createUuid().toString(QUuid::Id128);
    msgs.run("INSERT INTO msgs_favorites (id, user_id, kind, summary, payload, source_id, created) VALUES (?, ?, ?, ?, ?, ?, ?)",
             {id, me, kind, summary, compact(payload.toObject()), sourceId, msgs.server().nowMs()});
    // Read back from the table, so that the answer shows what was stored and goes through
    // favoriteJson().
    QSqlQuery q = msgs.run("SELECT id, kind, summary, payload, source_id, created FROM msgs_favorites WHERE id = ?", {id});
    q.next();
    return favoriteJson(q);
}

QJsonObject deleteFavorite(MsgsModule& msgs, const QString& me, const QString& id, const QHttpServerRequest&)
{
    // The qualified name is needed because the parameter "id" hides the function.
    bizroute::id(id, "id");
    // The user is part of the condition: the id of another user's favourite deletes nothing and
    // gets the same answer as an unknown one.
    QSqlQuery q = msgs.run("DELETE FROM msgs_favorites WHERE id = ? AND user_id = ?", {id, me});
    if (q.numRowsAffected() != 1)
        fail(Status::NotFound, QStringLiteral("no such favourite"));
    return {{"ok", true}};
}

// A user without a row gets an empty object, so putPrefs() can build on the result without a
// special case.
QJsonObject prefsOf(MsgsModule& msgs, const QString& me)
{
    const auto stored = msgs.im().store().scalar("SELECT body FROM msgs_prefs WHERE user_id = ?", {me});
    return stored ? QJsonDocument::fromJson(stored->toString().toUtf8()).object() : QJsonObject();
}

QJsonObject getPrefs(MsgsModule& msgs, const QString& me, const QHttpServerRequest&)
{
    return prefsOf(msgs, me);
}

// The keys the server applies carry fixed types: the switches are booleans,
// "voiceFrom" one of three texts, the two layouts an object or null.
void checkPref(const QString& key, const QJsonValue& value)
{
    // Keys outside this list and the three names below pass with a value of whatever type; the
    // server only stores them.
    static const QStringList switches{"friendsOnlyDM", "hidePresence", "hideForwardName", "groupInviteApproval",
                                      "hidePreview"};
    if (switches.contains(key) && !value.isBool())
        fail(Status::BadRequest, QStringLiteral("\"%1\" must be true or false").arg(key));
    // toString() gives an empty text for a value that is no string, so numbers and objects are
    // refused here as well.
    if (key == QLatin1String("voiceFrom")
        && !QStringList{"all", "friends", "none"}.contains(value.toString()))
        fail(Status::BadRequest, QStringLiteral("\"voiceFrom\" must be \"all\", \"friends\" or \"none\""));
    if ((key == QLatin1String("messageMenu") || key == QLatin1String("desktopToolbar")) && !value.isObject()
        && !value.isNull())
        fail(Status::BadRequest, QStringLiteral("\"%1\" must be an object or null").arg(key));
    // A null passes this function and makes putPrefs() remove the layout; only an object must
    // carry both lists. A missing list is refused like one of the wrong type.
    if (key == QLatin1String("messageMenu") && value.isObject()) {
        const QJsonObject layout = value.toObject();
        for (const char* part : {"main", "more"})
            if (!layout.value(part).isArray())
                fail(Status::BadRequest, QStringLiteral("\"messageMenu\" needs the lists \"main\" and \"more\""));
    }
}

// Sets the members given; null removes one.
QJsonObject putPrefs(MsgsModule& msgs, const QString& me, const QHttpServerRequest& r)
{
    const QJsonObject b = body(r);
    // Starts from the stored object, so members that are not sent keep their values. Nothing is
    // written until the whole request has passed its checks.
    QJsonObject prefs = prefsOf(msgs, me);
    for (auto it = b.begin(); it != b.end(); ++it) {
        if (it.key().isEmpty() || it.key().size() > 128)
            fail(Status::BadRequest, QStringLiteral("bad preference name"));
        // Must come before the change, while a refused value can still stop the request.
        checkPref(it.key(), it.value());
        if (it.value().isNull())
            prefs.remove(it.key());
        else
            prefs.insert(it.key(), it.value());
    }
    const QString text = compact(prefs);
    // Measures the merged object as it will be stored, not the request: a small request can be
    // refused when the stored preferences are already near a limit.
    if (prefs.size() > kMaxPrefs || text.toUtf8().size() > kMaxPrefsBytes)
        fail(Status::BadRequest, QStringLiteral("the preferences are too large"));
    msgs.run("INSERT INTO msgs_prefs (user_id, body) VALUES (?, ?) ON CONFLICT (user_id) DO UPDATE SET body = excluded.body",
             {me, text});
    return prefs;
}

} // namespace

// Creates the tables first and registers the routes only if all three statements succeed;
// otherwise the first error is logged and the paths stay without handlers.
void installUserRoutes(MsgsModule& msgs)
{
    QSqlQuery q(msgs.server().db());
    if (!q.exec("CREATE TABLE IF NOT EXISTS msgs_favorites (id TEXT PRIMARY KEY, user_id TEXT NOT NULL, kind TEXT NOT NULL,"
                " summary TEXT NOT NULL, payload TEXT NOT NULL, source_id TEXT NOT NULL, created INTEGER NOT NULL)")
        || !q.exec("CREATE INDEX IF NOT EXISTS msgs_favorites_user ON msgs_favorites (user_id, created)")
        || !q.exec("CREATE TABLE IF NOT EXISTS msgs_prefs (user_id TEXT PRIMARY KEY, body TEXT NOT NULL)")) {
        msgs.server().log("msgs: user schema: " + q.lastError().text());
        return;
    }
    using M = QHttpServerRequest::Method;
    auto on = [&msgs](QJsonObject (*f)(MsgsModule&, const QString&, const QHttpServerRequest&)) {
        return MsgsModule::Handler([&msgs, f](const QString& me, const QHttpServerRequest& r) { return f(msgs, me, r); });
    };
    msgs.route("/biz/favorites", M::Get, on(listFavorites));
    msgs.route("/biz/favorites", M::Post, on(addFavorite));
    // Spelled out because deleteFavorite() takes the id from the path as an extra argument, which
    // the functions wrapped by "on" do not have.
    msgs.route("/biz/favorites/<arg>", M::Delete,
               MsgsModule::ArgHandler([&msgs](const QString& me, const QString& id, const QHttpServerRequest& r) {
                   return deleteFavorite(msgs, me, id, r);
               }));
    msgs.route("/biz/me/prefs", M::Get, on(getPrefs));
    msgs.route("/biz/me/prefs", M::Put, on(putPrefs));
}

} // namespace devserver
