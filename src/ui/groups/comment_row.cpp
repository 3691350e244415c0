/*
 * Turns a comment into rectangles, tells what a point in a row hits, and paints the row into the
 * same rectangles. layoutCommentRow does the placing, in coordinates that start at the row's top
 * left corner; hitCommentRow and paint must use that same origin. CommentRowDelegate keeps
 * finished layouts by comment id and options, because size hints, painting and hit tests ask for
 * them repeatedly, and drops them when the feed signals a change.
 */
#include "src/ui/groups/comment_row.h"

#include <QFontMetricsF>
#include <QPainter>

#include "src/i18n/i18n.h"
#include "src/theme/tg.h"
#include "src/ui/groups/comment_feed.h"
#include "src/ui/post/comment_reactions.h"
#include "src/ui/post/post_paint.h"
#include "src/ui/widgets/avatar.h"
#include "src/util/timeline.h"

namespace kesh::ui::groups {

namespace {

constexpr qreal kCommentPad = 12;
constexpr qreal kCommentAvatar = 36;
constexpr qreal kCommentMore = 32;

QString commentTimeText(const api::ChannelComment& c)
{
    return c.at ? timeLabel(c.at->toMSecsSinceEpoch()) : QString();
}

} // namespace

CommentRowLayout layoutCommentRow(const api::ChannelComment& c, qreal width, const QFont& base, const CommentRowOptions& o)
{
    CommentRowLayout l;
    l.avatar = QRectF(kCommentPad, 8, kCommentAvatar, kCommentAvatar);
    const qreal x = kCommentPad + kCommentAvatar + 10;
    const qreal right = width - kCommentPad - kCommentMore;
    // At a width of 400 the text column starts at 58 and the menu button at 356, which leaves 292
    // for the text. The floor of 40 keeps the width positive in a very narrow list.
    const qreal w = std::max<qreal>(40, right - x - 6);
    l.more = QRectF(width - kCommentPad - kCommentMore, 8, kCommentMore, kCommentMore);
    qreal y = 8;
    const QFontMetricsF nameMetrics(post::sized(base, 14, QFont::Bold));
    const QString time = commentTimeText(c);
    const qreal timeWidth = time.isEmpty() ? 0 : QFontMetricsF(post::sized(base, 12)).horizontalAdvance(time) + 2;
    // The time keeps its full width and the name gives way: with 292 to share and a time 60 wide,
    // the name gets at most 226, and paint elides what does not fit.
    const qreal nameWidth = std::min(nameMetrics.horizontalAdvance(c.name) + 2, std::max<qreal>(20, w - timeWidth - 6));
    l.name = QRectF(x, y, nameWidth, nameMetrics.height());
    if (!time.isEmpty())
        l.time = QRectF(x + nameWidth + 6, y, timeWidth, nameMetrics.height());
    y += nameMetrics.height() + 2;
    if (!c.chain.isEmpty()) {
        l.chain = post::layoutCommentStack(c.chain, o.expanded, 0, w, base);
        l.stack = QRectF(QPointF(x, y + 2), l.chain.size);
        y = l.stack.bottom() + 4;
    }
    const QFont textFont = post::sized(base, 15);
    l.textLines = post::wrapTextLines(c.text, textFont, w, 0);
    const qreal lineHeight = QFontMetricsF(textFont).lineSpacing();
    l.text = QRectF(x, y, w, lineHeight * l.textLines.size());
    y = l.text.bottom() + 4;
    const QString reply = t(QStringLiteral("components.momentPost.reply"));
    const qreal replyWidth = o.replyLink ? QFontMetricsF(post::sized(base, 13)).horizontalAdvance(reply) + 4 : 0;
    // The chips wrap in what the reply link leaves free, so the link fits beside them: with 292
    // and a link 40 wide they get 240.
    l.reactions = post::layoutCommentReactions(c.reactions, o.hoverChips, w - replyWidth - (o.replyLink ? 12 : 0), base);
    l.chips = QRectF(QPointF(x, y), l.reactions.size);
    if (o.replyLink)
        l.reply = QRectF(l.chips.right() + 12, y, replyWidth, post::kChipHeight);
    y += std::max(l.reactions.size.height(), o.replyLink ? post::kChipHeight : 0.0) + 8;
    // A row is at least as high as its avatar with its margins, 8 + 36 + 8 = 52. Rounding up keeps
    // a fraction of a pixel from being cut off the last line.
    l.height = int(std::ceil(std::max(y, l.avatar.bottom() + 8)));
    return l;
}

CommentRowHit hitCommentRow(const CommentRowLayout& l, QPointF at)
{
    if (l.more.contains(at))
        return {CommentRowHit::Kind::More, {}};
    if (!l.reply.isEmpty() && l.reply.contains(at))
        return {CommentRowHit::Kind::Reply, {}};
    if (l.chips.contains(at)) {
        // The bar's hit test expects a point relative to the bar. A point between two chips is no
        // hit here and goes on to the checks below.
        const post::ReactionHit h = post::hitReactionBar(l.reactions, at - l.chips.topLeft());
        if (h.kind == post::ReactionHit::Kind::Chip)
            return {CommentRowHit::Kind::Chip, h.emoji};
    }
    // The entries are placed relative to the stack, so each is moved to row coordinates before the
    // test. Only a marker expands the chain; a point on another entry hits nothing.
    if (l.stack.contains(at))
        for (const auto& e : l.chain.entries)
            if (e.kind == post::CommentStackLayout::Entry::Kind::Marker && e.rect.translated(l.stack.topLeft()).contains(at))
                return {CommentRowHit::Kind::Expand, {}};
    return {};
}

CommentRowDelegate::CommentRowDelegate(CommentFeed* feed, QObject* parent) : QStyledItemDelegate(parent), feed_(feed)
{
    // A changed row (its reactions) is laid out again; removed and reset rows drop theirs.
    connect(feed, &QAbstractItemModel::dataChanged, this, [this](const QModelIndex& from, const QModelIndex& to) {
        for (int row = from.row(); row <= to.row() && row < feed_->rowCount(); ++row)
            layouts_.remove(feed_->comments().at(row).id);
    });
    // Done before the removal, while the row numbers still lead to the ids that are leaving.
    connect(feed, &QAbstractItemModel::rowsAboutToBeRemoved, this, [this](const QModelIndex&, int first, int last) {
        for (int row = first; row <= last && row < feed_->rowCount(); ++row)
            layouts_.remove(feed_->comments().at(row).id);
    });
    connect(feed, &QAbstractItemModel::modelReset, this, [this] { layouts_.clear(); });
}

const CommentRowLayout& CommentRowDelegate::layoutAt(const QModelIndex& index, int width, const QFont& base) const
{
    const api::ChannelComment& c = feed_->comments().at(index.row());
    CommentRowOptions o;
    o.expanded = expanded.contains(c.id);
    // Only the row under the pointer gets the wider set of chips, so a comment can have a plain
    // and a hovered layout side by side, and moving the pointer back measures nothing again.
    o.hoverChips = reacting && hovered == c.id;
    o.replyLink = replying;
    // The cache serves one width and font at a time. Callers that disagree on the width would
    // empty it on each call.
    if (width != layoutWidth_ || base != layoutFont_) {
        layouts_.clear();
        layoutWidth_ = width;
        layoutFont_ = base;
    }
    QList<CachedLayout>& made = layouts_[c.id];
    for (const CachedLayout& m : made)
        if (m.options == o)
            return m.layout;
    made.append({o, layoutCommentRow(c, width, base, o)});
    return made.last().layout;
}

QSize CommentRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The list has no frame and no scroll bars, so its width equals the viewport width that
    // fitHeight passes to layoutAt.
    const int width = option.widget ? option.widget->width() : option.rect.width();
    return {width, layoutAt(index, width, option.font).height};
}

void CommentRowDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const api::ChannelComment& c = feed_->comments().at(index.row());
    const CommentRowLayout& l = layoutAt(index, option.rect.width(), option.font);
    const Tg& pal = tg(option.widget);
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    p->translate(option.rect.topLeft());
    const qreal dpr = p->device() ? p->device()->devicePixelRatioF() : 1.0;
    // The picture is asked for in device pixels, 72 at a ratio of 2. While there is none,
    // paintAvatar gets an empty image with the user's id and name; the list repaints when pictures
    // become ready.
    const QPixmap pic = c.face.isEmpty() ? QPixmap() : AvatarPictures::I().picture(c.face, qRound(kCommentAvatar * dpr));
    paintAvatar(*p, l.avatar, c.userID, c.name, pic.isNull() ? QImage() : pic.toImage(), brightnessOf(option.widget));
    p->setFont(post::sized(option.font, 14, QFont::Bold));
    p->setPen(pal.textPrimary);
    p->drawText(l.name, Qt::AlignLeft | Qt::AlignVCenter,
                QFontMetricsF(p->font()).elidedText(c.name, Qt::ElideRight, l.name.width()));
    if (!l.time.isEmpty()) {
        p->setFont(post::sized(option.font, 12));
        p->setPen(pal.textSecondary);
        p->drawText(l.time, Qt::AlignLeft | Qt::AlignVCenter, commentTimeText(c));
    }
    if (!l.stack.isEmpty())
        post::paintCommentStack(*p, l.chain, l.stack.topLeft(), pal, option.font);
    const QFont textFont = post::sized(option.font, 15);
    p->setFont(textFont);
    p->setPen(pal.textPrimary);
    // Must be the same font and spacing as in layoutCommentRow, or the lines would drift out of
    // the text rectangle and into the chips.
    const qreal lineHeight = QFontMetricsF(textFont).lineSpacing();
    for (int i = 0; i < l.textLines.size(); ++i)
        p->drawText(QRectF(l.text.left(), l.text.top() + i * lineHeight, l.text.width(), lineHeight),
                    Qt::AlignLeft | Qt::AlignVCenter, l.textLines.at(i));
    post::paintReactionBar(*p, l.reactions, l.chips.topLeft(), pal, option.font);
    if (!l.reply.isEmpty()) {
        p->setFont(post::sized(option.font, 13));
        p->setPen(pal.accent);
        p->drawText(l.reply, Qt::AlignLeft | Qt::AlignVCenter, t(QStringLiteral("components.momentPost.reply")));
    }
    // The menu button: three dots.
    p->setPen(Qt::NoPen);
    p->setBrush(pal.textSecondary);
    const QPointF mid = l.more.center();
    for (int i = -1; i <= 1; ++i)
        p->drawEllipse(QPointF(mid.x() + i * 5.0, mid.y()), 1.8, 1.8);
    p->restore();
}

} // namespace kesh::ui::groups
