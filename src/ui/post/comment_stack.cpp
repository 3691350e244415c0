/*
 * Wraps text, and lays out and paints the chain of quotes above a comment as boxes nested one
 * inside the next. layoutCommentStack turns the chain into layers, works out the side edges from
 * the outermost box inwards, then stacks the contents from the innermost layer down, so a box and
 * an entry with the same index belong to the same layer. paintCommentStack draws from that result
 * through paintCached. Both sides use the same fonts and row arithmetic, so a size changed in one
 * has to change in the other.
 */
#include "src/ui/post/comment_stack.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextBoundaryFinder>

#include <cmath>

#include "src/i18n/i18n.h"
#include "src/im/channels/channel_interactions.h"
#include "src/theme/tg.h"
#include "src/ui/post/post_paint.h"

namespace kesh::ui::post {

namespace {

constexpr qreal kInsetY = 5;
constexpr qreal kInsetX = 6;
constexpr qreal kGap = 5;

QFont numberFont(const QFont& base) { return sized(base, 12); }
QFont quoteFont(const QFont& base) { return sized(base, 14); }
QFont markerFont(const QFont& base) { return sized(base, 13); }

} // namespace

// Takes one line off the front of rest per pass, paragraph by paragraph. An empty paragraph still
// goes through the loop once and gives an empty line, so "a\n\nb" without a limit becomes three
// lines.
QStringList wrapTextLines(const QString& text, const QFont& font, qreal width, int maxLines)
{
    const QFontMetricsF fm(font);
    QStringList out;
    const QStringList paragraphs = text.split(QLatin1Char('\n'));
    const auto full = [&] { return maxLines > 0 && out.size() >= maxLines; };
    for (int p = 0; p < paragraphs.size() && !full(); ++p) {
        QString rest = paragraphs.at(p);
        do {
            // The longest prefix that fits, broken after a blank where possible.
            int fit = 0;
            // Candidate breaks are grapheme boundaries, so the measured prefix does not end inside
            // a joined emoji or between a letter and its accent. toNextBoundary returns -1 past
            // the end, which ends the loop.
            QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, rest);
            for (int at = int(graphemes.toNextBoundary()); at > 0; at = int(graphemes.toNextBoundary())) {
                if (fm.horizontalAdvance(rest.left(at)) > width)
                    break;
                fit = at;
            }
            // Takes one unit even when nothing fits, otherwise rest would never shrink and the
            // loop would not end; an empty paragraph keeps 0.
            if (fit == 0)
                fit = std::min<int>(1, int(rest.size()));
            if (fit < rest.size()) {
                // The search starts at fit itself, so a blank just behind the prefix counts: if
                // "hello" of "hello world" fits, fit is 5, the blank is at 5, and the next line
                // starts at 6 with "world". A blank at 0 is ignored, as it would give an empty
                // line.
                const int blank = int(rest.lastIndexOf(QLatin1Char(' '), fit));
                if (blank > 0)
                    fit = blank + 1;
            }
            out << rest.left(fit).trimmed();
            rest = rest.mid(fit);
            // Text is cut when this paragraph has more or another one follows, so "a\nb" with a
            // limit of 1 gives "a" with an ellipsis. The mark is added before eliding because
            // elidedText leaves a line that fits unchanged.
            if (full() && (!rest.isEmpty() || p + 1 < paragraphs.size())) {
                out.last() = fm.elidedText(out.last() + QStringLiteral("\u2026"), Qt::ElideRight, width);
                return out;
            }
        } while (!rest.isEmpty());
    }
    return out;
}

CommentStackLayout layoutCommentStack(const QList<api::QuotedFloor>& chain, bool expanded, int lineLimit, qreal width,
                                      const QFont& base)
{
    CommentStackLayout out;
    const QList<channels::ChainLayer> layers = channels::collapseChain(chain, expanded);
    const int m = int(layers.size());
    // The size stays at QSizeF's default of -1 by -1 here, so its height must not be added to a
    // layout; layoutPostTail asks for a stack only when the chain has quotes.
    if (m == 0)
        return out;
    // The side inset of each box (1-based k): only the six outermost are inset.
    QList<qreal> insets;
    // Limits what deep nesting takes from the text: with 8 layers, boxes 3 to 8 are inset and
    // boxes 1 and 2 share the edges of the space inside box 3, so at most 6 * 12 = 72 of the width
    // is lost.
    for (int k = 1; k <= m; ++k)
        insets << (m - k < 6 ? kInsetX : 0);
    // The left edge and width of box k follow from the boxes around it.
    QList<qreal> left(m + 1, 0), boxWidth(m + 1, width);
    // Runs inwards because each box needs the one around it. With two layers and width 300, box 2
    // is at 0 and 300 wide, box 1 at 6 and 288 wide, and the content of box 1 at 12 and 276 wide.
    for (int k = m - 1; k >= 1; --k) {
        left[k] = left[k + 1] + insets[k]; // insets is 0-based: insets[k] is box k + 1
        boxWidth[k] = boxWidth[k + 1] - 2 * insets[k];
    }
    const QFontMetricsF nm(nameFont(base)), qm(quoteFont(base)), mm(markerFont(base));
    QList<qreal> tops(m + 1, 0);
    // Tops: every box starts kInsetY above the box it holds.
    for (int k = m; k >= 1; --k)
        tops[k] = (m - k) * kInsetY;
    // With two layers the tops are 5 and 0, so the first content starts at 10. If it is 20 high,
    // box 1 runs from 5 to 35, the second content starts at 40, and box 2 ends 5 below that
    // content.
    qreal y = tops[1] + kInsetY;
    for (int k = 1; k <= m; ++k) {
        if (k > 1) {
            // Box k - 1 ends here; a gap, then the content of layer k.
            y += kGap;
        }
        const channels::ChainLayer& layer = layers.at(k - 1);
        const qreal contentLeft = left[k] + insets[k - 1];
        const qreal contentWidth = boxWidth[k] - 2 * insets[k - 1];
        CommentStackLayout::Entry e;
        e.number = QString::number(layer.number);
        qreal h = 0;
        // A layer without a quote stands for the hidden ones; its label goes into name, and
        // hitPostTail makes its rect the place to tap for opening the chain.
        if (!layer.quote) {
            e.kind = CommentStackLayout::Entry::Kind::Marker;
            e.name = t(QStringLiteral("channels.expandLayers"), {{QStringLiteral("n"), layer.hidden}});
            h = std::ceil(mm.height());
        } else if (layer.quote->deleted) {
            e.kind = CommentStackLayout::Entry::Kind::Deleted;
            e.name = t(QStringLiteral("channels.commentDeleted"));
            h = std::ceil(nm.height());
        } else {
            e.name = layer.quote->name;
            e.lines = wrapTextLines(layer.quote->text, quoteFont(base), contentWidth, lineLimit);
            // The 2 and the rounded line spacing are repeated in drawCommentStack; if they differ,
            // the text runs out of its box.
            h = std::ceil(nm.height()) + 2 + e.lines.size() * std::ceil(qm.lineSpacing());
        }
        e.rect = QRectF(contentLeft, y, contentWidth, h);
        out.entries << e;
        y += h + kInsetY;
        out.boxes << QRectF(left[k], tops[k], boxWidth[k], y - tops[k]);
    }
    out.size = QSizeF(width, y);
    return out;
}

