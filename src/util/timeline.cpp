#include "src/util/timeline.h"

#include <cstdlib>

#include "src/util/util_text.h"

namespace kesh {

namespace {

bool joinable(const MsgLite& m) { return m.contentType < 1000 && !m.isTip; }

QDate localDay(qint64 ms) { return QDateTime::fromMSecsSinceEpoch(ms).date(); }

bool joined(const MsgLite* a, const MsgLite* b)
{
    return a && b && joinable(*a) && joinable(*b) && a->senderID == b->senderID &&
           localDay(a->sendTime) == localDay(b->sendTime) && std::llabs(a->sendTime - b->sendTime) <= 300000;
}

} // namespace

QString toString(ItemKind kind)
{
    static const char* names[] = {"date", "message", "service"};
    return QStringLiteral("ItemKind.") + QLatin1String(names[int(kind)]);
}

QString toString(Delivery delivery)
{
    static const char* names[] = {"sending", "sent", "read", "allRead", "failed"};
    return QStringLiteral("Delivery.") + QLatin1String(names[int(delivery)]);
}

QList<TimelineItem> buildTimeline(const QList<MsgLite>& messages, const QString& myID, const QDateTime& now)
{
    QList<TimelineItem> result;
    std::optional<QDate> currentDay;
    for (qsizetype i = 0; i < messages.size(); ++i) {
        const MsgLite& m = messages[i];
        const QDateTime d = QDateTime::fromMSecsSinceEpoch(m.sendTime);
        if (!currentDay || d.date() != *currentDay) {
            result.append({ItemKind::date, dateLabel(d, now), std::nullopt, false, false, false});
            currentDay = d.date();
        }
        if (!joinable(m)) {
            result.append({ItemKind::service, QString(), m, false, false, false});
            continue;
        }
        const MsgLite* prev = i > 0 ? &messages[i - 1] : nullptr;
        const MsgLite* next = i + 1 < messages.size() ? &messages[i + 1] : nullptr;
        const bool mine = !myID.isEmpty() && m.senderID == myID;
        result.append({ItemKind::message, QString(), m, mine, !joined(prev, &m), !joined(&m, next)});
    }
    return result;
}

QString dateLabel(const QDateTime& date, const QDateTime& now)
{
    const QDate day = date.date();
    const QDate today = now.date();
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

QString timeLabel(qint64 ms) { return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("HH:mm")); }

std::optional<Delivery> delivery(const MsgLite& message, const QString& myID)
{
    if (myID.isEmpty() || message.senderID != myID)
        return std::nullopt;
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
    if (own != Delivery::sent && own != Delivery::read)
        return own;
    if (readCount && *readCount > 0)
        return memberCount < 1 || *readCount < memberCount ? Delivery::read : Delivery::allRead;
    return Delivery::sent;
}

QList<std::pair<QString, qint64>> groupsToCheck(const QList<ChatLatest>& items, const QString& myID)
{
    QList<std::pair<QString, qint64>> result;
    for (const auto& [conversationID, message, seq] : items) {
        if (result.size() >= 50)
            break;
        if (!message || myID.isEmpty() || message->senderID != myID || message->status != 2 || seq <= 0 ||
            message->contentType >= 1000 || message->isTip)
            continue;
        result.append({conversationID, seq});
    }
    return result;
}

} // namespace kesh
