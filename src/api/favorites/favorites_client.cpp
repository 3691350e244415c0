/*
 * Lists, adds and deletes favorites over the business API; only the list is parsed into records.
 */
#include "src/api/favorites/favorites_client.h"

#include "src/api/biz_exception.h"
#include "src/api/biz_values.h"

namespace kesh::api {

FavoritesClient BizApi::favorites() const
{
    return FavoritesClient(*this);
}

QCoro::Task<QList<Favorite>> FavoritesClient::favorites(QString kind, QString q)
{
    // arg fills both places in one pass, so a percent sequence in the encoded q is not taken for a
    // place marker.
    const QString path = QStringLiteral("/favorites?q=%1&kind=%2&offset=0").arg(encQuery(q), encQuery(kind));
    const QJsonValue reply = co_await biz_.req("GET", path);
    // A null or undefined reply counts as an empty list and does not reach replyObject.
    if (reply.isNull() || reply.isUndefined())
        co_return QList<Favorite>{};
    co_return json::listOf<Favorite>(replyObject(reply).value("items"));
}

QCoro::Task<QJsonValue> FavoritesClient::addFavorite(QJsonObject favorite)
{
    const QString path = QStringLiteral("/favorites");
    const QJsonValue payload = favorite;
    co_return co_await biz_.req("POST", path, true, &payload);
}

QCoro::Task<QJsonValue> FavoritesClient::deleteFavorite(QString id)
{
    const QString path = QStringLiteral("/favorites/") + encPath(id);
    co_return co_await biz_.req("DELETE", path);
}

} // namespace kesh::api
