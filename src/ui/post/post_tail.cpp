/*
 * Lays out, paints and handles the part below a channel post: signature, views, comment link,
 * reaction bar and a panel with the latest comments. layoutPostTail computes the geometry from the
 * input, the width and the view state (open chains and hovered row), and painting and hit tests
 * read that one result. ChannelPostTail keeps it in layout_ and rebuilds it on a resize or a
 * changed view. Mouse events become a PostTailHit, which then changes the view or runs one of the
 * owner's actions; an action that was not given turns off its hits.
 */
#include "src/ui/post/post_tail.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QtMath>

#include "src/i18n/i18n.h"
#include "src/theme/tg.h"
#include "src/ui/post/comment_reactions.h"
#include "src/ui/post/comment_stack.h"
#include "src/ui/post/reaction_picker.h"
#include "src/ui/post/post_paint.h"

namespace kesh::ui::post {

namespace {

constexpr qreal kItemGap = 12;
constexpr qreal kIcon = 14;
constexpr qreal kPanelPad = 10;

QFont smallFont(const QFont& base) { return sized(base, 13); }
QFont commentFont(const QFont& base) { return sized(base, 14); }

void drawEye(QPainter& p, const QRectF& box, const QColor& c)
{
    p.save();
    p.setPen(QPen(c, 1.3));
    p.setBrush(Qt::NoBrush);
    QPainterPath eye;
    // The control points lie 1 outside the box, but a quadratic curve reaches only halfway to
    // them: in a box 10 high the lids peak 3 above and below the centre.
    eye.moveTo(box.left(), box.center().y());
    eye.quadTo(box.center().x(), box.top() - 1, box.right(), box.center().y());
    eye.quadTo(box.center().x(), box.bottom() + 1, box.left(), box.center().y());
    p.drawPath(eye);
    p.setBrush(c);
    p.drawEllipse(box.center(), 2.2, 2.2);
    p.restore();
}

void drawBubbleGlyph(QPainter& p, const QRectF& box, const QColor& c)
{
    p.save();
    p.setPen(QPen(c, 1.3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    // Leaves 3 at the bottom for the tail, which the two lines below draw as an open point.
    const QRectF body = box.adjusted(0.5, 0.5, -0.5, -3);
    p.drawRoundedRect(body, 3, 3);
    p.drawLine(QPointF(body.left() + 3, body.bottom()), QPointF(body.left() + 2.5, box.bottom()));
    p.drawLine(QPointF(body.left() + 2.5, box.bottom()), QPointF(body.left() + 6.5, body.bottom()));
    p.restore();
}

} // namespace

// Works downwards with y as the running edge, and adds the gap before an optional block only when
// that block is present, so an absent one leaves no space.
PostTailLayout layoutPostTail(const PostTailInput& in, qreal width, const QFont& base, const PostTailView& view)
{
    PostTailLayout out;
    const QFont small = smallFont(base);
    const QFontMetricsF sm(small);
    const QFontMetricsF smItalic(sized(base, 13, QFont::Normal, true));
    const qreal lineH = std::ceil(std::max(sm.height(), kIcon + 2));
    qreal x = 0, y = 0;
    // Flows items from left to right. In a width of 200, an item of 150 moves x to 162, so one of
    // 60 would end at 222 and wraps to the next row. The x > 0 test keeps an item wider than the
    // row from leaving an empty row above it.
    auto place = [&](qreal w) {
        if (x > 0 && x + w > width) {
            x = 0;
            y += lineH + 2;
        }
        const QRectF r(x, y, w, lineH);
        x += w + kItemGap;
        return r;
    };
    out.signature = in.signature;
    // Capped at the full width; paintPostTail elides a longer signature to this rect.
    if (!in.signature.isEmpty())
        out.signatureRect = place(std::min(width, smItalic.horizontalAdvance(in.signature) + 2));
    out.views = QString::number(in.stat ? in.stat->views : 0);
    out.viewsRect = place(kIcon + 4 + sm.horizontalAdvance(out.views));
    // Without a stat the views and this count show 0. The panel below goes by the tail's own count
    // instead.
    const qint64 commentCount = in.stat ? in.stat->comments : 0;
    if (in.tail.open && in.tail.folded) {
        out.commentLink = t(QStringLiteral("channels.commentCount"), {{QStringLiteral("n"), commentCount}});
        out.commentLinkRect = place(kIcon + 4 + sm.horizontalAdvance(out.commentLink));
    }
    // Until here y is the top of the last row used; this moves it below that row.
    y += lineH;

    if (in.tail.open) {
        out.bar = layoutReactionBar(in.stat ? in.stat->reactions : api::Reactions{}, width, in.canReactPost, base);
        if (!out.bar.empty()) {
            y += 6;
            out.barOrigin = QPointF(0, y);
            y += out.bar.size.height();
        }
    }

    // The count decides, not the list: with a count above 0 and no latest comments the panel holds
    // just the link to all comments.
    if (in.tail.count > 0) {
        y += 8;
        const qreal top = y;
        const qreal inner = width - 2 * kPanelPad;
        y += kPanelPad;
        const QFontMetricsF nm(nameFont(base));
        const QFontMetricsF cm(commentFont(base));
        for (const api::ChannelComment& c : in.tail.latest) {
            LatestCommentLayout l;
            l.commentID = c.id;
            l.name = nm.elidedText(c.name, Qt::ElideRight, inner);
            l.nameRect = QRectF(kPanelPad, y, inner, std::ceil(nm.height()));
            y += l.nameRect.height();
            if (!c.chain.isEmpty()) {
                // viewKey records the state that applies to the comments shown: with the chain of
                // a open and b hovered it becomes "|a|h:b". Ids in the view that match no comment
                // here leave no trace.
                const bool open = view.openChains.contains(c.id);
                if (open)
                    out.viewKey += QStringLiteral("|") + c.id;
                // Quotes get at most 2 lines each, while the comment's own text below gets 4.
                l.chain = layoutCommentStack(c.chain, open, 2, inner, base);
                l.chainOrigin = QPointF(kPanelPad, y + 3);
                y += 3 + l.chain.size.height();
            }
            y += 2;
            l.textLines = wrapTextLines(c.text, commentFont(base), inner, 4);
            l.textRect = QRectF(kPanelPad, y, inner, l.textLines.size() * std::ceil(cm.lineSpacing()));
            y += l.textRect.height() + 3;
            // The empty test keeps a comment with an empty id from counting as hovered when the
            // pointer is on no row.
            const bool hovered = in.canReactLatest && !view.hoverComment.isEmpty() && c.id == view.hoverComment;
            if (hovered)
                out.viewKey += QStringLiteral("|h:") + c.id;
            // Hovering can add chips and so change the row's height, which moves what lies below
            // it; setView therefore announces a new geometry.
            l.chips = layoutCommentReactions(c.reactions, hovered, inner, base);
            l.chipsOrigin = QPointF(kPanelPad, y);
            y += l.chips.size.height() + 7;
            out.comments << l;
        }
        out.seeAll = t(QStringLiteral("channels.seeAllComments"), {{QStringLiteral("n"), in.tail.count}});
        const QFontMetricsF lm(sized(base, 13));
        out.seeAllRect = QRectF(kPanelPad, y, std::min(inner, lm.horizontalAdvance(out.seeAll) + 2), std::ceil(lm.height()));
        y += out.seeAllRect->height() + kPanelPad;
        // The background can be sized only now that its content is placed. It is set together with
        // seeAllRect, which lets paintPostTail read that rect once it has seen a panel.
        out.panel = QRectF(0, top, width, y - top);
    }
    out.size = QSizeF(width, y);
    return out;
}

// Takes positions from the layout and adds only the origin. The width and fonts must be those the
// layout was made with, or text and rects drift apart.
void paintPostTail(QPainter& p, const PostTailLayout& l, QPointF origin, const Tg& pal, const QFont& base)
{
    p.save();
    p.translate(origin);
    p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    const QFont small = smallFont(base);
    if (!l.signature.isEmpty()) {
        p.setFont(sized(base, 13, QFont::Normal, true));
        p.setPen(pal.textSecondary);
        p.drawText(l.signatureRect, Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetricsF(p.font()).elidedText(l.signature, Qt::ElideRight, l.signatureRect.width()));
    }
    const auto iconBox = [](const QRectF& r) { return QRectF(r.left(), r.center().y() - kIcon / 2 + 1, kIcon, kIcon - 4); };
    drawEye(p, iconBox(l.viewsRect), pal.textSecondary);
    p.setFont(small);
    p.setPen(pal.textSecondary);
    p.drawText(l.viewsRect.adjusted(kIcon + 4, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, l.views);
    if (l.commentLinkRect) {
        const QRectF r = *l.commentLinkRect;
        drawBubbleGlyph(p, QRectF(r.left(), r.center().y() - kIcon / 2 + 1, kIcon, kIcon), pal.accent);
        p.setPen(pal.accent);
        p.drawText(r.adjusted(kIcon + 4, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, l.commentLink);
    }
    if (!l.bar.empty())
        paintReactionBar(p, l.bar, l.barOrigin, pal, base);
    if (l.panel) {
        // The tint goes down before the comments so that it lies beneath their text and boxes.
        p.setPen(Qt::NoPen);
        p.setBrush(withAlpha(pal.textSecondary, 0.07));
        p.drawRoundedRect(*l.panel, 10, 10);
        const QFontMetricsF cm(commentFont(base));
        for (const LatestCommentLayout& c : l.comments) {
            p.setFont(nameFont(base));
            p.setPen(pal.accent);
            p.drawText(c.nameRect, Qt::AlignLeft | Qt::AlignVCenter, c.name);
            paintCommentStack(p, c.chain, c.chainOrigin, pal, base);
            p.setFont(commentFont(base));
            p.setPen(pal.textPrimary);
            qreal ly = c.textRect.top();
            for (const QString& line : c.textLines) {
                p.drawText(QRectF(c.textRect.left(), ly, c.textRect.width(), cm.lineSpacing()), Qt::AlignLeft | Qt::AlignVCenter,
                           line);
                // The same rounded step as in the height of textRect, so the last line ends where
                // the chips' gap begins.
                ly += std::ceil(cm.lineSpacing());
            }
            paintReactionBar(p, c.chips, c.chipsOrigin, pal, base);
        }
        p.setFont(sized(base, 13));
        p.setPen(pal.accent);
        p.drawText(*l.seeAllRect, Qt::AlignLeft | Qt::AlignVCenter, l.seeAll);
    }
    p.restore();
}

// Expects a point relative to the tail's top left corner, and subtracts an element's origin where
// its rects are local. The first match wins, in the order comment links, post reactions, chain
// markers, comment chips. Without permission to react, the bar is still painted but gives no hit.
PostTailHit hitPostTail(const PostTailInput& in, const PostTailLayout& l, QPointF at)
{
    using K = PostTailHit::Kind;
    if (in.canOpenComments && ((l.commentLinkRect && l.commentLinkRect->contains(at)) || (l.seeAllRect && l.seeAllRect->contains(at))))
        return {K::OpenComments, {}, {}};
    if (in.canReactPost && !l.bar.empty()) {
        const ReactionHit hit = hitReactionBar(l.bar, at - l.barOrigin);
        if (hit.kind == ReactionHit::Kind::Chip)
            return {K::ReactPost, hit.emoji, {}};
        if (hit.kind == ReactionHit::Kind::Add)
            return {K::AddReaction, {}, {}};
    }
    // Opening a chain needs no action from the owner, so no permission is tested.
    for (const LatestCommentLayout& c : l.comments)
        for (const CommentStackLayout::Entry& e : c.chain.entries)
            if (e.kind == CommentStackLayout::Entry::Kind::Marker && e.rect.translated(c.chainOrigin).contains(at))
                return {K::OpenChain, {}, c.commentID};
    if (in.canReactLatest)
        for (const LatestCommentLayout& c : l.comments) {
            const ReactionHit hit = hitReactionBar(c.chips, at - c.chipsOrigin);
            if (hit.kind == ReactionHit::Kind::Chip)
                return {K::ReactComment, hit.emoji, c.commentID};
        }
    return {};
}

// Reuses the tap test and keeps only its like chip result, so a hold elsewhere gives nothing and
// the two cannot disagree on where the chip is.
PostTailHit holdPostTail(const PostTailInput& in, const PostTailLayout& l, QPointF at)
{
    const PostTailHit tap = hitPostTail(in, l, at);
    if (tap.kind != PostTailHit::Kind::ReactComment || tap.emoji != commentLikeEmoji())
        return {};
    return {PostTailHit::Kind::PickComment, {}, tap.commentID};
}

// Tests the full content width of the row rather than its chips, so the extra chips stay while the
// pointer crosses the gaps between them or the space after the last.
QString latestChipsRowAt(const PostTailInput& in, const PostTailLayout& l, QPointF at)
{
    if (!in.canReactLatest)
        return {};
    for (const LatestCommentLayout& c : l.comments)
        if (QRectF(c.chipsOrigin, QSizeF(c.textRect.width(), c.chips.size.height())).contains(at))
            return c.commentID;
    return {};
}

ChannelPostTail::ChannelPostTail(channels::PostTail tail, std::optional<api::ChannelStat> stat, QString signature,
                                 Actions actions, QWidget* parent)
    : QWidget(parent), actions_(std::move(actions))
{
    input_.tail = std::move(tail);
    input_.stat = std::move(stat);
    input_.signature = std::move(signature);
    // An action counts as allowed when its function is set. The hit tests rely on these flags,
    // which is why the release handler can call the matching action without testing it again.
    input_.canOpenComments = bool(actions_.openComments);
    input_.canReactPost = bool(actions_.reactPost);
    input_.canReactLatest = bool(actions_.reactLatest);
    setMouseTracking(true);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // A provisional layout at the nominal width of 360, replaced in resizeEvent once the real
    // width is known.
    layout_ = layoutPostTail(input_, 360, font());
}

QSize ChannelPostTail::sizeHint() const { return layoutPostTail(input_, 360, font(), view_).size.toSize(); }

int ChannelPostTail::heightForWidth(int width) const
{
    // Lays out afresh for the asked width and leaves layout_ alone, since that one must match the
    // width on screen.
    return qCeil(layoutPostTail(input_, width, font(), view_).size.height());
}

void ChannelPostTail::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    layout_ = layoutPostTail(input_, width(), font(), view_);
}

void ChannelPostTail::setView(PostTailView view)
{
    // Mouse moves come through here constantly; without this test each would cause a new layout
    // and a repaint.
    if (view == view_)
        return;
    view_ = std::move(view);
    layout_ = layoutPostTail(input_, width(), font(), view_);
    // An opened chain or added chips can change the height, so the parent layout has to ask again.
    updateGeometry();
    update();
}

void ChannelPostTail::leaveEvent(QEvent* e)
{
    QWidget::leaveEvent(e);
    // Works on a copy and clears only the hover, so opened chains stay open after the pointer
    // leaves.
    PostTailView view = view_;
    view.hoverComment.clear();
    setView(std::move(view));
}

void ChannelPostTail::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    paintPostTail(p, layout_, {}, tg(this), font());
}

void ChannelPostTail::mouseMoveEvent(QMouseEvent* e)
{
    PostTailView view = view_;
    view.hoverComment = latestChipsRowAt(input_, layout_, e->position());
    setView(std::move(view));
    // Runs after setView so that it tests the new layout, where chips that have just appeared
    // already count.
    const PostTailHit hit = hitPostTail(input_, layout_, e->position());
    setCursor(hit.kind == PostTailHit::Kind::None ? Qt::ArrowCursor : Qt::PointingHandCursor);
    setToolTip(hit.kind == PostTailHit::Kind::AddReaction ? t(QStringLiteral("channels.addReaction")) : QString());
}

void ChannelPostTail::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton)
        return;
    const PostTailHit hit = hitPostTail(input_, layout_, e->position());
    switch (hit.kind) {
    case PostTailHit::Kind::OpenComments: actions_.openComments(); break;
    case PostTailHit::Kind::ReactPost: actions_.reactPost(hit.emoji); break;
    case PostTailHit::Kind::ReactComment:
        // A hit carries only the id; the action wants the whole comment record, so it is looked up
        // here.
        for (const api::ChannelComment& c : input_.tail.latest)
            if (c.id == hit.commentID) {
                actions_.reactLatest(c, hit.emoji);
                break;
            }
        break;
    case PostTailHit::Kind::AddReaction: {
        const QString mine = input_.stat ? input_.stat->reactions.mine : QString();
        // The lambda captures nothing on purpose: its closure is gone after this statement, while
        // the parameters live in the coroutine's frame through the wait. The tail may be destroyed
        // while the picker is open, hence the QPointer and the second check.
        [](QPointer<ChannelPostTail> self, QString current) -> QCoro::Task<> {
            auto picking = pickReaction(self, current);
            const std::optional<QString> chosen = co_await std::move(picking);
            if (self && chosen && self->actions_.reactPost)
                self->actions_.reactPost(*chosen);
        }(QPointer<ChannelPostTail>(this), mine);
        break;
    }
    case PostTailHit::Kind::OpenChain: {
        PostTailView view = view_;
        // Only adds to the set, so a further tap cannot fold the chain again; the new layout has
        // the chain expanded.
        view.openChains.insert(hit.commentID);
        setView(std::move(view));
        break;
    }
    // PickComment comes from holdPostTail, not from hitPostTail, so a plain release has nothing to
    // do for it.
    case PostTailHit::Kind::PickComment:
    case PostTailHit::Kind::None: break;
    }
}

} // namespace kesh::ui::post

#include "moc_post_tail.cpp"
