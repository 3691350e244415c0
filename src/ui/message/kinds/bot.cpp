/*
 * Turns a bot's payload into a bubble of styled blocks with a keyboard below it, and answers
 * clicks on both. layout() fills BotData and lays the text out block by block, while widthUnder()
 * and layoutUnder() measure and place the buttons. Button and arrow pieces carry an item number,
 * by which paint() finds their entry in BotData's lists. Zones carry what a click needs: a message
 * id, code text, a block's offset or a button's key. Open quotes, revealed spoilers and running
 * callbacks come from the row's state, which layout() reads anew each time.
 */
#include "src/ui/message/kinds/kind_parts.h"

#include <QClipboard>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>

#include <cmath>

#include "src/i18n/i18n.h"
#include "src/im/bots/bot_layout.h"
#include "src/im/msg/message_kinds.h"
#include "src/ui/message/message_delegate.h"
#include "src/ui/widgets/toast.h"

// A bot's message, when its sender is known as a bot: the answered message,
// the styled text in blocks (code, quotes, expandable quotes), and the
// keyboard under the bubble.
namespace kesh::ui::message::kinds {

namespace {

constexpr qreal kBotPx = 16.5;

struct BotButtonLook {
    QString text;
    bool url = false;     // opens an address: the corner arrow
    bool pending = false; // its callback runs: a spinner instead of the text
};

// Filled during layout and read by paint(). Both lists must keep the order in which the pieces get
// their item numbers, or a button shows another's text.
struct BotData final : KindData {
    QList<bool> arrowsOpen;       // by arrow piece item
    QList<BotButtonLook> buttons; // by button piece item, row by row
};

class BotKind final : public MessageKind {
public:
    static constexpr QLatin1String kReply{"reply"};      // the answered message's box; a tap jumps to it
    static constexpr QLatin1String kCode{"code"};        // a code block; a secondary click copies it
    static constexpr QLatin1String kQuote{"quote"};      // a quote block
    static constexpr QLatin1String kArrow{"arrow"};      // an expandable quote's arrow
    static constexpr QLatin1String kExpand{"expand"};    // an expandable quote's zone
    static constexpr QLatin1String kButton{"button"};    // a keyboard button

    QLatin1String name() const override { return QLatin1String("bot"); }

    bool takes(const MessageRow& row) const override
    {
        // layout(), widthUnder() and layoutUnder() dereference row.bot unchecked, so they rely on
        // this test.
        return row.bot && row.message.contentType.value_or(0) == im::msg::ContentType::custom;
    }

    ContentResult layout(RowLayout& out, const KindInput& in) const override
    {
        auto data = std::make_shared<BotData>();
        const bots::BotPayload& payload = *in.row.bot;
        // Flattened row by row: rows of 2 and 1 buttons give items 0, 1 and 2, the same count
        // layoutUnder() makes. The pending flag is looked up by the key that the button's zone
        // carries.
        for (qsizetype r = 0; r < payload.keyboard.size(); ++r)
            for (qsizetype b = 0; b < payload.keyboard[r].size(); ++b)
                data->buttons.append({payload.keyboard[r][b].text, payload.keyboard[r][b].isUrl(),
                                      in.state.pending.contains(buttonKey(r, b))});
        ContentResult r;
        // layoutText() still adds to arrowsOpen, so it has to run before data is moved into out.
        r.size = layoutText(out, in, *data);
        out.content = std::move(data);
        return r;
    }

