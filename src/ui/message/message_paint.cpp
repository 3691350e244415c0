/*
 * Paints one laid-out row by walking the layout's pieces in list order and drawing each according
 * to its kind. Positions come from the layout, and the row supplies data such as the avatar, the
 * forwarded-from line and the post tail's version. Bubble content is handed to the layout's
 * content kind, which can use the detail helpers defined here for pens, pictures, labels and
 * signs. Reaction bars and post tails go through paintCached() under keys built from what they
 * show. The painter's pen, brush and font carry over from piece to piece, so each branch sets what
 * it needs.
 */
#include "src/ui/message/kinds/message_kind.h"
#include "src/ui/message/message_tr_block.h"
#include "src/ui/post/forwarded_line.h"
#include "src/ui/post/post_paint.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <QTextLine>

#include <cmath>
#include <functional>

#include "src/ui/widgets/avatar.h"

namespace kesh::ui::message {

using namespace detail;

namespace {

// Goes clockwise from the top left, each line ending where the next arc begins. Qt counts angles
// counterclockwise from the right, so the top right arc starts at 90 and sweeps -90 to reach the
// right side. A radius of 0 gives an empty arc box, and the two lines meet in a square corner.
QPainterPath roundedPath(const QRectF& r, const BubbleRadii& k)
{
    QPainterPath path;
    path.moveTo(r.left() + k.topLeft, r.top());
    path.lineTo(r.right() - k.topRight, r.top());
    path.arcTo(QRectF(r.right() - 2 * k.topRight, r.top(), 2 * k.topRight, 2 * k.topRight), 90, -90);
    path.lineTo(r.right(), r.bottom() - k.bottomRight);
    path.arcTo(QRectF(r.right() - 2 * k.bottomRight, r.bottom() - 2 * k.bottomRight, 2 * k.bottomRight, 2 * k.bottomRight), 0, -90);
    path.lineTo(r.left() + k.bottomLeft, r.bottom());
    path.arcTo(QRectF(r.left(), r.bottom() - 2 * k.bottomLeft, 2 * k.bottomLeft, 2 * k.bottomLeft), 270, -90);
    path.lineTo(r.left(), r.top() + k.topLeft);
    path.arcTo(QRectF(r.left(), r.top(), 2 * k.topLeft, 2 * k.topLeft), 180, -90);
    path.closeSubpath();
    return path;
}

// The points are fractions of a square of side s at o. The path is open, and drawPath() would fill
// it with a set brush, so callers go through pen() first, which clears the brush.
void tick(QPainter& p, QPointF o, qreal s)
{
    QPainterPath path;
    path.moveTo(o + QPointF(s * 0.18, s * 0.52));
    path.lineTo(o + QPointF(s * 0.40, s * 0.74));
    path.lineTo(o + QPointF(s * 0.84, s * 0.28));
    p.drawPath(path);
}

void drawMetaIcon(QPainter& p, const MetaItem& it, QPointF at, qreal lineH)
{
    const qreal s = it.size;
    // Centres the icon's square in the height of the line.
    const QPointF o(at.x(), at.y() + (lineH - s) / 2);
    switch (it.kind) {
    case MetaItem::Pin: {
        pen(p, it.color, 1.4);
        p.drawLine(o + QPointF(s * 0.5, s * 0.55), o + QPointF(s * 0.5, s * 0.98));
        // Has to come after pen(), which removes the brush; otherwise the head of the pin would be
        // hollow.
        p.setBrush(it.color);
        p.drawEllipse(QRectF(o.x() + s * 0.25, o.y() + s * 0.05, s * 0.5, s * 0.5));
        break;
    }
    case MetaItem::Clock:
        pen(p, it.color, 1.3);
        p.drawEllipse(QRectF(o.x() + 1.5, o.y() + 1.5, s - 3, s - 3));
        p.drawLine(o + QPointF(s / 2, s / 2), o + QPointF(s / 2, s * 0.28));
        p.drawLine(o + QPointF(s / 2, s / 2), o + QPointF(s * 0.68, s * 0.58));
        break;
    case MetaItem::Tick: pen(p, it.color, 1.6); tick(p, o, s); break;
    case MetaItem::DoubleTick:
        // The two ticks stand 0.30 s apart. Together they span from 0.02 s to 0.98 s, so the pair
        // still fits the square of a single icon.
        pen(p, it.color, 1.6);
        tick(p, o + QPointF(-s * 0.16, 0), s);
        tick(p, o + QPointF(s * 0.14, 0), s);
        break;
    case MetaItem::Error: {
        p.setPen(Qt::NoPen);
        p.setBrush(it.color);
        p.drawEllipse(QRectF(o, QSizeF(s, s)));
        pen(p, Qt::white, 1.8);
        p.drawLine(o + QPointF(s / 2, s * 0.25), o + QPointF(s / 2, s * 0.58));
        // With the round cap set by pen(), a point 1.8 wide comes out as a round dot.
        p.drawPoint(o + QPointF(s / 2, s * 0.76));
        break;
    }
    default: break;
    }
}

void drawMeta(QPainter& p, const Piece& piece, const LayoutEnv& env)
{
    QRectF r = piece.rect;
    // A badge fills the whole rectangle, and the items then start inside its padding of 7 at the
    // sides and 2 above and below.
    if (piece.badge) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 115));
        p.drawRoundedRect(r, 10, 10);
        r.adjust(7, 2, -7, -2);
    }
    const QFont f = chatFont(env.font, 12);
    qreal x = r.left();
    for (const MetaItem& it : piece.meta) {
        // x runs from left to right: each item adds its gap and then its own width, the measured
        // advance for text and size for an icon. A gap of 4 before a 14 wide icon moves x on by
        // 18.
        x += it.gapBefore;
        if (it.kind == MetaItem::Time || it.kind == MetaItem::Edited) {
            // Placed as drawText(QRectF(x, top, w + 1, height), AlignLeft |
            // AlignVCenter) places it, without shaping it on every frame.
            const OneLineLabel label = oneLineLabel(it.text, f, env);
            const qreal w = label.advance;
            p.setFont(f);
            p.setPen(it.color);
            drawLabel(p, QRectF(x, r.top(), w + 1, r.height()), label);
            x += w;
        } else {
            drawMetaIcon(p, it, QPointF(x, r.top()), r.height());
            x += it.size;
        }
    }
}

} // namespace

