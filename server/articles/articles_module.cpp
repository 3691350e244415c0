// Articles: a title with paragraphs and pictures, written by one user and read
// by anyone signed in who holds the identifier. The server makes the summary
// and the cover; pictures must be files of its own media store.
#include "server/bots/biz_route.h"
#include "server/core/dev_server.h"
#include "server/core/own_media.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>
#include <QUuid>

namespace devserver {

namespace {

namespace br = bizroute;

// Stores articles in one SQLite-style table and serves them over three routes: create, read and
// delete. Each route passes through articleAnswer, which settles the caller and the body size,
// runs the handler and turns a thrown BizError into an error reply, so the inner functions simply
// return JSON or fail. Creation sends the body through checkedArticle, which rebuilds it from the
// members it knows; the table holds that rebuilt form, and readArticle hands it back without
// checking it again. The table has to exist before the routes do, so installArticlesModule makes
// it first.
constexpr qint64 kArticleMaxBody = 512 * 1024;
constexpr qsizetype kArticleMaxTitle = 60;
constexpr qsizetype kArticleMaxBlocks = 200;
constexpr qsizetype kArticleMaxPictures = 50;
// Counted in UTF-16 units after trimming. It is also the cap on a single paragraph, so one
// paragraph may use up the whole allowance.
constexpr qsizetype kArticleMaxText = 50'000;  // all paragraphs together
constexpr qsizetype kArticleMaxUrl = 1024;
constexpr qsizetype kArticleSummaryChars = 100;

// Runs handler for a signed-in caller within the article body limit.
QHttpServerResponse articleAnswer(DevServer& server, const QHttpServerRequest& request,
                                  const std::function<QJsonObject(const QString& me)>& handler)
{
    // This repeats the steps of bizroute::handle because that one stops at 64 KB. An article of
    // 50,000 characters in three-byte UTF-8 already takes about 150 KB.
    const auto me = server.bearerUser(request);
    if (!me)
        return DevServer::errorReply(br::Status::Unauthorized, QStringLiteral("sign in first"));
    if (request.body().size() > kArticleMaxBody)
        return DevServer::errorReply(br::Status::PayloadTooLarge, QStringLiteral("request too large"));
    try {
        // A BizError thrown at any depth below the handler ends here. Other exception types are
        // not caught and pass on to the caller.
        return DevServer::jsonReply(handler(*me));
    } catch (const br::BizError& e) {
        return DevServer::errorReply(e.status, e.message);
    }
}

struct CheckedArticle {
    QString title;
    // Rebuilt blocks holding "type" plus "text" or "url"; other members a client sends are
    // dropped.
    QJsonArray blocks;
    // Start of the first paragraph that isn't blank; stays null when the article has pictures
    // alone.
    QString summary;
    QString cover;
};

// Validates and normalises in one pass and throws at the first fault, so a caller that gets a
// result may store it as it is.
CheckedArticle checkedArticle(DevServer& server, const QHttpServerRequest& request)
{
    const QJsonObject b = br::body(request);
    CheckedArticle out;
    // The limit applies before trimming: 60 letters and a trailing blank make 61 and are refused.
    out.title = br::text(b, "title", kArticleMaxTitle).trimmed();
    if (out.title.isEmpty())
        br::fail(br::Status::BadRequest, QStringLiteral("the title is empty"));
    const QJsonValue blocks = b.value(QLatin1String("blocks"));
    if (!blocks.isArray())
        br::fail(br::Status::BadRequest, QStringLiteral("\"blocks\" must be a list"));
    // Blank paragraphs count here although the loop drops them later: 201 blocks are refused even
    // if ten are blank.
    if (blocks.toArray().size() > kArticleMaxBlocks)
        br::fail(br::Status::BadRequest, QStringLiteral("too many blocks"));
    qsizetype textLength = 0;
    qsizetype pictures = 0;
    for (const QJsonValue& v : blocks.toArray()) {
        if (!v.isObject())
            br::fail(br::Status::BadRequest, QStringLiteral("a block must be an object"));
        const QJsonObject block = v.toObject();
        const QString type = br::text(block, "type", 8);
        if (type == QLatin1String("p")) {
            const QString text = br::text(block, "text", kArticleMaxText).trimmed();
            // Blank paragraphs are skipped without an error, so the stored list can be shorter
            // than the one sent.
            if (text.isEmpty())
                continue;
            // The running sum catches what the limit per paragraph can't: 30,000 and then 20,001
            // characters each pass alone but fail together.
            textLength += text.size();
            if (textLength > kArticleMaxText)
                br::fail(br::Status::BadRequest, QStringLiteral("the article is too long"));
            // Inner line breaks and runs of blanks are collapsed before the cut, so they don't use
            // up the 100 characters.
            if (out.summary.isEmpty())
                out.summary = text.simplified().left(kArticleSummaryChars);
            out.blocks.append(QJsonObject{{"type", type}, {"text", text}});
        } else if (type == QLatin1String("img")) {
            const QString url = br::text(block, "url", kArticleMaxUrl);
            if (!ownMediaFile(server, request, url))
                br::fail(br::Status::BadRequest, QStringLiteral("a picture must be uploaded to this server first"));
            // Counts first, then compares: the 50th picture passes and the 51st is refused.
            if (++pictures > kArticleMaxPictures)
                br::fail(br::Status::BadRequest, QStringLiteral("too many pictures"));
            if (out.cover.isEmpty())
                out.cover = url;
            out.blocks.append(QJsonObject{{"type", type}, {"url", url}});
        } else {
            br::fail(br::Status::BadRequest, QStringLiteral("unknown block type"));
        }
    }
    // Reached with an empty list, or when each block was a blank paragraph.
    if (out.blocks.isEmpty())
        br::fail(br::Status::BadRequest, QStringLiteral("the article is empty"));
    return out;
}

QJsonObject createArticle(DevServer& server, const QString& me, const QHttpServerRequest& request)
{
    const CheckedArticle a = checkedArticle(server, request);
    // Id128 gives 32 hex digits without braces or dashes, which fits the pattern br::id demands on
    // read and delete.
    const QString articleId = QUuid::createUuid().toString(QUuid::Id128);
    QSqlQuery q(server.db());
    // A null QString is bound as NULL, and both columns are NOT NULL. COALESCE lets an article
    // without text or without pictures be stored with an empty summary or cover.
    q.prepare("INSERT INTO biz_articles (id, author, title, blocks, summary, cover, created_at)"
              " VALUES (?, ?, ?, ?, COALESCE(?, ''), COALESCE(?, ''), ?)");
    // Values are bound by position, so this order must follow the column list above.
    for (const QVariant& v : {QVariant(articleId), QVariant(me), QVariant(a.title),
                              QVariant(QString::fromUtf8(QJsonDocument(a.blocks).toJson(QJsonDocument::Compact))),
                              QVariant(a.summary), QVariant(a.cover), QVariant(server.nowMs())})
        q.addBindValue(v);
    // The database's own message goes to the log; the client gets a general one.
    if (!q.exec()) {
        server.log(QStringLiteral("articles: storing failed: %1").arg(q.lastError().text()));
        br::fail(br::Status::InternalServerError, QStringLiteral("storing failed"));
    }
    return {{"id", articleId}, {"title", a.title}, {"summary", a.summary}, {"cover", a.cover}};
}

QJsonObject readArticle(DevServer& server, const QString& articleId)
{
    br::id(articleId, "article id");
    QSqlQuery q(server.db());
    q.prepare("SELECT author, title, blocks, summary, cover, created_at FROM biz_articles WHERE id = ?");
    q.addBindValue(articleId);
    // A failed query gets the same answer as an unknown identifier.
    if (!q.exec() || !q.next())
        br::fail(br::Status::NotFound, QStringLiteral("no such article"));
    const QString createdAt = QDateTime::fromMSecsSinceEpoch(q.value(5).toLongLong(), Qt::UTC)
                                  .toString(Qt::ISODateWithMs);
    return {{"id", articleId},
            {"author", q.value(0).toString()},
            {"title", q.value(1).toString()},
            {"blocks", QJsonDocument::fromJson(q.value(2).toByteArray()).array()},
            {"summary", q.value(3).toString()},
            {"cover", q.value(4).toString()},
            {"createdAt", createdAt}};
}

QJsonObject deleteArticle(DevServer& server, const QString& me, const QString& articleId)
{
    br::id(articleId, "article id");
    QSqlQuery q(server.db());
    q.prepare("SELECT author FROM biz_articles WHERE id = ?");
    q.addBindValue(articleId);
    // The author is read first so that a missing article (404) and someone else's (403) get
    // different answers.
    if (!q.exec() || !q.next())
        br::fail(br::Status::NotFound, QStringLiteral("no such article"));
    if (q.value(0).toString() != me)
        br::fail(br::Status::Forbidden, QStringLiteral("only the author deletes an article"));
    QSqlQuery d(server.db());
    // Repeating the author in the condition keeps the statement limited to the caller's own row,
    // whatever was read before.
    d.prepare("DELETE FROM biz_articles WHERE id = ? AND author = ?");
    d.addBindValue(articleId);
    d.addBindValue(me);
    if (!d.exec())
        br::fail(br::Status::InternalServerError, QStringLiteral("deleting failed"));
    return {{"deleted", true}};
}

} // namespace

void installArticlesModule(DevServer& server)
{
    static constexpr const char* kSchema[] = {
        "CREATE TABLE IF NOT EXISTS biz_articles (id TEXT PRIMARY KEY, author TEXT NOT NULL, title TEXT NOT NULL,"
        " blocks TEXT NOT NULL, summary TEXT NOT NULL, cover TEXT NOT NULL, created_at INTEGER NOT NULL)",
        "CREATE INDEX IF NOT EXISTS biz_articles_by_author ON biz_articles (author)",
    };
    // Without the table no route is registered. The statements use IF NOT EXISTS, so they can run
    // at each start.
    if (!server.execAll(kSchema, QStringLiteral("articles")))
        return;
    DevServer* s = &server;
    using M = QHttpServerRequest::Method;
    // The same figure as the check in articleAnswer; change both through the constant.
    server.limitBody(QStringLiteral("/biz/articles"), BodyRule{kArticleMaxBody, {}, {}, {}});
    // The inner lambda may hold r by reference because articleAnswer calls it before returning.
    // The server itself must outlive the routes.
    server.http().route("/biz/articles", M::Post, [s](const QHttpServerRequest& r) {
        return articleAnswer(*s, r, [&](const QString& me) { return createArticle(*s, me, r); });
    });
    server.http().route("/biz/articles/<arg>", M::Get, [s](const QString& articleId, const QHttpServerRequest& r) {
        return articleAnswer(*s, r, [&](const QString&) { return readArticle(*s, articleId); });
    });
    server.http().route("/biz/articles/<arg>", M::Delete, [s](const QString& articleId, const QHttpServerRequest& r) {
        return articleAnswer(*s, r, [&](const QString& me) { return deleteArticle(*s, me, articleId); });
    });
}

} // namespace devserver
