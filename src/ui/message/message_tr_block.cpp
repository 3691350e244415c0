/*
 * Adds a translation block to a row's layout and paints its rule and its one-line notes.
 * layoutTranslation appends the rule first, then the translated text through detail::addText or a
 * note through trNote, which also registers a zone for notes that answer a tap.
 * stretchTranslationRule works on pieces already laid out, so it must run after layoutTranslation,
 * once the bubble's edges are known.
 */
#include "src/ui/message/message_tr_block.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

#include "src/i18n/i18n.h"
#include "src/ui/message/layout_parts.h"

namespace kesh::ui::message {

namespace {

constexpr qreal kTrGap = 6;
constexpr qreal kTrTextPx = 15.5;
constexpr qreal kTrNotePx = 13;

// A one-line label of the block; a zone when it answers a tap.
QSizeF trNote(RowLayout& out, const QString& label, const QColor& color, bool underline, qreal reserve, const LayoutEnv& env,
              QPointF pos, std::optional<ZoneKind> tap)
{
    const QFont font = chatFont(env.font, kTrNotePx);
    const QFontMetricsF fm(font);
    const QSizeF size(std::ceil(fm.horizontalAdvance(label)) + 1, std::ceil(fm.height()));
    Piece p;
    p.kind = PieceKind::TrNote;
    p.rect = QRectF(pos, size);
    p.color = color;
    p.label = label;
    p.underline = underline;
    out.pieces.append(p);
    if (tap)
        out.zones.append(Zone{*tap, p.rect, {}, 0, -1});
    // The reserve enlarges only the reported size; the painted rectangle and the tap zone stay as
    // wide as the label.
    return QSizeF(size.width() + reserve, size.height() + (reserve > 0 ? 2 : 0));
}

} // namespace

bool hasTranslationBlock(const std::optional<RowTranslation>& tr)
{
    // A finished translation with no text and no correction link draws nothing, while loading and
    // failed always draw their note.
    return tr && (tr->state != RowTranslation::State::done || !tr->text.isEmpty() || tr->fixLink);
}

QSizeF layoutTranslation(RowLayout& out, const std::optional<RowTranslation>& translation, const QColor& text,
                         const QColor& meta, qreal maxWidth, qreal reserve, const LayoutEnv& env, QPointF pos)
{
    if (!hasTranslationBlock(translation))
        return {};
    const RowTranslation& tr = *translation;
    Piece rule;
    rule.kind = PieceKind::TrRule;
    QColor line = text;
    line.setAlphaF(0.2f);
    rule.color = line;
    rule.rect = QRectF(pos.x(), pos.y() + kTrGap, 0, 1);
    // The rule's place is kept as an index because later appends may move the list's storage and
    // would leave a reference dangling. Its width stays 0 until the content has been measured.
    const qsizetype ruleAt = out.pieces.size();
    out.pieces.append(rule);
    // Content starts 13 below pos: a gap of 6, the rule's 1 and another 6.
    qreal y = pos.y() + kTrGap + 1 + kTrGap, w = 0;
    switch (tr.state) {
    case RowTranslation::State::loading:
    case RowTranslation::State::failed: {
        const bool failed = tr.state == RowTranslation::State::failed;
        // Both states share one note, but only the failed one is underlined and gets a retry zone.
        const QSizeF sz = trNote(out, t(failed ? QStringLiteral("translate.failed") : QStringLiteral("translate.loading")), meta,
                                 failed, reserve, env, QPointF(pos.x(), y),
                                 failed ? std::optional<ZoneKind>(ZoneKind::TrRetry) : std::nullopt);
        w = sz.width();
        y += sz.height();
        break;
    }
    case RowTranslation::State::done: {
        if (!tr.text.isEmpty()) {
            detail::TextParams s;
            s.text = tr.text;
            s.font = chatFont(env.font, kTrTextPx);
            s.color = text;
            s.maxWidth = maxWidth;
            // Only the last line leaves room for the time, so the text gives up its reserve when
            // the correction link follows.
            s.reserve = tr.fixLink ? 0 : reserve;
            // 15.5 * 1.38 is 21.39, rounded to a line height of 21.
            s.lineHeight = std::round(kTrTextPx * 1.38);
            const QSizeF sz = detail::textSize(out, detail::addText(out, std::move(s), QPointF(pos.x(), y), env));
            w = sz.width();
            y += sz.height();
        }
        if (tr.fixLink) {
            if (!tr.text.isEmpty())
                y += 2;
            const QSizeF sz =
                trNote(out, t(QStringLiteral("translate.fix")), meta, false, reserve, env, QPointF(pos.x(), y), ZoneKind::TrFix);
            w = std::max(w, sz.width());
            y += sz.height();
        }
        break;
    }
    }
    // A note is a single unwrapped line and may exceed maxWidth, so both the rule and the returned
    // width are capped.
    out.pieces[ruleAt].rect.setWidth(std::min(w, maxWidth));
    return QSizeF(std::min(w, maxWidth), y - pos.y());
}

void stretchTranslationRule(RowLayout& out, qreal bubbleLeft, qreal bubbleRight)
{
    // With a bubble from 0 to 200 and a rule starting at 10, the right end moves to 190. The max
    // means a rule already reaching further is never shortened.
    for (Piece& p : out.pieces)
        if (p.kind == PieceKind::TrRule)
            p.rect.setRight(std::max(p.rect.right(), bubbleRight - (p.rect.left() - bubbleLeft)));
}

void paintTranslationPiece(QPainter& p, const Piece& piece, const LayoutEnv& env)
{
    if (piece.kind == PieceKind::TrRule) {
        p.fillRect(piece.rect, piece.color);
        return;
    }
    // Must be the font trNote measured with, or the label may no longer fit its rectangle.
    QFont f = chatFont(env.font, kTrNotePx);
    f.setUnderline(piece.underline);
    p.setFont(f);
    p.setPen(piece.color);
    p.drawText(piece.rect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, piece.label);
}

} // namespace kesh::ui::message
