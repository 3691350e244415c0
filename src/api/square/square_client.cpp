/*
 * Sends the square, collection, block, feed and music requests through BizApi. The note pages and
 * single collections come back as plain reply objects for the caller to read, while short lists
 * and flags are parsed here. Parameters are taken by value because each coroutine must own them
 * while its request is pending, and the client must outlive the task, since biz_ is reached
 * through `this`. followingList also has a side effect: it passes the profiles in its reply to
 * learnSquareProfile.
 */
#include "src/api/square/square_client.h"

#include "src/api/biz_exception.h"
#include "src/api/biz_values.h"

namespace kesh::api {

namespace {
const QString kNotes = QStringLiteral("/moments/notes");

// Shared by reading, changing and deleting a collection, and the base of the path of its items.
// Encoding keeps an id with a slash in one segment.
QString collectionPath(const QString& collectionID)
{
    return kNotes + QStringLiteral("/collections/") + encPath(collectionID);
}

// The "collections" list of a reply; anything else is an empty list.
QList<CollSummary> collectionsOf(const QJsonValue& reply)
{
    return json::listOf<CollSummary>(reply.toObject().value("collections"));
}

// Used for both the query and the change, so setFollow returns the state the server reports, not
// the one asked for.
bool following(const QJsonValue& reply)
{
    return json::isTrue(replyObjectOrEmpty(reply).value("following"));
}

} // namespace

SquareClient BizApi::square() const
{
    return SquareClient(*this);
}

QCoro::Task<QJsonObject> SquareClient::notesDiscover(QString cursor)
{
    // The cursor key is sent even when the cursor is empty, unlike in notesSearch. A single arg()
    // is enough here, so an escape such as "%2F" in the inserted cursor is not read as a marker.
    const QString path = kNotes + QStringLiteral("/discover?cursor=%1&limit=20").arg(encPath(cursor));
    const QJsonValue reply = co_await biz_.req("GET", path);
    co_return replyObjectOrEmpty(reply);
}

QCoro::Task<QJsonObject> SquareClient::notesFriends(QString before)
{
    // The "?" is written here; cursorQuery supplies only what follows it.
    const QString path = kNotes + QStringLiteral("/friends?") + cursorQuery(before);
    const QJsonValue reply = co_await biz_.req("GET", path);
    co_return replyObjectOrEmpty(reply);
}

QCoro::Task<QJsonObject> SquareClient::notesVideos(QString cursor)
{
    const QString path = kNotes + QStringLiteral("/videos?cursor=%1&limit=20").arg(encPath(cursor));
    const QJsonValue reply = co_await biz_.req("GET", path);
    co_return replyObjectOrEmpty(reply);
}

QCoro::Task<QJsonObject> SquareClient::notesTopic(QString topic, QString before)
{
    // Concatenated, because an encoded topic may hold an escape such as "%2F", which a later arg()
    // would take for the marker %2.
    const QString path = kNotes + QStringLiteral("/topic/") + encPath(topic) + QStringLiteral("?") + cursorQuery(before);
    const QJsonValue reply = co_await biz_.req("GET", path);
    co_return replyObjectOrEmpty(reply);
}

QCoro::Task<QJsonObject> SquareClient::savedNotes(QString before)
{
    const QString path = kNotes + QStringLiteral("/saves?") + cursorQuery(before);
    const QJsonValue reply = co_await biz_.req("GET", path);
    co_return replyObjectOrEmpty(reply);
}

QCoro::Task<QJsonObject> SquareClient::notesSearch(QString type, QString q, QString cursor)
{
    // Both values go into one arg() call, which replaces the markers in a single pass. With
    // chained calls, a "%2F" in the encoded type would be hit by the second replacement and the
    // query would land inside it.
    QString path = kNotes + QStringLiteral("/search?type=%1&q=%2").arg(encQuery(type), encQuery(q));
    // The first page is asked for without a cursor key.
    if (!cursor.isEmpty())
        path += QStringLiteral("&cursor=") + encQuery(cursor);
    const QJsonValue reply = co_await biz_.req("GET", path);
    co_return replyObjectOrEmpty(reply);
}

QCoro::Task<QList<TopicCount>> SquareClient::hotTopics()
{
    const QString path = kNotes + QStringLiteral("/hot-topics");
    const QJsonValue reply = co_await biz_.req("GET", path);
    // A reply that is not an object, or has no "topics" list, gives an empty list.
    co_return TopicCount::listFrom(reply.toObject().value("topics"));
}

QCoro::Task<QJsonValue> SquareClient::saveNote(QString noteID, bool save)
{
    const QString path = kNotes + QStringLiteral("/saves/") + encPath(noteID);
    // Saving and unsaving share one path; only the HTTP method tells them apart.
    co_return co_await biz_.req(save ? "POST" : "DELETE", path);
}

QCoro::Task<bool> SquareClient::followState(QString userID)
{
    const QString path = kNotes + QStringLiteral("/follow/") + encPath(userID);
    const QJsonValue reply = co_await biz_.req("GET", path);
    co_return following(reply);
}

QCoro::Task<bool> SquareClient::setFollow(QString userID, bool follow)
{
    const QString path = kNotes + QStringLiteral("/follow/") + encPath(userID);
    const QJsonValue reply = co_await biz_.req(follow ? "POST" : "DELETE", path);
    co_return following(reply);
}

// Returns the ids under "users" only. The "profiles" object, keyed by user id, is handed to
// learnSquareProfile before the task completes, so a caller that resumes with the ids finds that
// already done.
QCoro::Task<QStringList> SquareClient::followingList()
{
    const QString path = kNotes + QStringLiteral("/following");
    const QJsonValue reply = co_await biz_.req("GET", path);
    const QJsonObject o = reply.toObject();
    const QJsonObject profiles = o.value("profiles").toObject();
    for (auto it = profiles.begin(); it != profiles.end(); ++it) {
        // A non-object would otherwise be passed on as a profile without name and face. Skipping
        // it leaves the remaining profiles unaffected.
        if (!it->isObject())
            continue;
        const QJsonObject entry = it->toObject();
        // Reshapes the entry: the map key becomes "user" and "nickname" becomes "name". So "u1":
        // {"nickname": "Sky", "face": "f"} is passed on as {"user": "u1", "name": "Sky", "face":
        // "f"}.
        learnSquareProfile(QJsonObject{{"user", it.key()}, {"name", entry.value("nickname")}, {"face", entry.value("face")}});
    }
    QStringList users = json::texts(o.value("users"));
    co_return users;
}

QCoro::Task<QList<CollSummary>> SquareClient::myCollections()
{
    const QString path = kNotes + QStringLiteral("/collections");
    const QJsonValue reply = co_await biz_.req("GET", path);
    co_return collectionsOf(reply);
}

QCoro::Task<QList<CollSummary>> SquareClient::userCollections(QString userID)
{
    const QString path = kNotes + QStringLiteral("/collections/user/") + encPath(userID);
    const QJsonValue reply = co_await biz_.req("GET", path);
    co_return collectionsOf(reply);
}

QCoro::Task<QJsonObject> SquareClient::collection(QString collectionID)
{
    const QString path = collectionPath(collectionID);
    const QJsonValue reply = co_await biz_.req("GET", path);
    co_return replyObjectOrEmpty(reply);
}

// An absent optional leaves its key out of the body, while a present but empty one is sent.
// Passing an empty list thus sends "items": [], and passing no list sends no "items" at all.
QCoro::Task<QJsonObject> SquareClient::putCollection(QString collectionID, std::optional<QStringList> items,
                                               std::optional<QString> name)
{
    const QString path = collectionPath(collectionID);
    QJsonObject body;
    if (name)
        body.insert("name", *name);
    if (items)
        body.insert("items", QJsonArray::fromStringList(*items));
    const QJsonValue payload = body;
    const QJsonValue reply = co_await biz_.req("PUT", path, true, &payload);
    co_return replyObjectOrEmpty(reply);
}

QCoro::Task<QJsonValue> SquareClient::deleteCollection(QString collectionID)
{
    const QString path = collectionPath(collectionID);
    co_return co_await biz_.req("DELETE", path);
}

QCoro::Task<QJsonValue> SquareClient::removeFromCollection(QString collectionID, QString noteID)
{
    // The two ids are encoded separately, so the slashes around "items" remain the separators.
    const QString path = collectionPath(collectionID) + QStringLiteral("/items/") + encPath(noteID);
    co_return co_await biz_.req("DELETE", path);
}

QCoro::Task<SquareMe> SquareClient::squareMe()
{
    const QString path = QStringLiteral("/square/me");
    const QJsonValue reply = co_await biz_.req("GET", path);
    co_return SquareMe::fromJson(replyObjectOrEmpty(reply));
}

QCoro::Task<QList<SquareBlock>> SquareClient::squareBlocks()
{
    const QString path = QStringLiteral("/square/blocks");
    const QJsonValue reply = co_await biz_.req("GET", path);
    co_return SquareBlock::listFrom(reply.toObject().value("blocks"));
}

QCoro::Task<QJsonValue> SquareClient::squareBlock(QString userID)
{
    const QString path = QStringLiteral("/square/blocks");
    // Blocking names the user in the body; unblocking names them in the path.
    const QJsonValue payload = QJsonObject{{"user", userID}};
    co_return co_await biz_.req("POST", path, true, &payload);
}

QCoro::Task<QJsonValue> SquareClient::squareUnblock(QString userID)
{
    const QString path = QStringLiteral("/square/blocks/") + encPath(userID);
    co_return co_await biz_.req("DELETE", path);
}

QCoro::Task<bool> SquareClient::feedPersonalized()
{
    const QString path = QStringLiteral("/moments/feed/settings");
    const QJsonValue reply = co_await biz_.req("GET", path);
    // On unless the server says exactly false: a missing key, null or a value of another type
    // differs from QJsonValue(false) and counts as on.
    co_return replyObjectOrEmpty(reply).value("personalized") != QJsonValue(false);
}

QCoro::Task<QJsonValue> SquareClient::setFeedPersonalized(bool on)
{
    const QString path = QStringLiteral("/moments/feed/settings");
    const QJsonValue payload = QJsonObject{{"personalized", on}};
    co_return co_await biz_.req("PUT", path, true, &payload);
}

QCoro::Task<QJsonValue> SquareClient::feedEvents(QList<OrderedJsonObject> events)
{
    // Sent as ready-made bytes, since a QJsonValue payload would sort the keys of each event. The
    // whole list goes into one request, so longer lists have to be cut with feedEventSlices first.
    co_return co_await biz_.reqEncoded("POST", QStringLiteral("/moments/feed/events"), feedEventsBody(events));
}

QCoro::Task<QList<Track>> SquareClient::musicTracks()
{
    const QString path = QStringLiteral("/music");
    const QJsonValue reply = co_await biz_.req("GET", path);
    co_return json::listOf<Track>(reply.toObject().value("tracks"));
}

} // namespace kesh::api
