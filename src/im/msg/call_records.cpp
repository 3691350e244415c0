/*
 * Reads the records of finished or failed calls out of custom messages and puts them into words.
 * One-to-one and group calls run side by side: a message is checked, its data text parsed into a
 * record, and the record turned into a translated line. One-to-one wording depends on whether the
 * user sent the message, while group wording depends on the count and length. Only group records
 * are remembered between calls, in a memo keyed by the data text.
 */
#include "src/im/msg/call_records.h"

#include <QHash>

#include <cmath>

#include "src/i18n/i18n.h"
#include "src/im/msg/custom_data.h"

namespace kesh::im::msg {

namespace {

// A number above 0 rounded down, else 0.
qint64 wholeAbove0(const QJsonValue& v)
{
    if (!v.isDouble())
        return 0;
    const double d = v.toDouble();
    // Written as a negation so that NaN, which fails every comparison, also gives 0.
    if (!(d > 0))
        return 0;
    // Converting a double beyond the qint64 range is undefined, so large values stop at a cap just
    // below that limit. A fraction such as 0.5 gives 0.
    return d >= 9.0e18 ? qint64(9'000'000'000'000'000'000) : qint64(std::floor(d));
}

// The results that callRecordText has words for; a new one must be added in both places.
bool knownResult(const QString& r)
{
    for (const char* w : {"done", "missed", "canceled", "declined", "busy", "offline", "failed"})
        if (r == QLatin1String(w))
            return true;
    return false;
}

// Holds an empty entry for text that gave no record, so that is not parsed again either. There is
// no lock, so use it from one thread.
QHash<QString, std::optional<GcallRecord>>& gcallMemo()
{
    static QHash<QString, std::optional<GcallRecord>> memo;
    return memo;
}

QString twoDigits(qint64 n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); }

} // namespace

std::optional<CallRecord> parseCallRecordData(const QString& data)
{
    // A cheap search that spares other messages the JSON parse. The words may stand anywhere in
    // the text, so the "type" member is still compared below.
    if (!data.contains(QLatin1String("kesh.call")))
        return std::nullopt;
    const std::optional<QJsonObject> o = jsonObjectOf(data);
    if (!o || o->value(QLatin1String("type")) != QJsonValue(QStringLiteral("kesh.call")))
        return std::nullopt;
    const QString result = textField(*o, QLatin1String("result"));
    if (!knownResult(result))
        return std::nullopt;
    // Any kind other than "video", even a missing one, counts as voice.
    const bool video = o->value(QLatin1String("kind")) == QJsonValue(QStringLiteral("video"));
    return CallRecord{video ? QStringLiteral("video") : QStringLiteral("voice"), result,
                      wholeAbove0(o->value(QLatin1String("secs")))};
}

std::optional<CallRecord> callRecordOf(const openim::Message& message)
{
    // A missing content type becomes 0 and is refused along with the other types.
    if (message.contentType.value_or(0) != 110 || !message.customElem || !message.customElem->data)
        return std::nullopt;
    return parseCallRecordData(*message.customElem->data);
}

std::optional<GcallRecord> parseGcallRecordData(const QString& data)
{
    if (!data.contains(QLatin1String("\"gcall\"")))
        return std::nullopt;
    auto& memo = gcallMemo();
    const auto hit = memo.constFind(data);
    if (hit != memo.constEnd())
        return *hit;
    // The memo is emptied as a whole, not entry by entry. The check comes before the insert, so it
    // holds at most 501 entries.
    if (memo.size() > 500)
        memo.clear();
    std::optional<GcallRecord> record;
    if (const std::optional<QJsonObject> o = jsonObjectOf(data)) {
        const QJsonValue g = o->value(QLatin1String("gcall"));
        // Without a call id the record stays empty, and that outcome is remembered below.
        if (g.isObject() && hasCallId(g.toObject())) {
            const QJsonObject call = g.toObject();
            const bool video = call.value(QLatin1String("media")) == QJsonValue(QStringLiteral("video"));
            record = GcallRecord{video ? QStringLiteral("video") : QStringLiteral("voice"),
                                 wholeAbove0(call.value(QLatin1String("secs"))),
                                 wholeAbove0(call.value(QLatin1String("count")))};
        }
    }
    memo.insert(data, record);
    return record;
}

std::optional<GcallRecord> gcallRecordOf(const openim::Message& message)
{
    if (message.contentType.value_or(0) != 110 || !message.customElem || !message.customElem->data)
        return std::nullopt;
    return parseGcallRecordData(*message.customElem->data);
}

// Counts the remembered texts, including those without a record.
qsizetype gcallMemoSize() { return gcallMemo().size(); }

