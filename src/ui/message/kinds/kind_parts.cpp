/*
 * Adds texts, media boxes and the time badge to a row's layout, and paints what that layout
 * recorded. The text helpers fill a TextParams, hand it to addText and return the measured size,
 * which callers use to stack the next element. MediaKind works in two phases: layoutMedia stores
 * the MediaBox in out.content beside a content piece and zone, and paint later reads it back
 * through kindData. A class that inherits this paint therefore has to lay out through layoutMedia,
 * since the cast expects MediaData.
 */
#include "src/ui/message/kinds/kind_parts.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

#include "src/im/msg/captions.h"
#include "src/ui/message/message_delegate.h"
#include "src/ui/message/message_tr_block.h"

namespace kesh::ui::message::kinds {

namespace {

// Besides returning the formats, appends one LinkRange to links for each link piece, with the same
// start and length, so the underlined stretch and the recorded link match. Pieces without a link
// get no format and keep the text's own colour.
QList<QTextLayout::FormatRange> linkFormats(const QList<TextPiece>& pieces, const QColor& link, QList<LinkRange>& links)
{
    QList<QTextLayout::FormatRange> out;
    for (const auto& p : pieces) {
        if (!p.link)
            continue;
        QTextCharFormat f;
        f.setForeground(link);
        f.setFontUnderline(true);
        f.setUnderlineColor(link);
        out.append({int(p.start), int(p.text.size()), f});
        links.append({p.start, p.text.size(), p.text, false});
    }
    return out;
}

} // namespace

Piece contentPiece(QLatin1String part, const QRectF& rect, int item)
{
    Piece p;
    p.kind = PieceKind::Content;
    p.rect = rect;
    p.part = part;
    p.item = item;
    return p;
}

Zone contentZone(QLatin1String part, const QRectF& rect, QString arg, qsizetype offset)
{
    Zone z;
    z.kind = ZoneKind::Content;
    z.rect = rect;
    z.arg = std::move(arg);
    z.offset = offset;
    z.part = part;
    return z;
}

QSizeF linkText(RowLayout& out, const QString& text, const SideColors& c, qreal maxWidth, qreal reserve, const LayoutEnv& env,
                QPointF pos)
{
    TextParams s;
    s.text = text;
    s.font = chatFont(env.font, kTextPx);
    s.color = c.text;
    s.formats = linkFormats(splitLinks(text), c.link, s.links);
    s.maxWidth = maxWidth;
    s.reserve = reserve;
    // Rounded to a whole number: 15.5 * 1.38 = 21.39 gives 21.
    s.lineHeight = std::round(kTextPx * 1.38);
    return textSize(out, addText(out, std::move(s), pos, env));
}

QSizeF plainText(RowLayout& out, const LayoutEnv& env, const QString& text, QFont font, QColor color, qreal maxWidth, int maxLines,
                 QPointF pos, qreal reserve)
{
    TextParams s;
    s.text = text;
    s.font = std::move(font);
    s.color = std::move(color);
    s.maxWidth = maxWidth;
    s.maxLines = maxLines;
    s.reserve = reserve;
    return textSize(out, addText(out, std::move(s), pos, env));
}

// Works on a copy of meta marked onMedia, and measures the items before placing them because the
// badge hangs from its right and bottom edges, 6 in from the media's. With media of 200 by 150 at
// the origin and a badge 50 wide, the piece sits at (144, 124).
void metaOver(RowLayout& out, const Meta& meta, const LayoutEnv& env, const QRectF& media)
{
    const Tg& pal = Tg::of(env.brightness);
    const MetaColors mc{pal.bubbleOutMeta, pal.readMark, pal.readMarkOnBubble, pal.negative};
    Meta m = meta;
    m.onMedia = true;
    Piece p;
    p.kind = PieceKind::Meta;
    p.meta = metaItems(m, mc);
    p.badge = true;
    const qreal w = metaWidth(p.meta, env.font) + 14;
    p.rect = QRectF(media.right() - 6 - w, media.bottom() - 6 - 20, w, 20);
    out.pieces.append(p);
}

QSizeF textWithTranslation(RowLayout& out, const KindInput& in, const QString& text, qreal width, QPointF pos)
{
    const MessageRow& row = in.row;
    const QString shown = row.translation && row.translation->only ? *row.translation->only : text;
    const bool block = hasTranslationBlock(row.translation);
    // The reserve belongs after the last text: when a translation block follows, the message text
    // gets 0 and the blank is left to the block.
    const QSizeF t = linkText(out, shown, in.colors, width, block ? 0 : in.reserve, in.env, pos);
    const QSizeF b = layoutTranslation(out, row.translation, in.colors.text, in.colors.meta, width, in.reserve, in.env,
                                       QPointF(pos.x(), pos.y() + t.height()));
    return QSizeF(std::max(t.width(), b.width()), t.height() + b.height());
}

std::optional<QString> selfOrNone(const QString& selfID)
{
    return selfID.isEmpty() ? std::nullopt : std::optional<QString>(selfID);
}

// Presence decides, not content: a local path that is set but empty still wins over the address.
QString pathOf(const std::optional<QString>& local, const std::optional<QString>& url)
{
    return local ? *local : url.value_or(QString());
}

void paintQuoteBox(QPainter& p, const QRectF& rect, const QColor& textColor)
{
    p.setPen(Qt::NoPen);
    p.setBrush(alpha(textColor, 0.10));
    p.drawRoundedRect(rect, 10, 10);
}

void paintMediaBox(QPainter& p, const QRectF& rect, const MediaBox& box, const LayoutEnv& env)
{
    QPainterPath clip;
    clip.addRoundedRect(rect, 14, 14);
    // The rounded clip is meant for the background and the picture only; the restore below drops
    // it, together with the pen of the image mark, before the overlays are drawn.
    p.save();
    p.setClipPath(clip);
    p.fillRect(rect, box.video ? QColor(Qt::black) : QColor(0, 0, 0, 31));
    const QPixmap px = loadPixmap(box.source, env, box.video ? 500 : 720);
    if (!px.isNull()) {
        drawCover(p, px, rect);
    } else if (!box.video) {
        // Image mark.
        const QRectF m(rect.center() - QPointF(16, 13), QSizeF(32, 26));
        pen(p, QColor(0, 0, 0, 90), 2);
        p.drawRoundedRect(m, 4, 4);
        p.drawLine(m.bottomLeft() + QPointF(4, -5), m.center() + QPointF(-2, 2));
        p.drawLine(m.center() + QPointF(-2, 2), m.bottomRight() + QPointF(-4, -5));
    }
    p.restore();
    const QPointF c = rect.center();
    // Progress is asked first, so a video with progress shows the ring in place of the play sign.
    // The percentage becomes a fraction: 45 is passed as 0.45.
    if (box.progress) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 138));
        p.drawEllipse(c, 24, 24);
        ring(p, QRectF(c.x() - 15, c.y() - 15, 30, 30), *box.progress / 100.0, Qt::white);
    } else if (box.video) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 138));
        p.drawEllipse(c, 24, 24);
        playSign(p, c + QPointF(2, 0), 32, Qt::white);
    }
    if (box.video) {
        const QFont f = chatFont(env.font, 12);
        const qreal w = QFontMetricsF(f).horizontalAdvance(box.duration) + 14;
        const QRectF badge(rect.left() + 6, rect.top() + 6, w, 20);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 115));
        p.drawRoundedRect(badge, 10, 10);
        p.setFont(f);
        p.setPen(Qt::white);
        p.drawText(badge, Qt::AlignCenter, box.duration);
    }
}

