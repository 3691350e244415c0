/*
 * Lays out, paints and hit-tests emoji reactions flowing in rows, as free functions for painted
 * lists and as a widget built on them. layoutReactionBar() turns reactions into chips, flowChips()
 * gives each its rectangle, and painting and hit-testing then read those same rectangles, so a
 * layout must exist before either and holds for one width and font. The widget keeps its layout in
 * layout_ and refreshes it on resize. A released left button reports through onReact_, at once for
 * a chip and by way of the picker sheet for the add button.
 */
#include "src/ui/post/reaction_bar.h"

#include <QFontMetricsF>
#include <QHash>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QtMath>

#include <cmath>

#include "src/i18n/i18n.h"
#include "src/theme/tg.h"
#include "src/ui/post/reaction_picker.h"
#include "src/ui/post/post_paint.h"

namespace kesh::ui::post {

namespace {

constexpr qreal kPadX = 10;
constexpr qreal kAddWidth = 34;

// Measuring and painting both take their font from here, so a changed size moves the chip widths
// along with the drawing.
QFont emojiFont(const QFont& base)
{
    QFont f = base;
    f.setPixelSize(14);
    return f;
}

QFont countFont(const QFont& base)
{
    QFont f = base;
    f.setPixelSize(13); // 12.5 px rounded: pixel sizes are whole
    f.setWeight(QFont::Medium);
    return f;
}

// The width of an emoji, measured once per font (measuring a colour emoji
// loads its bitmap).
qreal emojiAdvance(const QString& emoji, const QFont& font)
{
    // Shared by every caller and without a lock, so calls must stay on one thread. The font is
    // part of the key because the same emoji has another width in another font.
    static QHash<QString, qreal> widths;
    const QString key = font.key() + QLatin1Char('|') + emoji;
    const auto found = widths.constFind(key);
    if (found != widths.cend())
        return *found;
    const qreal w = QFontMetricsF(font).horizontalAdvance(emoji);
    // Bounds the cache by dropping it whole: a miss that finds 4097 entries clears them and starts
    // again with one.
    if (widths.size() > 4096)
        widths.clear();
    widths.insert(key, w);
    return w;
}

void paintAddGlyph(QPainter& p, const QRectF& box, const QColor& color)
{
    // A smiling face with a small plus at its upper right, 18 px.
    const QRectF icon(box.center().x() - 9, box.center().y() - 9, 18, 18);
    p.save();
    p.setPen(QPen(color, 1.5, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    const QRectF face = icon.adjusted(0, 2, -4, 0);
    p.drawEllipse(face);
    // Qt counts arc angles in sixteenths of a degree, counterclockwise from three o'clock.
    // Starting at -20 and sweeping -140 runs along the bottom to -160, which gives the smile.
    p.drawArc(face.adjusted(3.5, 4, -3.5, -3), -20 * 16, -140 * 16);
    p.setBrush(color);
    p.drawEllipse(QPointF(face.center().x() - 2.4, face.center().y() - 1.6), 0.7, 0.7);
    p.drawEllipse(QPointF(face.center().x() + 2.4, face.center().y() - 1.6), 0.7, 0.7);
    p.drawLine(QPointF(icon.right() - 3, icon.top()), QPointF(icon.right() - 3, icon.top() + 6));
    p.drawLine(QPointF(icon.right() - 6, icon.top() + 3), QPointF(icon.right(), icon.top() + 3));
    p.restore();
}

} // namespace

// The space before the count is measured too, because painting draws it as the gap. An emoji of
// 18.4 and a count text of 12.1 give 18.4 + 12.1 + 20 = 50.5, rounded up to 51; with a count of 0
// only the emoji and the padding remain.
qreal chipWidth(const ReactionChip& chip, const QFont& base)
{
    qreal w = emojiAdvance(chip.emoji, emojiFont(base));
    if (chip.count > 0)
        w += QFontMetricsF(countFont(base)).horizontalAdvance(QLatin1Char(' ') + QString::number(chip.count));
    return std::ceil(w + 2 * kPadX);
}

ReactionBarLayout flowChips(QList<ReactionChip> chips, qreal width, bool addButton, const QFont& base, qreal rowGap)
{
    ReactionBarLayout out;
    qreal x = 0, y = 0, right = 0;
    auto place = [&](qreal w) {
        // The x > 0 test keeps an item wider than the whole row on its current empty row instead
        // of wrapping forever downwards. With width 100 and items of 45, the first two start at 0
        // and 50; the third would end at 145, so it starts a new row.
        if (x > 0 && x + w > width) {
            x = 0;
            y += kChipHeight + rowGap;
        }
        const QRectF r(x, y, w, kChipHeight);
        x += w + kChipGap;
        right = std::max(right, r.right());
        return r;
    };
    for (ReactionChip& c : chips)
        c.rect = place(chipWidth(c, base));
    out.chips = std::move(chips);
    // Placed after the chips, so the button follows the last one and wraps by the same rule.
    if (addButton)
        out.addButton = place(kAddWidth);
    // The width is that of the widest row, without the trailing gap. Two rows with a row gap of 5
    // are 28 + 5 + 28 = 61 high.
    out.size = out.empty() ? QSizeF() : QSizeF(right, y + kChipHeight);
    return out;
}

ReactionBarLayout layoutReactionBar(const api::Reactions& reactions, qreal width, bool addButton, const QFont& base)
{
    QList<ReactionChip> chips;
    for (const auto& [emoji, count] : reactions.shown())
        chips.append(ReactionChip{emoji, count, emoji == reactions.mine, {}});
    return flowChips(std::move(chips), width, addButton, base, kChipGap);
}

void paintReactionChip(QPainter& p, const ReactionChip& chip, const Tg& pal, const QFont& base)
{
    p.save();
    p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    const QRectF r = chip.rect;
    const qreal radius = 14;
    if (chip.mine) {
        p.setBrush(withAlpha(pal.accent, 0.16));
        p.setPen(QPen(pal.accent, 0.8));
        // A 0.8 pen reaches 0.4 to each side of its path, so the inset keeps the border inside the
        // chip's rectangle.
        p.drawRoundedRect(r.adjusted(0.4, 0.4, -0.4, -0.4), radius, radius);
    } else {
        p.setBrush(withAlpha(pal.textSecondary, 0.10));
        p.setPen(Qt::NoPen);
        p.drawRoundedRect(r, radius, radius);
    }
    const QFont ef = emojiFont(base);
    const QFont cf = countFont(base);
    const qreal ew = emojiAdvance(chip.emoji, ef);
    // Kept drawn: colour emoji come from bitmap fonts whose glyphs are decoded
    // and scaled again on every draw.
    const QRectF emojiBox(r.left() + kPadX, r.top(), std::ceil(ew + 1), r.height());
    // The key must name everything the drawing below depends on. Anything new that changes the
    // picture has to be added here, or an older picture would be shown for it.
    const QString key = QStringLiteral("reactionEmoji|%1|%2|%3x%4|%5")
                            .arg(chip.emoji, ef.key())
                            .arg(emojiBox.width())
                            .arg(emojiBox.height())
                            .arg(pal.textPrimary.rgba());
    paintCached(p, key, emojiBox, [&](QPainter& q) {
        q.setFont(ef);
        q.setPen(pal.textPrimary);
        q.drawText(emojiBox, Qt::AlignVCenter | Qt::AlignLeft, chip.emoji);
    });
    if (chip.count > 0) {
        p.setFont(cf);
        p.setPen(chip.mine ? pal.accent : pal.textSecondary);
        // Starts where the emoji's measured advance ends and takes what is left between the
        // paddings, plus 2 px of slack so that rounding does not cut the last digit.
        p.drawText(QRectF(r.left() + kPadX + ew, r.top(), r.right() - kPadX - ew - r.left() - kPadX + 2, r.height()),
                   Qt::AlignVCenter | Qt::AlignLeft, QLatin1Char(' ') + QString::number(chip.count));
    }
    p.restore();
}

void paintReactionBar(QPainter& p, const ReactionBarLayout& layout, QPointF origin, const Tg& pal, const QFont& base)
{
    p.save();
    p.translate(origin);
    for (const ReactionChip& c : layout.chips)
        paintReactionChip(p, c, pal, base);
    if (layout.addButton) {
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(withAlpha(pal.textSecondary, 0.08));
        p.drawRoundedRect(*layout.addButton, 14, 14);
        paintAddGlyph(p, *layout.addButton, pal.textSecondary);
    }
    p.restore();
}

// Points in the gaps between chips and rows hit nothing. The point must be in the bar's own
// coordinates, so a caller that paints at an origin subtracts it first.
ReactionHit hitReactionBar(const ReactionBarLayout& layout, QPointF at)
{
    for (const ReactionChip& c : layout.chips)
        if (c.rect.contains(at))
            return {ReactionHit::Kind::Chip, c.emoji};
    if (layout.addButton && layout.addButton->contains(at))
        return {ReactionHit::Kind::Add, {}};
    return {};
}

// addButton_ tests the member onReact_, as the parameter has been moved from by then. This relies
// on onReact_ being declared before addButton_ in the class.
ReactionBar::ReactionBar(api::Reactions reactions, OnReact onReact, bool addButton, QWidget* parent)
    : QWidget(parent), reactions_(std::move(reactions)), onReact_(std::move(onReact)), addButton_(addButton && onReact_)
{
    // Without tracking, move events come only while a button is held, and the cursor and tooltip
    // would not follow a plain hover.
    setMouseTracking(true);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    if (addButton_)
        setToolTip(QString());
    relayout();
}

void ReactionBar::relayout()
{
    // Falls back to 400, the width sizeHint() also assumes, while the widget has no width.
    layout_ = layoutReactionBar(reactions_, width() > 0 ? width() : 400, addButton_, font());
}

QSize ReactionBar::sizeHint() const
{
    const ReactionBarLayout wide = layoutReactionBar(reactions_, 400, addButton_, font());
    return wide.size.toSize();
}

int ReactionBar::heightForWidth(int width) const
{
    return qCeil(layoutReactionBar(reactions_, width, addButton_, font()).size.height());
}

void ReactionBar::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    relayout();
}

void ReactionBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    paintReactionBar(p, layout_, {}, tg(this), font());
}

void ReactionBar::mouseMoveEvent(QMouseEvent* e)
{
    const ReactionHit hit = hitReactionBar(layout_, e->position());
    const bool active = onReact_ && hit.kind != ReactionHit::Kind::None;
    setCursor(active ? Qt::PointingHandCursor : Qt::ArrowCursor);
    setToolTip(hit.kind == ReactionHit::Kind::Add ? t(QStringLiteral("channels.addReaction")) : QString());
}

void ReactionBar::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton || !onReact_)
        return;
    const ReactionHit hit = hitReactionBar(layout_, e->position());
    if (hit.kind == ReactionHit::Kind::Chip) {
        onReact_(hit.emoji);
    } else if (hit.kind == ReactionHit::Kind::Add) {
        // The sheet reports through a guarded callback: the bar may be gone by then.
        QPointer<ReactionBar> self(this);
        auto* picker = new ReactionPicker(window(), reactions_.mine);
        // The lambda captures nothing on purpose: its closure is gone after this statement, while
        // parameters are copied into the coroutine's frame and survive the wait.
        [](QPointer<ReactionBar> bar, ReactionPicker* sheet) -> QCoro::Task<> {
            auto running = sheet->run();
            const std::optional<QVariant> chosen = co_await std::move(running);
            // A dismissed sheet gives no value and reports nothing.
            if (bar && chosen && bar->onReact_)
                bar->onReact_(chosen->toString());
        }(self, picker);
    }
}

} // namespace kesh::ui::post

#include "moc_reaction_bar.cpp"
