/*
 * Shows a comment's reactions as wrapping chips and turns mouse input into onReact_ calls. Hover
 * and resize go through relayout, which stores layout_ for both painting and hit testing, so a
 * click lands on the chip that is drawn there. A left click reports its chip on release, while
 * holding the like chip opens the picker instead.
 */
#include "src/ui/post/comment_reactions.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QtMath>

#include "src/i18n/i18n.h"
#include "src/theme/tg.h"
#include "src/ui/post/reaction_picker.h"

namespace kesh::ui::post {

namespace {

constexpr qreal kRowGap = 4;

} // namespace

QString commentLikeEmoji() { return api::Reactions::displaySet().first(); }

// The like chip comes first even at zero, and a negative count is shown as 0. With no likes and
// one other emoji at 3 the list is like 0, then that emoji 3; hoverChips appends the rest of the
// display set at 0, skipping those present.
QList<ReactionChip> commentReactionChips(const api::Reactions& r, bool hoverChips)
{
    const QString like = commentLikeEmoji();
    QList<ReactionChip> chips{ReactionChip{like, std::max<qint64>(0, r.count(like)), r.mine == like, {}}};
    for (const auto& [emoji, count] : r.shown())
        if (emoji != like)
            chips << ReactionChip{emoji, count, emoji == r.mine, {}};
    if (hoverChips)
        for (const QString& emoji : api::Reactions::displaySet()) {
            const bool has = std::any_of(chips.begin(), chips.end(), [&](const ReactionChip& c) { return c.emoji == emoji; });
            if (!has)
                chips << ReactionChip{emoji, 0, false, {}};
        }
    return chips;
}

ReactionBarLayout layoutCommentReactions(const api::Reactions& r, bool hoverChips, qreal width, const QFont& base)
{
    return flowChips(commentReactionChips(r, hoverChips), width, false, base, kRowGap);
}

CommentReactions::CommentReactions(api::Reactions reactions, OnReact onReact, QWidget* parent)
    : QWidget(parent), reactions_(std::move(reactions)), onReact_(std::move(onReact))
{
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setAccessibleName(t(QStringLiteral("channels.likeComment")));
    hold_.setSingleShot(true);
    hold_.setInterval(kChipLongPressMs);
    connect(&hold_, &QTimer::timeout, this, [this] {
        longPressed_ = true;
        longPressLike();
    });
    relayout();
}

// Before the widget has a width, 300 is assumed. Hover chips can add rows, so the parent layout is
// told as well.
void CommentReactions::relayout()
{
    layout_ = layoutCommentReactions(reactions_, hovered_ && onReact_, width() > 0 ? width() : 300, font());
    updateGeometry();
    update();
}

QSize CommentReactions::sizeHint() const
{
    return layoutCommentReactions(reactions_, hovered_ && onReact_, 300, font()).size.toSize();
}

int CommentReactions::heightForWidth(int width) const
{
    // Rounded up so that a fractional height, say 30.2, does not clip the last row.
    return qCeil(layoutCommentReactions(reactions_, hovered_ && onReact_, width, font()).size.height());
}

void CommentReactions::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    relayout();
}

void CommentReactions::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    paintReactionBar(p, layout_, {}, tg(this), font());
}

void CommentReactions::enterEvent(QEnterEvent* e)
{
    QWidget::enterEvent(e);
    hovered_ = true;
    relayout();
}

void CommentReactions::leaveEvent(QEvent* e)
{
    QWidget::leaveEvent(e);
    hovered_ = false;
    relayout();
}

void CommentReactions::mousePressEvent(QMouseEvent* e)
{
    // Cleared on each press, or an earlier long press would swallow this click.
    longPressed_ = false;
    if (e->button() == Qt::LeftButton && onReact_ && hitReactionBar(layout_, e->position()).emoji == commentLikeEmoji())
        hold_.start();
}

void CommentReactions::mouseReleaseEvent(QMouseEvent* e)
{
    // Stopping the timer makes this a short click; if it has already fired, longPressed_
    // suppresses the release.
    hold_.stop();
    if (e->button() != Qt::LeftButton || !onReact_ || longPressed_)
        return;
    const ReactionHit hit = hitReactionBar(layout_, e->position());
    if (hit.kind == ReactionHit::Kind::Chip)
        onReact_(hit.emoji);
}

void CommentReactions::longPressLike()
{
    if (!onReact_)
        return;
    // The lambda captures nothing: its closure is gone after this statement, while parameters live
    // on in the coroutine frame. The pointer is checked again because the widget may vanish while
    // the picker is open.
    [](QPointer<CommentReactions> self, QString mine) -> QCoro::Task<> {
        auto picking = pickReaction(self, mine);
        const std::optional<QString> chosen = co_await std::move(picking);
        if (self && chosen && self->onReact_)
            self->onReact_(*chosen);
    }(QPointer<CommentReactions>(this), reactions_.mine);
}

} // namespace kesh::ui::post

#include "moc_comment_reactions.cpp"