// Scales the alpha the colour already has: 0.6 applied to a half transparent colour gives 0.3.
QColor detail::alpha(QColor c, qreal a)
{
    c.setAlphaF(float(c.alphaF() * a));
    return c;
}

// Also clears the brush, so code that wants a filled shape must set its brush after this call.
void detail::pen(QPainter& p, const QColor& c, qreal w)
{
    QPen pn(c, w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pn);
    p.setBrush(Qt::NoBrush);
}

// Asks the environment first and falls back to reading a local file. A null result means there is
// no picture to draw now, so callers have to check for it.
QPixmap detail::loadPixmap(const QString& source, const LayoutEnv& env, int width)
{
    if (source.isEmpty())
        return {};
    // The function may be empty, and calling an empty std::function throws.
    if (env.pixmap) {
        const QPixmap px = env.pixmap(source);
        if (!px.isNull())
            return px;
    }
    // Addresses are left to env.pixmap; only local paths go on to the disk.
    if (source.contains(QLatin1String("://")))
        return {};
    // The width is part of the key, because the same file is kept scaled for each width that is
    // asked for.
    const QString key = QStringLiteral("kesh.msg:%1@%2").arg(source).arg(width);
    QPixmap px;
    if (QPixmapCache::find(key, &px))
        return px;
    QImage img(source);
    // A failed read is not stored, so a file that appears later is found by the next call.
    if (img.isNull())
        return {};
    // Only shrinks: a picture narrower than width keeps its own size.
    if (img.width() > width)
        img = img.scaledToWidth(width, Qt::SmoothTransformation);
    px = QPixmap::fromImage(img);
    QPixmapCache::insert(key, px);
    return px;
}

// The larger of the two ratios fills the box both ways, and the excess hangs over evenly. A
// 200x100 picture in a 100x100 box has ratios 0.5 and 1, so it is drawn 200 wide with 50 over each
// side. Nothing is clipped here, so the caller must set a clip. px must not be null, since its
// size is the divisor.
void detail::drawCover(QPainter& p, const QPixmap& px, const QRectF& r)
{
    const QSizeF s = px.deviceIndependentSize();
    const qreal scale = std::max(r.width() / s.width(), r.height() / s.height());
    const QSizeF d = s * scale;
    p.drawPixmap(QRectF(r.center().x() - d.width() / 2, r.center().y() - d.height() / 2, d.width(), d.height()), px, px.rect());
}

