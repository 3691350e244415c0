#pragma once

#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The group-call records of the business API and the readers they share.
// Every reader is total: a wrong type falls back to "", 0, false, [] or none.
namespace kesh::gcalls {

enum class GcallPhase { idle, incoming, joining, active, ended };

// The lenient readers.
QString readStr(const QJsonValue& v);  // null "", numbers in decimal, texts unchanged
qint64 readInt(const QJsonValue& v);   // numbers truncated, decimal texts parsed, else 0
qint64 readMs(const QJsonValue& v);    // readInt; 1..99,999,999,999 counts as seconds
// An object, or the object a JSON text holds; none otherwise.
std::optional<QJsonObject> readObj(const QJsonValue& v);

// One participant of a call.
struct GcallPeer {
    QString uid;
    bool mic = true;  // absent or null: on
    bool cam = false;
    bool screen = false;
    QStringList kinds;  // "audio", "video", "screen" as published
    qint64 joinedAt = 0;

    static GcallPeer fromJson(const QJsonObject& o);
};

// The server's view of one call.
struct GcallView {
    QString callID;
    QString groupID;
    QString media = QStringLiteral("voice");
    qint64 createdAt = 0;
    int max = 0;
    QList<GcallPeer> participants;
    int count = 0;

    // None unless the value is an object (or its JSON text) with a non-empty "callID".
    static std::optional<GcallView> fromJson(const QJsonValue& v);
    const GcallPeer* peer(const QString& uid) const;
    const GcallPeer* sharer() const;
    QStringList uids() const;
    // count when at least 1, else the participants listed.
    int people() const { return count >= 1 ? count : int(participants.size()); }
};

// A group's call facts.
struct GcallGroup {
    std::optional<GcallView> call;
    bool adminOnly = false;
    int maxPeople = 0;
    int maxVideo = 0;

    static GcallGroup fromJson(const QJsonObject& o);
};

// One "kesh.gcall" notice for a user.
struct GcallEvent {
    QString kind;  // "ring", "joined", "declined", "update" or "ended"
    QString callID;
    QString groupID;
    QString from;
    QString media = QStringLiteral("voice");
    QString forUser;
    std::optional<GcallView> call;
    int ringSeconds = 0;

    static GcallEvent fromData(const QJsonObject& data);
};

// The event of a business notice {"key": "kesh.gcall", "data": {...}} (the
// notice or its data may be JSON text; a notice may be wrapped as text in
// "detail"); none for other notices and an empty "callID".
std::optional<GcallEvent> parseGcallNotice(const QJsonValue& notice);

// The session description of a reply: the first non-empty text of "sdp",
// "sessionDescription", "answer", "offer", or the "sdp" text of the first of
// them that is an object holding one.
std::optional<QString> sdpIn(const QJsonObject& reply);

// Track id to mid, from the "a=msid:" and "a=mid:" lines of each media section.
QHash<QString, QString> midsFromSdp(const QString& sdp);

} // namespace kesh::gcalls
