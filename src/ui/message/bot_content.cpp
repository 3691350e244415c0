/*
 * Turns a bot message into positioned pieces and clickable zones of a RowLayout.
 * layoutBotContent() stacks an optional reply box and the text's blocks downwards, with y as the
 * running top edge and w as the widest part so far, and returns the size used. Each box is added
 * before its text and gets its rectangle afterwards, once the text has been measured. The inline
 * keyboard is separate: keyboardWidth() tells the width it would like, and layoutKeyboard() places
 * the buttons in the width it is given.
 */
#include "src/ui/message/layout_parts.h"

#include <QFontMetricsF>

#include <cmath>

#include "src/i18n/i18n.h"
#include "src/im/bots/bot_layout.h"

namespace kesh::ui::message::detail {

namespace {

// Base text size in pixels; the code sizes and line heights below derive from it, such as
// round(16.5 * 1.3) = 21 for normal text.
constexpr qreal kBotPx = 16.5;

// The families are tried in order, and the style hint steers the fallback when none of them is
// installed.
QFont monoFont(const QFont& base, qreal px)
{
    QFont f = chatFont(base, px);
    f.setFamilies({QStringLiteral("monospace"), QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Menlo"),
                   QStringLiteral("Consolas"), QStringLiteral("Courier New"), QStringLiteral("Roboto Mono")});
    f.setStyleHint(QFont::Monospace);
    return f;
}

// Sets the alpha outright and does not multiply it with the one the colour already has.
QColor withAlpha(QColor c, qreal a)
{
    c.setAlphaF(float(a));
    return c;
}

// Styled text of the runs of [start, end): formats, links and covered spoilers
// with offsets relative to start.
TextParams botParams(const bots::BotPayload& payload, qsizetype start, qsizetype end, const RowState& state, const SideColors& c,
                 const LayoutEnv& env)
{
    TextParams s;
    s.text = payload.text.mid(start, end - start);
    s.font = chatFont(env.font, kBotPx);
    s.color = c.text;
    s.lineHeight = std::round(kBotPx * 1.3);
    s.spoilerColor = withAlpha(c.text, 0.35);
    // Position of the current run within s.text. It grows by run lengths alone, so the runs must
    // come in order and cover [start, end) without gaps, or the formats and links would land on
    // the wrong characters.
    qsizetype at = 0;
    for (const bots::BotRun& run : bots::runsOf(payload.text, payload.entities, start, end)) {
        const qsizetype len = run.text.size();
        QTextCharFormat f;
        const bool url = !run.link.isEmpty();
        if (run.styles.contains(QStringLiteral("bold")))
            f.setFontWeight(QFont::Bold);
        if (run.styles.contains(QStringLiteral("italic")))
            f.setFontItalic(true);
        f.setFontUnderline(run.styles.contains(QStringLiteral("underline")) || url);
        f.setFontStrikeOut(run.styles.contains(QStringLiteral("strikethrough")));
        f.setUnderlineColor(url ? c.link : c.text);
        if (url)
            f.setForeground(c.link);
        const bool code = run.styles.contains(QStringLiteral("code"));
        if (code) {
            const QFont mono = monoFont(env.font, kBotPx - 1.5);
            f.setFontFamilies(mono.families());
            // The character format has setters for point size but none for pixel size, so the
            // property is set directly.
            f.setProperty(QTextFormat::FontPixelSize, mono.pixelSize());
            f.setBackground(withAlpha(c.text, 0.08));
        }
        // A covered spoiler also loses its underline and strikeout, because those lines would
        // still be drawn over the transparent text. It records no link either, so a link inside
        // cannot be clicked until the row is revealed.
        if (run.styles.contains(QStringLiteral("spoiler")) && !state.revealed) {
            f.setForeground(Qt::transparent);
            f.setFontUnderline(false);
            f.setFontStrikeOut(false);
            s.spoilers.append({at, len});
        } else if (url) {
            // The last field is true for a link that the run itself carries and false for one
            // found in plain text below.
            s.links.append({at, len, run.link, true});
        } else if (!code) {
            // Runs that are neither links, covered spoilers nor code are searched for addresses
            // written out in the text. The link's format starts as a copy of the run's, so bold or
            // italic is kept.
            for (const TextPiece& piece : splitLinks(run.text)) {
                if (!piece.link)
                    continue;
                QTextCharFormat lf = f;
                lf.setForeground(c.link);
                lf.setFontUnderline(true);
                lf.setUnderlineColor(c.link);
                s.formats.append({int(at + piece.start), int(piece.text.size()), lf});
                s.links.append({at + piece.start, piece.text.size(), piece.text, false});
            }
        }
        // Run formats go to the front and found links to the back, so a link's format comes after
        // that of the run around it and can override it.
        s.formats.prepend({int(at), int(len), f});
        at += len;
    }
    return s;
}

} // namespace

// row.bot must be set, as it is dereferenced without a test. The room asked for by reserve is
// passed to the last block if that is text or a plain quote; other endings get extra height at the
// end.
QSizeF layoutBotContent(RowLayout& out, const MessageRow& row, const RowState& state, qreal maxWidth, const LayoutEnv& env,
                        qreal reserve)
{
    const Tg& pal = Tg::of(env.brightness);
    const SideColors c = sideColors(pal, row.mine);
    const bots::BotPayload& payload = *row.bot;
    qreal y = 0, w = 0;
    if (payload.reply) {
        Piece box;
        box.kind = PieceKind::QuoteBox;
        box.color = c.text;
        out.pieces.append(box);
        // The box is kept by index because further appends can move the list's storage and would
        // break a reference.
        const qsizetype boxIndex = out.pieces.size() - 1;
        // The reply box is at most 280 wide with 10 of padding on each side, so its text gets up
        // to 260. The box then shrinks to the wider of the name and the text.
        const qreal qw = std::min<qreal>(maxWidth, 280);
        TextParams n;
        n.text = payload.reply->senderName;
        n.font = chatFont(env.font, 13.5, QFont::DemiBold);
        n.color = c.accent;
        n.maxWidth = qw - 20;
        n.maxLines = 1;
        const QSizeF ns = textSize(out, addText(out, n, QPointF(10, 6), env));
        TextParams t;
        t.text = payload.reply->text;
        t.font = chatFont(env.font, 14);
        t.color = c.text;
        t.maxWidth = qw - 20;
        t.maxLines = 2;
        const QSizeF ts = textSize(out, addText(out, t, QPointF(10, 6 + ns.height()), env));
        const QRectF r(0, 0, 10 + std::max(ns.width(), ts.width()) + 10, 6 + ns.height() + ts.height() + 6);
        out.pieces[boxIndex].rect = r;
        Zone z;
        z.kind = ZoneKind::BotQuote;
        z.rect = r;
        z.arg = payload.reply->clientMsgID;
        out.zones.append(z);
        y = r.height() + 6;
        w = r.width();
    }
    const QList<bots::BotBlock> blocks = bots::blocksOf(payload.text, payload.entities);
    if (blocks.isEmpty()) {
        // Without blocks an empty text is still laid out, so that the reserve is taken into
        // account.
        TextParams s;
        s.font = chatFont(env.font, kBotPx);
        s.color = c.text;
        s.maxWidth = maxWidth;
        s.reserve = reserve;
        s.lineHeight = std::round(kBotPx * 1.3);
        const QSizeF sz = textSize(out, addText(out, s, QPointF(0, y), env));
        return {std::max(w, sz.width()), y + sz.height()};
    }
    for (qsizetype i = 0; i < blocks.size(); ++i) {
        const bots::BotBlock& b = blocks[i];
        const bool last = i == blocks.size() - 1;
        // The first block adds no gap, because the 6 below a reply box is already in y.
        if (i > 0 || payload.reply)
            y += i > 0 ? 6 : 0;
        switch (b.kind) {
        case bots::BotBlockKind::Text: {
            TextParams s = botParams(payload, b.start, b.end, state, c, env);
            s.maxWidth = maxWidth;
            // Blocks before the last need no reserved room, since nothing is placed beside their
            // final line.
            s.reserve = last ? reserve : 0;
            const QSizeF sz = textSize(out, addText(out, std::move(s), QPointF(0, y), env));
            y += sz.height();
            w = std::max(w, sz.width());
            break;
        }
        case bots::BotBlockKind::Pre: {
            const QString code = payload.text.mid(b.start, b.end - b.start);
            Piece box;
            box.kind = PieceKind::CodeBox;
            box.color = withAlpha(c.text, 0.08);
            out.pieces.append(box);
            const qsizetype boxIndex = out.pieces.size() - 1;
            TextParams lang;
            lang.text = b.language.isEmpty() ? t(QStringLiteral("bot.code")) : b.language;
            lang.font = chatFont(env.font, 12, QFont::DemiBold);
            lang.color = c.accent;
            // 12 of padding on each side, added back when the box's width is computed from the
            // wider of label and code.
            lang.maxWidth = maxWidth - 24;
            lang.maxLines = 1;
            const QSizeF ls = textSize(out, addText(out, lang, QPointF(12, y + 8), env));
            TextParams s;
            s.text = code;
            s.font = monoFont(env.font, kBotPx - 2);
            s.color = c.text;
            s.maxWidth = maxWidth - 24;
            // Code keeps its own line breaks and is not wrapped.
            s.wrap = false;
            s.lineHeight = std::round((kBotPx - 2) * 1.35);
            const QSizeF cs = textSize(out, addText(out, s, QPointF(12, y + 8 + ls.height() + 2), env));
            const QRectF r(0, y, std::max(ls.width(), cs.width()) + 24, 8 + ls.height() + 2 + cs.height() + 8);
            out.pieces[boxIndex].rect = r;
            Zone z;
            z.kind = ZoneKind::CodeCopy;
            z.rect = r;
            // The zone carries the bare code, without the language label shown above it.
            z.arg = code;
            out.zones.append(z);
            y += r.height();
            w = std::max(w, r.width());
            break;
        }
        case bots::BotBlockKind::Quote:
        case bots::BotBlockKind::ExpandableQuote: {
            const bool expandable = b.kind == bots::BotBlockKind::ExpandableQuote;
            // An expandable quote is identified by its start offset in the message text, so its
            // open state survives a new layout of the same text.
            const bool open = expandable && state.expanded.contains(b.start);
            Piece box;
            box.kind = PieceKind::QuoteBlock;
            box.color = withAlpha(c.accent, 0.10);
            box.color2 = c.accent;
            out.pieces.append(box);
            const qsizetype boxIndex = out.pieces.size() - 1;
            TextParams s = botParams(payload, b.start, b.end, state, c, env);
            // An expandable quote gives up 16 more for the arrow, and its rectangle adds them
            // back: with maxWidth 300 the text gets 260 and the box is at most 300 wide.
            s.maxWidth = maxWidth - 24 - (expandable ? 16 : 0);
            s.reserve = last && !expandable ? reserve : 0;
            // A closed expandable quote shows up to three lines.
            s.maxLines = expandable && !open ? 3 : 0;
            const QSizeF sz = textSize(out, addText(out, std::move(s), QPointF(12, y + 8), env));
            const QRectF r(0, y, sz.width() + 24 + (expandable ? 16 : 0), sz.height() + 16);
            out.pieces[boxIndex].rect = r;
            if (expandable) {
                Piece arrow;
                arrow.kind = PieceKind::ExpandArrow;
                // Leaves 8 between the arrow and the right edge and 6 below it.
                arrow.rect = QRectF(r.right() - 22, r.bottom() - 20, 14, 14);
                arrow.color = c.accent;
                arrow.flags = open ? 1 : 0;
                out.pieces.append(arrow);
                Zone z;
                z.kind = ZoneKind::ExpandQuote;
                z.rect = r;
                // The same offset that state.expanded is tested with above, so whoever handles the
                // zone knows which quote to toggle.
                z.offset = b.start;
                z.arg = t(open ? QStringLiteral("bot.showLess") : QStringLiteral("bot.showMore"));
                // The text's own links and spoilers stay above the quote's zone.
                out.zones.insert(out.zones.size() - (out.zones.isEmpty() || out.zones.last().text < 0 ? 0 : 1), z);
            }
            y += r.height();
            w = std::max(w, r.width());
            break;
        }
        }
    }
    // These two endings did not take the reserve, so a strip of 16 is added below them instead.
    if (blocks.last().kind == bots::BotBlockKind::Pre || blocks.last().kind == bots::BotBlockKind::ExpandableQuote)
        y += 16;
    return {w, y};
}

// Buttons in a row share one width, so a row needs its widest button times the count plus gaps of
// 4. Text widths of 50 and 80 give a widest of 108 with the 28 of padding, and 108 * 2 + 4 = 220
// for the row. The widest row decides, and a row without bot content gives 0.
qreal keyboardWidth(const MessageRow& row, const LayoutEnv& env)
{
    if (!row.bot)
        return 0;
    const QFontMetricsF fm(chatFont(env.font, 14, QFont::DemiBold));
    qreal w = 0;
    for (const auto& r : row.bot->keyboard) {
        qreal widest = 0;
        for (const auto& b : r)
            widest = std::max(widest, fm.horizontalAdvance(b.text) + 28);
        w = std::max(w, widest * r.size() + 4 * (r.size() - 1));
    }
    return std::ceil(w);
}

// Returns the height used, 0 without a keyboard. Each row takes 40, a gap of 4 and then a button
// of 36, so two rows return 80 and the second one's buttons start at y + 44.
qreal layoutKeyboard(RowLayout& out, const MessageRow& row, const RowState& state, qreal x, qreal y, qreal width,
                     const LayoutEnv& env)
{
    if (!row.bot || row.bot->keyboard.isEmpty())
        return 0;
    const Tg& pal = Tg::of(env.brightness);
    qreal h = 0;
    for (qsizetype ri = 0; ri < row.bot->keyboard.size(); ++ri) {
        const auto& buttons = row.bot->keyboard[ri];
        // The reverse of the sum in keyboardWidth(): a width of 220 with two buttons gives 108
        // each.
        const qreal bw = (width - 4 * (buttons.size() - 1)) / buttons.size();
        for (qsizetype bi = 0; bi < buttons.size(); ++bi) {
            // Row and column make up the key, which is looked up in state.pending and handed on by
            // the button's zone, so both sides must use the same form, such as 1:0 for the first
            // button of the second row.
            const QString key = QStringLiteral("%1:%2").arg(ri).arg(bi);
            const bool pending = state.pending.contains(key);
            Piece p;
            p.kind = PieceKind::Button;
            p.rect = QRectF(x + bi * (bw + 4), y + h + 4, bw, 36);
            p.color = pal.chatChip;
            p.s1 = buttons[bi].text;
            // Bit 1 marks a link button and bit 2 one whose press is pending; both can be set at
            // once.
            p.flags = (buttons[bi].isUrl() ? 1 : 0) | (pending ? 2 : 0);
            out.pieces.append(p);
            Zone z;
            z.kind = ZoneKind::BotButton;
            z.rect = p.rect;
            z.arg = key;
            out.zones.append(z);
        }
        h += 40;
    }
    Q_UNUSED(env);
    return h;
}

} // namespace kesh::ui::message::detail
