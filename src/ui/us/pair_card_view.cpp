/*
 * Draws shareable cards with QPainter on a canvas 360 units wide: one for a pair, one for a year
 * of rings. The constructors settle size and main texts; each paintEvent lays its content from the
 * top with a running y, reserves the footer and the stats or legend from the bottom, and gives the
 * chart what is left. The chart painters draw from their own origin, so the card translates first,
 * and they take their geometry from layout functions in im. CardPreview and renderCard both replay
 * a card through QWidget::render under a scale, so screen and PNG share one drawing path.
 */
#include "src/ui/us/pair_card_view.h"

#include <QBuffer>
#include <QFontMetricsF>
#include <QImage>
#include <QImageWriter>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "src/i18n/i18n.h"
#include "src/im/pairs/pair_history_texts.h"
#include "src/im/pairs/pair_kinds.h"
#include "src/theme/tg.h"
#include "src/ui/widgets/avatar.h"

namespace kesh::ui::us {

namespace {

// The logical width of both cards. Heights are 360 or 640, and enlarging is left to whoever
// renders the card.
constexpr double kCardWidth = 360;

// The opacity replaces any alpha held in c rather than multiplying it, so the default of 1 makes
// the colour opaque.
QColor cardColor(QRgb c, double opacity = 1)
{
    QColor color = QColor::fromRgba(c);
    color.setAlphaF(float(opacity));
    return color;
}

// Turns a size in points into pixels at 96 per inch, so the text doesn't follow the screen's own
// density: 11 gives 14.67, rounded to 15. The floor of 1 matters when a chart shrinks to nothing
// and its font size comes out as 0, which setPixelSize refuses.
QFont cardFont(const QFont& base, double size, int weight = QFont::Normal, double spacing = 0)
{
    QFont f = base;
    f.setPixelSize(std::max(1, int(std::lround(size * 4.0 / 3.0))));
    f.setWeight(QFont::Weight(weight));
    if (spacing != 0)
        f.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
    return f;
}

// Ascent plus descent without leading, left unrounded; the factor loosens the step to the next
// line.
double cardLineHeight(const QFont& f, double factor = 1)
{
    return QFontMetricsF(f).height() * factor;
}

void paintCardPaper(QPainter& p, QSizeF size, bool square, const im::CardPalette& pal, const QFont& base)
{
    // Measured on the shorter side: 450 for the square card, 612 for the tall one. Past the radius
    // the gradient goes on in its last colour, so the foot of the tall card is flat.
    const double radius = (square ? 1.25 : 1.7) * std::min(size.width(), size.height());
    QRadialGradient g(QPointF(size.width() / 2, 0), radius);
    g.setColorAt(0, cardColor(pal.paper[0]));
    g.setColorAt(0.55, cardColor(pal.paper[1]));
    g.setColorAt(1, cardColor(pal.paper[2]));
    p.fillRect(QRectF(QPointF(0, 0), size), g);
    const QFont f = cardFont(base, square ? 9.5 : 11, QFont::Normal, 0.2);
    // The text's top, counted up from the lower edge: a gap of 12 or 18, then one line.
    const double y = size.height() - (square ? 12 : 18) - cardLineHeight(f);
    paintCardText(p, QStringLiteral("Halvo · Speak freely. Stay private."), f, cardColor(pal.inkFaint), {size.width() / 2, y},
                  size.width() - 24);
}

// The height the footer takes with the space above it.
double cardFooterHeight(bool square, const QFont& base)
{
    // Must keep the same font sizes and lower gaps as paintCardPaper, or the content above would
    // run into the footer. The letter spacing is left out because it doesn't change the height.
    return 6 + cardLineHeight(cardFont(base, square ? 9.5 : 11)) + (square ? 12 : 18);
}

} // namespace

const im::CardPalette& cardPalette(const QWidget* w)
{
    return brightnessOf(w) == Brightness::Dark ? im::CardPalette::dark() : im::CardPalette::light();
}

void paintCardText(QPainter& p, const QString& text, const QFont& font, QColor color, QPointF offset, double maxWidth, bool center)
{
    const QFontMetricsF fm(font);
    // Cut first and measure after: centring needs the width of the text really drawn, not of the
    // full one.
    const QString shown = fm.elidedText(text, Qt::ElideRight, maxWidth);
    const double width = fm.horizontalAdvance(shown);
    const double x = center ? offset.x() - width / 2 : offset.x();
    p.save();
    p.setFont(font);
    p.setPen(color);
    // Keeps the text's base direction the same when the application runs right to left.
    p.setLayoutDirection(Qt::LeftToRight);
    // drawText takes the baseline, while callers give the top, so the ascent is added here.
    p.drawText(QPointF(x, offset.y() + fm.ascent()), shown);
    p.restore();
}

QList<im::ChartLabelBox> lineChartLabelBoxes(double areaWidth, const im::LineChartLayout& layout, const QStringList& labels,
                                             const QStringList& dates, const QFont& base)
{
    // These two fonts must match the ones paintLineChart draws with, else the columns are measured
    // for other text than is shown.
    const QFontMetricsF labelMetrics(cardFont(base, 11, QFont::DemiBold));
    const QFontMetricsF dateMetrics(cardFont(base, 8.5));
    QList<double> widths;
    // One width per label, in label order, as the painter looks boxes up by label index. The wider
    // of label and date counts; a missing date measures as empty text.
    for (qsizetype k = 0; k < labels.size(); ++k)
        widths.append(std::max(labelMetrics.horizontalAdvance(labels[k]), dateMetrics.horizontalAdvance(dates.value(k))));
    return im::lineChartLabelBoxes(layout, areaWidth, widths);
}

void paintLineChart(QPainter& p, QSizeF area, const QStringList& labels, const QStringList& dates, const QList<bool>& major,
                    const im::CardPalette& pal, bool ended, const QFont& base)
{
    const int n = int(labels.size());
    // For n labels the layout holds n + 1 points: pt[0] is the curve's start and pt[k] belongs to
    // label k - 1. Without a layout nothing is drawn.
    const std::optional<im::LineChartLayout> layout = im::lineChartLayout(n, area);
    if (!layout)
        return;
    const QList<QPointF>& pt = layout->points;
    // The clamp repeats the end point where the curve asks for a neighbour past the last one.
    auto at = [&](int i) { return pt[std::clamp(i, 0, n)]; };
    QPainterPath curve(pt[0]);
    for (int i = 0; i < n; ++i) {
        // Each control point lies a sixth of the way along the line between the neighbours, which
        // makes the curve pass smoothly through each point. With x at 0, 30, 60 and 90, the piece
        // from 30 to 60 gets its controls at 40 and 50.
        const QPointF c1 = at(i) + (at(i + 1) - at(i == 0 ? 0 : i - 1)) / 6;
        const QPointF c2 = at(i + 1) - (at(i + 2) - at(i)) / 6;
        curve.cubicTo(c1, c2, at(i + 1));
    }
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath fill = curve;
    fill.lineTo(pt[n].x(), layout->base + 6);
    fill.lineTo(6, layout->base + 6);
    fill.closeSubpath();
    QLinearGradient wash(0, layout->top, 0, layout->base + 6);
    wash.setColorAt(0, cardColor(pal.accent, 0.16));
    wash.setColorAt(1, cardColor(pal.accent, 0));
    p.fillPath(fill, wash);
    QLinearGradient stroke(pt[0], pt[n]);
    stroke.setColorAt(0, cardColor(pal.accent, 0.45));
    stroke.setColorAt(1, cardColor(pal.accent));
    p.setPen(QPen(QBrush(stroke), 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush); // the line only: a brush would fill between the curve and its chord
    p.drawPath(curve);
    const QFont labelFont = cardFont(base, 11, QFont::DemiBold);
    const QFont dateFont = cardFont(base, 8.5);
    const QList<im::ChartLabelBox> boxes = lineChartLabelBoxes(area.width(), *layout, labels, dates, base);
    // Starts at 1 because the curve's start has neither marker nor label, hence the k - 1 in the
    // list lookups.
    for (int k = 1; k <= n; ++k) {
        const QPointF c = pt[k];
        p.setPen(QPen(cardColor(pal.accent, 0.14), 1));
        // The stem begins below the marker and stops 4 short of the label's top at base + 12.
        p.drawLine(QPointF(c.x(), c.y() + 7), QPointF(c.x(), layout->base + 8));
        // Tested before the major flag, so the last point gets the large ring whichever kind it
        // is. The surface disc goes down first to hide the curve inside the ring.
        if (k == n) {
            p.setPen(Qt::NoPen);
            p.setBrush(cardColor(pal.surface));
            p.drawEllipse(c, 7, 7);
            p.setPen(QPen(cardColor(ended ? pal.accentDeep : pal.accent), 3));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(c, 6, 6);
        } else if (major.value(k - 1)) {
            // A major mark is a solid disc. value() gives false past the end of the list, so a
            // short list falls through to the hollow marker.
            p.setPen(Qt::NoPen);
            p.setBrush(cardColor(pal.accent));
            p.drawEllipse(c, 5.5, 5.5);
        } else {
            // The fill covers the curve, then the outline is drawn over its edge; a single pass
            // with both pen and brush isn't used here.
            p.setPen(Qt::NoPen);
            p.setBrush(cardColor(pal.surface));
            p.drawEllipse(c, 4.5, 4.5);
            p.setPen(QPen(cardColor(pal.accent), 2.5));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(c, 4.5, 4.5);
        }
        const im::ChartLabelBox& box = boxes[k - 1];
        // Skips the texts only: the stem and marker of this point are already drawn.
        if (!box.shown)
            continue;
        // The texts are centred on their box, not on the point, since the layout decides where
        // each column stands.
        const double mid = box.left + box.width / 2;
        paintCardText(p, labels[k - 1], labelFont, cardColor(pal.ink), {mid, layout->base + 12}, box.width);
        paintCardText(p, dates.value(k - 1), dateFont, cardColor(pal.inkFaint), {mid, layout->base + 28}, box.width);
    }
    p.restore();
}

// The layout decides each cell's place, opacity and kind; this painter maps the kinds to palette
// colours and adds the year labels.
void paintCalendar(QPainter& p, QSizeF area, const api::PairRecord& record, const QDateTime& now, const im::CardPalette& pal,
                   const QFont& base)
{
    const im::CalendarLayout layout = im::calendarLayout(record, now, area);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    for (const im::CalendarCell& cell : layout.cells) {
        switch (cell.fill) {
        case im::CalendarCell::Fill::outside:
            p.setBrush(cardColor(pal.track, cell.opacity));
            break;
        case im::CalendarCell::Fill::milestone:
            // A milestone ignores the cell's opacity and keeps its full colour.
            p.setBrush(cardColor(pal.accentDeep));
            break;
        case im::CalendarCell::Fill::span:
            p.setBrush(cardColor(pal.accent, cell.opacity));
            break;
        }
        p.drawRoundedRect(cell.rect, cell.radius, cell.radius);
    }
    for (const im::CalendarYearLabel& label : layout.labels) {
        // The same point-to-pixel step as cardFont, but the base font's weight is kept, where
        // cardFont would set it to normal.
        QFont f = base;
        f.setPixelSize(std::max(1, int(std::lround(label.size * 4.0 / 3.0))));
        paintCardText(p, QString::number(label.year), f, cardColor(pal.inkSoft), label.topLeft, 30, false);
    }
    p.restore();
}

// Each ring is a full track circle with its arc laid on top. The fade flag goes to the layout,
// which hands back a width, opacity and cap style per ring.
void paintRings(QPainter& p, QSizeF area, const QList<im::RingArcSpec>& arcs, const im::CardPalette& pal, bool fade)
{
    const im::RingsLayout layout = im::ringsLayout(arcs, fade, area);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(Qt::NoBrush);
    for (const im::RingStroke& ring : layout.rings) {
        // The box bounds the middle of the stroke, so half the pen's width falls outside it.
        const QRectF box(layout.centre.x() - ring.radius, layout.centre.y() - ring.radius, 2 * ring.radius, 2 * ring.radius);
        p.setPen(QPen(cardColor(pal.track), ring.width, Qt::SolidLine, Qt::FlatCap));
        p.drawEllipse(box);
        // An empty ring still shows its track.
        if (ring.sweep <= 0)
            continue;
        p.setPen(QPen(cardColor(ring.color, ring.opacity), ring.width, Qt::SolidLine, ring.flatCaps ? Qt::FlatCap : Qt::RoundCap));
        // Qt counts angles counter-clockwise from three o'clock, in 1/16 degrees.
        const double toDeg = 180.0 / std::numbers::pi;
        // The layout's angles are radians growing clockwise, so both signs flip. A start of -π/2
        // becomes 1440, twelve o'clock, and a sweep of π becomes -2880, half a turn clockwise.
        p.drawArc(box, int(std::lround(-ring.startAngle * toDeg * 16)), int(std::lround(-ring.sweep * toDeg * 16)));
    }
    p.restore();
}

// The head, date and stats texts are built once here and only read while painting, so a changed
// record or language needs a new card. The body reads the members because the parameters have been
// moved from.
PairCardView::PairCardView(api::PairRecord record, im::PairCardOptions options, CardIdentity me, CardIdentity peer, QDateTime now,
                           QWidget* parent)
    : QWidget(parent), record_(std::move(record)), options_(options), me_(std::move(me)), peer_(std::move(peer)), now_(std::move(now))
{
    setObjectName(QStringLiteral("pair-card"));
    setFixedSize(int(kCardWidth), options_.square ? 360 : 640);
    // Both the option and the record must allow the peer. This one flag then governs the avatar,
    // the name and the placeholder.
    showsPeer_ = options_.showPeer && im::cardMayShowPeer(record_);
    // Ended is tested first, so an ended couple gets the ended headline, not the couple one.
    head_ = record_.ended                                ? t(QStringLiteral("pairsHist.card.headEnded"))
            : record_.kind == QLatin1String("couple") ? t(QStringLiteral("pairsHist.card.headCouple"))
                                                         : t(QStringLiteral("pairsHist.card.head"),
                                                             {{QStringLiteral("kind"), im::pairKindName(record_.kind)}});
    when_ = record_.ended ? im::cardDate(record_.since) + QStringLiteral(" – ") + im::cardDate(record_.endDate)
                          : t(QStringLiteral("pairsHist.card.since"), {{QStringLiteral("date"), im::cardDate(record_.since)}});
    // The ring style carries the number and its unit inside the ring, so its date line holds the
    // date alone. The other styles draw the number apart and let this line open with the unit.
    date_ = options_.style != im::PairCardStyle::ring ? t(QStringLiteral("pairsHist.card.days")) + QStringLiteral(" · ") + when_ : when_;
    if (options_.stats && record_.stats)
        stats_ = im::statsText(*record_.stats);

    // Faces: mine, then the peer's overlapping it from the right.
    const int side = options_.square ? 50 : 66;
    // Two faces, the second shifted by 0.8 of a side: at 50 they span 90 and overlap by 10.
    const double span = side * 1.8;
    const double left = options_.square ? 18 : (kCardWidth - span) / 2;
    const double top = options_.square ? 18 : 40;
    // Painting takes the rims, the text column and the first free y from this rectangle.
    facesRect_ = QRectF(left, top, span, side);
    // The avatar is 6 smaller than its face and set in by 3, which leaves room for the rim that
    // paintEvent draws on the card beneath it.
    auto* mine = new Avatar(me_.userID, me_.name, me_.face, side - 6, this);
    mine->setGeometry(int(left) + 3, int(top) + 3, side - 6, side - 6);
    faces_.append(mine);
    if (showsPeer_) {
        // Created after mine, so Qt stacks it on top where they meet: at side 50 mine ends at left
        // + 47 and this one begins at left + 43.
        auto* theirs = new Avatar(peer_.userID, peer_.name, peer_.face, side - 6, this);
        theirs->setGeometry(int(left + 0.8 * side) + 3, int(top) + 3, side - 6, side - 6);
        faces_.append(theirs);
    }
}

// Repeats the x, number font and gaps that paintEvent uses for the square card; the two must
// change together or the text is measured for one place and drawn in another.
PairCardView::SquareDate PairCardView::squareDate() const
{
    SquareDate out;
    out.font = cardFont(font(), 12);
    const double x = facesRect_.right() + 4;
    const double after = x + QFontMetricsF(cardFont(font(), 38, QFont::ExtraBold)).horizontalAdvance(QString::number(record_.days)) + 4;
    // The right margin is 18. The faces end at 108, so x is 112; with digits 60 wide the text
    // starts at 176 and has 166 left, against 230 for a line of its own.
    out.besideWidth = kCardWidth - 18 - after;
    if (QFontMetricsF(out.font).horizontalAdvance(date_) <= out.besideWidth) {
        // below stays empty here, which paintEvent takes as no second line.
        out.beside = date_;
        return out;
    }
    out.beside = t(QStringLiteral("pairsHist.card.days"));
    out.below = when_;
    out.belowWidth = kCardWidth - 18 - x;
    return out;
}

void PairCardView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // Looked up at each paint, so a theme change shows with the next repaint.
    const im::CardPalette& pal = cardPalette(this);
    const bool sq = options_.square;
    const QFont base = font();
    paintCardPaper(p, size(), sq, pal, base);
    p.setRenderHint(QPainter::Antialiasing);

    // The faces' rims and, for a hidden peer, the placeholder with its heart.
    const double faceSize = facesRect_.height();
    const QPointF mine = facesRect_.topLeft() + QPointF(faceSize / 2, faceSize / 2);
    // The 0.8 must equal the shift given to the second avatar in the constructor.
    const QPointF theirs = mine + QPointF(0.8 * faceSize, 0);
    p.setPen(Qt::NoPen);
    p.setBrush(cardColor(pal.surface));
    p.drawEllipse(mine, faceSize / 2, faceSize / 2);
    p.drawEllipse(theirs, faceSize / 2, faceSize / 2);
    if (!showsPeer_) {
        p.setBrush(cardColor(pal.placeholder));
        // As large as the avatar it stands in for: at side 50 a radius of 22, thus 44 across.
        p.drawEllipse(theirs, faceSize / 2 - 3, faceSize / 2 - 3);
        // The 0.75 cancels cardFont's 4/3, so the heart is 0.42 of the face in pixels: 28 for a
        // face of 66. Half a line is taken off because the text is placed by its top.
        paintCardText(p, QStringLiteral("♡"), cardFont(base, 0.42 * faceSize * 0.75), cardColor(pal.placeholderIcon),
                      theirs - QPointF(0, cardLineHeight(cardFont(base, 0.42 * faceSize * 0.75)) / 2), faceSize);
    }

    const QString days = QString::number(record_.days);
    const bool ring = options_.style == im::PairCardStyle::ring;
    double y = 0;
    if (sq) {
        // The square card sets its text in a column to the right of the faces.
        const double x = facesRect_.right() + 4;
        const double w = kCardWidth - 18 - x;
        const QFont headFont = cardFont(base, 12.5, QFont::DemiBold, 1);
        const QString head = showsPeer_ ? head_ + QStringLiteral(" · ") + peer_.name : head_;
        paintCardText(p, head, headFont, cardColor(pal.accentDeep), {x, facesRect_.top()}, w, false);
        y = facesRect_.top() + cardLineHeight(headFont);
        const QFont dateFont = cardFont(base, 12);
        if (!ring) {
            const QFont daysFont = cardFont(base, 38, QFont::ExtraBold);
            const QFontMetricsF dm(daysFont);
            // The number is drawn by its baseline, so that the smaller text beside it can stand on
            // the same one.
            const double baseline = y + dm.ascent();
            p.setFont(daysFont);
            p.setPen(cardColor(pal.accent));
            p.drawText(QPointF(x, baseline), days);
            const SquareDate lines = squareDate();
            const double after = x + dm.horizontalAdvance(days) + 4;
            // Takes off the ascent that paintCardText adds again, which puts this text on the
            // number's baseline.
            paintCardText(p, lines.beside, lines.font, cardColor(pal.inkSoft), {after, baseline - QFontMetricsF(lines.font).ascent()},
                          lines.besideWidth, false);
            y += cardLineHeight(daysFont, 1.1);
            if (!lines.below.isEmpty()) {
                // Drawn 4 higher to sit close under the number; the step after it gives up the
                // same 4.
                paintCardText(p, lines.below, lines.font, cardColor(pal.inkSoft), {x, y - 4}, lines.belowWidth, false);
                y += cardLineHeight(lines.font) - 4;
            }
        } else {
            paintCardText(p, date_, dateFont, cardColor(pal.inkSoft), {x, y}, w, false);
            y += cardLineHeight(dateFont);
        }
        // The chart must start below the faces even when the text column is shorter than they are.
        y = std::max(y, facesRect_.bottom());
        y += 10;
    } else {
        // The tall card stacks its lines centred under the faces. A hidden peer leaves out the
        // name line and its height.
        y = facesRect_.bottom();
        if (showsPeer_) {
            y += 6;
            const QFont nameFont = cardFont(base, 13);
            paintCardText(p, peer_.name, nameFont, cardColor(pal.inkSoft), {kCardWidth / 2, y}, kCardWidth - 48);
            y += cardLineHeight(nameFont);
        }
        y += 14;
        const QFont headFont = cardFont(base, 15, QFont::DemiBold, 2);
        paintCardText(p, head_, headFont, cardColor(pal.accentDeep), {kCardWidth / 2, y}, kCardWidth - 48);
        y += cardLineHeight(headFont);
        // The ring style shows the number in the ring's centre, so here it takes just a small gap.
        if (!ring) {
            const QFont daysFont = cardFont(base, 64, QFont::ExtraBold, -1);
            paintCardText(p, days, daysFont, cardColor(pal.accent), {kCardWidth / 2, y}, kCardWidth - 48);
            y += cardLineHeight(daysFont, 1.15);
        } else {
            y += 6;
        }
        const QFont dateFont = cardFont(base, 14);
        paintCardText(p, date_, dateFont, cardColor(pal.inkSoft), {kCardWidth / 2, y}, kCardWidth - 48);
        y += cardLineHeight(dateFont) + 22;
    }

    const double margin = sq ? 18 : 24;
    // From here space is taken upwards from the footer; the stats line claims its height and a gap
    // of 8 only when there is one.
    double bottom = height() - cardFooterHeight(sq, base);
    const QFont statsFont = cardFont(base, sq ? 10.5 : 12.5);
    if (!stats_.isEmpty()) {
        bottom -= cardLineHeight(statsFont);
        paintCardText(p, stats_, statsFont, cardColor(pal.inkSoft), {kCardWidth / 2, bottom}, kCardWidth - 2 * margin);
        bottom -= 8;
    }
    // Clamped at zero, so texts that use up the card leave an empty chart, not one of negative
    // height.
    const QRectF chart(margin, y, kCardWidth - 2 * margin, std::max(0.0, bottom - y));
    p.save();
    p.translate(chart.topLeft());
    switch (options_.style) {
    case im::PairCardStyle::line: {
        QStringList labels, dates;
        QList<bool> major;
        // The three lists grow together, one entry per mark, because paintLineChart matches them
        // by index.
        for (const api::PairMilestone& m : im::cardMarks(record_.milestones)) {
            labels.append(im::cardMarkLabel(m));
            // replace() works in place, so it runs on a copy: 2024-03-01 becomes 2024.03.01 and
            // the record stays as it is.
            dates.append(QString(m.date).replace(QLatin1Char('-'), QLatin1Char('.')));
            major.append(im::majorMilestone(m.type));
        }
        paintLineChart(p, chart.size(), labels, dates, major, pal, record_.ended, base);
        break;
    }
    case im::PairCardStyle::calendar:
        paintCalendar(p, chart.size(), record_, now_, pal, base);
        break;
    case im::PairCardStyle::ring: {
        QList<im::RingArcSpec> arcs;
        const QList<im::YearArc> years = im::yearArcs(record_, now_);
        for (const im::YearArc& a : years)
            arcs.append({pal.accent, a.from, a.to});
        // Keeps 22 below the ring for the line of years. A chart of 312 by 300 gives a side of
        // 278, moved in by 17.
        const double side = std::max(0.0, std::min(chart.width(), chart.height() - 22));
        const QPointF origin((chart.width() - side) / 2, 0);
        p.translate(origin);
        paintRings(p, QSizeF(side, side), arcs, pal, true);
        const QFont bigFont = cardFont(base, 0.17 * side * 0.75, QFont::ExtraBold);
        const QFont capFont = cardFont(base, 12);
        // The number and its unit are centred as one block; the unit starts where the number's
        // stretched line ends.
        const double block = cardLineHeight(bigFont, 1.05) + cardLineHeight(capFont);
        paintCardText(p, days, bigFont, cardColor(pal.accent), {side / 2, (side - block) / 2}, side);
        paintCardText(p, t(QStringLiteral("pairsHist.card.days")), capFont, cardColor(pal.inkSoft),
                      {side / 2, (side - block) / 2 + cardLineHeight(bigFont, 1.05)}, side);
        if (!years.isEmpty()) {
            // A single year stands alone; several show as first and last, which relies on yearArcs
            // giving them in order.
            const QString range = years.size() == 1 ? QString::number(years.first().year)
                                                    : QString::number(years.first().year) + QStringLiteral(" – ") +
                                                          QString::number(years.last().year);
            paintCardText(p, range, cardFont(base, 11), cardColor(pal.inkFaint), {side / 2, side + 6}, chart.width());
        }
        break;
    }
    }
    p.restore();
}

RingCardView::RingCardView(im::RingYear year, bool square, QWidget* parent) : QWidget(parent), year_(std::move(year)), square_(square)
{
    setObjectName(QStringLiteral("ring-card"));
    setFixedSize(int(kCardWidth), square_ ? 360 : 640);
    // Reads year_ and not the parameter, which has been moved from. A year without entries gets
    // its own text instead of zero counts.
    subtitle_ = year_.entries.isEmpty()
                    ? t(QStringLiteral("pairsHist.ring.empty"))
                    : t(QStringLiteral("pairsHist.ring.count"), {{QStringLiteral("n"), QString::number(year_.entries.size())}}) +
                          QStringLiteral(" · ") +
                          t(QStringLiteral("pairsHist.ring.togetherDays"), {{QStringLiteral("n"), QString::number(year_.covered)}});
}

// One text per entry in the year's order, so an index here also picks the entry's colour in
// paintEvent.
QStringList RingCardView::legend() const
{
    QStringList out;
    for (const im::RingEntry& e : year_.entries)
        out.append(im::pairEmoji(e.kind) + QLatin1Char(' ') + im::pairKindName(e.kind) + QStringLiteral(" · ") +
                   t(QStringLiteral("pairsHist.ring.days"), {{QStringLiteral("n"), QString::number(e.days)}}));
    return out;
}

void RingCardView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const im::CardPalette& pal = cardPalette(this);
    const QFont base = font();
    paintCardPaper(p, size(), square_, pal, base);
    const double inner = kCardWidth - 40;
    double y = square_ ? 18 : 44;
    const QFont titleFont = cardFont(base, square_ ? 14 : 17, QFont::Bold, 1.5);
    paintCardText(p, t(QStringLiteral("pairsHist.ring.title"), {{QStringLiteral("year"), QString::number(year_.year)}}), titleFont,
                  cardColor(pal.accentDeep), {kCardWidth / 2, y}, inner);
    y += cardLineHeight(titleFont) + 4;
    const QFont subFont = cardFont(base, square_ ? 11 : 13);
    paintCardText(p, subtitle_, subFont, cardColor(pal.inkSoft), {kCardWidth / 2, y}, inner);
    y += cardLineHeight(subFont) + (square_ ? 8 : 22);

