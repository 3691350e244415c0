/*
 * Records for a full article with its blocks, and for the short card that stands for it.
 */
#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace kesh::api {

struct ArticleBlock {
    QString type; // "p" or "img"
    // Sent for blocks other than "img"; toJson leaves it out for images.
    QString text;
    QString url;

    QJsonObject toJson() const;
};

struct Article {
    QString author;
    QString title;
    QList<ArticleBlock> blocks;
    // Empty when the reply has no readable time.
    std::optional<QDateTime> createdAt;

    static Article fromJson(const QJsonObject& o);
};

struct ArticleCardInfo {
    QString id;
    QString title;
    QString summary;
    QString cover;

    static ArticleCardInfo fromJson(const QJsonObject& o);
};

} // namespace kesh::api
