/*
 * Computes the options, colours and chart positions of a pair card without painting anything. Each
 * of the three chart layouts takes an area size and returns plain coordinates within it, with y
 * growing downwards. The line chart works in two steps, since the label columns are fitted to the
 * points of a finished layout. The calendar takes its days from pairSpan, whereas the rings
 * receive ready-made fractions of a turn.
 */
#include "src/im/pairs/pair_card_geometry.h"

#include "src/im/pairs/couple_days.h"

#include <QSet>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kesh::im {

using kesh::api::PairRecord;

QString pairCardStyleName(PairCardStyle style)
{
    switch (style) {
    case PairCardStyle::calendar:
        return QStringLiteral("calendar");
    case PairCardStyle::ring:
        return QStringLiteral("ring");
    // Leaves the switch for the return below, which also covers a value outside the enumerators.
    case PairCardStyle::line:
        break;
    }
    return QStringLiteral("line");
}

const QList<PairCardStyle>& pairCardStyles()
{
    static const QList<PairCardStyle> all{PairCardStyle::line, PairCardStyle::calendar, PairCardStyle::ring};
    return all;
}

// An empty argument keeps the present value. showPeer travels along unchecked, so withPeer has to
// be called again when the options move to another record.
PairCardOptions PairCardOptions::copyWith(std::optional<PairCardStyle> s, std::optional<bool> sq, std::optional<bool> st) const
{
    PairCardOptions o = *this;
    o.style = s.value_or(style);
    o.square = sq.value_or(square);
    o.stats = st.value_or(stats);
    return o;
}

bool cardMayShowPeer(const PairRecord& record)
{
    return !record.ended && record.canShowPeer;
}

PairCardOptions PairCardOptions::withPeer(bool show, const PairRecord& record) const
{
    PairCardOptions o = *this;
    o.showPeer = show && cardMayShowPeer(record);
    return o;
}

const CardPalette& CardPalette::light()
{
    // The colours fill the fields by position, so changing the field order in CardPalette moves
    // them to other roles here and in the dark palette.
    static const CardPalette p{{0xFFFFD9CF, 0xFFFFF3EE, 0xFFFFFFFF},
                               0xFFC83A27,
                               0xFFA8301F,
                               0xFF3A1F1A,
                               0xFF6F4A43,
                               0xFFB08A82,
                               0xFFF7E3DD,
                               0xFFFFFFFF,
                               0xFFF6B0A3,
                               0xFFA8301F,
                               {0xFFC83A27, 0xFFE9806B, 0xFF8E2A1B, 0xFFF2A897, 0xFFB4462F}};
    return p;
}

const CardPalette& CardPalette::dark()
{
    static const CardPalette p{{0xFF5A2219, 0xFF2C1814, 0xFF1B1311},
                               0xFFFF6B55,
                               0xFFFFA594,
                               0xFFF8E6E1,
                               0xFFE2BCB2,
                               0xFF9F7D75,
                               0xFF3A2420,
                               0xFF1B1311,
                               0xFF6B2C22,
                               0xFFFFB4A5,
                               {0xFFFF6B55, 0xFFFFA594, 0xFFD9442F, 0xFFFFC9BD, 0xFFFF8A73}};
    return p;
}

bool majorMilestone(const QString& type)
{
    static const QSet<QString> major{QStringLiteral("start"), QStringLiteral("kind"), QStringLiteral("anniv"),
                                     QStringLiteral("years"), QStringLiteral("end"),  QStringLiteral("today")};
    return major.contains(type);
}

