/*
 * Runs the story requests as coroutines over BizApi: a method builds its path, awaits the reply
 * and turns it into records, or hands back the raw JSON for deletions and views. A reply that is
 * not the expected object leads to empty lists or default records, so callers should check ids.
 * Replies that name people also fill the shared table of square profiles.
 */
#include "src/api/stories/stories_client.h"

#include "src/api/biz_exception.h"
#include "src/api/biz_values.h"

namespace kesh::api {

namespace {
QString storyPath(const QString& storyID)
{
    // Only the id is encoded; callers append suffixes such as "/view" afterwards, so their slashes
    // stay separators.
    return QStringLiteral("/stories/") + encPath(storyID);
}
} // namespace

StoriesClient BizApi::stories() const
{
    // Each call makes a new client with its own copy of this BizApi.
    return StoriesClient(*this);
}

QCoro::Task<StoryFeed> StoriesClient::stories()
{
    const QString path = QStringLiteral("/stories");
    const QJsonValue reply = co_await biz_.req("GET", path);
    co_return StoryFeed::fromJson(replyObjectOrEmpty(reply));
}

QCoro::Task<Story> StoriesClient::story(QString storyID)
{
    const QString path = storyPath(storyID);
    const QJsonValue reply = co_await biz_.req("GET", path);
    co_return Story::fromJson(replyObjectOrEmpty(reply));
}

QCoro::Task<Story> StoriesClient::postStory(OrderedJsonObject story)
{
    const QString path = QStringLiteral("/stories");
    // The body goes out as text already serialised, because a QJsonObject sorts its keys and would
    // lose the order storyBody gave them.
    QCoro::Task<QJsonValue> sending = biz_.reqEncoded("POST", path, story.toJson());
    const QJsonValue reply = co_await std::move(sending);
    co_return Story::fromJson(replyObjectOrEmpty(reply));
}

QCoro::Task<QJsonValue> StoriesClient::deleteStory(QString storyID)
{
    const QString path = storyPath(storyID);
    co_return co_await biz_.req("DELETE", path);
}

QCoro::Task<QJsonValue> StoriesClient::viewStory(QString storyID, QString reaction)
{
    const QString path = storyPath(storyID) + QStringLiteral("/view");
    QJsonObject body;
    if (!reaction.isEmpty())
        body.insert("reaction", reaction);
    // Without a reaction this is still an object, just an empty one. The request takes a pointer
    // to payload, so it has to be a named local that lives across the await.
    const QJsonValue payload = body;
    co_return co_await biz_.req("POST", path, true, &payload);
}

QCoro::Task<QList<StoryViewer>> StoriesClient::storyViewers(QString storyID)
{
    const QString path = storyPath(storyID) + QStringLiteral("/viewers");
    const QJsonValue reply = co_await biz_.req("GET", path);
    // A reply that is not an object yields an undefined "viewers", which listFrom turns into an
    // empty list.
    co_return StoryViewer::listFrom(reply.toObject().value("viewers"));
}

QCoro::Task<QList<StoryComment>> StoriesClient::storyComments(QString storyID)
{
    const QString path = storyPath(storyID) + QStringLiteral("/comments");
    const QJsonValue reply = co_await biz_.req("GET", path);
    // The profile is learnt here and the comment taken with read, since StoryComment::fromJson
    // would store the same profile again.
    co_return json::listOf<StoryComment>(reply.toObject().value("comments"), [](const QJsonObject& o) {
        learnSquareProfile(o);
        return StoryComment::read(o);
    });
}

QCoro::Task<StoryComment> StoriesClient::addStoryComment(QString storyID, QString text)
{
    const QString path = storyPath(storyID) + QStringLiteral("/comments");
    const QJsonValue payload = QJsonObject{{"text", text}};
    const QJsonValue reply = co_await biz_.req("POST", path, true, &payload);
    co_return StoryComment::fromJson(replyObjectOrEmpty(reply));
}

QCoro::Task<QJsonValue> StoriesClient::deleteStoryComment(QString storyID, QString commentID)
{
    const QString path = storyPath(storyID) + QStringLiteral("/comments/") + encPath(commentID);
    co_return co_await biz_.req("DELETE", path);
}

QCoro::Task<SquarePage> StoriesClient::squareStoriesBy(int limit, bool following)
{
    // The limit is sent as given: 20 with following asks for
    // "/stories/square?sort=fresh&limit=20&following=1".
    QString path = QStringLiteral("/stories/square?sort=fresh&limit=%1").arg(limit);
    if (following)
        path += QStringLiteral("&following=1");
    const QJsonValue reply = co_await biz_.req("GET", path);
    co_return SquarePage::fromJson(replyObjectOrEmpty(reply));
}

QCoro::Task<QList<Story>> StoriesClient::squareUser(QString userID)
{
    const QString path = QStringLiteral("/stories/square/user/") + encPath(userID);
    const QJsonValue reply = co_await biz_.req("GET", path);
    const QJsonObject o = reply.toObject();
    // The person's "user", "name" and "face" are read from the top level of the reply, beside
    // "stories"; without a user or name the table stays as it was.
    learnSquareProfile(o);
    co_return json::listOf<Story>(o.value("stories"));
}

} // namespace kesh::api
