#pragma once

#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

namespace kesh::api {

// One live-location share as the server reports it.
struct LiveShare {
    QString id;     // never empty
    QString peer;   // never empty
    QString from;   // who invited
    QString status; // "pending", "active", anything else is closed
    std::optional<qint64> until; // end in ms since the epoch; none: no end
    bool pausedMe = false;
    bool pausedPeer = false;

    bool pending() const { return status == QLatin1String("pending"); }
    // Active and not yet at its end.
    bool active(qint64 nowMs) const;
    bool open(qint64 nowMs) const { return pending() || active(nowMs); }
    // False for the empty text.
    bool invitedBy(const QString& userID) const { return !userID.isEmpty() && from == userID; }

    // None unless an object whose "id" and "peer" (text forms) are not empty.
    static std::optional<LiveShare> fromJson(const QJsonValue& v);
};

// The peer's last reported point.
struct LivePoint {
    double lat = 0;
    double lng = 0;
    std::optional<qint64> battery; // percent 0..100
    qint64 at = 0;                 // ms since the epoch; 0 when absent

    // None unless an object whose "lat" and "lng" are numbers.
    static std::optional<LivePoint> fromJson(const QJsonValue& v);
};

// One share with the peer's last point.
struct LiveShareDetail {
    std::optional<LiveShare> share;
    std::optional<LivePoint> peer;

    // Both none for anything but an object.
    static LiveShareDetail fromJson(const QJsonValue& v);
};

// The device's own position.
struct LiveFix {
    double lat = 0;
    double lng = 0;
    double accuracy = 0; // metres

    bool operator==(const LiveFix&) const = default;
};

// The "shares" of a reply; entries that are no share are dropped.
QList<LiveShare> parseLiveShares(const QJsonValue& reply);

} // namespace kesh::api
