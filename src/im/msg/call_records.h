#pragma once

#include <QString>

#include <optional>

#include "openim/client/message_records.h"

// Call records the server posts into chats after a call: "kesh.call" for a
// one-to-one call, an object holding "gcall" for a group call.
namespace kesh::im::msg {

struct CallRecord {
    QString kind;   // "voice" or "video"
    QString result; // done, missed, canceled, declined, busy, offline or failed
    qint64 secs = 0;
    friend bool operator==(const CallRecord&, const CallRecord&) = default;
};

struct GcallRecord {
    QString media; // "voice" or "video"
    qint64 secs = 0;
    qint64 count = 0;
    friend bool operator==(const GcallRecord&, const GcallRecord&) = default;
};

std::optional<CallRecord> parseCallRecordData(const QString& data);
std::optional<CallRecord> callRecordOf(const openim::Message& message);
// Results are remembered by data text (the memo is emptied past 500 entries).
std::optional<GcallRecord> parseGcallRecordData(const QString& data);
std::optional<GcallRecord> gcallRecordOf(const openim::Message& message);
qsizetype gcallMemoSize();

// A clock text: 0:07, 12:30, 1:02:03; negative counts as 0.
QString callDuration(qint64 secs);
// Whole minutes, rounded, at least one, as minutes or hours and minutes.
QString gcallDuration(qint64 secs);

QString callRecordText(const CallRecord& record, bool mine);
// A call placed by the other side that I never answered.
bool callMissedForMe(const CallRecord& record, bool mine);
QString gcallRecordText(const GcallRecord& record);
// "call.summary.<kind>", a blank and the record's text; none without a record.
// mine: myID is given and sent the record.
std::optional<QString> callRecordSummary(const openim::Message& message, const std::optional<QString>& myID);
std::optional<QString> gcallRecordSummary(const openim::Message& message);

} // namespace kesh::im::msg
