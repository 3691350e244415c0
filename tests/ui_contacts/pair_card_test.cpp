// Pair cards: the chart geometry, the painters' pixels, the rendered PNG and
// the card pages' choices and outputs through their widgets.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimeZone>

#include <cmath>
#include <memory>
#include <numbers>

#include "src/i18n/i18n.h"
#include "src/im/pairs/pair_calendar.h"
#include "src/im/pairs/pair_card_geometry.h"
#include "src/media/media_url.h"
#include "src/theme/tg.h"
#include "src/ui/us/pair_card_pages.h"
#include "src/ui/us/pair_card_view.h"
#include "src/ui/widgets/navigator.h"
#include "src/ui/widgets/toast.h"
#include "src/util/one_shot.h"
#include "tests/support/await.h"
#include "tests/ui_contacts/contacts_waits.h"

namespace kesh::test {
namespace {

using api::PairMilestone;
using api::PairRecord;
using im::CardPalette;

// Noon UTC on Sunday 15 June 2025. The cell numbers and day counts expected below depend on this
// date.
const QDateTime kCardNow(QDate(2025, 6, 15), QTime(12, 0), Qt::UTC);

// An end date makes the record an ended one with the id "h1"; without it the pair is active and
// has no id. The day count is a fixed 42 and is not worked out from the dates, so tests that care
// set it themselves.
PairRecord cardRecord(const QString& since, const QString& endDate = {}, QList<PairMilestone> milestones = {})
{
    PairRecord r;
    r.peer = QStringLiteral("bob");
    r.kind = QStringLiteral("couple");
    r.since = since;
    r.days = 42;
    r.canShowPeer = true;
    r.ended = !endDate.isEmpty();
    r.endDate = endDate;
    r.id = r.ended ? QStringLiteral("h1") : QString();
    r.milestones = std::move(milestones);
    return r;
}

// Compares red, green and blue one by one and ignores alpha. The small slack absorbs rounding from
// blending: a channel of 0x10 matches 0x13 but not 0x14.
bool cardNear(QRgb got, QRgb want, int slack = 3)
{
    return std::abs(qRed(got) - qRed(want)) <= slack && std::abs(qGreen(got) - qGreen(want)) <= slack &&
           std::abs(qBlue(got) - qBlue(want)) <= slack;
}

// Used in failure messages, with alpha included.
std::string cardHex(QRgb c)
{
    return QColor::fromRgba(c).name(QColor::HexArgb).toStdString();
}

// Checks the smallest size that gives a chart, then exact positions for one and four marks.
TEST(PairCardGeometry, LineChartPlacesItsMarksAndDrawsNothingWithoutRoom)
{
    EXPECT_FALSE(im::lineChartLayout(0, {300, 200})) << "no marks";
    EXPECT_FALSE(im::lineChartLayout(3, {300, 39.9})) << "lower than 40";
    ASSERT_TRUE(im::lineChartLayout(3, {300, 40}));

    // One mark: at W - 14, 0.05 of the band below the top.
    const auto one = im::lineChartLayout(1, {300, 200});
    ASSERT_TRUE(one);
    // One mark still gives two points: point 0 is where the curve starts and the marks follow from
    // index 1.
    ASSERT_EQ(one->points.size(), 2);
    EXPECT_DOUBLE_EQ(one->top, 28);
    EXPECT_DOUBLE_EQ(one->base, 152);
    EXPECT_DOUBLE_EQ(one->points[1].x(), 300 - 14);
    EXPECT_NEAR(one->points[1].y(), one->top + 0.05 * one->band, 1e-9);
    EXPECT_DOUBLE_EQ(one->points[0].x(), 6);
    EXPECT_NEAR(one->points[0].y(), one->top + 0.92 * one->band, 1e-9);

    // Four marks zigzag (odd up-shifted, even down) and the last sits at 0.05.
    const auto four = im::lineChartLayout(4, {300, 200});
    ASSERT_TRUE(four);
    const double band = four->band;
    // Mark k sits at 0.85 - 0.2k, shifted by +0.07 when k is odd and -0.07 when even: 0.72, 0.38,
    // 0.32. The last mark ignores the rule and takes 0.05. A larger fraction is lower on the
    // chart.
    const double f[] = {0.85 - 0.2 + 0.07, 0.85 - 0.4 - 0.07, 0.85 - 0.6 + 0.07, 0.05};
    for (int k = 1; k <= 4; ++k) {
        SCOPED_TRACE(k);
        EXPECT_NEAR(four->points[k].y(), four->top + f[k - 1] * band, 1e-9);
        // Marks share the 256 pixels between x 30 and 286 (300 - 14), which puts the four at 94,
        // 158, 222 and 286.
        EXPECT_NEAR(four->points[k].x(), 30 + k * 256.0 / 4, 1e-9);
    }
    EXPECT_DOUBLE_EQ(four->labelWidth, 256.0 / 4 + 8);
    // Nine marks would leave 256 / 9 + 8, about 36, so the lower limit applies.
    EXPECT_DOUBLE_EQ(im::lineChartLayout(9, {300, 200})->labelWidth, 44) << "labels keep at least 44";
}

// Runs from roomy to very crowded charts. Labels may be left out for lack of space, but those
// shown stay apart and inside the width.
TEST(PairCardGeometry, ChartLabelColumnsNeverOverlapAndTheLastAlwaysShows)
{
    const QFont base = QGuiApplication::font();
    struct Case {
        int marks;
        double width;
        const char* label;
        bool allShown; // every column has room
    };
    const Case cases[] = {
        {1, 360, "Anniversary", true},      {2, 360, "100 days", true},       {3, 360, "100 days", true},
        {5, 360, "Anniversary", false},     {8, 360, "1 year", false},        {12, 360, "100 days", false},
        {20, 360, "Anniversary", false},    {40, 360, "5 years together", false}, {6, 200, "1000 days", false},
        {3, 60, "A very long milestone name", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.marks << " marks at " << c.width);
        QStringList labels, dates;
        for (int k = 0; k < c.marks; ++k) {
            labels.append(QString::fromLatin1(c.label));
            // The day only has to be two characters wide. With 40 marks it runs up to 49, which
            // does no harm as the text is measured and not read as a date.
            dates.append(QStringLiteral("2024.05.%1").arg(k + 10));
        }
        const auto layout = im::lineChartLayout(c.marks, {c.width, 200});
        ASSERT_TRUE(layout);
        const QList<im::ChartLabelBox> boxes = ui::us::lineChartLabelBoxes(c.width, *layout, labels, dates, base);
        ASSERT_EQ(boxes.size(), c.marks);
        EXPECT_TRUE(boxes.last().shown) << "the newest mark keeps its label";
        // Starting at -1 means the first shown column must begin at 3 or further right, given the
        // gap of 4 checked below.
        double previousRight = -1;
        int shown = 0;
        for (int k = 0; k < c.marks; ++k) {
            const im::ChartLabelBox& b = boxes[k];
            // A hidden column leaves previousRight alone, so the gap is measured between
            // neighbours that are both shown.
            if (!b.shown)
                continue;
            ++shown;
            EXPECT_GE(b.left, 0) << k;
            EXPECT_LE(b.left + b.width, c.width + 1e-9) << k;
            EXPECT_GT(b.width, 0) << k;
            EXPECT_GE(b.left, previousRight + 4 - 1e-9) << "column " << k << " overlaps the one before";
            previousRight = b.left + b.width;
        }
        if (c.allShown)
            EXPECT_EQ(shown, c.marks);
        else
            EXPECT_LT(shown, c.marks) << "the full texts cannot all fit";
    }
}

TEST(PairCardPixels, TheLineChartStrokesItsCurveWithoutTheCallersBrush)
{
    // A caller's brush left on the painter must not fill the curve's chord.
    QImage image(300, 200, QImage::Format_ARGB32_Premultiplied);
    // A transparent start lets the count below tell painted pixels from untouched ones.
    image.fill(Qt::transparent);
    {
        // The inner block ends the painter before the pixels are read.
        QPainter p(&image);
        p.setBrush(QColor(0, 255, 0));
        ui::us::paintLineChart(p, {300, 200}, {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")},
                               {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")}, {false, true, false},
                               im::CardPalette::light(), false, QGuiApplication::font());
    }
    int leaked = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb px = image.pixel(x, y);
            // Painted pixels whose green exceeds red by more than 40 are taken as coming from the
            // caller's green brush.
            if (qAlpha(px) > 0 && qGreen(px) > qRed(px) + 40)
                ++leaked;
        }
    EXPECT_EQ(leaked, 0) << "pixels painted with the caller's brush";
}

// Covers the switch from day cells to month cells, dates that cannot give a calendar, and the
// place, fill and opacity of single cells.
TEST(PairCardGeometry, CalendarChoosesItsGridBySpanAndColoursMilestones)
{
    struct Case {
        const char* name;
        QString since;
        QString end;
        bool months;
        bool empty;
    };
    // 2024 is a leap year: 2024-01-01 to 2024-12-31 is 366 days.
    const Case cases[] = {
        {"371 days: day grid", QStringLiteral("2024-01-01"), QStringLiteral("2025-01-05"), false, false},
        {"372 days: month grid", QStringLiteral("2024-01-01"), QStringLiteral("2025-01-06"), true, false},
        {"missing start", QString(), QStringLiteral("2025-01-06"), false, true},
        {"invalid start", QStringLiteral("2024-13-01"), QStringLiteral("2025-01-06"), false, true},
        {"end before start", QStringLiteral("2025-01-06"), QStringLiteral("2024-01-01"), false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PairRecord r = cardRecord(c.since, c.end);
        if (c.since.isEmpty())
            r.ended = true;
        // All cases share one size, so only the dates decide the grid. Counting both ends,
        // 2024-01-01 to 2025-01-05 is 366 + 5 = 371 days and keeps day cells; one day more changes
        // to months.
        const im::CalendarLayout layout = im::calendarLayout(r, kCardNow, {300, 200});
        EXPECT_EQ(layout.cells.isEmpty(), c.empty);
        if (!c.empty) {
            EXPECT_EQ(layout.months, c.months);
        }
    }
    EXPECT_TRUE(im::calendarLayout(cardRecord(QStringLiteral("2025-06-01")), kCardNow, {300, 29}).cells.isEmpty()) << "lower than 30";

    // Two weeks still divide the width by eight; the milestone day is deep, the
    // days before the start are outside, the span darkens towards today.
    PairRecord shortPair = cardRecord(QStringLiteral("2025-06-04"), {}, {PairMilestone{QStringLiteral("start"), QStringLiteral("2025-06-04")},
                                                                         PairMilestone{QStringLiteral("days"), QStringLiteral("bad day")}});
    // The second milestone's date, "bad day", cannot be read and must not disturb the cells.
    const im::CalendarLayout grid = im::calendarLayout(shortPair, kCardNow, {320, 400});
    EXPECT_FALSE(grid.months);
    // Two weeks need two columns, yet the cell is 40 wide as if there were eight, which keeps a
    // young pair's cells from growing huge.
    EXPECT_DOUBLE_EQ(grid.cell, 320.0 / 8);
    ASSERT_EQ(grid.cells.size(), 14); // Monday 2 June to Sunday 15 June
    // Monday 2 June lies before the start on the 4th; the grid still begins there because columns
    // are whole weeks.
    EXPECT_EQ(grid.cells[0].fill, im::CalendarCell::Fill::outside);
    EXPECT_DOUBLE_EQ(grid.cells[0].opacity, 0.6);
    EXPECT_EQ(grid.cells[2].fill, im::CalendarCell::Fill::milestone) << "Wednesday 4 June";
    EXPECT_EQ(grid.cells[13].fill, im::CalendarCell::Fill::span);
    EXPECT_DOUBLE_EQ(grid.cells[13].opacity, 0.78) << "the last day";
    // Opacity grows from 0.28 by up to 0.5 over the 11 days from 4 to 15 June. Cell 3 is one day
    // in, so it gets about 0.325, and the last day reaches 0.78.
    EXPECT_DOUBLE_EQ(grid.cells[3].opacity, 0.28 + 0.5 * 1 / 11);
    // Column per week, Monday on top; the grid is centred.
    EXPECT_DOUBLE_EQ(grid.cells[7].rect.left() - grid.cells[0].rect.left(), grid.cell);
    EXPECT_DOUBLE_EQ(grid.cells[1].rect.top() - grid.cells[0].rect.top(), grid.cell);
    // Two columns of 40 leave 240 of the 320 free, half on each side; with the cell's own inset of
    // 3.6 the first one starts at 123.6.
    EXPECT_DOUBLE_EQ(grid.cells[0].rect.left(), (320 - 2 * grid.cell) / 2 + 0.09 * grid.cell);
}

// Arcs are given as a colour with a start and an end in fractions of a year; the layout turns them
// into angles, radii and widths.
TEST(PairCardGeometry, RingsFadeInwardsAndCloseAFullYearWithFlatCaps)
{
    EXPECT_TRUE(im::ringsLayout({}, true, {200, 200}).rings.isEmpty());
    const QList<im::RingArcSpec> arcs{{0xFF000001, 0.5, 1.0}, {0xFF000002, 0.0, 1.0}, {0xFF000003, 0.2, 0.2 + 1.0 / 365}};
    // Taller than wide on purpose: the centre follows both sides, while the radius follows the
    // shorter one.
    const im::RingsLayout faded = im::ringsLayout(arcs, true, {200, 300});
    ASSERT_EQ(faded.rings.size(), 3);
    EXPECT_EQ(faded.centre, QPointF(100, 150));
    EXPECT_DOUBLE_EQ(faded.rings[0].opacity, 0.45) << "the oldest, innermost ring";
    EXPECT_DOUBLE_EQ(faded.rings[2].opacity, 1.0);
    // The outer radius is 100 - 4 = 96 and the inner 48, so three rings get 16 each. The first has
    // its middle line at 56 and is 10.56 wide.
    EXPECT_DOUBLE_EQ(faded.rings[0].radius, 48 + 0.5 * 16);
    EXPECT_DOUBLE_EQ(faded.rings[0].width, 0.66 * 16);
    // Angles start at the top, which is minus a quarter turn; adding half a turn for the fraction
    // 0.5 gives pi / 2.
    EXPECT_DOUBLE_EQ(faded.rings[0].startAngle, std::numbers::pi / 2) << "half a turn from the top";
    EXPECT_FALSE(faded.rings[0].flatCaps);
    EXPECT_TRUE(faded.rings[1].flatCaps) << "a whole year meets itself";
    EXPECT_FALSE(faded.rings[2].flatCaps);
    // One day is 2 pi / 365, about 0.017, and is raised to the smallest sweep.
    EXPECT_NEAR(faded.rings[2].sweep, 0.02, 1e-12) << "a one-day arc is still drawn";
    EXPECT_DOUBLE_EQ(im::ringsLayout(arcs.mid(0, 1), true, {200, 200}).rings[0].opacity, 1.0) << "one ring is opaque";
    EXPECT_DOUBLE_EQ(im::ringsLayout(arcs, false, {200, 200}).rings[0].opacity, 1.0) << "no fading";
    // Forty rings leave 48 / 40 = 1.2 each, and 0.66 of that is about 0.79, so the lower limit of
    // 2 applies.
    EXPECT_DOUBLE_EQ(im::ringsLayout(QList<im::RingArcSpec>(40, arcs[0]), false, {200, 200}).rings[0].width, 2) << "clamped";

    EXPECT_EQ(CardPalette::light().ring(5), CardPalette::light().ring(0)) << "a sixth pair reuses the first colour";
    // The dark palette repeats after five colours as well, so this is its second colour.
    EXPECT_EQ(CardPalette::dark().ring(6), 0xFFFFA594u);
}

// The peer can be asked for at will, but withPeer grants it only when the record is active and
// canShowPeer is set.
TEST(PairCardGeometry, OptionsShowThePeerOnlyForAnActivePairThatAllowsIt)
{
    const im::PairCardOptions base;
    EXPECT_EQ(base.style, im::PairCardStyle::line);
    EXPECT_FALSE(base.square);
    EXPECT_FALSE(base.showPeer);
    EXPECT_TRUE(base.stats);
    PairRecord active = cardRecord(QStringLiteral("2025-01-01"));
    PairRecord closed = cardRecord(QStringLiteral("2024-01-01"), QStringLiteral("2024-05-01"));
    PairRecord shy = active;
    shy.canShowPeer = false;
    EXPECT_TRUE(base.withPeer(true, active).showPeer);
    EXPECT_FALSE(base.withPeer(true, closed).showPeer);
    EXPECT_FALSE(base.withPeer(true, shy).showPeer);
    // copyWith takes style, shape and stats, but no peer flag; withPeer is the way to change that
    // one, as it checks the record.
    const im::PairCardOptions shown = base.withPeer(true, active).copyWith(im::PairCardStyle::ring, true, false);
    EXPECT_TRUE(shown.showPeer) << "copyWith keeps the peer";
    EXPECT_EQ(shown.style, im::PairCardStyle::ring);
    EXPECT_TRUE(shown.square);
    EXPECT_FALSE(shown.stats);
}

// Paints into a plain image with the card's palette.
template <typename Paint> QImage cardPainted(QSize size, Paint paint)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // An opaque white ground makes blended pixels comparable without regard to alpha.
    image.fill(Qt::white);
    QPainter p(&image);
    paint(p);
    // Painting must end before the image is handed out; a painter still active on it would get in
    // the way of returning it.
    p.end();
    return image;
}

// Reads single pixels at places worked out from the geometry, once for each palette.
TEST(PairCardPixels, RingTrackArcAndMilestoneDayShowTheirColours)
{
    for (const CardPalette* pal : {&CardPalette::light(), &CardPalette::dark()}) {
        SCOPED_TRACE(cardHex(pal->accent));
        // One arc over the first quarter: the right side is arc, the left track.
        const QImage rings = cardPainted({200, 200}, [&](QPainter& p) {
            ui::us::paintRings(p, {200, 200}, {{pal->accent, 0.0, 0.25}}, *pal, false);
        });
        // With one ring the band from 48 to 96 belongs to it alone, and its middle line is at 48 +
        // 24 = 72.
        const double r = (100 - 4) * 0.5 + 0.5 * (100 - 4 - 48); // 72
        // Minus 45 degrees is the middle of the first quarter, at pixel (150, 49), well away from
        // the ends of the arc. The track is read on the opposite side at (28, 100).
        const QPoint arc(int(100 + r * std::cos(-std::numbers::pi / 4)), int(100 + r * std::sin(-std::numbers::pi / 4)));
        const QPoint track(int(100 - r), 100);
        EXPECT_TRUE(cardNear(rings.pixel(arc), pal->accent)) << cardHex(rings.pixel(arc));
        EXPECT_TRUE(cardNear(rings.pixel(track), pal->track)) << cardHex(rings.pixel(track));
        EXPECT_TRUE(cardNear(rings.pixel(100, 100), 0xFFFFFFFF)) << "nothing inside the rings";

        // The calendar at a fixed "now": the milestone day's cell in accentDeep.
        const PairRecord r2 = cardRecord(QStringLiteral("2025-06-04"), {}, {PairMilestone{QStringLiteral("kind"), QStringLiteral("2025-06-10")}});
        const QImage calendar = cardPainted({320, 280}, [&](QPainter& p) {
            ui::us::paintCalendar(p, {320, 280}, r2, kCardNow, *pal, QFont());
        });
        // Asks for the layout with the same record, clock and size as the painting, so its
        // rectangles match the painted cells.
        const im::CalendarLayout layout = im::calendarLayout(r2, kCardNow, {320, 280});
        // Cells run day by day from Monday 2 June, so index 8 is the 10th.
        const QRectF milestone = layout.cells[8].rect; // Tuesday 10 June
        ASSERT_EQ(layout.cells[8].fill, im::CalendarCell::Fill::milestone);
        EXPECT_TRUE(cardNear(calendar.pixel(milestone.center().toPoint()), pal->accentDeep)) << cardHex(calendar.pixel(milestone.center().toPoint()));
    }
}

// Renders both shapes in both themes and checks the size, plus one pixel in the middle of the top
// edge.
TEST(PairCardPixels, RenderedCardsAre1080WideWithThePaperAtTheTop)
{
    const PairRecord record = cardRecord(QStringLiteral("2025-01-01"), {}, {PairMilestone{QStringLiteral("start"), QStringLiteral("2025-01-01")},
                                                                           PairMilestone{QStringLiteral("today"), QStringLiteral("2025-06-15")}});
    for (const bool dark : {false, true}) {
        for (const bool square : {true, false}) {
            SCOPED_TRACE(std::string(dark ? "dark " : "light ") + (square ? "square" : "portrait"));
            QWidget host;
            // The brightness goes on the host before the card is created under it, so the card
            // picks up the right palette.
            setBrightness(&host, dark ? Brightness::Dark : Brightness::Light);
            im::PairCardOptions options;
            options.square = square;
            auto* card = new ui::us::PairCardView(record, options, {}, {}, kCardNow, &host);
            const std::optional<QByteArray> png = ui::us::renderCard(card);
            ASSERT_TRUE(png);
            QImage image;
            ASSERT_TRUE(image.loadFromData(*png, "PNG"));
            EXPECT_EQ(image.size(), QSize(1080, square ? 1080 : 1920));
            const CardPalette& pal = dark ? CardPalette::dark() : CardPalette::light();
            EXPECT_TRUE(cardNear(image.pixel(540, 0), pal.paper[0])) << cardHex(image.pixel(540, 0));
        }
    }
    EXPECT_FALSE(ui::us::renderCard(nullptr));
    QWidget empty;
    // A widget without width gives no image, and renderCard answers that with an empty result as
    // it does for null.
    empty.resize(0, 100);
    EXPECT_FALSE(ui::us::renderCard(&empty)) << "zero wide";
}

// The card applies its own rules on top of the options: a set showPeer does not reveal the peer of
// an ended pair, and stats need both the option and data.
TEST(PairCardView, AnEndedPairNeverShowsThePeerAndStatsNeedTheRecordsStats)
{
    PairRecord closed = cardRecord(QStringLiteral("2024-01-01"), QStringLiteral("2024-05-01"));
    im::PairCardOptions options;
    options.showPeer = true; // whatever the option holds
    ui::us::PairCardView ended(closed, options, {}, {QString(), QStringLiteral("bob"), QStringLiteral("Bob")}, kCardNow);
    EXPECT_FALSE(ended.showsPeer());
    EXPECT_EQ(ended.headLine(), t(QStringLiteral("pairsHist.card.headEnded")));
    EXPECT_EQ(ended.dateLine(), t(QStringLiteral("pairsHist.card.days")) + QStringLiteral(" · 2024.01.01 – 2024.05.01"));
    EXPECT_TRUE(ended.statsLine().isEmpty()) << "no stats on the record";

    PairRecord family = cardRecord(QStringLiteral("2025-01-01"));
    family.kind = QStringLiteral("family");
    // With the option on by default, adding stats to the record is enough to fill the line.
    family.stats = api::PairStats{12, 3};
    options.style = im::PairCardStyle::ring;
    ui::us::PairCardView active(family, options, {}, {QString(), QStringLiteral("bob"), QStringLiteral("Bob")}, kCardNow);
    EXPECT_TRUE(active.showsPeer());
    EXPECT_EQ(active.dateLine(), t(QStringLiteral("pairsHist.card.since"), {{QStringLiteral("date"), QStringLiteral("2025.01.01")}}))
        << "the ring style has no days prefix";
    EXPECT_FALSE(active.statsLine().isEmpty());
    // The record still has its stats, so the empty line comes from the option alone.
    options.stats = false;
    EXPECT_TRUE(ui::us::PairCardView(family, options, {}, {}, kCardNow).statsLine().isEmpty());
}

// Measures both date lines against the room the card reports for them, then joins them again to
// show that no text was lost.
TEST(PairCardView, TheSquareCardsDateLineIsNeverCutAndMovesUnderTheNumberWhenItDoesNotFitBesideIt)
{
    struct Case {
        const char* name;
        const char* since;
        const char* end;
        // The day count shown on the card. 2313 and 12950 are the true inclusive counts for their
        // dates; 7 is simply short, so that the date fits beside it.
        int days;
        bool below;
    };
    const Case cases[] = {
        {"short, beside the number", "2025-01-01", "", 7, false},
        {"ended range, under it", "2018-01-01", "2024-05-01", 2313, true},
        {"five-digit days, under it", "1990-01-01", "", 12950, true},
    };
    im::PairCardOptions options;
    options.square = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PairRecord r = cardRecord(QString::fromLatin1(c.since), QString::fromLatin1(c.end));
        r.days = c.days;
        ui::us::PairCardView card(r, options, {}, {QString(), QStringLiteral("bob"), QStringLiteral("Bob")}, kCardNow);
        const ui::us::PairCardView::SquareDate lines = card.squareDate();
        // Measuring with the card's own font matters: another font would give widths that say
        // nothing about the drawn text.
        const QFontMetricsF fm(lines.font);
        EXPECT_LE(fm.horizontalAdvance(lines.beside), lines.besideWidth) << lines.beside.toStdString();
        EXPECT_LE(fm.horizontalAdvance(lines.below), lines.belowWidth) << lines.below.toStdString();
        EXPECT_EQ(!lines.below.isEmpty(), c.below);
        // Together the two lines say the whole date line.
        const QString said = lines.below.isEmpty() ? lines.beside : lines.beside + QStringLiteral(" · ") + lines.below;
        // Joining with the same separator must give back the full line, so a shortened or repeated
        // part would be noticed.
        EXPECT_EQ(said, card.dateLine());
    }
}

TEST(PairCardView, ARingYearWithoutEntriesSaysSoAndASixthPairReusesTheFirstColour)
{
    ui::us::RingCardView empty(im::RingYear{2025, {}, 0}, true);
    EXPECT_EQ(empty.subtitle(), t(QStringLiteral("pairsHist.ring.empty")));
    EXPECT_TRUE(empty.legend().isEmpty());
    // Entries are added by hand up to six, one more than the palette has colours, and each must
    // still get its legend row.
    im::RingYear full{2025, {}, 200};
    for (int i = 0; i < 6; ++i)
        full.entries.append({QStringLiteral("bro"), 10 + i, 0, 0.1});
    ui::us::RingCardView six(full, false);
    EXPECT_EQ(six.legend().size(), 6);
    EXPECT_TRUE(six.subtitle().contains(QStringLiteral("200")));
}

// The card pages' world: a scripted send that waits for the test.
class PairCardPagesTest : public ::testing::Test {
protected:
    // Owns the opened page through the widget tree, so replacing it also ends the earlier page.
    std::unique_ptr<ui::Navigator> nav;
    QStringList sent; // peer and file of each send
    // Copies share one completion: the send waits on a copy, and completing this one releases it.
    OneShot<bool> gate;
    // Off by default, so a send ends at once. A test that wants to look at a running send sets it
    // before clicking.
    bool gated = false;

