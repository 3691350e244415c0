#pragma once

#include <QJsonValue>
#include <QList>
#include <QString>

namespace kesh::api {

// One viewer of a story.
struct StoryViewer {
    qint64 at = 0;
    QString reaction; // an emoji, or empty
    QString user;

    // The object entries of a list whose "user" is a text; never fails.
    static QList<StoryViewer> listFrom(const QJsonValue& v);
};

// A user blocked from the own square content.
struct SquareBlock {
    qint64 at = 0;
    QString user;

    static QList<SquareBlock> listFrom(const QJsonValue& v);
};

} // namespace kesh::api
