/*
 * Shapes text into lines, places them in a row layout, and finds what lies under a point. A text
 * is shaped once and kept in the cache of the layout environment, then appended to the row as a
 * box, a piece and, if it has links or spoilers, a zone. Lines are positioned relative to their
 * box, so moving a box changes its position alone and shaped lines can be shared between boxes.
 * The hit tests read the boxes and zones collected this way.
 */
#include "src/ui/message/layout_parts.h"
#include "src/ui/widgets/emoji_text.h"

#include <QCache>
#include <QFontMetricsF>
#include <QTextLine>

#include <cmath>

namespace kesh::ui::message {

QFont chatFont(const QFont& base, qreal px, int weight, bool italic)
{
    QFont f = base;
    // setPixelSize needs a size above 0, hence the floor of 1: 12.5 rounds to 13, 0.3 would round
    // to 0 and becomes 1.
    f.setPixelSize(std::max(1, int(std::lround(px))));
    f.setWeight(QFont::Weight(weight));
    f.setItalic(italic);
    return f;
}

namespace {

// Everything the lines of a text box depend on.
struct TextCacheKey {
    // Colours, links and spoilers stay out because they don't change the lines; addText takes them
    // from its own parameters even on a hit. A new input of shapeText belongs here, or texts that
    // differ in it would share lines.
    QString text;
    QFont font;
    QList<QTextLayout::FormatRange> formats;
    qreal maxWidth = 0, reserve = 0, lineHeight = 0;
    int maxLines = 0;
    bool wrap = true;
    bool label = false; // a one-line label as QPainter::drawText lays it out
    bool operator==(const TextCacheKey&) const = default;
};

size_t qHash(const TextCacheKey& k, size_t seed)
{
    // Formats enter the hash by count alone. Texts that differ just in their formats collide, and
    // operator== then tells them apart.
    return qHashMulti(seed, k.text, k.font, k.maxWidth, k.reserve, k.lineHeight, k.maxLines, k.wrap, k.label, k.formats.size());
}

// Copies share one QTextLayout, so a cached layout must not be changed after shaping. A box keeps
// its layout alive when the cache drops the entry.
struct ShapedText {
    std::shared_ptr<QTextLayout> layout;
    QSizeF size;
    int visibleLines = 0;
    bool elided = false;
};

} // namespace

class TextLayoutCache {
public:
    explicit TextLayoutCache(int maxTexts) : texts_(maxTexts) {}
    QCache<TextCacheKey, ShapedText> texts_;
};

std::shared_ptr<TextLayoutCache> makeTextLayoutCache(int maxTexts) { return std::make_shared<TextLayoutCache>(maxTexts); }

namespace detail {

namespace {

ShapedText shapeText(const TextParams& params)
{
    // QTextLayout breaks lines only at the line separator; same length, so
    // offsets into the text stay valid.
    QString text = params.text;
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    auto layout = std::make_shared<QTextLayout>(text, params.font);
    QTextOption opt;
    opt.setWrapMode(params.wrap ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    opt.setUseDesignMetrics(true);
    layout->setTextOption(opt);
    // Emoji as tall as the text; the text's own formats (links, styles) follow.
    QList<QTextLayout::FormatRange> formats = emojiFormats(text, params.font);
    formats += params.formats;
    layout->setFormats(formats);
    layout->setCacheEnabled(true);
    const QFontMetricsF fm(params.font);
    const qreal lh = params.lineHeight > 0 ? params.lineHeight : fm.height();
    qreal y = 0, w = 0, lastW = 0;
    int lines = 0;
    bool elided = false;
    layout->beginLayout();
    for (;;) {
        QTextLine line = layout->createLine();
        if (!line.isValid())
            break;
        // Tested after createLine, so a text counts as elided when there is more to show: with
        // maxLines 3, exactly three lines end at the invalid fourth and elided stays false. The
        // extra line isn't counted in lines, which keeps it out of visibleLines.
        if (params.maxLines > 0 && lines == params.maxLines) {
            elided = true;
            line.setLineWidth(params.maxWidth);
            line.setPosition(QPointF(0, -100000)); // laid out, never drawn
            break;
        }
        line.setLineWidth(params.wrap ? params.maxWidth : 100000);
        // Centres a line lower than lh in its slot: with lh 20 and a line of 16 it starts 2 lower
        // and y grows by 20. A line of 24 starts at y and takes 24.
        line.setPosition(QPointF(0, y + std::max<qreal>(0, (lh - line.height()) / 2)));
        y += std::max(lh, line.height());
        lastW = line.naturalTextWidth();
        w = std::max(w, lastW);
        ++lines;
    }
    layout->endLayout();
    if (elided)
        w = params.maxWidth;
    if (lines == 0)
        y = lh;
    // An unwrapped line was given a width of 100000 to stay whole, so the box is cut back to
    // maxWidth here.
    if (!params.wrap)
        w = std::min(w, params.maxWidth);
    // Keeps reserve free after the last line. With maxWidth 300 and reserve 60, a last line of 200
    // makes the box at least 260 wide; one of 250 would need 310, so kMetaHeight is added below
    // instead.
    if (params.reserve > 0) {
        if (lastW + params.reserve <= params.maxWidth)
            w = std::max(w, lastW + params.reserve);
        else {
            w = std::max(w, std::min(params.reserve, params.maxWidth));
            y += kMetaHeight;
        }
    }
    return ShapedText{std::move(layout), QSizeF(std::ceil(w), std::ceil(y)), lines, elided};
}

} // namespace

int addText(RowLayout& out, TextParams params, QPointF pos, const LayoutEnv& env)
{
    TextLayoutCache* cache = env.textCache.get();
    ShapedText shaped;
    if (cache) {
        TextCacheKey key{params.text, params.font, params.formats, params.maxWidth, params.reserve, params.lineHeight,
                         params.maxLines, params.wrap};
        if (const ShapedText* hit = cache->texts_.object(key)) {
            shaped = *hit;
        } else {
            shaped = shapeText(params);
            // The cache owns the new object and may drop it at once, so shaped remains a separate
            // copy for the box below.
            cache->texts_.insert(std::move(key), new ShapedText(shaped));
        }
    } else {
        shaped = shapeText(params);
    }
    TextBox box;
    box.layout = std::move(shaped.layout);
    box.pos = pos;
    box.size = shaped.size;
    box.visibleLines = shaped.visibleLines;
    box.elided = shaped.elided;
    box.color = params.color;
    box.links = std::move(params.links);
    box.spoilers = std::move(params.spoilers);
    box.spoilerColor = params.spoilerColor;
    out.texts.append(std::move(box));
    const int index = int(out.texts.size()) - 1;
    Piece piece;
    piece.kind = PieceKind::Text;
    piece.text = index;
    piece.rect = QRectF(pos, out.texts[index].size);
    out.pieces.append(piece);
    // The zone covers the whole box and is marked Link even for spoilers; hitTest follows its text
    // index to find the exact range and the real kind.
    if (!out.texts[index].links.isEmpty() || !out.texts[index].spoilers.isEmpty()) {
        Zone z;
        z.kind = ZoneKind::Link;
        z.rect = piece.rect;
        z.text = index;
        out.zones.append(z);
    }
    return index;
}

OneLineLabel oneLineLabel(const QString& text, const QFont& font, const LayoutEnv& env)
{
    TextCacheKey key;
    key.text = text;
    key.font = font;
    // Keeps labels apart from addText entries with the same text and font, whose lines are shaped
    // with other options.
    key.label = true;
    TextLayoutCache* cache = env.textCache.get();
    if (cache)
        if (const ShapedText* hit = cache->texts_.object(key))
            return {hit->layout, hit->size.width(), hit->size.height()};
    // The options of QPainter::drawText: no design metrics, no wrapping.
    auto layout = std::make_shared<QTextLayout>(text, font);
    layout->setCacheEnabled(true);
    layout->beginLayout();
    QTextLine line = layout->createLine();
    if (line.isValid())
        line.setLineWidth(0x01000000);
    layout->endLayout();
    const qreal height = line.isValid() ? line.ascent() + line.descent() : 0;
    const OneLineLabel label{layout, QFontMetricsF(font).horizontalAdvance(text), height};
    // The size stores advance and height, which the hit branch above reads back as the label's
    // measures.
    if (cache)
        cache->texts_.insert(std::move(key), new ShapedText{layout, QSizeF(label.advance, height), 1, false});
    return label;
}

// Records the current list sizes. Taken before adding parts, it lets shiftSince move just those
// parts: with 3 pieces at the mark and 5 later, pieces 3 and 4 move.
Mark mark(const RowLayout& out) { return {out.pieces.size(), out.zones.size(), out.texts.size()}; }

void shiftSince(RowLayout& out, const Mark& m, QPointF d)
{
    for (qsizetype i = m.pieces; i < out.pieces.size(); ++i)
        out.pieces[i].rect.translate(d);
    for (qsizetype i = m.zones; i < out.zones.size(); ++i)
        out.zones[i].rect.translate(d);
    for (qsizetype i = m.texts; i < out.texts.size(); ++i)
        out.texts[i].pos += d;
}

SideColors sideColors(const Tg& palette, bool mine)
{
    if (mine)
        return {palette.bubbleOut, palette.onBubbleOut, palette.bubbleOutMeta, palette.bubbleOutMeta, palette.bubbleOutMeta};
    return {palette.bubbleIn, palette.onBubbleIn, palette.bubbleInMeta, palette.accent, palette.accent};
}

// Text items are measured at 12 pixels, the others count their own size. Gaps of 4 and 4 with a
// text of 30.2 and an icon of 14 give 52.2, rounded up to 53.
qreal metaWidth(const QList<MetaItem>& items, const QFont& base)
{
    const QFontMetricsF fm(chatFont(base, 12));
    qreal w = 0;
    for (const auto& it : items) {
        w += it.gapBefore;
        if (it.kind == MetaItem::Time || it.kind == MetaItem::Edited)
            w += fm.horizontalAdvance(it.text);
        else
            w += it.size;
    }
    return std::ceil(w);
}

} // namespace detail

// Finds the text index and the caret position between characters nearest to a point. Boxes are
// widened by 2 on each side; a point above the first line falls on that line, and one below the
// last visible line on the last.
std::optional<std::pair<int, int>> textPositionAt(const RowLayout& layout, QPointF at)
{
    for (int i = 0; i < layout.texts.size(); ++i) {
        const TextBox& box = layout.texts[i];
        if (!QRectF(box.pos, box.size).adjusted(-2, -2, 2, 2).contains(at))
            continue;
        const QPointF local = at - box.pos;
        for (int l = 0; l < box.visibleLines; ++l) {
            const QTextLine line = box.layout->lineAt(l);
            const bool lastLine = l == box.visibleLines - 1;
            if (local.y() < line.y() + line.height() || lastLine)
                return std::pair<int, int>{i, line.xToCursor(local.x(), QTextLine::CursorBetweenCharacters)};
        }
    }
    return std::nullopt;
}

// A hit on the post tail is refined with the tail's own test, in coordinates relative to
// tailOrigin. Where that finds nothing, the whole result is empty.
std::optional<Hit> hitTest(const RowLayout& layout, const MessageRow& row, QPointF at)
{
    auto hit = hitTest(layout, at);
    if (!hit || hit->kind != ZoneKind::PostTail)
        return hit;
    if (!layout.tail || !row.decor.postTail)
        return std::nullopt;
    hit->tail = post::hitPostTail(row.decor.postTail->input, *layout.tail, at - layout.tailOrigin);
    if (hit->tail.kind == post::PostTailHit::Kind::None)
        return std::nullopt;
    return hit;
}

std::optional<Hit> hitTest(const RowLayout& layout, QPointF at)
{
    // Goes from the last zone to the first, so a zone added later wins where two overlap.
    for (qsizetype i = layout.zones.size() - 1; i >= 0; --i) {
        const Zone& z = layout.zones[i];
        if (!z.rect.contains(at))
            continue;
        if (z.text < 0)
            return Hit{z.kind, z.arg, {}, z.offset, false, false, z.part};
        const TextBox& box = layout.texts[z.text];
        const QPointF local = at - box.pos;
        for (int l = 0; l < box.visibleLines; ++l) {
            const QTextLine line = box.layout->lineAt(l);
            if (local.y() < line.y() || local.y() >= line.y() + line.height())
                continue;
            if (local.x() > line.naturalTextWidth())
                break;
            const int pos = line.xToCursor(local.x(), QTextLine::CursorOnCharacter);
            // Spoilers are tested before links, so a link inside a listed spoiler gives the
            // spoiler. Ranges exclude their end: start 5 and length 3 cover 5 to 7.
            for (const auto& [start, length] : box.spoilers)
                if (pos >= start && pos < start + length)
                    return Hit{ZoneKind::Spoiler, {}, {}, start, false, true};
            for (const auto& link : box.links)
                if (pos >= link.start && pos < link.start + link.length)
                    return Hit{ZoneKind::Link, link.url, {}, link.start, link.botLink, false};
            // Leaves the line loop alone: plain text takes no hit, and the search goes on with the
            // zones added earlier.
            break;
        }
    }
    return std::nullopt;
}

} // namespace kesh::ui::message
