#include "src/ui/message/layout_parts.h"
#include "src/ui/message/message_tr_block.h"
#include "src/ui/post/forwarded_line.h"

#include <QFileInfo>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <QTextLine>

#include <cmath>
#include <functional>

#include "src/app_paths.h"
#include "src/ui/widgets/avatar.h"

namespace kesh::ui::message {

using namespace detail;

namespace {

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

QColor alpha(QColor c, qreal a)
{
    c.setAlphaF(float(c.alphaF() * a));
    return c;
}

void pen(QPainter& p, const QColor& c, qreal w)
{
    QPen pn(c, w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pn);
    p.setBrush(Qt::NoBrush);
}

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
    const QPointF o(at.x(), at.y() + (lineH - s) / 2);
    switch (it.kind) {
    case MetaItem::Pin: {
        pen(p, it.color, 1.4);
        p.drawLine(o + QPointF(s * 0.5, s * 0.55), o + QPointF(s * 0.5, s * 0.98));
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
        p.drawPoint(o + QPointF(s / 2, s * 0.76));
        break;
    }
    default: break;
    }
}

void drawMeta(QPainter& p, const Piece& piece, const LayoutEnv& env)
{
    QRectF r = piece.rect;
    if (piece.flags & 1) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 115));
        p.drawRoundedRect(r, 10, 10);
        r.adjust(7, 2, -7, -2);
    }
    const QFont f = chatFont(env.font, 12);
    qreal x = r.left();
    for (const MetaItem& it : piece.meta) {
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

void detail::drawLabel(QPainter& p, const QRectF& box, const OneLineLabel& label, Qt::Alignment align)
{
    if (label.layout->text().isEmpty() || label.layout->lineCount() == 0)
        return;
    const QTextLine line = label.layout->lineAt(0);
    const qreal yoff = (box.height() - label.height) / 2;
    const qreal width = line.naturalTextWidth();
    const qreal xoff = (align & Qt::AlignHCenter) ? (box.width() - width) / 2 : 0;
    const bool clip = !box.contains(QRectF(box.left() + xoff, box.top() + yoff, width, label.height));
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
    for (int i = 0; i < box.visibleLines; ++i) {
        const QTextLine line = box.layout->lineAt(i);
        const bool lastShown = box.elided && i == box.visibleLines - 1;
        if (lastShown) {
            const qreal dots = fm.horizontalAdvance(QStringLiteral("…"));
            p.save();
            p.setClipRect(QRectF(box.pos.x(), box.pos.y() + line.y(), std::max<qreal>(0, line.width() - dots), line.height()));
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
        for (int i = 0; i < box.visibleLines; ++i) {
            const QTextLine line = box.layout->lineAt(i);
            const qsizetype ls = line.textStart(), le = ls + line.textLength();
            const qsizetype s = std::max<qsizetype>(start, ls), e = std::min<qsizetype>(start + length, le);
            if (s >= e)
                continue;
            const qreal x1 = line.cursorToX(int(s)), x2 = line.cursorToX(int(e));
            p.setPen(Qt::NoPen);
            p.setBrush(box.spoilerColor);
            p.drawRoundedRect(QRectF(box.pos.x() + std::min(x1, x2), box.pos.y() + line.y() + 2, std::abs(x2 - x1), line.height() - 4), 4, 4);
        }
    }
}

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

QPixmap loadPixmap(const QString& source, const LayoutEnv& env, int width)
{
    if (source.isEmpty())
        return {};
    if (env.pixmap) {
        const QPixmap px = env.pixmap(source);
        if (!px.isNull())
            return px;
    }
    if (source.contains(QLatin1String("://")))
        return {};
    const QString key = QStringLiteral("kesh.msg:%1@%2").arg(source).arg(width);
    QPixmap px;
    if (QPixmapCache::find(key, &px))
        return px;
    QImage img(source);
    if (img.isNull())
        return {};
    if (img.width() > width)
        img = img.scaledToWidth(width, Qt::SmoothTransformation);
    px = QPixmap::fromImage(img);
    QPixmapCache::insert(key, px);
    return px;
}

void drawCover(QPainter& p, const QPixmap& px, const QRectF& r)
{
    const QSizeF s = px.deviceIndependentSize();
    const qreal scale = std::max(r.width() / s.width(), r.height() / s.height());
    const QSizeF d = s * scale;
    p.drawPixmap(QRectF(r.center().x() - d.width() / 2, r.center().y() - d.height() / 2, d.width(), d.height()), px, px.rect());
}

void ring(QPainter& p, QRectF r, qreal fraction, const QColor& c)
{
    pen(p, c, 3);
    if (fraction > 0)
        p.drawArc(r, 90 * 16, -int(std::round(fraction * 360 * 16)));
    else
        p.drawArc(r, 60 * 16, -100 * 16); // still frame of the spinner
}

void playSign(QPainter& p, QPointF c, qreal s, const QColor& color)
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

void progressOverlay(QPainter& p, QPointF c, qreal progress)
{
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 138));
    p.drawEllipse(c, 24, 24);
    ring(p, QRectF(c.x() - 15, c.y() - 15, 30, 30), progress / 100.0, Qt::white);
}

