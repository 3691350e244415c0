#pragma once

#include "src/api/pairs/pair_history.h"

#include <QDate>
#include <QDateTime>
#include <QList>

#include <optional>
#include <utility>

// Whole-day calculations over the pair history (UTC calendar days).
namespace kesh::im {

using DaySpan = std::pair<QDate, QDate>; // first and last day, both inclusive

struct YearArc {
    double from = 0; // fraction of the year
    double to = 0;
    int year = 0;
};

struct RingEntry {
    QString kind;
    int days = 0;
    double from = 0;
    double to = 0;
};

struct RingYear {
    int year = 0;
    QList<RingEntry> entries;
    int covered = 0; // days covered by at least one pair
};

int daysOfYear(int year);
// Start to end day (today for an active record); none when a day does not
// parse or the end lies before the start.
std::optional<DaySpan> pairSpan(const kesh::api::PairRecord& record, const QDateTime& now);
QList<YearArc> yearArcs(const kesh::api::PairRecord& record, const QDateTime& now);
// The years the relation chart can show, newest first.
QList<int> ringYears(const QList<kesh::api::PairRecord>& records, const QDateTime& now);
RingYear ringYear(const QList<kesh::api::PairRecord>& records, int year, const QDateTime& now);
// At most five milestones for a line card, in timeline order.
QList<kesh::api::PairMilestone> cardMarks(const QList<kesh::api::PairMilestone>& milestones);

} // namespace kesh::im
