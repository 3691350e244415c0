#include "src/ui/message/layout_parts.h"

#include <QFontMetricsF>

#include <cmath>

#include "src/im/msg/message_kinds.h"

namespace kesh::ui::message {

using namespace detail;

namespace {
constexpr qreal kSide = 14;     // row margin on each side
constexpr qreal kPadX = 12;     // text inside the bubble
constexpr qreal kPadTop = 7;
constexpr qreal kPadBottom = 7;
constexpr qreal kFrame = 3;     // media bubbles
constexpr qreal kAside = 40;    // room for the hover button or burn mark

RowLayout serviceRow(const MessageRow& row, int width, const LayoutEnv& env)
{
    RowLayout out;
    const Tg& pal = Tg::of(env.brightness);
    const QString text = row.kind == MessageRow::Kind::Message ? summaryText(row.message, env.selfID) : row.text;
    TextParams s;
    s.text = text;
    s.font = chatFont(env.font, 13, row.kind == MessageRow::Kind::Date ? QFont::DemiBold : QFont::Normal);
    s.color = Qt::white;
    s.maxWidth = std::max<qreal>(80, width * 0.7);
    const Mark m = mark(out);
    Piece chip;
    chip.kind = PieceKind::Service;
    chip.color = pal.chatChip;
    out.pieces.append(chip);
    const QSizeF sz = textSize(out, addText(out, std::move(s), QPointF(0, 0)));
    const QSizeF box(sz.width() + 24, sz.height() + 8);
    const QPointF at((width - box.width()) / 2, 8);
    out.pieces[m.pieces].rect = QRectF(QPointF(0, 0), box);
    shiftSince(out, m, at);
    out.texts.last().pos += QPointF(12, 4);
    out.pieces.last().rect.translate(12, 4);
    out.size = QSize(width, int(std::ceil(box.height() + 16)));
    out.bubble = QRectF(at, box);
    return out;
}

qreal reactionsWidth(const QList<ReactionCount>& reactions, const QFont& font)
{
    const QFontMetricsF fm(chatFont(font, 13));
    qreal w = 0;
    for (const auto& r : reactions)
        w += fm.horizontalAdvance(r.emoji + QStringLiteral(" ") + QString::number(r.count)) + 20 + 6;
    return w;
}
} // namespace

RowLayout layoutRow(const MessageRow& row, const RowState& state, int width, const LayoutEnv& env)
{
    const ContentKind kind = contentKindOf(row);
    if (kind == ContentKind::Service)
        return serviceRow(row, width, env);
    const Tg& pal = Tg::of(env.brightness);
    const SideColors c = sideColors(pal, row.mine);
    const qreal maxBubble = std::clamp<qreal>(width - 2 * kSide - kAside, 200, 520);
    RowLayout out;

    Meta meta;
    meta.sendTime = row.message.sendTime.value_or(row.message.createTime.value_or(0));
    meta.color = c.meta;
    meta.edited = row.edited;
    meta.pinned = row.pinned;
    meta.delivery = row.delivery;
    const MetaColors mc{pal.bubbleOutMeta, pal.readMark, pal.readMarkOnBubble, pal.negative};

    // Bubble background first so that everything else paints over it.
    Piece bubble;
    bubble.kind = PieceKind::Bubble;
    bubble.color = c.fill;
    bubble.radii = bubbleRadii(row.mine, row.first, row.last);
    out.pieces.append(bubble);

    const Mark inner = mark(out);
    const ContentResult cr = layoutContent(out, row, state, maxBubble - 2 * kPadX, env, meta);
    const qreal padX = cr.noBubble ? 0 : cr.padless ? kFrame : kPadX;
    const qreal padTop = cr.noBubble ? 0 : cr.padless ? kFrame : kPadTop;
    const qreal padBottom = cr.noBubble ? 0 : cr.padless ? kFrame : kPadBottom;
    qreal nameH = 0, nameW = 0;
    if (row.showName && !row.mine) {
        // The sender's name heads the bubble; media keep their thin frame below it.
        const qreal extra = cr.padless ? 4 : 0;
        TextParams n;
        n.text = row.message.senderNickname.value_or(QString());
        n.font = chatFont(env.font, 14.5, QFont::DemiBold);
        n.color = row.nameColor.isValid() ? row.nameColor : c.accent;
        n.maxWidth = maxBubble - 2 * kPadX;
        n.maxLines = 1;
        const Mark name = mark(out);
        const QSizeF s = textSize(out, addText(out, std::move(n), QPointF(cr.padless ? kPadX - kFrame : 0, extra)));
        nameH = s.height() + 2 + extra * 1.5;
        nameW = s.width();
        // Move the content (added before the name) below it.
        for (qsizetype i = inner.pieces; i < name.pieces; ++i)
            out.pieces[i].rect.translate(0, nameH);
        for (qsizetype i = inner.zones; i < name.zones; ++i)
            out.zones[i].rect.translate(0, nameH);
        for (qsizetype i = inner.texts; i < name.texts; ++i)
            out.texts[i].pos += QPointF(0, nameH);
    }

    qreal bw = std::max(cr.size.width() + 2 * padX, nameW + 2 * kPadX);
    const qreal kbNatural = keyboardWidth(row, env);
    if (kbNatural > 0)
        bw = std::min(maxBubble, std::max(bw, kbNatural));
    const qreal bh = cr.size.height() + padTop + padBottom + nameH;
    const qreal bx = row.mine ? width - kSide - bw : kSide;
    const qreal by = row.first ? 6 : 2;
    shiftSince(out, inner, QPointF(bx + padX, by + padTop));
    out.bubble = QRectF(bx, by, bw, bh);
    out.pieces[0].rect = out.bubble;
    if (cr.noBubble)
        out.pieces[0].color = Qt::transparent;
    out.zones.prepend(Zone{ZoneKind::Bubble, out.bubble, row.id(), 0, -1});

    if (!cr.metaPlaced) {
        Piece p;
        p.kind = PieceKind::Meta;
        p.meta = metaItems(meta, mc);
        const qreal mw = metaWidth(p.meta, env.font);
        p.rect = QRectF(out.bubble.right() - 9 - mw, out.bubble.bottom() - 5 - kMetaHeight, mw, kMetaHeight);
        out.pieces.append(p);
    }

    qreal bottom = out.bubble.bottom();
    bottom += layoutKeyboard(out, row, state, bx, bottom, bw, env);

    if (!row.reactions.isEmpty()) {
        const QFontMetricsF fm(chatFont(env.font, 13));
        qreal x = row.mine ? out.bubble.right() - reactionsWidth(row.reactions, env.font) + 6 : bx;
        for (const auto& r : row.reactions) {
            const QString label = r.emoji + QStringLiteral(" ") + QString::number(r.count);
            Piece p;
            p.kind = PieceKind::Reaction;
            p.rect = QRectF(x, bottom + 4, fm.horizontalAdvance(label) + 20, 26);
            p.s1 = label;
            p.color = r.mine ? pal.accent : pal.chatChip;
            p.flags = r.mine ? 1 : 0;
            out.pieces.append(p);
            out.zones.append(Zone{ZoneKind::Reaction, p.rect, r.emoji, 0, -1});
            x += p.rect.width() + 6;
        }
        bottom += 30;
    }

    const qreal asideX = row.mine ? out.bubble.left() - 4 - 30 : out.bubble.right() + 4;
    if (!row.burnLabel.isEmpty()) {
        Piece p;
        p.kind = PieceKind::Burn;
        const qreal w = QFontMetricsF(chatFont(env.font, 12.5)).horizontalAdvance(row.burnLabel) + 4;
        p.rect = QRectF(row.mine ? out.bubble.left() - 6 - w : out.bubble.right() + 6, out.bubble.bottom() - 18, w, 18);
        p.s1 = row.burnLabel;
        p.color = pal.textMuted;
        out.pieces.append(p);
    }
    if (row.canReact) {
        Piece p;
        p.kind = PieceKind::HoverReact;
        const qreal top = row.burnLabel.isEmpty() ? out.bubble.center().y() - 15 : out.bubble.top();
        p.rect = QRectF(asideX, top, 30, 30);
        p.color = pal.paper;
        p.color2 = pal.textPrimary;
        out.pieces.append(p);
        out.zones.append(Zone{ZoneKind::HoverReact, p.rect, row.id(), 0, -1});
    }
    out.size = QSize(width, int(std::ceil(bottom + (row.last ? 6 : 0))));
    return out;
}

} // namespace kesh::ui::message
