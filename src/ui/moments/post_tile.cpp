/*
 * Measures, hit-tests and paints one post as a tile. layoutTile walks down the tile with a running
 * y and stores rectangles and laid-out texts in a TileLayout; hitAt and paintTile then read that
 * same layout, so what is drawn and what reacts to a tap stay in step. Coordinates are relative to
 * the tile's top-left corner. The layout depends on the width, font, language, name colour and the
 * post itself, so a change to one of them calls for a new layout before the next paint.
 */
#include "src/ui/moments/post_tile.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>

#include <cmath>

#include "src/i18n/i18n.h"
#include "src/im/moments/moment_rules.h"
#include "src/media/media_url.h"
#include "src/theme/tg.h"

namespace kesh::ui::moments {

using kesh::api::MomentComment;
using kesh::api::MomentPost;

namespace {

constexpr qreal kPad = 12;
constexpr qreal kAvatar = 42;
// The content column starts at 12 + 42 + 10 = 64, to the right of the avatar.
constexpr qreal kLeft = kPad + kAvatar + 10;
constexpr qreal kLineHeight = 1.4;
constexpr qreal kActionRow = 32;
constexpr qreal kPopupWidth = 176;
constexpr int kFoldLines = 6;

QFont sized(const QFont& base, int px, QFont::Weight weight = QFont::Normal)
{
    QFont f = base;
    f.setPixelSize(px);
    f.setWeight(weight);
    return f;
}

qreal lineHeightOf(const QFont& f)
{
    // For a 15 px font the result is at least 21. A font sized in points reports a pixel size of
    // -1, so there its own height decides.
    return std::max<qreal>(QFontMetricsF(f).height(), f.pixelSize() * kLineHeight);
}

// Lays s out at width; maxLines 0 keeps every line.
TileText makeText(const QString& s, const QFont& f, qreal width, const QList<QTextLayout::FormatRange>& formats,
                  int maxLines, QPointF origin)
{
    TileText out;
    // QTextLayout breaks lines at line separators, not at "\n".
    QString text = s;
    // One character replaces one, so the positions in formats still match the text.
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    // A QTextLayout cannot be copied; through the shared pointer, copies of a TileText use the
    // same one.
    out.layout = std::make_shared<QTextLayout>(text, f);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    out.layout->setTextOption(option);
    out.layout->setFormats(formats);
    const qreal lh = lineHeightOf(f);
    qreal y = 0;
    out.layout->beginLayout();
    for (;;) {
        QTextLine line = out.layout->createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(std::max<qreal>(1, width));
        line.setPosition(QPointF(0, y + (lh - line.height()) / 2));
        y += lh;
    }
    out.layout->endLayout();
    // Every line is laid out even when fewer are shown, so lineCount keeps the full number, and
    // paintTile can tell from it that the text is cut short.
    const int lines = out.layout->lineCount();
    out.shownLines = maxLines > 0 ? std::min(lines, maxLines) : lines;
    out.height = out.shownLines * lh;
    out.origin = origin;
    return out;
}

QTextLayout::FormatRange span(int start, int length, const QColor& color, bool bold)
{
    QTextLayout::FormatRange r;
    r.start = start;
    r.length = length;
    r.format.setForeground(color);
    if (bold)
        r.format.setFontWeight(QFont::DemiBold);
    return r;
}

struct Span {
    QString text;
    QString user; // a name span opens this user's profile
};

// The key's text with {name} placeholders replaced by the given spans; a
// placeholder without a span keeps its own text, braces included.
QString fill(const QString& key, const QHash<QString, Span>& spans, const QColor& nameColor,
             QList<QTextLayout::FormatRange>& formats, QList<std::pair<QPair<int, int>, QString>>& names)
{
    // Placeholders are sought in the pattern alone and not in inserted text, so a comment that
    // itself contains "{to}" stays as typed. For a pattern like "{from}: {text}" with "Ann" and
    // "hi", the result is "Ann: hi" and the name's range is start 0, length 3.
    static const QRegularExpression placeholder(QStringLiteral("\\{(\\w+)\\}"));
    const QString pattern = t(key);
    QString out;
    qsizetype at = 0;
    for (auto it = placeholder.globalMatch(pattern); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        out += pattern.mid(at, m.capturedStart() - at);
        at = m.capturedEnd();
        const auto s = spans.constFind(m.captured(1));
        if (s == spans.constEnd()) {
            out += m.captured(0);
            continue;
        }
        if (!s->user.isEmpty()) {
            // The range starts at the present length of out, so it has to be recorded before the
            // name is appended.
            formats.append(span(int(out.size()), int(s->text.size()), nameColor, true));
            names.append({{int(out.size()), int(s->text.size())}, s->user});
        }
        out += s->text;
    }
    out += pattern.mid(at);
    return out;
}

void drawText(QPainter& p, const TileText& text, QPointF at, bool elideLast, const QColor& color)
{
    // The pen colours the text that has no format of its own; name spans keep the colour they were
    // given at layout.
    p.setPen(color);
    const QPointF o = at + text.origin;
    const int lines = text.shownLines;
    for (int i = 0; i < lines; ++i) {
        const QTextLine line = text.layout->lineAt(i);
        if (elideLast && i == lines - 1) {
            // The last line is elided from everything that follows its start, because the line
            // alone fits its width and would get no ellipsis. Separators become spaces since the
            // rest is drawn as one line. Character formats are not applied on this path, so a text
            // with name spans would lose their colour and weight here.
            QString rest = text.layout->text().mid(line.textStart());
            rest.replace(QChar::LineSeparator, QLatin1Char(' '));
            const QFont f = text.layout->font();
            p.setFont(f);
            const QFontMetricsF fm(f);
            p.drawText(QPointF(o.x(), o.y() + line.y() + line.ascent()),
                       fm.elidedText(rest, Qt::ElideRight, line.width()));
        } else {
            line.draw(&p, o);
        }
    }
}

void heart(QPainter& p, const QRectF& r, bool filled, const QColor& color)
{
    // Two mirrored curves: from the bottom tip up to the notch, and back down to the tip.
    QPainterPath path;
    const qreal w = r.width(), h = r.height();
    path.moveTo(r.left() + w / 2, r.top() + h * 0.9);
    path.cubicTo(r.left() - w * 0.1, r.top() + h * 0.45, r.left() + w * 0.2, r.top() - h * 0.1, r.left() + w / 2, r.top() + h * 0.25);
    path.cubicTo(r.left() + w * 0.8, r.top() - h * 0.1, r.right() + w * 0.1, r.top() + h * 0.45, r.left() + w / 2, r.top() + h * 0.9);
    p.setPen(filled ? Qt::NoPen : QPen(color, 1.5));
    p.setBrush(filled ? QBrush(color) : Qt::NoBrush);
    p.drawPath(path);
}

void bubble(QPainter& p, const QRectF& r, const QColor& color)
{
    p.setPen(QPen(color, 1.5));
    p.setBrush(Qt::NoBrush);
    const QRectF body = r.adjusted(0, 0, 0, -r.height() * 0.25);
    p.drawRoundedRect(body, 3, 3);
    QPainterPath tail;
    tail.moveTo(body.left() + body.width() * 0.3, body.bottom());
    tail.lineTo(body.left() + body.width() * 0.25, r.bottom());
    tail.lineTo(body.left() + body.width() * 0.5, body.bottom());
    p.drawPath(tail);
}

void lockOrPeople(QPainter& p, const QRectF& r, bool lock, const QColor& color)
{
    p.setPen(QPen(color, 1.3));
    p.setBrush(Qt::NoBrush);
    if (lock) {
        p.drawRoundedRect(QRectF(r.left() + 1, r.center().y() - 1, r.width() - 2, r.height() / 2), 1.5, 1.5);
        // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock, so 0
        // and 180 * 16 draw the upper half of the ellipse.
        p.drawArc(QRectF(r.left() + 3, r.top() + 1, r.width() - 6, r.height() * 0.8), 0, 180 * 16);
    } else {
        p.drawEllipse(QRectF(r.left() + 1, r.top() + 1, r.width() * 0.45, r.height() * 0.45));
        p.drawArc(QRectF(r.left() - 1, r.center().y() + 1, r.width() * 0.7, r.height() * 0.8), 0, 180 * 16);
        p.drawEllipse(QRectF(r.center().x() + 1, r.top() + 2, r.width() * 0.35, r.height() * 0.35));
    }
}

} // namespace

QColor momentNameColor(Brightness b)
{
    return b == Brightness::Dark ? QColor(0xFF8FA6C9) : QColor(0xFF576B95);
}

bool foldsAt(const QString& text, const QFont& font, qreal width, int maxLines)
{
    // With a limit of 0, shownLines is the full line count; passing maxLines would cap it, and the
    // comparison could never be true.
    return makeText(text, font, width, {}, 0, {}).shownLines > maxLines;
}

QString TileText::userAt(QPointF p) const
{
    if (!layout)
        return {};
    const QPointF local = p - origin;
    for (int i = 0; i < shownLines; ++i) {
        const QTextLine line = layout->lineAt(i);
        // The box covers just the natural width of the line, so a tap to the right of its last
        // character finds no user.
        const QRectF box(line.x(), line.y(), line.naturalTextWidth(), line.height());
        if (!box.contains(local))
            continue;
        // CursorOnCharacter gives the character under the point instead of the nearest gap between
        // two. A name stored with start 2 and length 3 then matches positions 2, 3 and 4.
        const int c = line.xToCursor(local.x(), QTextLine::CursorOnCharacter);
        for (const auto& [range, user] : names) {
            if (c >= range.first && c < range.first + range.second)
                return user;
        }
        return {};
    }
    return {};
}

TileLayout layoutTile(const TileInput& in, qreal width, const QFont& base)
{
    TileLayout l;
    const MomentPost& post = *in.post;
    // Without a name lookup, the IDs themselves serve as names.
    const auto nameOf = in.nameOf ? in.nameOf : [](const QString& id) { return id; };
    // The floor of 40 takes effect in rows narrower than 64 + 40 + 12 = 116; the content then runs
    // past the right padding instead of shrinking to nothing.
    const qreal content = std::max<qreal>(40, width - kLeft - kPad);
    const QColor nameColor = in.nameColor;
    l.avatar = QRectF(kPad, kPad, kAvatar, kAvatar);
    const QFont nameFont = sized(base, 15, QFont::DemiBold);
    l.nameText = nameOf(post.author);
    const qreal nameW = std::min(content, QFontMetricsF(nameFont).horizontalAdvance(l.nameText) + 1);
    l.name = QRectF(kLeft, kPad, nameW, 22);
    qreal y = l.name.bottom() + 2;
    if (!post.text.isEmpty()) {
        const QFont textFont = sized(base, 15);
        TileText text = makeText(post.text, textFont, content, {}, 0, QPointF(kLeft, y));
        // folds says that the text is long, not that it is folded now: it stays true for an
        // unfolded text, which keeps the collapse link in place. With rows of 21, nine lines take
        // 189 unfolded and 6 * 21 = 126 folded, and what follows moves up accordingly.
        l.folds = text.shownLines > kFoldLines;
        if (l.folds && !in.unfolded) {
            text.shownLines = kFoldLines;
            text.height = kFoldLines * lineHeightOf(textFont);
        }
        y += text.height;
        l.text = text;
        if (l.folds) {
            const QString link = t(in.unfolded ? QStringLiteral("components.momentPost.collapse")
                                               : QStringLiteral("components.momentPost.expand"));
            l.foldLink = QRectF(kLeft, y + 2, QFontMetricsF(sized(base, 15)).horizontalAdvance(link) + 2, 22);
            y = l.foldLink.bottom();
        }
    }
    if (!post.media.isEmpty()) {
        y += 8;
        l.grid = mediaGridLayout(post.media, content);
        l.gridOrigin = QPointF(kLeft, y);
        y += l.grid.size.height();
    }
    if (!post.mentions.isEmpty()) {
        // The author sees the mentioned people by name; other viewers get a note without names.
        if (post.author == in.me) {
            QStringList names;
            for (const QString& id : post.mentions)
                names << nameOf(id);
            l.mention = t(QStringLiteral("components.momentPost.mentioned"),
                          {{QStringLiteral("names"), names.join(t(QStringLiteral("im.moments.listSep")))}});
        } else {
            l.mention = t(QStringLiteral("im.moments.noteMention"));
        }
        const QFont f = sized(base, 13);
        l.mentionRect = QRectF(kLeft, y + 6, content, QFontMetricsF(f).height());
        y = l.mentionRect.bottom();
    }
    y += 4;
    l.actionRow = QRectF(kLeft, y, content, kActionRow);
    // An empty me must not match a post whose author is empty too. When mine is false, visibility
    // and deleteLink stay empty rectangles, which hitAt and paintTile take as absent.
    const bool mine = !in.me.isEmpty() && post.author == in.me;
    l.timeText = kesh::im::momentTime(post.createdAt.toLocalTime());
    const QFont timeFont = sized(base, 12);
    qreal x = kLeft;
    l.time = QRectF(x, y, QFontMetricsF(timeFont).horizontalAdvance(l.timeText) + 2, kActionRow);
    x = l.time.right() + 8;
    if (mine && post.visibility && post.visibility->mode != QLatin1String("public")) {
        l.visibility = QRectF(x, y + (kActionRow - 14) / 2, 14, 14);
        x = l.visibility.right() + 8;
    }
    if (mine) {
        l.deleteLink = QRectF(x, y, QFontMetricsF(timeFont).horizontalAdvance(t(QStringLiteral("common.delete"))) + 4,
                              kActionRow);
    }
    // For a width of 400 the content is 324 wide, the dots span 356 to 388, the popup 174 to 350,
    // and its two buttons meet at 262. The popup lies within the action row, so on a narrow tile
    // it can cover the time, the visibility mark and the delete link.
    l.dots = QRectF(l.actionRow.right() - 32, y, 32, kActionRow);
    l.popup = QRectF(l.dots.left() - 6 - kPopupWidth, y, kPopupWidth, kActionRow);
    l.likeButton = QRectF(l.popup.left(), y, kPopupWidth / 2, kActionRow);
    l.commentButton = QRectF(l.popup.center().x(), y, kPopupWidth / 2, kActionRow);
    y = l.actionRow.bottom();

    if (!post.likes.isEmpty() || !post.comments.isEmpty()) {
        y += 2;
        // Leaves 8 on either side of the texts in the feedback box; hitAt subtracts the same 16
        // for the comment lines, so the two have to change together.
        const qreal inner = content - 16;
        const QFont f = sized(base, 14);
        qreal fy = y + 6;
        const qreal boxTop = y;
        if (!post.likes.isEmpty()) {
            QList<QTextLayout::FormatRange> formats;
            QList<std::pair<QPair<int, int>, QString>> names;
            // The ranges in formats and names are offsets into s, so the first name starts at 2,
            // after the heart and the space. Separators take the name colour but get no entry in
            // names, so a tap on one opens no profile.
            QString s = QStringLiteral("♡ ");
            formats.append(span(0, 1, nameColor, false));
            const QString sep = t(QStringLiteral("common.listSep"));
            for (qsizetype i = 0; i < post.likes.size(); ++i) {
                const QString name = nameOf(post.likes[i].user);
                formats.append(span(int(s.size()), int(name.size()), nameColor, true));
                names.append({{int(s.size()), int(name.size())}, post.likes[i].user});
                s += name;
                if (i + 1 < post.likes.size()) {
                    formats.append(span(int(s.size()), int(sep.size()), nameColor, false));
                    s += sep;
                }
            }
            TileText likes = makeText(s, f, inner, formats, 0, QPointF(kLeft + 8, fy));
            likes.names = names;
            fy += likes.height;
            l.likes = likes;
        }
        // The divider needs both parts, with 3 of space above and below it. Without them dividerY
        // keeps its initial value, and paintTile draws no line for a negative one.
        if (!post.likes.isEmpty() && !post.comments.isEmpty()) {
            fy += 3;
            l.dividerY = fy;
            fy += 3;
        }
        for (const MomentComment& c : post.comments) {
            const auto [from, to] = kesh::im::commentHead(c, nameOf);
            QList<QTextLayout::FormatRange> formats;
            QList<std::pair<QPair<int, int>, QString>> names;
            // The comment's text is given no user, so fill inserts it without a format or a
            // tappable range; the names alone become links. When commentHead returns a second
            // name, the reply pattern is used and that name links to c.replyTo.
            QHash<QString, Span> spans{{QStringLiteral("from"), {from, c.user}},
                                       {QStringLiteral("text"), {c.text, QString()}}};
            if (to)
                spans.insert(QStringLiteral("to"), {*to, c.replyTo});
            const QString s = fill(to ? QStringLiteral("im.moments.commentReply") : QStringLiteral("im.moments.comment"),
                                   spans, nameColor, formats, names);
            TileText line = makeText(s, f, inner, formats, 0, QPointF(kLeft + 8, fy));
            line.names = names;
            fy += line.height;
            l.comments.append(line);
        }
        fy += 6;
        l.feedback = QRectF(kLeft, boxTop, content, fy - boxTop);
        y = l.feedback.bottom();
    }
    // Rounded up so that the row gets a whole height that cuts nothing off. A post with just its
    // name and action row reaches 12 + 22 + 2 + 4 + 32 = 72, and the padding makes it 84.
    l.height = std::ceil(std::max(y, l.avatar.bottom()) + kPad);
    return l;
}

TileHit TileLayout::hitAt(QPointF p, bool popupOpen) const
{
    // The first match wins, so the order of the tests settles overlaps. A hit on the avatar or the
    // author's name leaves the user empty, while names in likes and comments carry their user's
    // ID.
    if (avatar.contains(p))
        return {TileHit::Profile, QString(), -1};
    // The popup's buttons count only while it is open, and are tested before the visibility mark
    // and the delete link because they may be drawn over them.
    if (popupOpen && likeButton.contains(p))
        return {TileHit::Like};
    if (popupOpen && commentButton.contains(p))
        return {TileHit::Comment};
    if (dots.contains(p))
        return {TileHit::Dots};
    if (!deleteLink.isEmpty() && deleteLink.contains(p))
        return {TileHit::Delete};
    // The mark is 14 wide and high; the margin of 4 makes the tappable area 22 by 22.
    if (!visibility.isEmpty() && visibility.adjusted(-4, -4, 4, 4).contains(p))
        return {TileHit::Visibility};
    if (!foldLink.isEmpty() && foldLink.contains(p))
        return {TileHit::FoldLink};
    for (const GridCell& c : grid.cells) {
        // c.index is the place in post.media, the same index paintTile uses to fetch the item.
        if (c.rect.translated(gridOrigin).contains(p))
            return {TileHit::Media, QString(), c.index};
    }
    if (likes) {
        const QString user = likes->userAt(p);
        if (!user.isEmpty())
            return {TileHit::Profile, user};
    }
    for (int i = 0; i < comments.size(); ++i) {
        const TileText& c = comments[i];
        // layoutTile adds one text for each comment in order, so i is also the index in
        // post.comments. Within the line a name takes precedence, and the remainder counts as the
        // comment itself.
        if (!QRectF(c.origin, QSizeF(feedback.width() - 16, c.height)).contains(p))
            continue;
        const QString user = c.userAt(p);
        if (!user.isEmpty())
            return {TileHit::Profile, user};
        return {TileHit::CommentLine, QString(), i};
    }
    if (name.contains(p))
        return {TileHit::Profile, QString(), -1};
    if (text && QRectF(text->origin, QSizeF(actionRow.width(), text->height)).contains(p))
        return {TileHit::Text};
    return {};
}

void paintTile(QPainter& p, const QRectF& row, const TileLayout& l, const MomentPost& post, const TilePaint& how)
{
    const Tg& pal = Tg::of(how.brightness);
    const QColor nameColor = momentNameColor(how.brightness);
    p.save();
    p.translate(row.topLeft());
    p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    // The painter has to arrive with the font that layoutTile was given as base; with another one,
    // the texts drawn here would not fit the rectangles measured there.
    const QFont base = p.font();
    if (how.avatar)
        how.avatar(p, l.avatar, post.author);
    p.setFont(sized(base, 15, QFont::DemiBold));
    p.setPen(nameColor);
    p.drawText(l.name, Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetricsF(p.font()).elidedText(l.nameText, Qt::ElideRight, l.name.width() + 1));
    // The ellipsis is asked for only while lines are hidden; an unfolded text draws its last line
    // in full.
    if (l.text)
        drawText(p, *l.text, {}, l.folds && l.text->shownLines < l.text->layout->lineCount(), pal.textPrimary);
    if (!l.foldLink.isEmpty()) {
        p.setFont(sized(base, 15));
        p.setPen(nameColor);
        const bool open = !l.text || l.text->shownLines == l.text->layout->lineCount();
        p.drawText(l.foldLink, Qt::AlignLeft | Qt::AlignVCenter,
                   t(open ? QStringLiteral("components.momentPost.collapse") : QStringLiteral("components.momentPost.expand")));
    }
    QColor placeholder = pal.hairline;
    placeholder.setAlphaF(placeholder.alphaF() * 0.5);
    for (const GridCell& c : l.grid.cells) {
        const QRectF r = c.rect.translated(l.gridOrigin);
        // post has to be the one the layout was made from, since c.index points into its media
        // list.
        const kesh::api::MomentMedia& m = post.media[c.index];
        QPainterPath clip;
        clip.addRoundedRect(r, 2, 2);
        // Saved for each cell so that the rounded clip ends with it and does not cut off the next
        // one.
        p.save();
        p.setClipPath(clip);
        const QString url = m.isVideo() ? m.thumb : m.url;
        const QPixmap px = how.picture ? how.picture(url, r.size()) : QPixmap();
        if (!px.isNull()) {
            // The whole pixmap is scaled to the cell, so the picture callback, which is told the
            // cell's size, has to return one of matching proportions or it appears stretched.
            p.drawPixmap(r, px, QRectF(px.rect()));
        } else {
            p.fillRect(r, placeholder);
            // A missing picture shows the plain placeholder; the broken-picture icon is added only
            // when the callback reports the address as failed.
            if (how.pictureFailed && how.pictureFailed(url)) {
                p.setPen(QPen(pal.textMuted, 1.4));
                const QRectF icon(r.center().x() - 10, r.center().y() - 8, 20, 16);
                p.drawRect(icon);
                p.drawLine(icon.bottomLeft() + QPointF(3, -3), icon.center() + QPointF(0, 2));
                p.drawLine(icon.center() + QPointF(0, 2), icon.topRight() + QPointF(-3, 3));
            }
        }
        if (m.isVideo()) {
            const QRectF circle(r.center().x() - 22, r.center().y() - 22, 44, 44);
            p.setPen(QPen(Qt::white, 2));
            p.setBrush(QColor(0, 0, 0, 70));
            p.drawEllipse(circle.adjusted(2, 2, -2, -2));
            QPainterPath tri;
            tri.moveTo(circle.center() + QPointF(-6, -9));
            tri.lineTo(circle.center() + QPointF(10, 0));
            tri.lineTo(circle.center() + QPointF(-6, 9));
            tri.closeSubpath();
            p.setPen(Qt::NoPen);
            p.setBrush(Qt::white);
            p.drawPath(tri);
            // A duration of 75 reads "1:15" and 65 reads "1:05"; zero shows no label.
            if (m.dur > 0) {
                p.setFont(sized(base, 12));
                p.setPen(Qt::white);
                p.drawText(r.adjusted(4, 4, -6, -4), Qt::AlignRight | Qt::AlignBottom,
                           QStringLiteral("%1:%2").arg(m.dur / 60).arg(m.dur % 60, 2, 10, QLatin1Char('0')));
            }
        }
        p.restore();
    }
    if (!l.mention.isEmpty()) {
        p.setFont(sized(base, 13));
        p.setPen(pal.textMuted);
        p.drawText(l.mentionRect, Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetricsF(p.font()).elidedText(l.mention, Qt::ElideRight, l.mentionRect.width()));
    }
    p.setFont(sized(base, 12));
    p.setPen(pal.textMuted);
    p.drawText(l.time, Qt::AlignLeft | Qt::AlignVCenter, l.timeText);
    if (!l.visibility.isEmpty())
        lockOrPeople(p, l.visibility, post.visibility && post.visibility->mode == QLatin1String("private"), pal.textMuted);
    if (!l.deleteLink.isEmpty()) {
        p.setPen(nameColor);
        p.drawText(l.deleteLink, Qt::AlignLeft | Qt::AlignVCenter, t(QStringLiteral("common.delete")));
    }
    // "··"
    p.setPen(Qt::NoPen);
    p.setBrush(pal.sunken);
    p.drawRoundedRect(QRectF(l.dots.center().x() - 14, l.dots.center().y() - 10, 28, 20), 4, 4);
    p.setBrush(nameColor);
    p.drawEllipse(QRectF(l.dots.center().x() - 6, l.dots.center().y() - 2, 4, 4));
    p.drawEllipse(QRectF(l.dots.center().x() + 2, l.dots.center().y() - 2, 4, 4));
    if (how.popup > 0) {
        // how.popup is the opened share, from 0 to 1. The bar grows leftwards from its fixed right
        // edge, and the buttons are shifted along with its left edge: at 0.5 the bar is 88 wide
        // and its contents sit 88 further right, cut off by the clip, which was set before the
        // shift and so stays on the bar.
        const qreal w = l.popup.width() * how.popup;
        const QRectF bar(l.popup.right() - w, l.popup.top() + 1, w, l.popup.height() - 2);
        p.save();
        p.setClipRect(bar);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x4C, 0x4C, 0x4C));
        p.drawRoundedRect(bar, 4, 4);
        const qreal shift = l.popup.width() - w;
        p.translate(shift, 0);
        p.setFont(sized(base, 14));
        const QString likeLabel = t(how.liked ? QStringLiteral("common.cancel") : QStringLiteral("components.momentPost.like"));
        const QString commentLabel = t(QStringLiteral("components.momentPost.comment"));
        const auto button = [&](const QRectF& r, const QString& label, bool isLike) {
            const QFontMetricsF fm(p.font());
            // Icon, gap and label are centred as one group: a label 30 wide gives 17 + 6 + 30 =
            // 53, which starts 17.5 into a button of 88.
            const qreal total = 17 + 6 + fm.horizontalAdvance(label);
            const qreal x0 = r.center().x() - total / 2;
            const QRectF icon(x0, r.center().y() - 8.5, 17, 17);
            if (isLike)
                heart(p, icon.adjusted(1, 2, -1, -1), how.liked, Qt::white);
            else
                bubble(p, icon.adjusted(1, 2, -1, -1), Qt::white);
            p.setPen(Qt::white);
            p.drawText(QRectF(icon.right() + 6, r.top(), total, r.height()), Qt::AlignLeft | Qt::AlignVCenter, label);
        };
        button(l.likeButton, likeLabel, true);
        p.setPen(QPen(QColor(255, 255, 255, 60), 1));
        p.drawLine(QPointF(l.popup.center().x(), l.popup.top() + 8), QPointF(l.popup.center().x(), l.popup.bottom() - 8));
        button(l.commentButton, commentLabel, false);
        p.restore();
    }
    // The box begins 2 below the action row, so painting it after the popup covers none of it. Its
    // background has to come before the texts and the divider, which lie on top.
    if (!l.feedback.isEmpty()) {
        p.setPen(Qt::NoPen);
        p.setBrush(pal.sunken);
        p.drawRoundedRect(l.feedback, 4, 4);
        if (l.likes)
            drawText(p, *l.likes, {}, false, nameColor);
        if (l.dividerY >= 0) {
            p.setPen(QPen(pal.hairline, 0.6));
            p.drawLine(QPointF(l.feedback.left(), l.dividerY), QPointF(l.feedback.right(), l.dividerY));
        }
        for (const TileText& c : l.comments)
            drawText(p, c, {}, false, pal.textPrimary);
    }
    p.restore();
}

} // namespace kesh::ui::moments