std::optional<LineChartLayout> lineChartLayout(int n, QSizeF area)
{
    const double w = area.width();
    const double h = area.height();
    if (n <= 0 || h < 40)
        return std::nullopt;
    LineChartLayout out;
    out.top = std::min(0.14 * h, 30.0);
    out.base = h - 48;
    // The floor keeps the band positive in low areas: at a height of 60, base minus top is only
    // 3.6, and the band becomes 20.
    out.band = std::max(out.base - out.top, 20.0);
    const double c = w - 44;
    out.labelWidth = std::max(c / n + 8, 44.0);
    out.points.append({6, out.top + 0.92 * out.band});
    for (int k = 1; k <= n; ++k) {
        // Odd marks are pushed down and even ones up so that the line does not look
        // ruler-straight; the last mark gets no offset and ends at 0.05 of the band. With four
        // marks the first lies at 0.85 - 0.2 + 0.07 = 0.72, so the line climbs from left to right.
        const double wobble = k == n ? 0 : (k % 2 == 1 ? 0.07 : -0.07);
        const double f = std::clamp(0.85 - 0.8 * k / n + wobble, 0.0, 1.0);
        out.points.append({30 + k * c / n, out.top + f * out.band});
    }
    return out;
}

// Works from right to left, so that the newest column wins its place and older ones give way to
// it.
QList<ChartLabelBox> lineChartLabelBoxes(const LineChartLayout& layout, double areaWidth, const QList<double>& textWidths)
{
    constexpr double kGap = 4;
    const qsizetype n = layout.points.size() - 1;
    QList<ChartLabelBox> out(std::max<qsizetype>(n, 0));
    double limit = areaWidth + kGap; // the left edge of the nearest shown column to the right, plus the gap
    for (qsizetype k = n; k >= 1; --k) {
        // A missing text width counts as 0. Capping the width at the area keeps the upper bound of
        // the next clamp from going below 0, which std::clamp requires.
        const double width = std::clamp(textWidths.value(k - 1), 0.0, std::min(layout.labelWidth, areaWidth));
        const double left = std::clamp(layout.points[k].x() - width / 2, 0.0, areaWidth - width);
        // With the next shown column starting at 100, a column at 60 that is 38 wide reaches 102
        // with the gap and stays hidden. The limit is then left alone, so hidden columns take no
        // room.
        if (k < n && left + width + kGap > limit)
            continue;
        out[k - 1] = {true, left, width};
        limit = left;
    }
    return out;
}

namespace {

CalendarCell pairCardCell(QRectF rect, CalendarCell::Fill fill, double opacity)
{
    return {rect, 0.22 * rect.width(), fill, opacity};
}

} // namespace