void media(QPainter& p, const Piece& piece, const LayoutEnv& env)
{
    const bool video = piece.kind == PieceKind::Video;
    QPainterPath clip;
    clip.addRoundedRect(piece.rect, 14, 14);
    p.save();
    p.setClipPath(clip);
    p.fillRect(piece.rect, video ? QColor(Qt::black) : QColor(0, 0, 0, 31));
    const QPixmap px = loadPixmap(piece.s1, env, video ? 500 : 720);
    if (!px.isNull()) {
        drawCover(p, px, piece.rect);
    } else if (!video) {
        // Image mark.
        const QRectF m(piece.rect.center() - QPointF(16, 13), QSizeF(32, 26));
        pen(p, QColor(0, 0, 0, 90), 2);
        p.drawRoundedRect(m, 4, 4);
        p.drawLine(m.bottomLeft() + QPointF(4, -5), m.center() + QPointF(-2, 2));
        p.drawLine(m.center() + QPointF(-2, 2), m.bottomRight() + QPointF(-4, -5));
    }
    p.restore();
    const QPointF c = piece.rect.center();
    if (piece.value >= 0) {
        progressOverlay(p, c, piece.value);
    } else if (video) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 138));
        p.drawEllipse(c, 24, 24);
        playSign(p, c + QPointF(2, 0), 32, Qt::white);
    }
    if (video) {
        const QFont f = chatFont(env.font, 12);
        const qreal w = QFontMetricsF(f).horizontalAdvance(piece.s2) + 14;
        const QRectF badge(piece.rect.left() + 6, piece.rect.top() + 6, w, 20);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 115));
        p.drawRoundedRect(badge, 10, 10);
        p.setFont(f);
        p.setPen(Qt::white);
        p.drawText(badge, Qt::AlignCenter, piece.s2);
    }
}

void voice(QPainter& p, const Piece& piece, const PaintState& st, const LayoutEnv& env)
{
    const bool playing = st.playingVoice && *st.playingVoice == piece.s1;
    const QPointF c(piece.rect.left() + 21, piece.rect.top() + 21);
    p.setPen(Qt::NoPen);
    p.setBrush(piece.color);
    p.drawEllipse(c, 21, 21);
    const QColor on = onColor(piece.color);
    if (playing) {
        p.setBrush(on);
        p.drawRoundedRect(QRectF(c.x() - 7, c.y() - 8, 5, 16), 1.5, 1.5);
        p.drawRoundedRect(QRectF(c.x() + 2, c.y() - 8, 5, 16), 1.5, 1.5);
    } else {
        playSign(p, c + QPointF(2, 0), 22, on);
    }
    const qreal waveW = piece.rect.width() - 52;
    p.save();
    p.translate(piece.rect.left() + 52, piece.rect.top() + 3);
    pen(p, alpha(piece.color, playing ? 1.0 : 0.55), 2.5);
    for (const QLineF& bar : waveBars(qint64(piece.value), waveW, 18))
        p.drawLine(bar);
    p.restore();
    p.setFont(chatFont(env.font, 12.5));
    p.setPen(piece.color2);
    p.drawText(QRectF(piece.rect.left() + 52, piece.rect.top() + 24, waveW + 40, 16), Qt::AlignLeft | Qt::AlignVCenter, piece.s2);
}

