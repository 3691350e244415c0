/*
 * Turns a millisecond timestamp into a label by testing from the nearest day outward, each test
 * relying on the earlier ones having failed.
 */
#include "src/im/home/list_time.h"

#include <QTimeZone>

namespace kesh::home {

QString listTime(qint64 ms, const QDateTime& now, const TextLookup& text)
{
    if (ms < 1)
        return {};
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(ms, now.timeZone());
    const QDate day = at.date();
    const QDate today = now.date();
    if (day == today)
        return QStringLiteral("%1:%2").arg(at.time().hour(), 2, 10, QLatin1Char('0')).arg(at.time().minute(), 2, 10,
                                                                                           QLatin1Char('0'));
    // Six days back still gets a weekday; seven days back would repeat today's weekday name, so it
    // falls through to a date.
    if (day.daysTo(today) < 7) {
        const QString key = QStringLiteral("app.chatsTab.weekday") + QString::number(day.dayOfWeek());
        return text ? text(key) : key;
    }
    if (day.year() == today.year())
        return QStringLiteral("%1/%2").arg(day.month()).arg(day.day());
    return QStringLiteral("%1/%2/%3").arg(day.year()).arg(day.month()).arg(day.day());
}

} // namespace kesh::home
