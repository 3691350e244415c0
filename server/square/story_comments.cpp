/*
 * Keeps the comments of stories in a table of their own and serves listing, adding and deleting
 * them. Each handler first calls stories::visibleStoryOwner, which ends the request when the story
 * is unknown, expired or hidden from the caller, so comments can be reached only while their story
 * can. Listing and adding share one JSON form, so a client can append the reply to a new comment
 * to the list it already has.
 */
#include "server/square/story_comments.h"

#include "server/bots/biz_route.h"
#include "server/square/square_notes.h"
#include "server/stories/story_rules.h"

#include <QHttpServer>
#include <QJsonArray>
#include <QSqlQuery>
#include <QUuid>

namespace devserver::square {

namespace {

using namespace bizroute;
using M = QHttpServerRequest::Method;

constexpr qsizetype kStoryCommentMax = 200;
// Applied oldest first: once a story has more than 500 comments, the later ones are not listed.
constexpr int kStoryCommentsListed = 500;

QJsonObject storyCommentJson(DevServer& server, const QString& id, const QString& user, const QString& text, qint64 at)
{
    QJsonObject o{{"id", id}, {"user", user}, {"text", text}, {"at", at}};
    // A comment whose author has no account any more is still listed, with the bare user id and no
    // name or face.
    if (const auto u = server.user(user)) {
        o.insert("name", u->nickname);
        o.insert("face", u->faceUrl);
    }
    return o;
}

QJsonObject listStoryComments(DevServer& server, const QString& me, const QString& story)
{
    stories::visibleStoryOwner(server, me, story);
    QJsonArray comments;
    // The rowid settles comments written in the same millisecond, so the order is the same on each
    // read.
    QSqlQuery q = squareSql(server,
                            "SELECT id, user_id, text, at FROM story_comments WHERE story_id = ? ORDER BY at, rowid LIMIT " +
                                QString::number(kStoryCommentsListed),
                            {story});
    while (q.next())
        comments.append(storyCommentJson(server, q.value(0).toString(), q.value(1).toString(), q.value(2).toString(),
                                         q.value(3).toLongLong()));
    return {{"comments", comments}};
}

QJsonObject addStoryComment(DevServer& server, const QString& me, const QString& story, const QHttpServerRequest& r)
{
    stories::visibleStoryOwner(server, me, story);
    const QString words = text(body(r), "text", kStoryCommentMax).trimmed();
    // Checked after trimming, so a comment of blanks is refused instead of stored empty.
    if (words.isEmpty())
        fail(Status::BadRequest, QStringLiteral("a comment needs 1 to 200 characters"));
    // The Id128 form is 32 hex digits; the first 16 are kept, which makes an id of 18 characters
    // with the prefix.
    const QString id = QStringLiteral("sc") + QUuid::createUuid().toString(QUuid::Id128).left(16);
    const qint64 at = server.nowMs();
    squareSql(server, "INSERT INTO story_comments (id, story_id, user_id, text, at) VALUES (?, ?, ?, ?, ?)",
              {id, story, me, words, at});
    return storyCommentJson(server, id, me, words, at);
}

QJsonObject deleteStoryComment(DevServer& server, const QString& me, const QString& story, const QString& comment)
{
    const QString owner = stories::visibleStoryOwner(server, me, story);
    // The comment must belong to the story in the path. Otherwise the owner of one story could
    // name it and delete a comment under someone else's.
    QSqlQuery q = squareSql(server, "SELECT user_id FROM story_comments WHERE id = ? AND story_id = ?", {comment, story});
    if (!q.next())
        fail(Status::NotFound, QStringLiteral("comment not found"));
    // Refused only when the caller is neither the comment's author nor the story's owner.
    if (q.value(0).toString() != me && owner != me)
        fail(Status::Forbidden, QStringLiteral("only its author or the story's owner deletes a comment"));
    squareSql(server, "DELETE FROM story_comments WHERE id = ?", {comment});
    return {};
}

} // namespace

void installStoryComments(DevServer& server)
{
    // Existing tables and rows are left alone on later starts. The index starts with story_id and
    // then at, as the listing filters and sorts.
    static const char* const schema[] = {
        "CREATE TABLE IF NOT EXISTS story_comments (id TEXT PRIMARY KEY, story_id TEXT NOT NULL, user_id TEXT NOT NULL,"
        " text TEXT NOT NULL, at INTEGER NOT NULL)",
        "CREATE INDEX IF NOT EXISTS story_comments_by_story ON story_comments (story_id, at)"};
    server.execAll(schema, QStringLiteral("story comments"));
    QHttpServer& http = server.http();
    http.route("/biz/stories/<arg>/comments", M::Get, [&server](const QString& story, const QHttpServerRequest& r) {
        return handle(server, r, [&](const QString& me) { return listStoryComments(server, me, story); });
    });
    http.route("/biz/stories/<arg>/comments", M::Post, [&server](const QString& story, const QHttpServerRequest& r) {
        return handle(server, r, [&](const QString& me) { return addStoryComment(server, me, story, r); });
    });
    http.route("/biz/stories/<arg>/comments/<arg>", M::Delete,
               [&server](const QString& story, const QString& comment, const QHttpServerRequest& r) {
                   return handle(server, r, [&](const QString& me) { return deleteStoryComment(server, me, story, comment); });
               });
}

} // namespace devserver::square
