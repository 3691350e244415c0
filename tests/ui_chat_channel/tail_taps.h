#pragma once

// Taps on the chips that a channel post's tail draws in the message list, at
// their laid-out places.
#include <QCoreApplication>
#include <QTest>

#include <optional>

#include "src/ui/message/message_delegate.h"
#include "src/ui/message/message_layout.h"
#include "src/ui/message/timeline_model.h"
#include "src/ui/message/timeline_view.h"
#include "src/ui/post/post_tail.h"

namespace kesh::test {

// The row's layout as drawn now, scrolled into view; none without a tail.
inline std::shared_ptr<const ui::message::RowLayout> postTailLayout(ui::message::TimelineView& list, const QString& id)
{
    ui::message::TimelineModel* model = list.timeline();
    const int row = model ? model->indexOf(id) : -1;
    if (row < 0)
        return nullptr;
    list.scrollTo(model->index(row));
    QCoreApplication::processEvents();
    auto layout = list.messageDelegate()->layoutFor(model->index(row), list.viewport()->width());
    return layout && layout->tail ? layout : nullptr;
}

inline std::optional<QPoint> chipPoint(ui::message::TimelineView& list, const QString& id,
                                       const ui::post::ReactionBarLayout& chips, QPointF origin, const QString& emoji,
                                       const ui::message::RowLayout& layout)
{
    for (const ui::post::ReactionChip& chip : chips.chips)
        if (chip.emoji == emoji)
            return list.rowRect(id).topLeft() + (layout.tailOrigin + origin + chip.rect.center()).toPoint();
    return std::nullopt;
}

// Clicks the chip of emoji in the post's reaction bar; false when none is drawn.
inline bool tapPostChip(ui::message::TimelineView& list, const QString& id, const QString& emoji)
{
    const auto layout = postTailLayout(list, id);
    if (!layout)
        return false;
    const auto at = chipPoint(list, id, layout->tail->bar, layout->tail->barOrigin, emoji, *layout);
    if (at)
        QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, *at);
    return at.has_value();
}

// Clicks the chip of emoji under the latest comment at index `comment`; false when none is drawn.
inline bool tapCommentChip(ui::message::TimelineView& list, const QString& id, int comment, const QString& emoji)
{
    const auto layout = postTailLayout(list, id);
    if (!layout || layout->tail->comments.size() <= comment)
        return false;
    const ui::post::LatestCommentLayout& c = layout->tail->comments.at(comment);
    const auto at = chipPoint(list, id, c.chips, c.chipsOrigin, emoji, *layout);
    if (at)
        QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, *at);
    return at.has_value();
}

} // namespace kesh::test