    // Finds the width the keyboard needs to show its labels uncut. Buttons in a row share one
    // width, so the widest label sets it: labels of 50 and 80 give 108 * 2 + 4 = 220. The 28 added
    // to a label covers the 20 that paintButton() keeps free at the sides. An empty row yields -4
    // and loses to w.
    qreal widthUnder(const MessageRow& row, const LayoutEnv& env) const override
    {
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

    // Splits the bubble's width evenly within a row and returns the height added below the bubble,
    // 40 a row: 4 of gap and 36 of button. With a width of 200, three buttons get (200 - 8) / 3 =
    // 64 each and start 0, 68 and 136 from the left edge.
    qreal layoutUnder(RowLayout& out, const KindInput& in, const QRectF& bubble) const override
    {
        const Tg& pal = Tg::of(in.env.brightness);
        qreal h = 0;
        int item = 0;
        const auto& keyboard = in.row.bot->keyboard;
        for (qsizetype ri = 0; ri < keyboard.size(); ++ri) {
            const auto& buttons = keyboard[ri];
            const qreal bw = (bubble.width() - 4 * (buttons.size() - 1)) / buttons.size();
            for (qsizetype bi = 0; bi < buttons.size(); ++bi) {
                Piece p = contentPiece(kButton, QRectF(bubble.left() + bi * (bw + 4), bubble.bottom() + h + 4, bw, 36), item++);
                p.color = pal.chatChip;
                out.pieces.append(p);
                out.zones.append(contentZone(kButton, p.rect, buttonKey(ri, bi)));
            }
            h += 40;
        }
        return h;
    }

    void paint(QPainter& p, const Piece& piece, const KindPaint& in) const override
    {
        if (piece.part == kReply) {
            paintQuoteBox(p, piece.rect, piece.color);
        } else if (piece.part == kCode) {
            p.setPen(Qt::NoPen);
            p.setBrush(piece.color);
            p.drawRoundedRect(piece.rect, 10, 10);
        } else if (piece.part == kQuote) {
            p.setPen(Qt::NoPen);
            p.setBrush(piece.color);
            p.drawRoundedRect(piece.rect, 10, 10);
            p.setBrush(piece.color2);
            p.drawRoundedRect(QRectF(piece.rect.left(), piece.rect.top(), 3, piece.rect.height()).adjusted(0, 6, 0, -6), 1.5, 1.5);
        } else if (piece.part == kArrow) {
            pen(p, piece.color, 2);
            const QRectF r = piece.rect;
            // Closed, the ends sit 2 above the center and the tip 3 below, so the arrow points
            // down; open, the signs flip and it points up.
            const qreal dy = kindData<BotData>(in.layout).arrowsOpen.value(piece.item) ? -3 : 3;
            p.drawLine(QPointF(r.left() + 2, r.center().y() - dy / 1.5), QPointF(r.center().x(), r.center().y() + dy));
            p.drawLine(QPointF(r.center().x(), r.center().y() + dy), QPointF(r.right() - 2, r.center().y() - dy / 1.5));
        } else if (piece.part == kButton) {
            paintButton(p, piece, kindData<BotData>(in.layout).buttons.value(piece.item), in.env);
        }
    }

    void tap(const KindTap& tap) const override
    {
        const Hit& hit = tap.hit;
        if (hit.kind != ZoneKind::Content)
            return;
        if (hit.part == kReply) {
            if (!hit.arg.isEmpty())
                emit tap.delegate.quoteActivated(hit.arg);
        } else if (hit.part == kExpand) {
            // The offset is the quote block's start in the text, the same number layoutText()
            // looks up in expanded. remove() returns false when the quote was closed, and then it
            // is inserted, so a tap flips it.
            RowState s = tap.delegate.stateOf(tap.id);
            if (!s.expanded.remove(hit.offset))
                s.expanded.insert(hit.offset);
            tap.delegate.setState(tap.id, s, tap.index);
        } else if (hit.part == kButton) {
            press(tap);
        }
    }

    // A code block answers only the secondary click, which copies it.
    bool answersTap(const Hit& hit) const override { return hit.part != kCode; }

    bool secondaryClick(const Hit& hit, QWidget* view) const override
    {
        if (hit.part != kCode)
            return false;
        QGuiApplication::clipboard()->setText(hit.arg);
        toast(view, t(QStringLiteral("common.copied")));
        return true;
    }

private:
    static QFont monoFont(const QFont& base, qreal px);
    static QColor withAlpha(QColor c, qreal a);
    static QString buttonKey(qsizetype row, qsizetype column);
    // Styled text of the runs of [start, end): formats, links and covered
    // spoilers with offsets relative to start.
    static TextParams botParams(const bots::BotPayload& payload, qsizetype start, qsizetype end, const RowState& state,
                                const SideColors& c, const LayoutEnv& env);
    static QSizeF layoutText(RowLayout& out, const KindInput& in, BotData& data);
    static void press(const KindTap& tap);
    static void paintButton(QPainter& p, const Piece& piece, const BotButtonLook& button, const LayoutEnv& env);
};

// The families are tried in order, and the Monospace hint steers Qt's choice when none of them is
// installed.
QFont BotKind::monoFont(const QFont& base, qreal px)
{
    QFont f = chatFont(base, px);
    f.setFamilies({QStringLiteral("monospace"), QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Menlo"),
                   QStringLiteral("Consolas"), QStringLiteral("Courier New"), QStringLiteral("Roboto Mono")});
    f.setStyleHint(QFont::Monospace);
    return f;
}

QColor BotKind::withAlpha(QColor c, qreal a)
{
    c.setAlphaF(float(a));
    return c;
}

// Names a button by its position, such as 1:0 for the first in the second row. The zones, the
// pending set and press() share this form, so it can't change in one place alone.
QString BotKind::buttonKey(qsizetype row, qsizetype column) { return QStringLiteral("%1:%2").arg(row).arg(column); }

// Builds the text of one block with the formats, links and spoilers over it. Offsets come from
// adding up run lengths, so the runs have to cover the range without gaps: runs of 3 and 5
// characters start at 0 and 3. The caller still sets the width and the reserve.
TextParams BotKind::botParams(const bots::BotPayload& payload, qsizetype start, qsizetype end, const RowState& state,
                             const SideColors& c, const LayoutEnv& env)
{
    TextParams s;
    s.text = payload.text.mid(start, end - start);
    s.font = chatFont(env.font, kBotPx);
    s.color = c.text;
    s.lineHeight = std::round(kBotPx * 1.3);
    s.spoilerColor = withAlpha(c.text, 0.35);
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
            f.setProperty(QTextFormat::FontPixelSize, mono.pixelSize());
            f.setBackground(withAlpha(c.text, 0.08));
        }
        // A covered spoiler drops its ink, underline and strikeout, since each would give the text
        // away. This branch comes ahead of the link branches, so a covered address registers no
        // link until the row is revealed.
        if (run.styles.contains(QStringLiteral("spoiler")) && !state.revealed) {
            f.setForeground(Qt::transparent);
            f.setFontUnderline(false);
            f.setFontStrikeOut(false);
            s.spoilers.append({at, len});
        } else if (url) {
            s.links.append({at, len, run.link, true});
        } else if (!code) {
            // Addresses written out in the text become links too, except in code. Their positions
            // count from the run's start, hence the added at.
            for (const TextPiece& piece : splitLinks(run.text)) {
                if (!piece.link)
                    continue;
                // A copy of the run's format, so a link in bold text stays bold.
                QTextCharFormat lf = f;
                lf.setForeground(c.link);
                lf.setFontUnderline(true);
                lf.setUnderlineColor(c.link);
                s.formats.append({int(at + piece.start), int(piece.text.size()), lf});
                s.links.append({at + piece.start, piece.text.size(), piece.text, false});
            }
        }
        // Prepending keeps the whole-run formats ahead of the detected links' formats, so a link's
        // narrower format comes later in the list than that of the run it lies in.
        s.formats.prepend({int(at), int(len), f});
        at += len;
    }
    return s;
}

// Stacks the answered message and the blocks downwards and returns the size they take. y is the
// next free top and w the widest part so far. A box is appended before its text, so it comes
// earlier in the piece list, but its size is known only once the text is measured. The rectangle
// is therefore filled in afterwards through the box's index, since appending can move the list's
// elements.
QSizeF BotKind::layoutText(RowLayout& out, const KindInput& in, BotData& data)
{
    const LayoutEnv& env = in.env;
    const RowState& state = in.state;
    const SideColors& c = in.colors;
    const qreal maxWidth = in.maxWidth;
    const qreal reserve = in.reserve;
    const bots::BotPayload& payload = *in.row.bot;
    qreal y = 0, w = 0;
    if (payload.reply) {
        Piece box = contentPiece(kReply, {});
        box.color = c.text;
        out.pieces.append(box);
        const qsizetype boxIndex = out.pieces.size() - 1;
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
        // With a name 17 high and text 34 high the box is 6 + 17 + 34 + 6 = 63 high, and the
        // blocks start at 69.
        const QRectF r(0, 0, 10 + std::max(ns.width(), ts.width()) + 10, 6 + ns.height() + ts.height() + 6);
        out.pieces[boxIndex].rect = r;
        out.zones.append(contentZone(kReply, r, payload.reply->clientMsgID));
        y = r.height() + 6;
        w = r.width();
    }
    const QList<bots::BotBlock> blocks = bots::blocksOf(payload.text, payload.entities);
    // Without blocks a text piece with no text set is still added, carrying the reserve. Returning
    // here also keeps blocks.last() below from running on an empty list.
    if (blocks.isEmpty()) {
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
        if (i > 0 || payload.reply)
            y += i > 0 ? 6 : 0;
        switch (b.kind) {
        case bots::BotBlockKind::Text: {
            TextParams s = botParams(payload, b.start, b.end, state, c, env);
            s.maxWidth = maxWidth;
            // Only the last block borders the bubble's bottom, so the earlier ones give the
            // reserve up.
            s.reserve = last ? reserve : 0;
            const QSizeF sz = textSize(out, addText(out, std::move(s), QPointF(0, y), env));
            y += sz.height();
            w = std::max(w, sz.width());
            break;
        }
        case bots::BotBlockKind::Pre: {
            const QString code = payload.text.mid(b.start, b.end - b.start);
            Piece box = contentPiece(kCode, {});
            box.color = withAlpha(c.text, 0.08);
            out.pieces.append(box);
            const qsizetype boxIndex = out.pieces.size() - 1;
            TextParams lang;
            lang.text = b.language.isEmpty() ? t(QStringLiteral("bot.code")) : b.language;
            lang.font = chatFont(env.font, 12, QFont::DemiBold);
            lang.color = c.accent;
            lang.maxWidth = maxWidth - 24;
            lang.maxLines = 1;
            const QSizeF ls = textSize(out, addText(out, lang, QPointF(12, y + 8), env));
            TextParams s;
            s.text = code;
            s.font = monoFont(env.font, kBotPx - 2);
            s.color = c.text;
            s.maxWidth = maxWidth - 24;
            s.wrap = false;
            s.lineHeight = std::round((kBotPx - 2) * 1.35);
            const QSizeF cs = textSize(out, addText(out, s, QPointF(12, y + 8 + ls.height() + 2), env));
            const QRectF r(0, y, std::max(ls.width(), cs.width()) + 24, 8 + ls.height() + 2 + cs.height() + 8);
            out.pieces[boxIndex].rect = r;
            out.zones.append(contentZone(kCode, r, code));
            y += r.height();
            w = std::max(w, r.width());
            break;
        }
        case bots::BotBlockKind::Quote:
        case bots::BotBlockKind::ExpandableQuote: {
            const bool expandable = b.kind == bots::BotBlockKind::ExpandableQuote;
            const bool open = expandable && state.expanded.contains(b.start);
            Piece box = contentPiece(kQuote, {});
            box.color = withAlpha(c.accent, 0.10);
            box.color2 = c.accent;
            out.pieces.append(box);
            const qsizetype boxIndex = out.pieces.size() - 1;
            TextParams s = botParams(payload, b.start, b.end, state, c, env);
            // The 16 taken from the text's width goes back into the box, which gives the arrow its
            // own column. For text 100 wide the box is 140, the text ends at 112 and the arrow
            // runs from 118 to 132.
            s.maxWidth = maxWidth - 24 - (expandable ? 16 : 0);
            s.reserve = last && !expandable ? reserve : 0;
            s.maxLines = expandable && !open ? 3 : 0;
            const QSizeF sz = textSize(out, addText(out, std::move(s), QPointF(12, y + 8), env));
            const QRectF r(0, y, sz.width() + 24 + (expandable ? 16 : 0), sz.height() + 16);
            out.pieces[boxIndex].rect = r;
            if (expandable) {
                // The item is the list's length before the append below, so the first arrow reads
                // entry 0.
                Piece arrow = contentPiece(kArrow, QRectF(r.right() - 22, r.bottom() - 20, 14, 14), int(data.arrowsOpen.size()));
                arrow.color = c.accent;
                data.arrowsOpen.append(open);
                out.pieces.append(arrow);
                // If the last zone belongs to a text, this one goes in just before it: reply and
                // text become reply, quote, text.
                const Zone z = contentZone(kExpand, r, t(open ? QStringLiteral("bot.showLess") : QStringLiteral("bot.showMore")), b.start);
                // The text's own links and spoilers stay above the quote's zone.
                out.zones.insert(out.zones.size() - (out.zones.isEmpty() || out.zones.last().text < 0 ? 0 : 1), z);
            }
            y += r.height();
            w = std::max(w, r.width());
            break;
        }
        }
    }
    // Code blocks and expandable quotes were given no reserve above, so 16 of height is added
    // under them instead.
    if (blocks.last().kind == bots::BotBlockKind::Pre || blocks.last().kind == bots::BotBlockKind::ExpandableQuote)
        y += 16;
    return {w, y};
}

// Turns a button's key back into a row and column and checks both against the keyboard before
// indexing, the row first because the second test reads it. A url button opens its address only if
// safeLink() accepts it; the others are reported by row and column.
void BotKind::press(const KindTap& tap)
{
    const bots::BotPayload* payload = tap.row.bot ? &*tap.row.bot : nullptr;
    if (!payload)
        return;
    const QStringList rc = tap.hit.arg.split(QLatin1Char(':'));
    const int r = rc.value(0).toInt(), c = rc.value(1).toInt();
    if (r >= payload->keyboard.size() || c >= payload->keyboard[r].size())
        return;
    const bots::BotButton& b = payload->keyboard[r][c];
    if (b.isUrl()) {
        if (bots::safeLink(b.url))
            emit tap.delegate.linkActivated(b.url);
        return;
    }
    // Asks the delegate for the current state, since the look in BotData dates from the last
    // layout. A second press is dropped while the first one's callback runs.
    if (tap.delegate.stateOf(tap.id).pending.contains(tap.hit.arg))
        return;
    emit tap.delegate.botButtonPressed(tap.id, r, c);
}

// A pending button shows a ring in place of its label, while the corner arrow of a url button is
// drawn in either case. A label wider than the button less 10 at both sides ends in an ellipsis.
void BotKind::paintButton(QPainter& p, const Piece& piece, const BotButtonLook& button, const LayoutEnv& env)
{
    p.setPen(Qt::NoPen);
    p.setBrush(piece.color);
    p.drawRoundedRect(piece.rect, 8, 8);
    if (button.pending) {
        ring(p, QRectF(piece.rect.center() - QPointF(8, 8), QSizeF(16, 16)), 0, Qt::white);
    } else {
        const QFont f = chatFont(env.font, 14, QFont::DemiBold);
        p.setFont(f);
        p.setPen(Qt::white);
        const QRectF tr = piece.rect.adjusted(10, 0, -10, 0);
        p.drawText(tr, Qt::AlignCenter, QFontMetricsF(f).elidedText(button.text, Qt::ElideRight, tr.width()));
    }
    if (button.url) {
        pen(p, Qt::white, 1.4);
        const QPointF a(piece.rect.right() - 6, piece.rect.top() + 6);
        p.drawLine(a + QPointF(-6, 6), a);
        p.drawLine(a, a + QPointF(-4, 0));
        p.drawLine(a, a + QPointF(0, 4));
    }
}

} // namespace

const MessageKind& bot()
{
    static const BotKind kind;
    return kind;
}

} // namespace kesh::ui::message::kinds
