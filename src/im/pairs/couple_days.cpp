/*
 * Counts the days since a couple's start date and picks out the days worth marking. The start date
 * comes as text and passes through parseDay(), whose failure turns into 0 days or no milestone.
 * milestone() builds on daysTogether(), and milestoneText() words its result. No state is kept.
 */
#include "src/im/pairs/couple_days.h"

#include "src/i18n/i18n.h"

namespace kesh::im {

namespace {
bool digits(QStringView s)
{
    for (QChar c : s) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return true;
}
} // namespace

std::optional<QDate> parseDay(const QString& text)
{
    const QString s = text.trimmed();
    if (s.size() != 10 || s[4] != QLatin1Char('-') || s[7] != QLatin1Char('-'))
        return std::nullopt;
    const QStringView v(s);
    // toInt() would also accept a sign, as in "+123", so the digits are checked first.
    if (!digits(v.mid(0, 4)) || !digits(v.mid(5, 2)) || !digits(v.mid(8, 2)))
        return std::nullopt;
    const int y = v.mid(0, 4).toInt();
    const int m = v.mid(5, 2).toInt();
    const int d = v.mid(8, 2).toInt();
    const QDate date(y, m, d);
    // Rejects days that do not exist, such as 2024-02-30.
    if (!date.isValid() || date.year() != y || date.month() != m || date.day() != d)
        return std::nullopt;
    return date;
}

QString formatDay(const QDate& date)
{
    return QStringLiteral("%1-%2-%3")
        .arg(date.year(), 4, 10, QLatin1Char('0'))
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.day(), 2, 10, QLatin1Char('0'));
}

int daysTogether(const QString& since, const QDateTime& now)
{
    const auto start = parseDay(since);
    if (!start)
        return 0;
    // The start day itself is day 1. A start date of tomorrow gives -1 + 1 = 0, and later ones are
    // raised to 0.
    const qint64 n = start->daysTo(dayOf(now)) + 1;
    return n < 1 ? 0 : int(n);
}

std::optional<Milestone> milestone(const QString& since, const QDateTime& now)
{
    const auto start = parseDay(since);
    const int n = daysTogether(since, now);
    if (!start || n < 1)
        return std::nullopt;
    const QDate today = dayOf(now);
    // Yearly dates are tested first and win over a round day count. From 2023-05-10, the day
    // 2024-05-10 gives 367 days and 1 year.
    if (today.year() > start->year() && today.month() == start->month() && today.day() == start->day())
        return Milestone{n, today.year() - start->year()};
    // From 2024-01-01, the hundredth day is 2024-04-09; years stays 0, which milestoneText() reads
    // as a day count.
    if (n % 100 == 0)
        return Milestone{n, 0};
    return std::nullopt;
}

QString milestoneText(const Milestone& m)
{
    if (m.years < 1)
        return t(QStringLiteral("couple.milestoneDays"), {{QStringLiteral("n"), m.days}});
    return t(QStringLiteral("couple.milestoneYears"), {{QStringLiteral("n"), m.years}});
}

QString milestoneKey(const QString& me, const QString& peer, const QDateTime& now)
{
    return QStringLiteral("couple.milestone.") + me + QLatin1Char('.') + peer + QLatin1Char('.') +
           formatDay(dayOf(now));
}

} // namespace kesh::im