    // The legend's lines, laid out first: the chart takes what is left.
    const QFont legendFont = cardFont(base, square_ ? 10 : 11.5);
    const QFontMetricsF lm(legendFont);
    const QStringList items = legend();
    QList<QList<int>> lines;
    double lineWidth = 0;
    for (int i = 0; i < items.size(); ++i) {
        // An item is its dot with gap, 12 wide, plus its text, capped so that one item can't
        // exceed the inner 320.
        const double w = 12 + std::min(lm.horizontalAdvance(items[i]), inner - 12);
        // Fills a line until the next item with its gap of 12 no longer fits. Widths of 100, 150
        // and 90 put two on the first line, at 262, and the third, which would make 364, on the
        // next.
        if (lines.isEmpty() || lineWidth + 12 + w > inner) {
            lines.append(QList<int>{i});
            lineWidth = w;
        } else {
            lines.last().append(i);
            lineWidth += 12 + w;
        }
    }
    // The upper gap, the lines and 4 between each two. With no lines it must be zero, else the
    // formula would leave a stray gap. The 6 or 18 has to match the legend's start below the
    // chart.
    const double legendHeight = lines.isEmpty() ? 0 : (square_ ? 6 : 18) + lines.size() * lm.height() + (lines.size() - 1) * 4;
    const double bottom = height() - cardFooterHeight(square_, base) - legendHeight;
    const double side = std::max(0.0, std::min(inner, bottom - y));
    QList<im::RingArcSpec> arcs;
    // The colour goes by entry index, the same index the legend's dots use.
    for (int i = 0; i < year_.entries.size(); ++i)
        arcs.append({pal.ring(i), year_.entries[i].from, year_.entries[i].to});
    p.save();
    p.translate((kCardWidth - side) / 2, y);
    paintRings(p, QSizeF(side, side), arcs, pal, false);
    const QFont bigFont = cardFont(base, 0.16 * side * 0.75, QFont::ExtraBold);
    const QFont capFont = cardFont(base, square_ ? 10 : 12);
    const double block = cardLineHeight(bigFont, 1.05) + cardLineHeight(capFont);
    paintCardText(p, QString::number(year_.covered), bigFont, cardColor(pal.accent), {side / 2, (side - block) / 2}, side);
    paintCardText(p, t(QStringLiteral("pairsHist.card.days")), capFont, cardColor(pal.inkSoft),
                  {side / 2, (side - block) / 2 + cardLineHeight(bigFont, 1.05)}, side);
    // Back to the card's own coordinates, in which the legend is placed.
    p.restore();
    double ly = y + side + (square_ ? 6 : 18);
    // paintRings set this hint inside its own save and restore, so the dots need it again.
    p.setRenderHint(QPainter::Antialiasing);
    for (const QList<int>& line : lines) {
        // Adds up the line with the same formula as the wrapping above, to centre it on the card.
        double total = 0;
        for (int i : line)
            total += 12 + std::min(lm.horizontalAdvance(items[i]), inner - 12);
        total += 12 * (line.size() - 1);
        double x = (kCardWidth - total) / 2;
        for (int i : line) {
            const double textWidth = std::min(lm.horizontalAdvance(items[i]), inner - 12);
            p.setPen(Qt::NoPen);
            p.setBrush(cardColor(pal.ring(i)));
            p.drawEllipse(QPointF(x + 4, ly + lm.height() / 2), 4, 4);
            // One unit of slack keeps rounding from cutting a text that just fits.
            paintCardText(p, items[i], legendFont, cardColor(pal.ink), {x + 12, ly}, textWidth + 1, false);
            x += 12 + textWidth + 12;
        }
        ly += lm.height() + 4;
    }
}

