#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace kesh::api {

// One entry of a pair's timeline: "friend", "start", "kind", "anniv", "days",
// "years", "public", "end", "today" or another type.
struct PairMilestone {
    QString type; // never empty
    QString date; // YYYY-MM-DD
    QString kind;
    QString by; // "me", "peer" or "admin"
    qint64 n = 0;

    // None unless the object has a non-empty text "type".
    static std::optional<PairMilestone> fromJson(const QJsonValue& v);
};

struct PairStats {
    qint64 messages = 0;
    qint64 photos = 0;

    // None for anything but an object.
    static std::optional<PairStats> fromJson(const QJsonValue& v);
};

// One pair of the history, active or ended.
struct PairRecord {
    QString peer;
    QString kind;
    QString since;
    qint64 days = 0;
    bool isPublic = false;
    bool canShowPeer = false;
    QList<PairMilestone> milestones; // oldest first
    std::optional<PairStats> stats;
    bool ended = false;
    QString id; // identifies an ended record for hiding and deleting
    QString peerName;
    QString peerFace;
    QString endDate; // YYYY-MM-DD
    QString endedBy; // "me", "peer" or "admin"
    bool peerGone = false;
    bool hidden = false;

    static PairRecord fromJson(const QJsonObject& o, bool ended = false);
};

// The user's active and ended pairs.
struct PairHistory {
    QList<PairRecord> active;
    QList<PairRecord> ended;

    // "active" entries need a non-empty text "peer", "ended" ones a non-empty text "id".
    static PairHistory fromJson(const QJsonObject& o);

    // A copy whose ended record of that id has `hidden` set to the flag.
    PairHistory withHidden(const QString& id, bool hidden) const;
    // A copy without the ended records of that id.
    PairHistory without(const QString& id) const;
    QList<PairRecord> shownEnded() const;
    QList<PairRecord> hiddenEnded() const;
    // The active records, then the shown ended ones.
    QList<PairRecord> forRings() const;
    bool isEmpty() const { return active.isEmpty() && ended.isEmpty(); }
};

// The offset of the local zone from UTC at that moment, in whole minutes east
// (the "tz" of the history requests).
int tzOffsetMinutes(const QDateTime& at = QDateTime::currentDateTime());

} // namespace kesh::api
