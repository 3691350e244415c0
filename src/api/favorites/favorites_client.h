/*
 * Offers the favorites calls as QCoro tasks over a held BizApi: the list arrives as Favorite
 * records, while adding and deleting hand back the raw JSON reply.
 */
#pragma once

#include "src/api/biz_api.h"
#include "src/api/favorites/favorite_records.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

namespace kesh::api {

// Favorites.
class FavoritesClient {
public:
    explicit FavoritesClient(BizApi biz) : biz_(std::move(biz)) {}

    QCoro::Task<QList<Favorite>> favorites(QString kind, QString q);
    QCoro::Task<QJsonValue> addFavorite(QJsonObject favorite);
    QCoro::Task<QJsonValue> deleteFavorite(QString id);

private:
    BizApi biz_;
};

} // namespace kesh::api
