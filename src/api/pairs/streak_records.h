#pragma once

#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

namespace kesh::api {

// A chat streak with one peer.
struct Streak {
    qint64 count = 0;
    qint64 expires = 0; // milliseconds since the epoch when the streak runs out

    // "count" and "expires" must be numbers, or missing or null (0); anything
    // else throws JsonTypeError.
    static Streak fromJson(const QJsonObject& o);

    bool operator==(const Streak&) const = default;
};

// The "streaks" of a reply by peer (the text form of "peer"; empty peers and
// non-object entries skipped, a later entry replacing an earlier one). Throws
// JsonTypeError like Streak::fromJson.
QHash<QString, Streak> parseStreaks(const QJsonValue& reply);

} // namespace kesh::api
