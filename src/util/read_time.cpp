/*
 * Formats a read time in one of four wordings, chosen by how many local calendar days lie between
 * it and now.
 */
#include "src/util/read_time.h"

#include <cmath>

#include "src/util/util_text.h"

namespace kesh {

QString readTimeLabel(std::optional<qint64> ms, const QDateTime& now)
{
    if (!ms || *ms == 0)
        return {};
    const QDateTime read = QDateTime::fromMSecsSinceEpoch(*ms);
    const QString time = read.toString(QStringLiteral("HH:mm"));
    const QDate day = read.date();
    // Whole days between the two local midnights; days of 23 or 25 hours still count as one.
    const qint64 hours = QDateTime(day, QTime(0, 0)).secsTo(QDateTime(now.date(), QTime(0, 0))) / 3600;
    // Rounding absorbs a clock change between the midnights: 23 hours give 0.96 and 25 give 1.04,
    // and both become 1. A read time on a later day than now gives a negative count, which matches
    // neither test below and is shown with its date.
    const qint64 days = std::llround(double(hours) / 24.0);
    if (days == 0)
        return utilText("readTime.today", {{QStringLiteral("time"), time}});
    if (days == 1)
        return utilText("readTime.yesterday", {{QStringLiteral("time"), time}});
    if (day.year() == now.date().year()) {
        return utilText("readTime.sameYear",
                 {{QStringLiteral("m"), day.month()}, {QStringLiteral("d"), day.day()}, {QStringLiteral("time"), time}});
    }
    return utilText("readTime.otherYear", {{QStringLiteral("y"), day.year()},
                                    {QStringLiteral("m"), day.month()},
                                    {QStringLiteral("d"), day.day()},
                                    {QStringLiteral("time"), time}});
}

} // namespace kesh
