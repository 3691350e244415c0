/*
 * Converts pair records into day spans and cuts those spans by calendar year for the charts, and
 * thins a milestone list down for a card. The year functions all start from pairSpan, so a record
 * with unusable dates drops out of each of them in the same way. Inside a year, days are counted
 * from 0 with both ends included, and fractions are taken over the real length of that year.
 */
#include "src/im/pairs/pair_calendar.h"

#include "src/im/pairs/couple_days.h"

#include <algorithm>
#include <set>

namespace kesh::im {

using kesh::api::PairMilestone;
using kesh::api::PairRecord;

namespace {
int dayOfYear(const QDate& d) { return d.dayOfYear() - 1; }

// The part of the span that falls in the year, as day indexes. For 2023-03-01 to 2024-02-10, 2023
// gives 59 to 364 and 2024 gives 0 to 40.
std::optional<std::pair<int, int>> within(const DaySpan& span, int year)
{
    if (year < span.first.year() || year > span.second.year())
        return std::nullopt;
    const int first = span.first.year() < year ? 0 : dayOfYear(span.first);
    const int last = span.second.year() > year ? daysOfYear(year) - 1 : dayOfYear(span.second);
    return std::pair{first, last};
}
} // namespace

int daysOfYear(int year) { return QDate::isLeapYear(year) ? 366 : 365; }

std::optional<DaySpan> pairSpan(const PairRecord& record, const QDateTime& now)
{
    const auto start = parseDay(record.since);
    const std::optional<QDate> end = record.ended ? parseDay(record.endDate) : std::optional<QDate>(dayOf(now));
    if (!start || !end || *end < *start)
        return std::nullopt;
    return DaySpan{*start, *end};
}

QList<YearArc> yearArcs(const PairRecord& record, const QDateTime& now)
{
    QList<YearArc> out;
    const auto span = pairSpan(record, now);
    if (!span)
        return out;
    for (int y = span->first.year(); y <= span->second.year(); ++y) {
        const auto w = within(*span, y);
        if (!w)
            continue;
        const double n = daysOfYear(y);
        // The last day is included, so its end edge is one index further; a fully covered year
        // then runs from exactly 0 to 1.
        out.append({w->first / n, (w->second + 1) / n, y});
    }
    return out;
}

QList<int> ringYears(const QList<PairRecord>& records, const QDateTime& now)
{
    std::set<int> years;
    for (const PairRecord& r : records) {
        if (r.hidden)
            continue;
        if (const auto span = pairSpan(r, now)) {
            for (int y = span->first.year(); y <= span->second.year(); ++y)
                years.insert(y);
        }
    }
    return QList<int>(years.rbegin(), years.rend());
}

RingYear ringYear(const QList<PairRecord>& records, int year, const QDateTime& now)
{
    const int n = daysOfYear(year);
    std::vector<bool> marked(size_t(n), false);
    RingYear out{year, {}, 0};
    for (const PairRecord& r : records) {
        if (r.hidden)
            continue;
        const auto span = pairSpan(r, now);
        if (!span)
            continue;
        const auto w = within(*span, year);
        if (!w)
            continue;
        // Pairs may overlap: a shared day counts in the days of both entries but once in covered.
        for (int d = w->first; d <= w->second; ++d)
            marked[size_t(d)] = true;
        out.entries.append({r.kind, w->second - w->first + 1, double(w->first) / n, double(w->second + 1) / n});
    }
    out.covered = int(std::count(marked.begin(), marked.end(), true));
    return out;
}

QList<PairMilestone> cardMarks(const QList<PairMilestone>& milestones)
{
    QList<PairMilestone> cands;
    for (const PairMilestone& m : milestones) {
        if (m.type != QLatin1String("public") && m.type != QLatin1String("anniv"))
            cands.append(m);
    }
    if (cands.size() <= 5)
        return cands;
    const int count = int(cands.size());
    // More than five candidates remain here, so first and last are two different indexes. The set
    // drops repeats from the priority list and keeps the indexes ascending, which gives the
    // timeline order of the result.
    std::set<int> chosen{0, count - 1};
    auto latestOf = [&](const char* type) {
        QList<int> idx;
        for (int i = count - 1; i >= 0; --i) {
            if (cands[i].type == QLatin1String(type))
                idx.append(i);
        }
        return idx;
    };
    // Changes of kind come first, then the newest "years" and "days" marks, then the starts and
    // the older ones. For friend, start, days, days, kind, years, days, today, the indexes 0, 4,
    // 5, 6 and 7 remain and the start is dropped.
    QList<int> priority;
    priority += latestOf("kind");
    priority += latestOf("years").mid(0, 1);
    priority += latestOf("days").mid(0, 1);
    priority += latestOf("start");
    priority += latestOf("years");
    priority += latestOf("days");
    for (int i : priority) {
        if (chosen.size() >= 5)
            break;
        chosen.insert(i);
    }
    QList<PairMilestone> out;
    for (int i : chosen)
        out.append(cands[i]);
    return out;
}

} // namespace kesh::im
