#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

namespace kesh::api {

struct VaultKey {
    QString salt;
    qint64 iter = 200000;
    QString wrapped;

    static VaultKey fromJson(const QJsonObject& key);
    QJsonObject toJson() const;
    // {"salt", "iter", "wrapped"} in that order.
    QByteArray toJsonText() const;
};

struct VaultItem {
    QString id, blob, thumb, meta;
    qint64 size = 0;
    qint64 createdAt = 0;

    // A "size" or "createdAt" that is present must be a number.
    static VaultItem fromJson(const QJsonObject& o);
    static QList<VaultItem> listFrom(const QJsonValue& reply);
};

} // namespace kesh::api
