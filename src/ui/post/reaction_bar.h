#pragma once

#include <QFont>
#include <QList>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

#include "src/api/channels/channel_records.h"

class QPainter;

namespace kesh {
struct Tg;
}

namespace kesh::ui::post {

// One reaction chip: the emoji, its count (shown when above 0) and whether it
// is the user's own choice.
struct ReactionChip {
    QString emoji;
    qint64 count = 0;
    bool mine = false;
    QRectF rect; // in the bar's coordinates
};

// Chips and the add button flowing in rows, as painted and hit-tested by a
// delegate (no widget per row).
struct ReactionBarLayout {
    QList<ReactionChip> chips;
    std::optional<QRectF> addButton;
    QSizeF size;
    bool empty() const { return chips.isEmpty() && !addButton; }
};

inline constexpr qreal kChipHeight = 28;
inline constexpr qreal kChipGap = 5;
// How long a press on a chip is held before it counts as a long press.
inline constexpr int kChipLongPressMs = 500;

// The chips of the shown reactions, in the fixed order, flowing within width.
ReactionBarLayout layoutReactionBar(const api::Reactions& reactions, qreal width, bool addButton, const QFont& base);
// Flows chips (their rects set) and an optional add button into rows.
ReactionBarLayout flowChips(QList<ReactionChip> chips, qreal width, bool addButton, const QFont& base, qreal rowGap);
qreal chipWidth(const ReactionChip& chip, const QFont& base);

void paintReactionChip(QPainter& p, const ReactionChip& chip, const Tg& pal, const QFont& base);
void paintReactionBar(QPainter& p, const ReactionBarLayout& layout, QPointF origin, const Tg& pal, const QFont& base);

// What a point in the bar's coordinates hits.
struct ReactionHit {
    enum class Kind { None, Chip, Add };
    Kind kind = Kind::None;
    QString emoji;
    bool operator==(const ReactionHit&) const = default;
};
ReactionHit hitReactionBar(const ReactionBarLayout& layout, QPointF at);

// The reaction chips under a post or message as a widget. Without a callback
// the chips only show and there is no add button.
class ReactionBar : public QWidget {
    Q_OBJECT
public:
    using OnReact = std::function<void(const QString& emoji)>;
    ReactionBar(api::Reactions reactions, OnReact onReact, bool addButton, QWidget* parent = nullptr);

    const ReactionBarLayout& barLayout() const { return layout_; }

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void relayout();

    api::Reactions reactions_;
    OnReact onReact_;
    bool addButton_ = false;
    ReactionBarLayout layout_;
};

} // namespace kesh::ui::post