namespace {

// What a drawn stack looks like, for the cache of drawn stacks.
QString commentStackKey(const CommentStackLayout& l, const Tg& pal, const QFont& base)
{
    // Whatever changes the look must enter the hash, or an old picture is shown. The origin stays
    // out, so the same stack can be reused at another position.
    size_t h = qHashMulti(0, l.size.width(), l.size.height(), pal.textSecondary.rgba(), pal.textPrimary.rgba(),
                          pal.accent.rgba());
    for (const QRectF& box : l.boxes)
        h = qHashMulti(h, box.x(), box.y(), box.width(), box.height());
    for (const CommentStackLayout::Entry& e : l.entries)
        h = qHashMulti(h, int(e.kind), e.name, e.number, e.lines, e.rect.x(), e.rect.y(), e.rect.width(), e.rect.height());
    return QStringLiteral("commentStack|%1|%2|%3x%4").arg(h).arg(base.key()).arg(l.size.width()).arg(l.size.height());
}

void drawCommentStack(QPainter& p, const CommentStackLayout& l, const Tg& pal, const QFont& base)
{
    p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    // Outermost first, so inner boxes tint over it.
    for (qsizetype i = l.boxes.size() - 1; i >= 0; --i) {
        // The fills add up inwards: under three boxes the tint is 1 - 0.94^3, about 17%. The 0.3
        // adjustment keeps the 0.6 wide border inside the box.
        p.setPen(QPen(withAlpha(pal.textSecondary, 0.28), 0.6));
        p.setBrush(withAlpha(pal.textSecondary, 0.06));
        p.drawRoundedRect(l.boxes.at(i).adjusted(0.3, 0.3, -0.3, -0.3), 3, 3);
    }
    const QFontMetricsF nm(nameFont(base)), qm(quoteFont(base));
    for (const CommentStackLayout::Entry& e : l.entries) {
        const QRectF r = e.rect;
        using K = CommentStackLayout::Entry::Kind;
        if (e.kind == K::Marker) {
            p.setFont(markerFont(base));
            p.setPen(pal.accent);
            p.drawText(r, Qt::AlignCenter, e.name);
            continue;
        }
        const QRectF line(r.left(), r.top(), r.width(), std::ceil(nm.height()));
        p.setFont(numberFont(base));
        p.setPen(pal.textSecondary);
        // The number is measured first and keeps its full width; the name is elided to what is
        // left, less a gap of 6.
        const qreal numberWidth = QFontMetricsF(numberFont(base)).horizontalAdvance(e.number);
        p.drawText(line, Qt::AlignRight | Qt::AlignVCenter, e.number);
        p.setFont(e.kind == K::Deleted ? sized(base, 13) : nameFont(base));
        p.drawText(line.adjusted(0, 0, -numberWidth - 6, 0), Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetricsF(p.font()).elidedText(e.name, Qt::ElideRight, line.width() - numberWidth - 6));
        if (e.kind == K::Quote) {
            p.setFont(quoteFont(base));
            p.setPen(pal.textPrimary);
            qreal y = line.bottom() + 2;
            for (const QString& text : e.lines) {
                p.drawText(QRectF(r.left(), y, r.width(), qm.lineSpacing()), Qt::AlignLeft | Qt::AlignVCenter, text);
                y += std::ceil(qm.lineSpacing());
            }
        }
    }
}

} // namespace

// Drawn once and kept: the nested antialiased boxes and the quoted text cost
// far more than copying them.
void paintCommentStack(QPainter& p, const CommentStackLayout& l, QPointF origin, const Tg& pal, const QFont& base)
{
    if (l.boxes.isEmpty())
        return;
    paintCached(p, commentStackKey(l, pal, base), QRectF(origin, l.size), [&](QPainter& q) {
        // paintCached has already shifted the painter by minus the origin, so this brings the
        // layout's own coordinates to the picture's corner.
        q.translate(origin);
        drawCommentStack(q, l, pal, base);
    });
}

} // namespace kesh::ui::post