// Hours appear only when needed, and the leading part is not padded: 65 gives 1:05 and 3725 gives
// 1:02:05. Negative input gives 0:00.
QString callDuration(qint64 secs)
{
    secs = std::max<qint64>(secs, 0);
    const qint64 h = secs / 3600;
    const qint64 m = secs % 3600 / 60;
    const qint64 s = secs % 60;
    if (h == 0)
        return QString::number(m) + QLatin1Char(':') + twoDigits(s);
    return QString::number(h) + QLatin1Char(':') + twoDigits(m) + QLatin1Char(':') + twoDigits(s);
}

// Rounds to minutes before splitting off the hours, so 3570 s becomes 60 minutes and reads as one
// hour. Anything under 30 s is raised to one minute, and 5400 s gives 1 hour 30 minutes.
QString gcallDuration(qint64 secs)
{
    secs = std::max<qint64>(secs, 0);
    // Halves away from zero: 30 s is one minute, 90 s two.
    const qint64 minutes = std::max<qint64>((secs + 30) / 60, 1);
    const qint64 h = minutes / 60;
    const qint64 m = minutes % 60;
    if (h == 0)
        return t(QStringLiteral("gcall.dur.min"), {{QStringLiteral("n"), m}});
    if (m == 0)
        return t(QStringLiteral("gcall.dur.hour"), {{QStringLiteral("h"), h}});
    return t(QStringLiteral("gcall.dur.hourMin"), {{QStringLiteral("h"), h}, {QStringLiteral("m"), m}});
}

QString callRecordText(const CallRecord& record, bool mine)
{
    if (record.result == QLatin1String("done"))
        return t(QStringLiteral("call.record.done"), {{QStringLiteral("time"), callDuration(record.secs)}});
    if (record.result == QLatin1String("failed"))
        return t(QStringLiteral("call.record.failed"));
    if (record.result == QLatin1String("missed"))
        return mine ? t(QStringLiteral("call.record.missedMe")) : t(QStringLiteral("call.record.missedOther"));
    if (record.result == QLatin1String("canceled"))
        return mine ? t(QStringLiteral("call.record.canceledMe")) : t(QStringLiteral("call.record.canceledOther"));
    if (record.result == QLatin1String("declined"))
        return mine ? t(QStringLiteral("call.record.declinedMe")) : t(QStringLiteral("call.record.declinedOther"));
    if (record.result == QLatin1String("busy"))
        return mine ? t(QStringLiteral("call.record.busyMe")) : t(QStringLiteral("call.record.busyOther"));
    if (record.result == QLatin1String("offline"))
        return mine ? t(QStringLiteral("call.record.offlineMe")) : t(QStringLiteral("call.record.offlineOther"));
    // Reached only by a record with an unknown result, which parseCallRecordData does not produce.
    return {};
}

// Counts calls from the other side that did not come about. One the user declined is not missed,
// and neither is a failed one.
bool callMissedForMe(const CallRecord& record, bool mine)
{
    if (mine)
        return false;
    for (const char* r : {"missed", "canceled", "busy", "offline"})
        if (record.result == QLatin1String(r))
            return true;
    return false;
}

QString gcallRecordText(const GcallRecord& record)
{
    // wholeAbove0 gives 0 for a missing or unusable count, so such a record also reads as
    // unanswered.
    if (record.count <= 1)
        return t(QStringLiteral("gcall.record.noAnswer"));
    return t(QStringLiteral("gcall.record.done"),
             {{QStringLiteral("time"), gcallDuration(record.secs)}, {QStringLiteral("n"), record.count}});
}

std::optional<QString> callRecordSummary(const openim::Message& message, const std::optional<QString>& myID)
{
    const std::optional<CallRecord> record = callRecordOf(message);
    if (!record)
        return std::nullopt;
    // If either ID is absent, the call is worded as coming from the other side.
    const bool mine = myID && message.sendID && *message.sendID == *myID;
    const QString kind = record->kind == QLatin1String("video") ? t(QStringLiteral("call.summary.video"))
                                                                 : t(QStringLiteral("call.summary.voice"));
    // The text joins kind and outcome, so a finished voice call of 65 seconds gives the voice
    // label, a space and the done text with 1:05.
    return kind + QLatin1Char(' ') + callRecordText(*record, mine);
}

// Needs no user ID, since the group wording is the same for sender and receivers.
std::optional<QString> gcallRecordSummary(const openim::Message& message)
{
    const std::optional<GcallRecord> record = gcallRecordOf(message);
    if (!record)
        return std::nullopt;
    return gcallRecordText(*record);
}

} // namespace kesh::im::msg