void detail::ring(QPainter& p, const QRectF& r, qreal fraction, const QColor& c)
{
    pen(p, c, 3);
    // drawArc() counts in sixteenths of a degree, and a negative span runs clockwise. From the
    // top, a fraction of 0.25 spans -1440, a quarter turn.
    if (fraction > 0)
        p.drawArc(r, 90 * 16, -int(std::round(fraction * 360 * 16)));
    else
        p.drawArc(r, 60 * 16, -100 * 16); // still frame of the spinner
}

// The triangle is 0.8 s high and 0.72 s wide and reaches further right of c than left, since its
// weight lies towards the flat side.
void detail::playSign(QPainter& p, QPointF c, qreal s, const QColor& color)
{
    QPainterPath tri;
    tri.moveTo(c + QPointF(-s * 0.3, -s * 0.4));
    tri.lineTo(c + QPointF(s * 0.42, 0));
    tri.lineTo(c + QPointF(-s * 0.3, s * 0.4));
    tri.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawPath(tri);
}

// Draws an already shaped line, centred vertically in the box. Only the AlignHCenter flag is
// looked at; with other alignments the line starts at the left edge.
void detail::drawLabel(QPainter& p, const QRectF& box, const OneLineLabel& label, Qt::Alignment align)
{
    if (label.layout->text().isEmpty() || label.layout->lineCount() == 0)
        return;
    const QTextLine line = label.layout->lineAt(0);
    const qreal yoff = (box.height() - label.height) / 2;
    const qreal width = line.naturalTextWidth();
    // Negative when a centred label is too wide: 80 of text in a box of 60 gives -10, and both
    // ends are cut equally.
    const qreal xoff = (align & Qt::AlignHCenter) ? (box.width() - width) / 2 : 0;
    const bool clip = !box.contains(QRectF(box.left() + xoff, box.top() + yoff, width, label.height));
    // The clip is set only when the text leaves the box, which spares the usual label a save and
    // restore. Intersecting keeps a clip the caller has already set.
    if (clip) {
        p.save();
        p.setClipRect(box, Qt::IntersectClip);
    }
    const qreal lineX = (align & Qt::AlignHCenter) ? (box.width() - line.horizontalAdvance()) / 2 : 0;
    line.draw(&p, QPointF(box.left() + lineX, box.top() + yoff));
    if (clip)
        p.restore();
}

