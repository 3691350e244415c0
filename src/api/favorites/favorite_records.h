#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace kesh::api {

struct Favorite {
    QString id;
    QString kind;
    QString summary;
    QString from;
    QJsonObject message;
    std::optional<QDateTime> createdAt;

    // A "payload" that is present but not an object fails.
    static Favorite fromJson(const QJsonObject& o);
};

} // namespace kesh::api