void fileIcon(QPainter& p, const Piece& piece)
{
    const QPointF c = piece.rect.center();
    p.setPen(Qt::NoPen);
    p.setBrush(piece.color);
    p.drawEllipse(c, 22, 22);
    const QColor on = onColor(piece.color);
    if (piece.flags & 1) {
        ring(p, QRectF(c.x() - 13, c.y() - 13, 26, 26), piece.value, on);
        return;
    }
    QPainterPath doc;
    const QRectF d(c.x() - 7, c.y() - 9, 14, 18);
    doc.moveTo(d.topLeft());
    doc.lineTo(d.right() - 5, d.top());
    doc.lineTo(d.right(), d.top() + 5);
    doc.lineTo(d.bottomRight());
    doc.lineTo(d.bottomLeft());
    doc.closeSubpath();
    p.setBrush(on);
    p.drawPath(doc);
    p.setBrush(piece.color);
    p.drawPolygon(QPolygonF({QPointF(d.right() - 5, d.top()), QPointF(d.right() - 5, d.top() + 5), QPointF(d.right(), d.top() + 5)}));
}

// Draws through a picture kept in QPixmapCache under key: emoji glyphs and
// post tails cost too much to draw again on every frame.
void paintCached(QPainter& p, const QString& key, const QRectF& rect, const std::function<void(QPainter&)>& draw)
{
    if (rect.isEmpty())
        return;
    const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    const QString fullKey = key + QStringLiteral("@%1").arg(dpr);
    QPixmap px;
    if (!QPixmapCache::find(fullKey, &px)) {
        px = QPixmap((rect.size() * dpr).toSize() + QSize(2, 2));
        px.setDevicePixelRatio(dpr);
        px.fill(Qt::transparent);
        QPainter q(&px);
        q.setRenderHint(QPainter::Antialiasing);
        q.setRenderHint(QPainter::TextAntialiasing);
        q.setRenderHint(QPainter::SmoothPixmapTransform);
        q.translate(-rect.topLeft());
        draw(q);
        q.end();
        QPixmapCache::insert(fullKey, px);
    }
    p.drawPixmap(rect.topLeft(), px);
}

