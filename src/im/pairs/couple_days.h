#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>

#include <optional>

namespace kesh::im {

// A day written YYYY-MM-DD (trimmed, ASCII digits, a real calendar date).
std::optional<QDate> parseDay(const QString& text);
// Year padded to four digits, month and day to two.
QString formatDay(const QDate& date);
// The calendar date of a moment in its own time zone.
inline QDate dayOf(const QDateTime& now) { return now.date(); }

// Days from the start day to now's day, the start day being day 1; 0 when the
// start is not a day or lies in the future.
int daysTogether(const QString& since, const QDateTime& now);

struct Milestone {
    int days = 0;
    int years = 0; // 0 on a hundredth-day milestone
    bool operator==(const Milestone&) const = default;
};

// An anniversary, else a multiple of 100 days; none on other days.
std::optional<Milestone> milestone(const QString& since, const QDateTime& now);
QString milestoneText(const Milestone& m);
// The preference key of the day's dismissed milestone chip with that peer.
QString milestoneKey(const QString& me, const QString& peer, const QDateTime& now);

} // namespace kesh::im
