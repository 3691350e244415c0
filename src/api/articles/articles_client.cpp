/*
 * Reads, creates and deletes articles through BizApi. Each call builds a path, awaits the request,
 * and either converts the reply into a record or hands it back as raw JSON.
 */
#include "src/api/articles/articles_client.h"

#include "src/api/biz_exception.h"
#include "src/api/biz_values.h"

namespace kesh::api {

ArticlesClient BizApi::articles() const
{
    // The new client gets a copy of this BizApi, not a reference to it.
    return ArticlesClient(*this);
}

QCoro::Task<Article> ArticlesClient::getArticle(QString id)
{
    // Encoding keeps an ID with special characters inside one path segment.
    const QString path = QStringLiteral("/articles/") + encPath(id);
    const QJsonValue reply = co_await biz_.req("GET", path);
    co_return Article::fromJson(replyObjectOrEmpty(reply));
}

QCoro::Task<ArticleCardInfo> ArticlesClient::createArticle(QString title, QList<ArticleBlock> blocks)
{
    const QString path = QStringLiteral("/articles");
    QJsonArray list;
    for (const ArticleBlock& b : blocks)
        list.append(b.toJson());
    const QJsonValue payload = QJsonObject{{"title", title}, {"blocks", list}};
    // The request takes a pointer to the payload, which stays valid across the suspension because
    // locals live in the coroutine's frame.
    const QJsonValue reply = co_await biz_.req("POST", path, true, &payload);
    co_return ArticleCardInfo::fromJson(replyObjectOrEmpty(reply));
}

QCoro::Task<QJsonValue> ArticlesClient::deleteArticle(QString id)
{
    const QString path = QStringLiteral("/articles/") + encPath(id);
    co_return co_await biz_.req("DELETE", path);
}

} // namespace kesh::api