CardPreview::CardPreview(QWidget* card, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("card-preview"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setCard(card);
}

// Takes ownership: the former card is deleted and the new one becomes a child. Null leaves the
// preview empty.
void CardPreview::setCard(QWidget* card)
{
    // Without this check, setting the same card again would delete the one about to be kept.
    if (card_ == card)
        return;
    delete card_;
    card_ = card;
    if (card_) {
        card_->setParent(this);
        // An explicit hide keeps the card from appearing when the preview itself is shown.
        card_->hide();
    }
    update();
}

void CardPreview::paintEvent(QPaintEvent*)
{
    if (!card_ || card_->width() <= 0)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QSizeF cardSize = card_->size();
    // Leaves 16 on each side, and at least 1 so the scale stays above zero. At 300 by 420 a tall
    // card has 268 by 388, so the height decides: scale 0.606, shown about 218 wide.
    const QSizeF room(std::max(1, width() - 32), std::max(1, height() - 32));
    const double scale = std::min(room.width() / cardSize.width(), room.height() / cardSize.height());
    const QSizeF shown = cardSize * scale;
    const QRectF box(QPointF((width() - shown.width()) / 2, (height() - shown.height()) / 2), shown);
    const double radius = 22 * scale;
    // A soft shadow: a few widening, fading rounded outlines below the card.
    for (int i = 6; i >= 1; --i) {
        QColor shade = QColor::fromRgba(0xFFC83A27);
        // Each of the six layers holds a sixth of the full opacity. They overlap near the card and
        // thin out outwards, the widest reaching 11 card units past each side.
        shade.setAlphaF(0.16f / 6);
        p.setPen(Qt::NoPen);
        p.setBrush(shade);
        const double grow = i * 22.0 * scale / 6;
        p.drawRoundedRect(box.translated(0, 4 * scale).adjusted(-grow / 2, -grow / 2, grow / 2, grow / 2), radius + grow / 2,
                          radius + grow / 2);
    }
    QPainterPath clip;
    clip.addRoundedRect(box, radius, radius);
    // Set before the translate and scale, because the path is in the preview's coordinates.
    p.setClipPath(clip);
    p.translate(box.topLeft());
    p.scale(scale, scale);
    // With just DrawChildren the window background is left out, and the card paints its own paper.
    // It can stay hidden for this.
    card_->render(&p, QPoint(), QRegion(), QWidget::DrawChildren);
}

std::optional<QByteArray> renderCard(QWidget* card)
{
    if (!card || card->width() <= 0)
        return std::nullopt;
    // A card 360 wide is drawn at 3 times its size, so the tall one becomes 1080 by 1920.
    const double ratio = 1080.0 / card->width();
    QImage image(1080, int(std::lround(card->height() * ratio)), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(1);
    // A new QImage holds undefined pixels, so it is cleared before painting.
    image.fill(Qt::transparent);
    {
        // The scope ends the painter before the writer reads the image.
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(ratio, ratio);
        card->render(&p, QPoint(), QRegion(), QWidget::DrawChildren);
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    if (!writer.write(image) || bytes.isEmpty())
        return std::nullopt;
    return bytes;
}

} // namespace kesh::ui::us
