/*
 * Declares the article calls as coroutines over a BizApi that the client holds by value.
 */
#pragma once

#include "src/api/biz_api.h"
#include "src/api/articles/article_records.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

namespace kesh::api {

// Articles sent as message cards.
class ArticlesClient {
public:
    explicit ArticlesClient(BizApi biz) : biz_(std::move(biz)) {}

    QCoro::Task<Article> getArticle(QString id);
    // Gives the card for the new article, not its blocks; getArticle with the card's id fetches
    // those.
    QCoro::Task<ArticleCardInfo> createArticle(QString title, QList<ArticleBlock> blocks);
    QCoro::Task<QJsonValue> deleteArticle(QString id);

private:
    BizApi biz_;
};

} // namespace kesh::api
