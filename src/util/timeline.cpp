/*
 * Turns messages into the rows of a conversation, with date rows between days and runs of messages
 * from one sender, and works out time labels and delivery states. buildTimeline goes through the
 * list once, holding the previous, current and next message with their local days. LocalDays
 * supplies those days and keeps the UTC offsets it has found, so messages of the same UTC day
 * share one lookup. The delivery functions depend only on their arguments.
 */
#include "src/util/timeline.h"

#include <QElapsedTimer>

#include <cstdlib>

#include "src/util/util_text.h"

namespace kesh {

namespace {

constexpr qint64 kDayMs = 86400000;
constexpr qint64 kEpochJulianDay = 2440588; // 1970-01-01

// C++ division rounds towards zero, which would put times just before 1970 in the wrong day. This
// rounds down: for -1 ms the quotient 0 is lowered to -1, the day before the epoch.
qint64 floorDiv(qint64 a, qint64 b) { return a / b - (a % b != 0 && (a < 0) != (b < 0)); }

int offsetAt(qint64 ms) { return QDateTime::fromMSecsSinceEpoch(ms).offsetFromUtc(); }

// Tips and types from 1000 up become service rows, and they also break a run of messages.
bool joinable(const MsgLite& m) { return m.contentType < 1000 && !m.isTip; }

// One message as the runs see it: its local day worked out once.
struct Dated {
    const MsgLite* m = nullptr;
    qint64 day = 0;
};

QString dayLabel(const QDate& day, const QDate& today)
{
    if (day == today)
        return utilText("im.timeline.today");
    // The calendar day before today, whatever the length of the days around it.
    if (day == today.addDays(-1))
        return utilText("im.timeline.yesterday");
    if (day.year() == today.year())
        return utilText("im.timeline.monthDay", {{QStringLiteral("m"), day.month()}, {QStringLiteral("d"), day.day()}});
    return utilText("im.timeline.fullDate",
             {{QStringLiteral("y"), day.year()}, {QStringLiteral("m"), day.month()}, {QStringLiteral("d"), day.day()}});
}

// Two messages belong together when sender and local day agree and they are at most 300000 ms,
// five minutes, apart. The gap is measured between neighbours, so a whole run may last longer.
bool joined(const Dated& a, const Dated& b)
{
    return a.m && b.m && joinable(*a.m) && joinable(*b.m) && a.m->senderID == b.m->senderID && a.day == b.day &&
           std::llabs(a.m->sendTime - b.m->sendTime) <= 300000;
}

} // namespace

std::optional<int> LocalDays::offsetOn(qint64 ms)
{
    const qint64 utcDay = floorDiv(ms, kDayMs);
    auto it = offsets_.constFind(utcDay);
    if (it == offsets_.cend()) {
        // Bounds the memory by starting over; a dropped entry is simply worked out again. The
        // iterator is assigned anew by the insert, so clearing does not leave it dangling.
        if (offsets_.size() > 4096)
            offsets_.clear();
        it = offsets_.insert(utcDay, {offsetAt(utcDay * kDayMs), offsetAt(utcDay * kDayMs + kDayMs - 1)});
    }
    // Equal offsets at the first and last millisecond of the UTC day are taken to hold for all of
    // it. If they differ, the clock changed in between, and nullopt sends the callers to Qt's full
    // conversion.
    return it->first == it->second ? std::optional<int>(it->first) : std::nullopt;
}

qint64 LocalDays::dayOf(qint64 ms)
{
    // At an offset of +8 hours, 72000000 ms (20:00 UTC on 1 January 1970) becomes 100800000, which
    // is day 1, so the result is the Julian day of 2 January.
    if (const std::optional<int> offset = offsetOn(ms))
        return floorDiv(ms + qint64(*offset) * 1000, kDayMs) + kEpochJulianDay;
    return QDateTime::fromMSecsSinceEpoch(ms).date().toJulianDay();
}

qint64 LocalDays::timeOfDay(qint64 ms)
{
    if (const std::optional<int> offset = offsetOn(ms)) {
        const qint64 local = ms + qint64(*offset) * 1000;
        return local - floorDiv(local, kDayMs) * kDayMs;
    }
    return QDateTime::fromMSecsSinceEpoch(ms).time().msecsSinceStartOfDay();
}

QString toString(ItemKind kind)
{
    // Indexed by the enum's value, so the names must stay in the order of the enumerators, with
    // one for each.
    static const char* names[] = {"date", "message", "service"};
    return QStringLiteral("ItemKind.") + QLatin1String(names[int(kind)]);
}

QString toString(Delivery delivery)
{
    static const char* names[] = {"sending", "sent", "read", "allRead", "failed"};
    return QStringLiteral("Delivery.") + QLatin1String(names[int(delivery)]);
}

QList<TimelineItem> buildTimeline(const QList<MsgLite>& messages, const QString& myID, const QDateTime& now,
                                  const MsgLite* before, const MsgLite* after)
{
    LocalDays days;
    const QDate today = now.date();
    const auto dated = [&days](const MsgLite* m) { return Dated{m, m ? days.dayOf(m->sendTime) : 0}; };
    QList<TimelineItem> result;
    result.reserve(messages.size() + messages.size() / 8 + 1);
    // before and after are the neighbours outside the list. They get no rows, but they keep the
    // first message from repeating a date row and let runs continue across the edges. Without
    // before, the list opens with a date row.
    Dated prev = dated(before);
    Dated current = messages.isEmpty() ? Dated{} : dated(&messages[0]);
    for (qsizetype i = 0; i < messages.size(); ++i) {
        const MsgLite& m = messages[i];
        const Dated next = dated(i + 1 < messages.size() ? &messages[i + 1] : after);
        if (!prev.m || prev.day != current.day)
            result.append({ItemKind::date, dayLabel(QDate::fromJulianDay(current.day), today), std::nullopt, false,
                           false, false});
        if (!joinable(m)) {
            result.append({ItemKind::service, QString(), m, false, false, false});
        } else {
            // Without the empty check, a message with no sender would count as one's own while
            // myID is unknown.
            const bool mine = !myID.isEmpty() && m.senderID == myID;
            // The last two flags tell whether the message starts and whether it ends a run.
            result.append({ItemKind::message, QString(), m, mine, !joined(prev, current), !joined(current, next)});
        }
        // The days move along with the messages, so none is worked out twice.
        prev = current;
        current = next;
    }
    return result;
}

QString dateLabel(const QDateTime& date, const QDateTime& now) { return dayLabel(date.date(), now.date()); }

QString timeLabel(qint64 ms)
{
    // Rows label their times one after the other: the offsets are kept for a
    // second (a change of the time zone shows in the labels after that).
    thread_local LocalDays days;
    thread_local QElapsedTimer kept;
    if (!kept.isValid() || kept.hasExpired(1000)) {
        days = LocalDays();
        kept.start();
    }
    // Seconds are cut off, not rounded: 09:05:59 is minute 545, which gives 9 and 5 and is padded
    // to "09:05".
    const qint64 minutes = days.timeOfDay(ms) / 60000;
    return QStringLiteral("%1:%2").arg(minutes / 60, 2, 10, QLatin1Char('0')).arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

std::optional<Delivery> delivery(const MsgLite& message, const QString& myID)
{
    if (myID.isEmpty() || message.senderID != myID)
        return std::nullopt;
    // Sending and failed are decided before isRead is looked at, so a failed message never shows
    // as read.
    if (message.status == 1)
        return Delivery::sending;
    if (message.status == 3)
        return Delivery::failed;
    return message.isRead ? Delivery::read : Delivery::sent;
}

std::optional<Delivery> groupDelivery(const MsgLite& message, const QString& myID, std::optional<qint64> readCount,
                                      qint64 memberCount)
{
    const std::optional<Delivery> own = delivery(message, myID);
    // Someone else's message, or one still sending or failed, keeps its result; the read count
    // matters only after that.
    if (own != Delivery::sent && own != Delivery::read)
        return own;
    // The count replaces isRead here: without a positive count the state is sent. With 5 members,
    // 3 readers give read and 5 give allRead; a member count below 1 is unknown and never gives
    // allRead.
    if (readCount && *readCount > 0)
        return memberCount < 1 || *readCount < memberCount ? Delivery::read : Delivery::allRead;
    return Delivery::sent;
}

QList<std::pair<QString, qint64>> groupsToCheck(const QList<ChatLatest>& items, const QString& myID)
{
    QList<std::pair<QString, qint64>> result;
    for (const auto& [conversationID, message, seq] : items) {
        // The limit counts accepted conversations, so skipped ones do not use it up.
        if (result.size() >= 50)
            break;
        // Keeps conversations whose latest message is one's own, an ordinary message with status 2
        // and a positive sequence number.
        if (!message || myID.isEmpty() || message->senderID != myID || message->status != 2 || seq <= 0 ||
            message->contentType >= 1000 || message->isTip)
            continue;
        result.append({conversationID, seq});
    }
    return result;
}

} // namespace kesh
