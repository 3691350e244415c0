#pragma once

#include "src/api/pairs/pair_history.h"

#include <QDateTime>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QRgb>
#include <QSizeF>
#include <QString>

#include <array>
#include <optional>

// What a pair card shows and where its charts put their marks, in the card's
// logical units (a card is 360 wide).
namespace kesh::im {

enum class PairCardStyle { line, calendar, ring };
QString pairCardStyleName(PairCardStyle style);
// line, calendar, ring.
const QList<PairCardStyle>& pairCardStyles();

struct PairCardOptions {
    PairCardStyle style = PairCardStyle::line;
    bool square = false;
    bool showPeer = false;
    bool stats = true;

    // showPeer is always kept.
    PairCardOptions copyWith(std::optional<PairCardStyle> style, std::optional<bool> square, std::optional<bool> stats) const;
    // The peer is shown only for an active record that allows it.
    PairCardOptions withPeer(bool show, const kesh::api::PairRecord& record) const;
    bool operator==(const PairCardOptions&) const = default;
};

// The peer may appear on a card of this record.
bool cardMayShowPeer(const kesh::api::PairRecord& record);

struct CardPalette {
    std::array<QRgb, 3> paper;
    QRgb accent, accentDeep, ink, inkSoft, inkFaint, track, surface, placeholder, placeholderIcon;
    std::array<QRgb, 5> rings;

    // Entry i of the rings, repeating after five.
    QRgb ring(int i) const { return rings[size_t(i % 5)]; }
    static const CardPalette& light();
    static const CardPalette& dark();
};

// Milestone types drawn as major marks (filled dots).
bool majorMilestone(const QString& type);

// The line chart: P0 (the start, not a mark) and one point per mark.
struct LineChartLayout {
    QList<QPointF> points; // n + 1 points
    double top = 0;
    double base = 0;
    double band = 0;
    double labelWidth = 0; // labels and dates are cut at this width
};
// None when there are no marks or the area is lower than 40.
std::optional<LineChartLayout> lineChartLayout(int marks, QSizeF area);

// Where a mark's label and date go under the chart: a column centred on the
// mark, as wide as its wider text (cut at labelWidth), kept inside the area.
struct ChartLabelBox {
    bool shown = false;
    double left = 0;
    double width = 0;
};
// One box per mark. The last mark's column always shows; going left, a column
// shows only when it keeps a gap of 4 to the next shown one, so no two overlap
// however many marks there are. textWidths holds each mark's wider text.
QList<ChartLabelBox> lineChartLabelBoxes(const LineChartLayout& layout, double areaWidth, const QList<double>& textWidths);

struct CalendarCell {
    enum class Fill { outside, milestone, span };
    QRectF rect;
    double radius = 0;
    Fill fill = Fill::span;
    double opacity = 1; // of the accent for span cells
};
struct CalendarYearLabel {
    int year = 0;
    QPointF topLeft;
    double size = 0;
};
struct CalendarLayout {
    bool months = false; // the month grid (spans over 371 days)
    double cell = 0;
    QList<CalendarCell> cells;
    QList<CalendarYearLabel> labels;
};
// Empty without a span of the record or when the area is lower than 30.
CalendarLayout calendarLayout(const kesh::api::PairRecord& record, const QDateTime& now, QSizeF area);

struct RingArcSpec {
    QRgb color = 0;
    double from = 0; // fractions of a turn, 0 at the top, clockwise
    double to = 0;
};
struct RingStroke {
    double radius = 0;
    double width = 0;
    QRgb color = 0;
    double opacity = 1;
    double startAngle = 0; // radians, clockwise from the positive x axis
    double sweep = 0;      // radians; 0: only the track
    bool flatCaps = false;
};
struct RingsLayout {
    QPointF centre;
    QList<RingStroke> rings; // innermost first
};
RingsLayout ringsLayout(const QList<RingArcSpec>& arcs, bool fade, QSizeF area);

} // namespace kesh::im
