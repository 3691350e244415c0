#pragma once

#include <QTimer>
#include <QWidget>

#include <functional>

#include "src/api/channels/channel_records.h"
#include "src/ui/post/reaction_bar.h"

namespace kesh::ui::post {

// The chips under one comment: the like chip always first (without a number
// at 0), then the other reactions shown; while hovered, and only when the
// owner takes reactions, a chip for every other emoji of the set.
// The like chip's emoji, first of the fixed set.
QString commentLikeEmoji();
QList<ReactionChip> commentReactionChips(const api::Reactions& reactions, bool hoverChips);
ReactionBarLayout layoutCommentReactions(const api::Reactions& reactions, bool hoverChips, qreal width, const QFont& base);

class CommentReactions : public QWidget {
    Q_OBJECT
public:
    using OnReact = std::function<void(const QString& emoji)>;
    CommentReactions(api::Reactions reactions, OnReact onReact, QWidget* parent = nullptr);

    bool hovered() const { return hovered_; }
    const ReactionBarLayout& chipsLayout() const { return layout_; }
    // A long press on the like chip: the emoji sheet, then its choice.
    void longPressLike();

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    void relayout();

    api::Reactions reactions_;
    OnReact onReact_;
    bool hovered_ = false;
    bool longPressed_ = false;
    QTimer hold_;
    ReactionBarLayout layout_;
};

} // namespace kesh::ui::post