QString chipsKey(const post::ReactionBarLayout& chips, Brightness b)
{
    QString key = QStringLiteral("kesh.chips:%1:%2x%3").arg(int(b)).arg(chips.size.width()).arg(chips.size.height());
    for (const post::ReactionChip& c : chips.chips)
        key += QStringLiteral("|%1,%2,%3,%4,%5").arg(c.emoji).arg(c.count).arg(c.mine).arg(c.rect.x()).arg(c.rect.y());
    return key;
}

} // namespace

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
            drawText(p, layout.texts[piece.text]);
            if (const auto sel = st.selection.constFind(piece.text); sel != st.selection.cend() && sel->second > sel->first)
                drawSelection(p, layout.texts[piece.text], *sel, st.selColor);
            break;
        case PieceKind::Picture:
        case PieceKind::Video: media(p, piece, env); break;
        case PieceKind::Voice: voice(p, piece, st, env); break;
        case PieceKind::File: fileIcon(p, piece); break;
        case PieceKind::CardAvatar: {
            const AvatarColors ac = avatarColors(avatarColorIndex(piece.s1), env.brightness);
            p.setPen(Qt::NoPen);
            p.setBrush(ac.background);
            p.drawEllipse(piece.rect);
            p.setPen(ac.letter);
            p.setFont(chatFont(env.font, 18, QFont::DemiBold));
            p.drawText(piece.rect, Qt::AlignCenter, avatarLetter(piece.s2));
            break;
        }
        case PieceKind::LocationPin: {
            const QPointF c = piece.rect.center();
            p.setPen(Qt::NoPen);
            p.setBrush(QColor::fromRgba(0xFFE0453A));
            p.drawEllipse(c, 22, 22);
            QPainterPath pin;
            pin.addEllipse(QRectF(c.x() - 7, c.y() - 11, 14, 14));
            QPainterPath tip;
            tip.moveTo(c.x() - 6, c.y() - 1);
            tip.lineTo(c.x(), c.y() + 10);
            tip.lineTo(c.x() + 6, c.y() - 1);
            tip.closeSubpath();
            p.setBrush(Qt::white);
            p.drawPath(pin.united(tip));
            p.setBrush(QColor::fromRgba(0xFFE0453A));
            p.drawEllipse(QPointF(c.x(), c.y() - 4), 3, 3);
            break;
        }
        case PieceKind::ArticleCover: {
            const QPixmap px = loadPixmap(piece.s1, env, 500);
            if (px.isNull())
                break;
            QPainterPath clip;
            clip.addRoundedRect(piece.rect, 8, 8);
            p.save();
            p.setClipPath(clip);
            drawCover(p, px, piece.rect);
            p.restore();
            break;
        }
        case PieceKind::ArticleSign: {
            pen(p, piece.color, 1.4);
            const QRectF r = piece.rect.adjusted(2, 1, -2, -1);
            p.drawRoundedRect(r, 2, 2);
            for (int i = 1; i <= 3; ++i)
                p.drawLine(QPointF(r.left() + 2.5, r.top() + i * r.height() / 4), QPointF(r.right() - 2.5, r.top() + i * r.height() / 4));
            break;
        }
        case PieceKind::Sticker: {
            const QPixmap px = loadPixmap(app::bundleAsset(piece.s1), env, 240);
            if (!px.isNull())
                p.drawPixmap(piece.rect, px, px.rect());
            break;
        }
        case PieceKind::QuoteBox:
            p.setPen(Qt::NoPen);
            p.setBrush(alpha(piece.color, 0.10));
            p.drawRoundedRect(piece.rect, 10, 10);
            break;
        case PieceKind::Thumb: {
            const QPixmap px = loadPixmap(piece.s1, env, 108);
            QPainterPath clip;
            clip.addRoundedRect(piece.rect, 4, 4);
            p.save();
            p.setClipPath(clip);
            if (!px.isNull())
                drawCover(p, px, piece.rect);
            p.restore();
            if (piece.flags & 1)
                playSign(p, piece.rect.center(), 20, Qt::white);
            break;
        }
        case PieceKind::PreviewCard: {
            QPainterPath clip;
            clip.addRoundedRect(piece.rect, 8, 8);
            p.save();
            p.setClipPath(clip);
            p.fillRect(piece.rect, alpha(piece.color, 0.08));
            p.fillRect(piece.rect, alpha(piece.color, 0.06));
            p.restore();
            p.setPen(Qt::NoPen);
            p.setBrush(piece.color);
            p.drawRoundedRect(QRectF(piece.rect.left(), piece.rect.top(), 3, piece.rect.height()), 1.5, 1.5);
            break;
        }
        case PieceKind::PreviewImage: {
            const QPixmap px = loadPixmap(piece.s1, env, 560);
            if (px.isNull())
                break;
            QPainterPath clip;
            clip.addRoundedRect(piece.rect, 8, 8);
            p.save();
            p.setClipPath(clip);
            drawCover(p, px, piece.rect);
            p.restore();
            break;
        }
        case PieceKind::CodeBox:
            p.setPen(Qt::NoPen);
            p.setBrush(piece.color);
            p.drawRoundedRect(piece.rect, 10, 10);
            break;
        case PieceKind::QuoteBlock:
            p.setPen(Qt::NoPen);
            if (piece.flags & 1) {
                p.setBrush(alpha(piece.color, 0.3));
                p.drawRect(piece.rect);
                break;
            }
            p.setBrush(piece.color);
            p.drawRoundedRect(piece.rect, 10, 10);
            p.setBrush(piece.color2);
            p.drawRoundedRect(QRectF(piece.rect.left(), piece.rect.top(), 3, piece.rect.height()).adjusted(0, 6, 0, -6), 1.5, 1.5);
            break;
        case PieceKind::ExpandArrow: {
            pen(p, piece.color, 2);
            const QRectF r = piece.rect;
            const qreal dy = (piece.flags & 1) ? -3 : 3;
            p.drawLine(QPointF(r.left() + 2, r.center().y() - dy / 1.5), QPointF(r.center().x(), r.center().y() + dy));
            p.drawLine(QPointF(r.center().x(), r.center().y() + dy), QPointF(r.right() - 2, r.center().y() - dy / 1.5));
            break;
        }
        case PieceKind::Button: {
            p.setPen(Qt::NoPen);
            p.setBrush(piece.color);
            p.drawRoundedRect(piece.rect, 8, 8);
            if (piece.flags & 2) {
                ring(p, QRectF(piece.rect.center() - QPointF(8, 8), QSizeF(16, 16)), 0, Qt::white);
            } else {
                const QFont f = chatFont(env.font, 14, QFont::DemiBold);
                p.setFont(f);
                p.setPen(Qt::white);
                const QRectF tr = piece.rect.adjusted(10, 0, -10, 0);
                p.drawText(tr, Qt::AlignCenter, QFontMetricsF(f).elidedText(piece.s1, Qt::ElideRight, tr.width()));
            }
            if (piece.flags & 1) {
                pen(p, Qt::white, 1.4);
                const QPointF a(piece.rect.right() - 6, piece.rect.top() + 6);
                p.drawLine(a + QPointF(-6, 6), a);
                p.drawLine(a, a + QPointF(-4, 0));
                p.drawLine(a, a + QPointF(0, 4));
            }
            break;
        }
        case PieceKind::Reaction:
            paintCached(p, chipsKey(layout.chips, env.brightness), piece.rect, [&](QPainter& q) {
                post::paintReactionBar(q, layout.chips, layout.chipsOrigin, Tg::of(env.brightness), env.font);
            });
            break;
        case PieceKind::PostTail:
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
            const int side = int(std::ceil(piece.rect.width() * p.device()->devicePixelRatioF()));
            const QPixmap px = row.decor.avatarFace.isEmpty() ? QPixmap()
                                                              : AvatarPictures::I().picture(row.decor.avatarFace, side);
            if (px.isNull()) {
                paintAvatar(p, piece.rect, piece.s1, piece.s2, QImage(), env.brightness);
                break;
            }
            QPainterPath clip;
            clip.addEllipse(piece.rect);
            p.save();
            p.setClipPath(clip);
            p.drawPixmap(piece.rect, px, px.rect());
            p.restore();
            break;
        }
        case PieceKind::Highlight:
        case PieceKind::PickBackground: p.fillRect(piece.rect, piece.color); break;
        case PieceKind::PickMark:
            if (piece.flags & 1) {
                p.setPen(Qt::NoPen);
                p.setBrush(piece.color);
                p.drawEllipse(piece.rect);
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
            p.drawText(piece.rect, Qt::AlignLeft | Qt::AlignVCenter, piece.s1);
            break;
        }
        case PieceKind::Meta: drawMeta(p, piece, env); break;
        case PieceKind::TrRule:
        case PieceKind::TrNote: paintTranslationPiece(p, piece, env); break;
        case PieceKind::Service:
            p.setPen(Qt::NoPen);
            p.setBrush(piece.color);
            p.drawRoundedRect(piece.rect, piece.rect.height() / 2, piece.rect.height() / 2);
            break;
        case PieceKind::Burn: {
            const QFont f = chatFont(env.font, 12.5);
            p.setFont(f);
            p.setPen(piece.color);
            drawLabel(p, piece.rect, oneLineLabel(piece.s1, f, env), Qt::AlignCenter);
            break;
        }
        case PieceKind::HoverReact: {
            if (!st.hovered)
                break;
            p.setPen(QPen(alpha(piece.color2, 0.12), 1));
            p.setBrush(piece.color);
            p.drawEllipse(piece.rect.adjusted(0.5, 0.5, -0.5, -0.5));
            const QPointF c = piece.rect.center();
            const QColor ink = alpha(piece.color2, 0.6);
            pen(p, ink, 1.5);
            p.drawEllipse(c, 8, 8);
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