namespace {

void drawText(QPainter& p, const TextBox& box)
{
    p.setPen(box.color);
    const QFontMetricsF fm(box.layout->font());
    // Lines past visibleLines exist in the layout but are not shown.
    for (int i = 0; i < box.visibleLines; ++i) {
        const QTextLine line = box.layout->lineAt(i);
        const bool lastShown = box.elided && i == box.visibleLines - 1;
        if (lastShown) {
            const qreal dots = fm.horizontalAdvance(QStringLiteral("…"));
            p.save();
            // Stops the glyphs short of the room kept for the dots, so the two do not overlap.
            p.setClipRect(QRectF(box.pos.x(), box.pos.y() + line.y(), std::max<qreal>(0, line.width() - dots), line.height()));
            // QTextLine::draw() adds the line's own position to the given point, so it gets
            // box.pos without line.y(); the rectangles and the dots have to add it themselves.
            line.draw(&p, box.pos);
            p.restore();
            const qreal end = std::min(line.naturalTextWidth(), line.width() - dots);
            p.setFont(box.layout->font());
            p.drawText(QPointF(box.pos.x() + end, box.pos.y() + line.y() + line.ascent()), QStringLiteral("…"));
        } else {
            line.draw(&p, box.pos);
        }
    }
    // Covered spoilers: a veil over the transparent glyphs.
    for (const auto& [start, length] : box.spoilers) {
        // A spoiler may run over several lines, so each line covers its own share. For a line
        // holding 10..20 and a spoiler from 15 with length 10, the share is 15..20, and the rest
        // falls to the next line.
        for (int i = 0; i < box.visibleLines; ++i) {
            const QTextLine line = box.layout->lineAt(i);
            const qsizetype ls = line.textStart(), le = ls + line.textLength();
            const qsizetype s = std::max<qsizetype>(start, ls), e = std::min<qsizetype>(start + length, le);
            if (s >= e)
                continue;
            const qreal x1 = line.cursorToX(int(s)), x2 = line.cursorToX(int(e));
            p.setPen(Qt::NoPen);
            p.setBrush(box.spoilerColor);
            // In right-to-left text the end can lie left of the start, hence min and abs. Taking 2
            // off the top and bottom leaves a gap between veils on neighbouring lines.
            p.drawRoundedRect(QRectF(box.pos.x() + std::min(x1, x2), box.pos.y() + line.y() + 2, std::abs(x2 - x1), line.height() - 4), 4, 4);
        }
    }
}

// Cuts the range to each visible line as the spoiler veil does, with the end excluded. It is
// painted after the text, so an opaque colour would hide the glyphs.
void drawSelection(QPainter& p, const TextBox& box, std::pair<int, int> range, const QColor& color)
{
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    for (int i = 0; i < box.visibleLines; ++i) {
        const QTextLine line = box.layout->lineAt(i);
        const int ls = line.textStart(), le = ls + line.textLength();
        const int s = std::max(range.first, ls), e = std::min(range.second, le);
        if (s >= e)
            continue;
        const qreal x1 = line.cursorToX(s), x2 = line.cursorToX(e);
        p.drawRect(QRectF(box.pos.x() + std::min(x1, x2), box.pos.y() + line.y(), std::abs(x2 - x1), line.height()));
    }
}

using post::paintCached;

// Puts the brightness, the bar's size and each chip's emoji, count, own mark and place into the
// key. A count going from 2 to 3 thus gives a new key, and the picture kept under the old one is
// not used.
QString chipsKey(const post::ReactionBarLayout& chips, Brightness b)
{
    QString key = QStringLiteral("kesh.chips:%1:%2x%3").arg(int(b)).arg(chips.size.width()).arg(chips.size.height());
    for (const post::ReactionChip& c : chips.chips)
        key += QStringLiteral("|%1,%2,%3,%4,%5").arg(c.emoji).arg(c.count).arg(c.mine).arg(c.rect.x()).arg(c.rect.y());
    return key;
}

} // namespace

