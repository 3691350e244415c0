#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

namespace kesh::api {

// A named group of the close circle: the conversations moved into the couple space.
struct CircleGroup {
    QString id;
    QString name;
    QStringList chats; // conversation ids, in order

    // {"id", "name", "chats"}.
    QJsonObject toJson() const;

    bool operator==(const CircleGroup&) const = default;
};

// The groups of a circle document {"groups": [...]}, in document order:
// object entries with a non-empty id (its text form); "chats" keeps the
// non-empty texts. Anything else reads as an empty circle.
QList<CircleGroup> parseCircle(const QJsonValue& value);

// The circle document of the groups.
QJsonObject circleDocument(const QList<CircleGroup>& groups);

} // namespace kesh::api