namespace {

struct MediaData final : KindData {
    MediaBox box;
};

} // namespace

ContentResult MediaKind::layoutMedia(RowLayout& out, const KindInput& in, QSizeF size, MediaBox box)
{
    // The height is kept to one decimal, so 187.46 becomes 187.5; the piece, the zone and the
    // result size all come from this one rect.
    const QRectF rect(QPointF(0, 0), QSizeF(size.width(), std::round(size.height() * 10) / 10));
    // At 100 or more the row's value is not taken over, so a finished upload adds no ring.
    if (in.row.progress && *in.row.progress < 100)
        box.progress = *in.row.progress;
    auto data = std::make_shared<MediaData>();
    data->box = std::move(box);
    out.content = std::move(data);
    out.pieces.append(contentPiece(kMedia, rect));
    out.zones.append(contentZone(kMedia, rect, in.row.id()));
    ContentResult r;
    r.size = rect.size();
    r.padless = true;
    const QString caption = im::msg::captionOf(in.row.message);
    // Without a caption the time line goes over the media, and metaPlaced reports that it has its
    // place. With one, the text starts 6 below the box and 8 in from each side, and carries the
    // time line's blank itself: a box 150 high with a caption 40 high gives 156 + 40 + 2 = 198.
    if (caption.isEmpty()) {
        metaOver(out, in.meta, in.env, rect);
        r.metaPlaced = true;
    } else {
        const qreal top = rect.height() + 6;
        r.size.setHeight(top + textWithTranslation(out, in, caption, rect.width() - 16, QPointF(8, top)).height() + 2);
    }
    return r;
}

void MediaKind::paint(QPainter& p, const Piece& piece, const KindPaint& in) const
{
    paintMediaBox(p, piece.rect, kindData<MediaData>(in.layout).box, in.env);
}

void MediaKind::tap(const KindTap& tap) const
{
    // A tap on the bubble outside the box also arrives here, with another zone kind, and must not
    // open the media.
    if (tap.hit.kind == ZoneKind::Content)
        emit tap.delegate.mediaActivated(tap.id);
}

} // namespace kesh::ui::message::kinds