// Later pieces cover earlier ones, so the order in which the layout appended them decides the
// stacking.
void paintRow(QPainter& p, const RowLayout& layout, const MessageRow& row, const PaintState& st, const LayoutEnv& env)
{
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    for (const Piece& piece : layout.pieces) {
        switch (piece.kind) {
        case PieceKind::Bubble:
            if (piece.color.alpha() == 0)
                break;
            p.setPen(Qt::NoPen);
            p.setBrush(piece.color);
            p.drawPath(roundedPath(piece.rect, piece.radii));
            break;
        case PieceKind::Text:
            // The index must be valid: a Text piece left at its default of -1 would read outside
            // the list.
            drawText(p, layout.texts[piece.text]);
            // Empty and reversed ranges draw nothing.
            if (const auto sel = st.selection.constFind(piece.text); sel != st.selection.cend() && sel->second > sel->first)
                drawSelection(p, layout.texts[piece.text], *sel, st.selColor);
            break;
        case PieceKind::Content:
            if (layout.kind)
                layout.kind->paint(p, piece, KindPaint{layout, row, st, env});
            break;
        case PieceKind::Reaction:
            paintCached(p, chipsKey(layout.chips, env.brightness), piece.rect, [&](QPainter& q) {
                post::paintReactionBar(q, layout.chips, layout.chipsOrigin, Tg::of(env.brightness), env.font);
            });
            break;
        case PieceKind::PostTail:
            // Needs both the laid-out tail and the row's data for it. A new version, another
            // brightness or size, or a different view key leads to a fresh painting.
            if (layout.tail && row.decor.postTail)
                paintCached(p,
                            QStringLiteral("kesh.tail:%1:%2:%3:%4x%5:%6")
                                .arg(row.id())
                                .arg(row.decor.postTail->version)
                                .arg(int(env.brightness))
                                .arg(piece.rect.width())
                                .arg(piece.rect.height())
                                .arg(layout.tail->viewKey),
                            piece.rect, [&](QPainter& q) {
                                post::paintPostTail(q, *layout.tail, layout.tailOrigin, Tg::of(env.brightness), env.font);
                            });
            break;
        case PieceKind::Forward:
            if (row.decor.forward)
                post::paintForwardLine(p, piece.rect, *row.decor.forward, piece.color, env.font);
            break;
        case PieceKind::Avatar: {
            // Asks for the picture in device pixels: a 36 wide avatar at a ratio of 1.5 needs 54.
            // Rounding up avoids enlarging a picture that is a fraction too small.
            const int side = int(std::ceil(piece.rect.width() * p.device()->devicePixelRatioF()));
            const QPixmap px = row.decor.avatarFace.isEmpty() ? QPixmap()
                                                              : AvatarPictures::I().picture(row.decor.avatarFace, side);
            // Without a face, or while no picture comes back for it, the avatar is drawn from the
            // id and name.
            if (px.isNull()) {
                paintAvatar(p, piece.rect, row.decor.avatarID, row.decor.avatarName, QImage(), env.brightness);
                break;
            }
            QPainterPath clip;
            clip.addEllipse(piece.rect);
            // The round clip must end with this piece, or everything painted after it would be cut
            // to the circle.
            p.save();
            p.setClipPath(clip);
            p.drawPixmap(piece.rect, px, px.rect());
            p.restore();
            break;
        }
        case PieceKind::Highlight:
        case PieceKind::PickBackground: p.fillRect(piece.rect, piece.color); break;
        case PieceKind::PickMark:
            if (piece.picked) {
                p.setPen(Qt::NoPen);
                p.setBrush(piece.color);
                p.drawEllipse(piece.rect);
                // Comes after the disc because pen() clears the brush, which leaves the tick as a
                // plain stroke on the fill.
                pen(p, onColor(piece.color), 2);
                tick(p, piece.rect.topLeft() + QPointF(2, 2), piece.rect.width() - 4);
            } else {
                pen(p, piece.color, 1.6);
                p.drawEllipse(piece.rect.adjusted(1, 1, -1, -1));
            }
            break;
        case PieceKind::PillAction: {
            QFont f = chatFont(env.font, 13);
            f.setUnderline(true);
            p.setFont(f);
            p.setPen(piece.color);
            p.drawText(piece.rect, Qt::AlignLeft | Qt::AlignVCenter, piece.label);
            break;
        }
        case PieceKind::Meta: drawMeta(p, piece, env); break;
        case PieceKind::TrRule:
        case PieceKind::TrNote: paintTranslationPiece(p, piece, env); break;
        case PieceKind::Service:
            p.setPen(Qt::NoPen);
            p.setBrush(piece.color);
            // A radius of half the height makes both ends full half circles.
            p.drawRoundedRect(piece.rect, piece.rect.height() / 2, piece.rect.height() / 2);
            break;
        case PieceKind::Burn: {
            const QFont f = chatFont(env.font, 12.5);
            p.setFont(f);
            p.setPen(piece.color);
            drawLabel(p, piece.rect, oneLineLabel(piece.label, f, env), Qt::AlignCenter);
            break;
        }
        case PieceKind::HoverReact: {
            // The layout holds this piece whether or not the row is hovered, so a change of hover
            // needs a repaint but no new layout.
            if (!st.hovered)
                break;
            p.setPen(QPen(alpha(piece.color2, 0.12), 1));
            p.setBrush(piece.color);
            p.drawEllipse(piece.rect.adjusted(0.5, 0.5, -0.5, -0.5));
            const QPointF c = piece.rect.center();
            const QColor ink = alpha(piece.color2, 0.6);
            pen(p, ink, 1.5);
            p.drawEllipse(c, 8, 8);
            // The smile: counterclockwise from 200 degrees over 140 to 340, which passes the
            // bottom of the box at 270.
            p.drawArc(QRectF(c.x() - 4.5, c.y() - 3, 9, 7.5), 200 * 16, 140 * 16);
            p.setPen(Qt::NoPen);
            p.setBrush(ink);
            p.drawEllipse(c + QPointF(-3, -2.5), 1.2, 1.2);
            p.drawEllipse(c + QPointF(3, -2.5), 1.2, 1.2);
            break;
        }
        }
    }
}

} // namespace kesh::ui::message
