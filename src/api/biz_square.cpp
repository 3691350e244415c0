// Square endpoints: square notes, following and saving, collections, the
// square profile and blocks, feed settings and events, music, and stories.
#include "src/api/biz_api.h"
#include "src/api/biz_exception.h"
#include "src/api/biz_values.h"

namespace kesh::api {

using kesh::square::CollSummary;
using kesh::square::SquareMe;
using kesh::square::SquarePage;
using kesh::square::StoryComment;
using kesh::square::TopicCount;
using kesh::square::Track;
using kesh::square::learnSquareProfile;
using kesh::stories::Story;
using kesh::stories::StoryFeed;

namespace {

// Notes, saves, follows and collections all build their paths on this prefix, so a change here
// moves every one of them.
const QString kNotes = QStringLiteral("/moments/notes");

// Percent-encoding keeps an ID inside one path segment: "a/b" gives "/stories/a%2Fb". Callers
// append suffixes such as "/view" afterwards, so those slashes stay real separators.
QString storyPath(const QString& storyID)
{
    return QStringLiteral("/stories/") + encPath(storyID);
}

// Reading, updating and deleting a collection all use this path as it is. Removing one note
// extends it with "/items/" and the note's ID.
QString collectionPath(const QString& collectionID)
{
    return kNotes + QStringLiteral("/collections/") + encPath(collectionID);
}

// The "collections" list of a reply; anything else is an empty list.
QList<CollSummary> collectionsOf(const QJsonValue& reply)
{
    return json::listOf<CollSummary>(reply.toObject().value("collections"));
}

// Shared by followState and setFollow. A null reply is read as an object without the member, while
// a reply of another non-object kind, such as an array, throws ReplyShapeError.
bool following(const QJsonValue& reply)
{
    return json::isTrue(replyObjectOrEmpty(reply).value("following"));
}

} // namespace

// The parameters are taken by value because the coroutine can outlive the caller's own strings
// while it is suspended. The reply object is handed on unparsed, and a null reply becomes an empty
// object.
QCoro::Task<QJsonObject> BizApi::notesDiscover(QString cursor)
{
    // The cursor is sent even when empty, as "cursor=&limit=20". Text put in by arg is not scanned
    // again, so the percent signs of an encoded cursor are kept.
    const QString path = kNotes + QStringLiteral("/discover?cursor=%1&limit=20").arg(encPath(cursor));
    const QJsonValue reply = co_await req("GET", path);
    co_return replyObjectOrEmpty(reply);
}

QCoro::Task<QJsonObject> BizApi::notesFriends(QString before)
{
    // The "?" belongs to the fixed part because cursorQuery returns only "before=..." or nothing.
    // Without a cursor the path simply ends in "?".
    const QString path = kNotes + QStringLiteral("/friends?") + cursorQuery(before);
    const QJsonValue reply = co_await req("GET", path);
    co_return replyObjectOrEmpty(reply);
}

QCoro::Task<QJsonObject> BizApi::notesVideos(QString cursor)
{
    const QString path = kNotes + QStringLiteral("/videos?cursor=%1&limit=20").arg(encPath(cursor));
    const QJsonValue reply = co_await req("GET", path);
    co_return replyObjectOrEmpty(reply);
}

// The topic is free text inside the path, so its encoding matters: "a/b?" becomes "a%2Fb%3F" and
// can neither add a segment nor start the query early.
QCoro::Task<QJsonObject> BizApi::notesTopic(QString topic, QString before)
{
    const QString path = kNotes + QStringLiteral("/topic/") + encPath(topic) + QStringLiteral("?") + cursorQuery(before);
    const QJsonValue reply = co_await req("GET", path);
    co_return replyObjectOrEmpty(reply);
}

QCoro::Task<QJsonObject> BizApi::savedNotes(QString before)
{
    const QString path = kNotes + QStringLiteral("/saves?") + cursorQuery(before);
    const QJsonValue reply = co_await req("GET", path);
    co_return replyObjectOrEmpty(reply);
}

QCoro::Task<QJsonObject> BizApi::notesSearch(QString type, QString q, QString cursor)
{
    // Both values go into a single arg call, which replaces the two markers in one pass. With
    // chained calls, an encoded "/" in the type, "%2F", would be taken for the marker %2 when the
    // second value is filled in.
    QString path = kNotes + QStringLiteral("/search?type=%1&q=%2").arg(encQuery(type), encQuery(q));
    // Unlike the discover and video lists, search leaves the cursor parameter out when there is
    // none.
    if (!cursor.isEmpty())
        path += QStringLiteral("&cursor=") + encQuery(cursor);
    const QJsonValue reply = co_await req("GET", path);
    co_return replyObjectOrEmpty(reply);
}

// The reply is read through toObject, so a non-object reply throws no ReplyShapeError here and
// listFrom receives an undefined value.
QCoro::Task<QList<TopicCount>> BizApi::hotTopics()
{
    const QString path = kNotes + QStringLiteral("/hot-topics");
    const QJsonValue reply = co_await req("GET", path);
    co_return TopicCount::listFrom(reply.toObject().value("topics"));
}

// Saving and unsaving share one path and differ only in the HTTP method. The reply is returned
// unread, so its shape is not checked here.
QCoro::Task<QJsonValue> BizApi::saveNote(QString noteID, bool save)
{
    const QString path = kNotes + QStringLiteral("/saves/") + encPath(noteID);
    co_return co_await req(save ? "POST" : "DELETE", path);
}

QCoro::Task<bool> BizApi::followState(QString userID)
{
    const QString path = kNotes + QStringLiteral("/follow/") + encPath(userID);
    const QJsonValue reply = co_await req("GET", path);
    co_return following(reply);
}

// The result is the state the server reports after the change, not an echo of the follow argument.
// Callers should show the returned value, as the two can differ.
QCoro::Task<bool> BizApi::setFollow(QString userID, bool follow)
{
    const QString path = kNotes + QStringLiteral("/follow/") + encPath(userID);
    const QJsonValue reply = co_await req(follow ? "POST" : "DELETE", path);
    co_return following(reply);
}

// Does two things with one reply: it passes the enclosed profiles to learnSquareProfile and
// returns the user list. The two members are read independently, so a user without a profile entry
// is still in the result.
QCoro::Task<QStringList> BizApi::followingList()
{
    const QString path = kNotes + QStringLiteral("/following");
    const QJsonValue reply = co_await req("GET", path);
    const QJsonObject o = reply.toObject();
    const QJsonObject profiles = o.value("profiles").toObject();
    for (auto it = profiles.begin(); it != profiles.end(); ++it) {
        if (!it->isObject())
            continue;
        const QJsonObject entry = it->toObject();
        // The map is keyed by user ID, so the ID has to be moved into the record, and "nickname"
        // is renamed to "name". An entry "u1": {"nickname": "N", "face": "f"} becomes {"user":
        // "u1", "name": "N", "face": "f"}. A missing member is undefined, and QJsonObject then
        // leaves that key out.
        learnSquareProfile(QJsonObject{{"user", it.key()}, {"name", entry.value("nickname")}, {"face", entry.value("face")}});
    }
    QStringList users = json::texts(o.value("users"));
    co_return users;
}

QCoro::Task<QList<CollSummary>> BizApi::myCollections()
{
    const QString path = kNotes + QStringLiteral("/collections");
    const QJsonValue reply = co_await req("GET", path);
    co_return collectionsOf(reply);
}

QCoro::Task<QList<CollSummary>> BizApi::userCollections(QString userID)
{
    const QString path = kNotes + QStringLiteral("/collections/user/") + encPath(userID);
    const QJsonValue reply = co_await req("GET", path);
    co_return collectionsOf(reply);
}

QCoro::Task<QJsonObject> BizApi::collection(QString collectionID)
{
    const QString path = collectionPath(collectionID);
    const QJsonValue reply = co_await req("GET", path);
    co_return replyObjectOrEmpty(reply);
}

// Each optional tells "leave alone" from "set to empty". No value omits the member from the body,
// whereas an empty list is sent as "items": [] and an empty name as "name": "".
QCoro::Task<QJsonObject> BizApi::putCollection(QString collectionID, std::optional<QStringList> items,
                                               std::optional<QString> name)
{
    const QString path = collectionPath(collectionID);
    QJsonObject body;
    if (name)
        body.insert("name", *name);
    if (items)
        body.insert("items", QJsonArray::fromStringList(*items));
    // The request gets a pointer to this value, so it must be a named local. It lives in the
    // coroutine frame and stays valid until the awaited call has finished.
    const QJsonValue payload = body;
    const QJsonValue reply = co_await req("PUT", path, true, &payload);
    co_return replyObjectOrEmpty(reply);
}

QCoro::Task<QJsonValue> BizApi::deleteCollection(QString collectionID)
{
    const QString path = collectionPath(collectionID);
    co_return co_await req("DELETE", path);
}

// Names a single note in the path, so the caller needn't send the whole item list as putCollection
// would.
QCoro::Task<QJsonValue> BizApi::removeFromCollection(QString collectionID, QString noteID)
{
    const QString path = collectionPath(collectionID) + QStringLiteral("/items/") + encPath(noteID);
    co_return co_await req("DELETE", path);
}

QCoro::Task<SquareMe> BizApi::squareMe()
{
    const QString path = QStringLiteral("/square/me");
    const QJsonValue reply = co_await req("GET", path);
    co_return SquareMe::fromJson(replyObjectOrEmpty(reply));
}

QCoro::Task<QList<SquareBlock>> BizApi::squareBlocks()
{
    const QString path = QStringLiteral("/square/blocks");
    const QJsonValue reply = co_await req("GET", path);
    co_return SquareBlock::listFrom(reply.toObject().value("blocks"));
}

// Posts to the same path that squareBlocks reads, with the user in the body. squareUnblock instead
// puts the user in the path and sends no body.
QCoro::Task<QJsonValue> BizApi::squareBlock(QString userID)
{
    const QString path = QStringLiteral("/square/blocks");
    const QJsonValue payload = QJsonObject{{"user", userID}};
    co_return co_await req("POST", path, true, &payload);
}

QCoro::Task<QJsonValue> BizApi::squareUnblock(QString userID)
{
    const QString path = QStringLiteral("/square/blocks/") + encPath(userID);
    co_return co_await req("DELETE", path);
}

// Personalization counts as on unless the server says otherwise.
QCoro::Task<bool> BizApi::feedPersonalized()
{
    const QString path = QStringLiteral("/moments/feed/settings");
    const QJsonValue reply = co_await req("GET", path);
    // Only an explicit JSON false turns the result off. A missing member, null, 0 or the text
    // "false" all differ from QJsonValue(false) and give true, as does a null reply.
    co_return replyObjectOrEmpty(reply).value("personalized") != QJsonValue(false);
}

QCoro::Task<QJsonValue> BizApi::setFeedPersonalized(bool on)
{
    const QString path = QStringLiteral("/moments/feed/settings");
    const QJsonValue payload = QJsonObject{{"personalized", on}};
    co_return co_await req("PUT", path, true, &payload);
}

// Sends the events as one batch in the order given. An empty array is not filtered out and still
// causes a request.
QCoro::Task<QJsonValue> BizApi::feedEvents(QJsonArray events)
{
    const QString path = QStringLiteral("/moments/feed/events");
    const QJsonValue payload = QJsonObject{{"events", events}};
    co_return co_await req("POST", path, true, &payload);
}

QCoro::Task<QList<Track>> BizApi::musicTracks()
{
    const QString path = QStringLiteral("/music");
    const QJsonValue reply = co_await req("GET", path);
    co_return json::listOf<Track>(reply.toObject().value("tracks"));
}

QCoro::Task<StoryFeed> BizApi::stories()
{
    const QString path = QStringLiteral("/stories");
    const QJsonValue reply = co_await req("GET", path);
    co_return StoryFeed::fromJson(replyObjectOrEmpty(reply));
}

// A null reply is parsed as an empty object rather than raising an error, so a caller can't rely
// on an exception to learn that no story came back.
QCoro::Task<Story> BizApi::story(QString storyID)
{
    const QString path = storyPath(storyID);
    const QJsonValue reply = co_await req("GET", path);
    co_return Story::fromJson(replyObjectOrEmpty(reply));
}

// The story object is sent unchanged as the body. The returned Story is built from the server's
// reply, not from the argument.
QCoro::Task<Story> BizApi::postStory(QJsonObject story)
{
    const QString path = QStringLiteral("/stories");
    const QJsonValue payload = story;
    const QJsonValue reply = co_await req("POST", path, true, &payload);
    co_return Story::fromJson(replyObjectOrEmpty(reply));
}

QCoro::Task<QJsonValue> BizApi::deleteStory(QString storyID)
{
    const QString path = storyPath(storyID);
    co_return co_await req("DELETE", path);
}

// One call reports both a plain view and a reaction. With an empty reaction the member is omitted
// and the body is {}, so no empty text is sent as a reaction.
QCoro::Task<QJsonValue> BizApi::viewStory(QString storyID, QString reaction)
{
    const QString path = storyPath(storyID) + QStringLiteral("/view");
    QJsonObject body;
    if (!reaction.isEmpty())
        body.insert("reaction", reaction);
    const QJsonValue payload = body;
    co_return co_await req("POST", path, true, &payload);
}

QCoro::Task<QList<StoryViewer>> BizApi::storyViewers(QString storyID)
{
    const QString path = storyPath(storyID) + QStringLiteral("/viewers");
    const QJsonValue reply = co_await req("GET", path);
    co_return StoryViewer::listFrom(reply.toObject().value("viewers"));
}

// Reading the comments also feeds their authors' data to learnSquareProfile, so this call has an
// effect beyond its return value.
QCoro::Task<QList<StoryComment>> BizApi::storyComments(QString storyID)
{
    const QString path = storyPath(storyID) + QStringLiteral("/comments");
    const QJsonValue reply = co_await req("GET", path);
    // The callback sees the raw object first, before StoryComment::read turns it into a record, so
    // the profile step works on the members as the server sent them.
    co_return json::listOf<StoryComment>(reply.toObject().value("comments"), [](const QJsonObject& o) {
        learnSquareProfile(o);
        return StoryComment::read(o);
    });
}

// Returns the comment as the server stored it in its reply. Unlike storyComments, it doesn't pass
// the object to learnSquareProfile.
QCoro::Task<StoryComment> BizApi::addStoryComment(QString storyID, QString text)
{
    const QString path = storyPath(storyID) + QStringLiteral("/comments");
    const QJsonValue payload = QJsonObject{{"text", text}};
    const QJsonValue reply = co_await req("POST", path, true, &payload);
    co_return StoryComment::fromJson(replyObjectOrEmpty(reply));
}

QCoro::Task<QJsonValue> BizApi::deleteStoryComment(QString storyID, QString commentID)
{
    const QString path = storyPath(storyID) + QStringLiteral("/comments/") + encPath(commentID);
    co_return co_await req("DELETE", path);
}

// The limit is sent as given, without a range check. A limit of 30 with following set gives
// "/stories/square?sort=fresh&limit=30&following=1".
QCoro::Task<SquarePage> BizApi::squareStoriesBy(int limit, bool following)
{
    QString path = QStringLiteral("/stories/square?sort=fresh&limit=%1").arg(limit);
    // Here the name is the bool parameter, which hides the helper function of the same name. The
    // query member is added only for true, never as "following=0".
    if (following)
        path += QStringLiteral("&following=1");
    const QJsonValue reply = co_await req("GET", path);
    co_return SquarePage::fromJson(replyObjectOrEmpty(reply));
}

// The reply holds the user's profile members beside the "stories" list, so the whole object goes
// to learnSquareProfile. A non-object reply becomes an empty object and that call is still made.
QCoro::Task<QList<Story>> BizApi::squareUser(QString userID)
{
    const QString path = QStringLiteral("/stories/square/user/") + encPath(userID);
    const QJsonValue reply = co_await req("GET", path);
    const QJsonObject o = reply.toObject();
    learnSquareProfile(o);
    co_return json::listOf<Story>(o.value("stories"));
}

} // namespace kesh::api