    void TearDown() override
    {
        // Releases a send that may still be waiting, also when a test ended early on a failed
        // ASSERT. The next line lets the event loop run it to its end while the navigator still
        // exists.
        gate.complete(true);
        QTest::qWait(0);
        nav.reset();
    }

    ui::us::PairCardEnv env()
    {
        ui::us::PairCardEnv e;
        e.me = [] { return ui::us::CardIdentity{QString(), QStringLiteral("alice"), QStringLiteral("Alice")}; };
        e.now = [] { return kCardNow; };
        // Notes the call at once and returns a task that may wait. The gate and the path are
        // parameters of the inner coroutine, so they live as long as it does.
        e.send = [this](QString peer, QString file) -> QCoro::Task<> {
            sent << peer << file;
            return [](std::optional<OneShot<bool>> g, QString path) -> QCoro::Task<> {
                if (g)
                    co_await g->wait();
                // The receiver of the file removes it, and only after the wait, so the file exists
                // for as long as the send runs.
                QFile::remove(path);
            }(gated ? std::optional<OneShot<bool>>(gate) : std::nullopt, file);
        };
        return e;
    }
    template <typename Page> Page* open(Page* page)
    {
        // A second open in the same test replaces the navigator, and with it the first page.
        nav = std::make_unique<ui::Navigator>(new QWidget);
        nav->resize(480, 900);
        nav->show();
        // The task from push is kept but not awaited, since the tests need the page open and not
        // its result.
        auto pushing = nav->push(page);
        Q_UNUSED(pushing);
        return page;
    }
    // The shown button of that key (a rebuilt row leaves its old one hidden until deleted).
    QPushButton* button(const QString& key)
    {
        for (QPushButton* b : nav->findChildren<QPushButton*>(key))
            if (b->isVisibleTo(nav.get()))
                return b;
        // Null means no shown button has that key, which the tests use to check that an action is
        // not offered.
        return nullptr;
    }
};

// An ended pair can be saved as a picture but not sent, as there is no one to send it to.
TEST_F(PairCardPagesTest, AnEndedPairsPageOffersNoSendAndRefusesThePeer)
{
    auto* page = open(new ui::us::PairCardPage(cardRecord(QStringLiteral("2024-01-01"), QStringLiteral("2024-05-01")), {}, {}, env()));
    EXPECT_EQ(button(QStringLiteral("card-send")), nullptr);
    ASSERT_NE(button(QStringLiteral("card-save")), nullptr);
    ASSERT_NE(page->findChild<QLabel*>(QStringLiteral("card-show-peer-no")), nullptr);
    // The button is dimmed but not disabled, so a click still reaches it and can explain the
    // refusal in a toast.
    EXPECT_TRUE(button(QStringLiteral("card-show-peer"))->property("dim").toBool());
    EXPECT_EQ(button(QStringLiteral("card-stats")), nullptr) << "no stats on the record";
    button(QStringLiteral("card-show-peer"))->click();
    EXPECT_TRUE(contacts_waits::toastShown(t(QStringLiteral("pairsHist.card.showPeerNo"))));
    EXPECT_FALSE(page->options().showPeer);
    EXPECT_FALSE(page->card()->showsPeer());
}

// Clicks through the choices one after another and reads the result from the page's current card
// each time. Buttons are looked up anew for each step, because a choice can rebuild their row.
TEST_F(PairCardPagesTest, ChoicesRebuildTheCardAndTheRenderFollowsTheShape)
{
    PairRecord active = cardRecord(QStringLiteral("2025-01-01"));
    active.stats = api::PairStats{5, 1};
    auto* page = open(new ui::us::PairCardPage(active, QStringLiteral("Bob"), {}, env()));
    EXPECT_FALSE(page->card()->showsPeer());
    button(QStringLiteral("card-show-peer"))->click();
    EXPECT_TRUE(page->card()->showsPeer());
    EXPECT_TRUE(button(QStringLiteral("card-show-peer"))->isChecked());
    // Stats start switched on and the record has some, so this click turns them off.
    button(QStringLiteral("card-stats"))->click();
    EXPECT_TRUE(page->card()->statsLine().isEmpty());
    button(QStringLiteral("card-style-calendar"))->click();
    EXPECT_EQ(page->options().style, im::PairCardStyle::calendar);
    EXPECT_TRUE(button(QStringLiteral("card-style-calendar"))->isChecked());
    EXPECT_FALSE(button(QStringLiteral("card-style-line"))->isChecked());
    button(QStringLiteral("card-square"))->click();
    // The card is 360 wide on screen and 1080 in the file, a factor of three.
    EXPECT_EQ(page->card()->size(), QSize(360, 360));
    QImage image;
    ASSERT_TRUE(image.loadFromData(ui::us::renderCard(page->card()).value_or(QByteArray()), "PNG"));
    EXPECT_EQ(image.size(), QSize(1080, 1080));
}

// Holds the first send open with the gate, tries to start a second output in two ways, and then
// checks what is left once the first has finished.
TEST_F(PairCardPagesTest, OneOutputRunsAtATimeAndTheCardFileGoesWhenItIsDone)
{
    gated = true;
    open(new ui::us::PairCardPage(cardRecord(QStringLiteral("2025-01-01")), QStringLiteral("Bob"), {}, env()));
    QPushButton* send = button(QStringLiteral("card-send"));
    ASSERT_NE(send, nullptr);
    send->click();
    // Each send adds two entries, the peer and the file, so a size of 2 means exactly one send.
    ASSERT_TRUE(QTest::qWaitFor([&] { return sent.size() == 2; }, 5000));
    EXPECT_EQ(sent[0], QStringLiteral("bob"));
    const QString file = sent[1];
    EXPECT_TRUE(QFileInfo(file).absolutePath() == QFileInfo(media::privateTempFolder()).absoluteFilePath()) << file.toStdString();
    // Masks out everything but reading by group and others; nothing may remain.
    EXPECT_EQ(QFile::permissions(file) & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions())
        << "only the user reads the card";
    EXPECT_FALSE(send->isEnabled());
    EXPECT_FALSE(button(QStringLiteral("card-save"))->isEnabled());
    send->click(); // disabled: nothing
    auto* outputs = nav->findChild<ui::us::PairCardPage*>()->outputs();
    // Goes to the outputs object directly, past the disabled button, to show that the limit does
    // not rest on the button alone.
    auto again = outputs->run([this]() -> QCoro::Task<> {
        sent << QStringLiteral("second");
        co_return;
    });
    Q_UNUSED(again);
    EXPECT_EQ(sent.size(), 2) << "a second output while one runs does nothing";
    // From here the send can end. The toast is waited for first, because the button is enabled and
    // the file removed in the course of that ending.
    gate.complete(true);
    EXPECT_TRUE(contacts_waits::toastShown(t(QStringLiteral("pairsHist.card.sent"))));
    EXPECT_TRUE(send->isEnabled());
    EXPECT_FALSE(QFile::exists(file)) << "the card file is gone once sent";
}

// Tries a render that gives nothing and one that throws; both must end in an empty result and no
// new picture in the folder.
TEST_F(PairCardPagesTest, ARenderWithoutBytesToastsAndWritesNothing)
{
    auto* page = open(new QWidget);
    const QDir folder(media::privateTempFolder());
    // Compares the number of files before and after, so pictures already in the folder do not
    // matter.
    const qsizetype before = folder.entryList({QStringLiteral("*.png")}, QDir::Files).size();
    const std::optional<QString> file = await(ui::us::PairCardOut::cardFile(page, [] {
        return []() -> QCoro::Task<std::optional<QByteArray>> { co_return std::nullopt; }();
    }), 5000);
    EXPECT_FALSE(file);
    EXPECT_TRUE(contacts_waits::toastShown(t(QStringLiteral("pairsHist.card.failed"))));
    const std::optional<QString> failing = await(ui::us::PairCardOut::cardFile(page, []() -> QCoro::Task<std::optional<QByteArray>> {
        // With no co_ keyword in its body this lambda is an ordinary function, so the exception
        // comes out of the call itself and not out of an awaited task. cardFile has to catch it
        // there.
        throw std::runtime_error("render failed");
    }), 5000);
    EXPECT_FALSE(failing) << "a failing render counts as no bytes";
    EXPECT_EQ(folder.entryList({QStringLiteral("*.png")}, QDir::Files).size(), before);
}

TEST_F(PairCardPagesTest, TheRingPageOpensOnTheNewestCoveredYearAndOffersTodaysYearWhenNoneIs)
{
    // The pair runs from March 2022 to February 2023 and so touches two years, listed with the
    // newer one first.
    PairRecord old = cardRecord(QStringLiteral("2022-03-01"), QStringLiteral("2023-02-01"));
    auto* page = open(new ui::us::RelationRingPage({old}, env()));
    EXPECT_EQ(page->years(), (QList<int>{2023, 2022}));
    EXPECT_EQ(page->year(), 2023) << "2025 is not covered";
    EXPECT_NE(button(QStringLiteral("ring-year-2022")), nullptr);
    EXPECT_EQ(button(QStringLiteral("card-send")), nullptr);
    button(QStringLiteral("ring-year-2022"))->click();
    EXPECT_EQ(page->year(), 2022);
    // Changing the year replaces the card, so it is read from the page again; one pair gives one
    // legend row.
    EXPECT_EQ(page->card()->legend().size(), 1);

    // A start date that cannot be read covers no year, so the page falls back to the year of the
    // test clock, 2025.
    auto* none = open(new ui::us::RelationRingPage({cardRecord(QStringLiteral("not a day"))}, env()));
    EXPECT_TRUE(none->years().isEmpty());
    EXPECT_EQ(none->year(), 2025);
    EXPECT_NE(button(QStringLiteral("ring-year-2025")), nullptr);
    EXPECT_EQ(none->card()->subtitle(), t(QStringLiteral("pairsHist.ring.empty")));
}

} // namespace
} // namespace kesh::test
