#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace kesh::calls {

// One "kesh.call" notice: the text form of each member of its "data" object
// (a number as its decimal text; absent or null as the empty text).
struct CallEvent {
    QString kind;    // "ring", "accepted", "taken", "ended" or "signal"
    QString callID;
    QString from;    // ring: the caller
    QString media;   // ring: "video" or anything else for voice
    QString reason;  // ended: why; empty means "done"
    QString type;    // signal: "offer", "answer", "ice" or "control"
    QString data;    // signal: the payload's JSON text
    QString device;  // taken: the device that answered
    QString forUser; // "for": whom the notice is for; empty: anyone

    static CallEvent fromData(const QJsonObject& data);
    friend bool operator==(const CallEvent&, const CallEvent&) = default;
};

// The event of a business notice {"key": "kesh.call", "data": {...}} (the
// notice, or its "data", may come as JSON text; a notice may be wrapped as
// text in "detail"); none for other notices and for an empty "callID".
std::optional<CallEvent> parseCallNotice(const QJsonValue& payload);

} // namespace kesh::calls
