/*
 * Turns one timeline row into a RowLayout: pieces to paint, texts and tap zones, all in row
 * coordinates. layoutRow() is the entry; it sends plain lines to serviceRow() and the rest to
 * messageRow(), and calls itself at a smaller width while the user picks messages. messageRow()
 * lets the row's MessageKind lay out the content at the origin, adds the header, and moves both
 * into the bubble once its size is known. What lies under the bubble is then stacked on a running
 * bottom edge. Pieces paint in list order, so backgrounds have to stand first.
 */
#include "src/ui/message/kinds/message_kind.h"
#include "src/ui/post/forwarded_line.h"

#include <QFontMetricsF>

#include <cmath>

#include "src/im/burn/burn_messages.h"
#include "src/im/msg/message_texts.h"

namespace kesh::ui::message {

using namespace detail;

namespace {
constexpr qreal kSide = 14;     // row margin on each side
constexpr qreal kPadX = 12;     // text inside the bubble
constexpr qreal kPadTop = 7;
constexpr qreal kPadBottom = 7;
constexpr qreal kFrame = 3;     // media bubbles

RowLayout serviceRow(const MessageRow& row, int width, const LayoutEnv& env)
{
    RowLayout out;
    // Leaves room for a widget and draws nothing: a widgetHeight of 100 gives a row 112 high with
    // 6 free above and below.
    if (row.kind == MessageRow::Kind::Service && row.decor.widgetHeight > 0) {
        out.size = QSize(width, row.decor.widgetHeight + 12);
        out.bubble = QRectF(0, 6, width, row.decor.widgetHeight);
        return out;
    }
    const Tg& pal = Tg::of(env.brightness);
    const QString text = row.kind == MessageRow::Kind::Message
                             ? im::msg::summaryOf(row.message, env.selfID.isEmpty() ? std::nullopt : std::optional(env.selfID))
                             : row.text;
    TextParams s;
    s.text = text;
    s.font = chatFont(env.font, 13, row.kind == MessageRow::Kind::Date ? QFont::DemiBold : QFont::Normal);
    s.maxWidth = std::max<qreal>(80, width * 0.7);
    s.color = Qt::white;
    const QFont actionFont = s.font;
    // Taken before the chip is added, so that m.pieces is the chip's index and shiftSince() moves
    // the chip and the text together.
    const Mark m = mark(out);
    Piece chip;
    chip.kind = PieceKind::Service;
    chip.color = pal.chatChip;
    out.pieces.append(chip);
    const QString action = row.kind == MessageRow::Kind::Message ? QString() : row.decor.action;
    const qreal actionW = action.isEmpty() ? 0 : QFontMetricsF(actionFont).horizontalAdvance(action) + 6;
    // The label shares the line with the text, so its width and the gap of 6 come out of the
    // text's share, which is 280 at a row width of 400.
    s.maxWidth -= actionW;
    const int textIndex = addText(out, std::move(s), QPointF(0, 0), env);
    out.selectable.append(textIndex);
    const QSizeF sz = textSize(out, textIndex);
    // A text of 100 by 16 without an action gives a box of 124 by 24. In a row 400 wide it lies at
    // x 138, y 8, the text moves in to 150, 12, and the row is 40 high.
    const QSizeF box(sz.width() + actionW + 24, sz.height() + 8);
    const QPointF at((width - box.width()) / 2, 8);
    out.pieces[m.pieces].rect = QRectF(QPointF(0, 0), box);
    shiftSince(out, m, at);
    out.texts.last().pos += QPointF(12, 4);
    out.pieces.last().rect.translate(12, 4);
    if (!action.isEmpty()) {
        // The action's label follows the text, underlined; only it answers a tap.
        Piece p;
        p.kind = PieceKind::PillAction;
        p.rect = QRectF(at.x() + 12 + sz.width() + 6, at.y() + 4, actionW - 6, QFontMetricsF(actionFont).height());
        p.label = action;
        p.color = Qt::white;
        out.pieces.append(p);
        out.zones.append(Zone{ZoneKind::PillAction, p.rect, row.id(), 0, -1});
    }
    out.size = QSize(width, int(std::ceil(box.height() + 16)));
    out.bubble = QRectF(at, box);
    if (row.decor.tapLine)
        out.zones.prepend(Zone{ZoneKind::ServiceTap, out.bubble, row.id(), 0, -1});
    return out;
}

} // namespace

int bubbleMaxFor(int windowWidth)
{
    // The step at 900 can narrow bubbles: 899 gives 629, clamped to 560, but 900 gives 540 * 0.7 =
    // 378. A window of 300 gives 210 and is raised to 220.
    const int w = windowWidth >= 900 ? windowWidth - 360 : windowWidth;
    return std::clamp(int(std::lround(w * 0.7)), 220, 560);
}

namespace {

constexpr qreal kFarSide = 48;    // kept free on the side away from the bubble
constexpr qreal kAvatarSlot = 44;
constexpr qreal kAvatarSize = 36;
constexpr qreal kPickMarkW = 36;  // the selection mark's column

RowLayout messageRow(const MessageRow& row, const RowState& state, int width, const LayoutEnv& env)
{
    const Tg& pal = Tg::of(env.brightness);
    const RowDecor& d = row.decor;
    // A post shown as the channel's lies on the left in the other side's colours, even when the
    // user sent it.
    const bool mine = row.mine && !d.asChannel;
    const SideColors c = sideColors(pal, mine);
    // The slot is kept whenever avatarSlot is set, also on rows that draw no avatar, so their
    // bubbles line up with those that do.
    const qreal slot = d.avatarSlot && !mine ? kAvatarSlot : 0;
    const qreal room = width - 2 * kSide - slot - kFarSide;
    // A row 400 wide without a slot has room for 400 - 28 - 48 = 324. Without bubbleMax that is
    // the limit, while a room of 724 would be cut to 520. A bubbleMax of 560 is lowered to the
    // 324.
    const qreal maxBubble = std::max<qreal>(120, d.bubbleMax > 0 ? std::min<qreal>(d.bubbleMax, room)
                                                                 : std::clamp<qreal>(room, 200, 520));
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
    const bool first = row.first || d.asChannel, last = row.last || d.asChannel;
    bubble.radii = bubbleRadii(mine, first, last);
    out.pieces.append(bubble);

    const Mark inner = mark(out);
    MessageRow drawn = row;
    drawn.mine = mine;
    const MessageKind& kind = kindOf(row);
    out.kind = &kind;
    const KindInput in{drawn, state, env, meta, c, maxBubble - 2 * kPadX, textReserve(row.edited, row.pinned)};
    const ContentResult cr = kind.layout(out, in);
    // Burn-after-reading texts are never selected, nor those of kinds that say so.
    if (!im::isBurn(row.message) && kind.selectable(row))
        for (qsizetype i = inner.texts; i < out.texts.size(); ++i)
            out.selectable.append(int(i));
    const qreal padX = cr.noBubble ? 0 : cr.padless ? kFrame : kPadX;
    const qreal padTop = cr.noBubble ? 0 : cr.padless ? kFrame : kPadTop;
    const qreal padBottom = cr.noBubble ? 0 : cr.padless ? kFrame : kPadBottom;

    // Header lines: the sender (or the channel), then the forwarded-from line.
    const Mark header = mark(out);
    // Padless content sits 3 from the bubble's edge. Adding 9 here and 4 on top puts the header at
    // 12 and 7, where a text bubble has it.
    const qreal headerX = cr.padless ? kPadX - kFrame : 0;
    const qreal extra = cr.padless ? 4 : 0;
    qreal headerH = 0, headerW = 0;
    const QString senderLine =
        (row.showName && !mine) || d.asChannel
            ? (!d.name.isEmpty() || d.asChannel ? d.name : row.message.senderNickname.value_or(QString()))
            : QString();
    // An empty name takes no space.
    if (!senderLine.isEmpty()) {
        TextParams n;
        n.text = senderLine;
        n.font = chatFont(env.font, 14.5, QFont::DemiBold);
        n.color = d.asChannel ? c.accent : row.nameColor.isValid() ? row.nameColor : c.accent;
        n.maxWidth = maxBubble - 2 * kPadX;
        n.maxLines = 1;
        const int index = addText(out, std::move(n), QPointF(headerX, extra), env);
        const QSizeF sz = textSize(out, index);
        if (!d.asChannel)
            out.zones.append(Zone{ZoneKind::SenderName, QRectF(QPointF(headerX, extra), sz), row.id(), 0, -1});
        headerH = extra + sz.height() + 2;
        headerW = sz.width();
    }
    if (d.forward) {
        const QString text = post::forwardLineText(*d.forward);
        const qreal h = post::forwardLineHeight(env.font);
        const qreal w = std::min(maxBubble - 2 * kPadX,
                                 std::ceil(QFontMetricsF(post::forwardLineFont(env.font)).horizontalAdvance(text)) + 1);
        const qreal top = headerH > 0 ? headerH : extra;
        Piece p;
        p.kind = PieceKind::Forward;
        p.rect = QRectF(headerX, top, w, h);
        p.color = c.link;
        p.label = text;
        out.pieces.append(p);
        if (d.forward->tappable())
            out.zones.append(Zone{ZoneKind::Forward, p.rect, row.id(), 0, -1});
        headerH = top + h + 2;
        headerW = std::max(headerW, w);
    }
    if (headerH > 0) {
        // The content (laid out before the header) moves below it.
        for (qsizetype i = inner.pieces; i < header.pieces; ++i)
            out.pieces[i].rect.translate(0, headerH + extra * 0.5);
        for (qsizetype i = inner.zones; i < header.zones; ++i)
            out.zones[i].rect.translate(0, headerH + extra * 0.5);
        for (qsizetype i = inner.texts; i < header.texts; ++i)
            out.texts[i].pos += QPointF(0, headerH + extra * 0.5);
        // The header grows by the same half of extra that the content moved, or the bubble would
        // end too high. A padless name 18 high gives 4 + 18 + 2 = 24, then 26.
        headerH += extra * 0.5;
    }

    qreal bw = std::max(cr.size.width() + 2 * padX, headerW + 2 * kPadX);
    // What goes under the bubble may widen it, but not past maxBubble.
    if (const qreal under = kind.widthUnder(drawn, env); under > 0)
        bw = std::min(maxBubble, std::max(bw, under));
    const qreal bh = cr.size.height() + padTop + padBottom + headerH;
    const qreal bx = mine ? width - kSide - bw : kSide + slot;
    const qreal by = first ? 6 : 2;
    // The mark was taken after the bubble piece was added, so content and header move and piece 0
    // does not.
    shiftSince(out, inner, QPointF(bx + padX, by + padTop));
    out.bubble = QRectF(bx, by, bw, bh);
    out.pieces[0].rect = out.bubble;
    // Needs the final bubble edges, so it comes after the width is settled and the content is in
    // place.
    stretchTranslationRule(out, out.bubble.left(), out.bubble.right());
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

    // From here on bottom is the lower edge of what is placed so far. The blocks below add their
    // gap and height to it, so their order in the code is their order on screen.
    qreal bottom = out.bubble.bottom();
    bottom += kind.layoutUnder(out, in, out.bubble);

    if (!row.reactions.isEmpty() && !d.postTail) {
        QList<post::ReactionChip> chips;
        for (const auto& r : row.reactions)
            chips.append(post::ReactionChip{r.emoji, r.count, r.mine, {}});
        out.chips = post::flowChips(std::move(chips), std::max<qreal>(bw, maxBubble), false, env.font, post::kChipGap);
        out.chipsOrigin = QPointF(mine ? out.bubble.right() - out.chips.size.width() : bx, bottom + 4);
        Piece p;
        p.kind = PieceKind::Reaction;
        p.rect = QRectF(out.chipsOrigin, out.chips.size);
        out.pieces.append(p);
        // Chips answer a tap only while the user may react.
        if (row.canReact)
            for (const post::ReactionChip& chip : std::as_const(out.chips.chips))
                out.zones.append(Zone{ZoneKind::Reaction, chip.rect.translated(out.chipsOrigin), chip.emoji, 0, -1});
        bottom += 4 + out.chips.size.height();
    }

    if (d.postTail) {
        out.tail = post::layoutPostTail(d.postTail->input, std::max<qreal>(bw, 220), env.font, state.tail);
        out.tailOrigin = QPointF(bx, bottom + 4);
        Piece p;
        p.kind = PieceKind::PostTail;
        p.rect = QRectF(out.tailOrigin, out.tail->size);
        out.pieces.append(p);
        // One zone covers the whole tail; the delegate finds the part inside it with out.tail and
        // tailOrigin.
        out.zones.append(Zone{ZoneKind::PostTail, p.rect, row.id(), 0, -1});
        bottom += 4 + out.tail->size.height();
    }

    if (!d.failure.isEmpty()) {
        TextParams f;
        f.text = d.failure;
        f.font = chatFont(env.font, 12.5);
        f.color = pal.negative;
        f.maxWidth = maxBubble;
        // Placed at the origin first, since on the user's own side its x depends on the measured
        // width. It is added after out.selectable was filled, so it cannot be selected.
        const int index = addText(out, std::move(f), QPointF(0, 0), env);
        const QSizeF sz = textSize(out, index);
        const QPointF at(mine ? out.bubble.right() - sz.width() : bx, bottom + 3);
        out.texts[index].pos = at;
        out.pieces.last().rect = QRectF(at, sz);
        bottom += 3 + sz.height();
    }

    const qreal asideX = mine ? out.bubble.left() - 4 - 30 : out.bubble.right() + 4;
    if (!row.burnLabel.isEmpty()) {
        Piece p;
        p.kind = PieceKind::Burn;
        const qreal w = QFontMetricsF(chatFont(env.font, 12.5)).horizontalAdvance(row.burnLabel) + 4;
        p.rect = QRectF(mine ? out.bubble.left() - 6 - w : out.bubble.right() + 6, out.bubble.bottom() - 18, w, 18);
        p.label = row.burnLabel;
        p.color = pal.textMuted;
        out.pieces.append(p);
    }
    if (row.canReact && !d.postTail) {
        Piece p;
        p.kind = PieceKind::HoverReact;
        // The burn label takes the lower end of the same side, so with one the button moves from
        // the bubble's middle to its top.
        const qreal top = row.burnLabel.isEmpty() ? out.bubble.center().y() - 15 : out.bubble.top();
        p.rect = QRectF(asideX, top, 30, 30);
        p.color = pal.paper;
        p.color2 = pal.textPrimary;
        out.pieces.append(p);
        out.zones.append(Zone{ZoneKind::HoverReact, p.rect, row.id(), 0, -1});
    }
    // bottom is final by now, so the avatar lines up with the lowest block and not with the
    // bubble.
    if (d.avatar && slot > 0) {
        // At the bottom of the row, beside the bubble column.
        Piece p;
        p.kind = PieceKind::Avatar;
        p.rect = QRectF(kSide, bottom - kAvatarSize, kAvatarSize, kAvatarSize);
        out.pieces.append(p);
        out.zones.append(Zone{ZoneKind::Avatar, p.rect, d.avatarID, 0, -1});
    }
    // Rounded up so that a fraction does not cut off the last block; the last row of a group gets
    // 6 more.
    out.size = QSize(width, int(std::ceil(bottom + (last ? 6 : 0))));
    return out;
}

void shiftAll(RowLayout& out, QPointF d)
{
    // An empty Mark covers the lists from their start. The bubble and the two origins are stored
    // outside the lists and have to move too, or the delegate would look for the tail at its old
    // place.
    shiftSince(out, Mark{}, d);
    out.bubble.translate(d);
    out.chipsOrigin += d;
    out.tailOrigin += d;
}

} // namespace

RowLayout layoutRow(const MessageRow& row, const RowState& state, int width, const LayoutEnv& env)
{
    const Tg& pal = Tg::of(env.brightness);
    RowLayout out;
    if (row.selecting && row.kind == MessageRow::Kind::Message) {
        // A mark column at the left; the row itself takes no pointer: a tap
        // anywhere toggles the pick.
        MessageRow inner = row;
        // Cleared so that the inner call takes the normal path and does not recurse again.
        // canReact goes off too, which leaves out the hover button.
        inner.selecting = false;
        inner.canReact = false;
        // A row 400 wide is laid out at 364 and moved right by 36; its size then goes back to 400.
        out = layoutRow(inner, state, std::max(120, width - int(kPickMarkW)), env);
        shiftAll(out, QPointF(kPickMarkW, 0));
        out.size.setWidth(width);
        // The inner call made the highlight for the narrow width and it was shifted with the rest,
        // so it is stretched back over the full row.
        for (Piece& p : out.pieces)
            if (p.kind == PieceKind::Highlight)
                p.rect = QRectF(QPointF(0, 0), QSizeF(out.size));
        out.zones = {Zone{ZoneKind::Toggle, QRectF(QPointF(0, 0), QSizeF(out.size)), row.id(), 0, -1}};
        Piece mark;
        mark.kind = PieceKind::PickMark;
        mark.rect = QRectF(10, out.bubble.center().y() - 10, 20, 20);
        mark.color = row.selected ? pal.accent : pal.textMuted;
        mark.picked = row.selected;
        // The mark goes to the front of the list and the background in front of that, so the
        // background paints below everything.
        out.pieces.prepend(mark);
        if (row.selected) {
            Piece bg;
            bg.kind = PieceKind::PickBackground;
            bg.rect = QRectF(QPointF(0, 0), QSizeF(out.size));
            bg.color = pal.accent;
            bg.color.setAlphaF(0.12f);
            out.pieces.prepend(bg);
        }
        return out;
    }
    // Rows of other kinds reach this even while selecting and keep the full width, without a mark
    // column.
    out = isLine(row) ? serviceRow(row, width, env) : messageRow(row, state, width, env);
    if (row.decor.highlighted) {
        Piece bg;
        bg.kind = PieceKind::Highlight;
        bg.rect = QRectF(QPointF(0, 0), QSizeF(out.size));
        bg.color = pal.accent;
        bg.color.setAlphaF(0.18f);
        // Prepended once the row is complete, so it paints beneath the bubble and messageRow() can
        // still count on the bubble being piece 0.
        out.pieces.prepend(bg);
    }
    return out;
}

} // namespace kesh::ui::message