CalendarLayout calendarLayout(const PairRecord& record, const QDateTime& now, QSizeF area)
{
    CalendarLayout out;
    const auto span = pairSpan(record, now);
    const double w = area.width();
    const double h = area.height();
    if (!span || h < 30)
        return out;
    // Julian day numbers make the lookup per day cheap; milestones whose date does not parse are
    // left out.
    QSet<qint64> marked;
    for (const auto& m : record.milestones) {
        if (const auto d = parseDay(m.date))
            marked.insert(d->toJulianDay());
    }
    const QDate start = span->first;
    const QDate end = span->second;
    const qint64 count = start.daysTo(end) + 1;
    // Up to 371 days (53 weeks) each day gets a cell, with weeks as columns; longer spans switch
    // to one cell per month.
    if (count <= 371) {
        // Steps back to the Monday of the first week: a start on Wednesday (day 3) moves by -2.
        // The grid therefore has whole weeks, and the extra days at both ends are drawn as
        // outside.
        const QDate first = start.addDays(1 - start.dayOfWeek());
        const qint64 weeks = first.daysTo(end) / 7 + 1;
        // Counting at least 8 weeks keeps the cells of a short span from growing to fill the
        // width.
        const double cell = std::min(w / double(std::max<qint64>(weeks, 8)), h / 7);
        const double gap = 0.18 * cell;
        out.cell = cell;
        const double left = (w - weeks * cell) / 2 + gap / 2;
        const double top = (h - 7 * cell) / 2 + gap / 2;
        for (qint64 i = 0; i < 7 * weeks; ++i) {
            const QDate day = first.addDays(i);
            const QRectF r(double(i / 7) * cell + left, double(i % 7) * cell + top, cell - gap, cell - gap);
            if (day < start || day > end)
                out.cells.append(pairCardCell(r, CalendarCell::Fill::outside, 0.6));
            else if (marked.contains(day.toJulianDay()))
                out.cells.append(pairCardCell(r, CalendarCell::Fill::milestone, 1));
            else
                out.cells.append(pairCardCell(
                    r, CalendarCell::Fill::span, 0.28 + 0.5 * double(start.daysTo(day)) / double(std::max<qint64>(count - 1, 1))));
        }
        return out;
    }
    out.months = true;
    const int rows = end.year() - start.year() + 1;
    // The 34 units are the column left of the grid where the year labels stand.
    const double cell = std::min((w - 34) / 12, h / rows);
    const double gap = 0.16 * cell;
    out.cell = cell;
    const double gridLeft = (w - (12 * cell + 34)) / 2 + 34;
    const double fs = std::min(0.62 * cell, 10.0);
    for (int r = 0; r < rows; ++r) {
        const int year = start.year() + r;
        const double rowTop = r * cell + (h - rows * cell) / 2;
        for (int m = 1; m <= 12; ++m) {
            const QDate monthFirst(year, m, 1);
            const QDate monthLast(year, m, monthFirst.daysInMonth());
            // Clips the month to the span. A month wholly outside ends up with to before from,
            // which also makes the search loop below run zero times.
            const QDate from = std::max(monthFirst, start);
            const QDate to = std::min(monthLast, end);
            const QRectF rect(gridLeft + (m - 1) * cell + gap / 2, rowTop + gap / 2, cell - gap, cell - gap);
            bool holds = false;
            for (QDate d = from; d <= to && !holds; d = d.addDays(1))
                holds = marked.contains(d.toJulianDay());
            if (to < from)
                out.cells.append(pairCardCell(rect, CalendarCell::Fill::outside, 0.6));
            else if (holds)
                out.cells.append(pairCardCell(rect, CalendarCell::Fill::milestone, 1));
            else
                out.cells.append(pairCardCell(rect, CalendarCell::Fill::span,
                                              0.25 + 0.5 * double(from.daysTo(to) + 1) / double(monthFirst.daysInMonth())));
        }
        // Rows lower than 9 would crowd the labels, so then only the first and last year are
        // named.
        if (r == 0 || r == rows - 1 || cell >= 9)
            out.labels.append({year, {gridLeft - 34, rowTop + cell / 2 - 0.72 * fs}, fs});
    }
    return out;
}

RingsLayout ringsLayout(const QList<RingArcSpec>& arcs, bool fade, QSizeF area)
{
    RingsLayout out;
    out.centre = {area.width() / 2, area.height() / 2};
    const int n = int(arcs.size());
    if (n == 0)
        return out;
    const double side = std::min(area.width(), area.height());
    // The rings share the outer half of the radius, less a margin of 4. A side of 208 with two
    // rings gives an inner radius of 50, bands of 25 and ring radii of 62.5 and 87.5.
    const double inner = (side / 2 - 4) * 0.5;
    const double band = (side / 2 - 4 - inner) / n;
    const double stroke = std::clamp(0.66 * band, 2.0, 16.0);
    constexpr double turn = 2 * std::numbers::pi;
    for (int i = 0; i < n; ++i) {
        const RingArcSpec& a = arcs[i];
        RingStroke s;
        s.radius = inner + (i + 0.5) * band;
        s.width = stroke;
        s.color = a.color;
        const double sweep = std::clamp(a.to - a.from, 0.0, 1.0) * turn;
        // Fading runs from 0.45 on the innermost ring to 1 on the outermost. A single ring stays
        // opaque, which also avoids dividing by n - 1 = 0.
        s.opacity = fade && n > 1 ? 0.45 + 0.55 * i / (n - 1) : 1.0;
        // Fractions start at the top but angles at the positive x axis, hence the quarter turn
        // back.
        s.startAngle = a.from * turn - std::numbers::pi / 2;
        // A very short arc is widened so that it stays visible, while exactly 0 is kept because it
        // means that only the track is drawn.
        s.sweep = sweep == 0 ? 0 : std::max(sweep, 0.02);
        s.flatCaps = sweep >= turn - 0.01;
        out.rings.append(s);
    }
    return out;
}

} // namespace kesh::im
