/*
 * Turns scrolling of the chat list into opening or closing the row of stories. An event filter
 * catches wheel events on the list's viewport and the scroll bar reports its value changes; both
 * become a PullNote that apply() gives to pullChange(). A result there is written to the shared
 * storiesExpanded() state, and no result leaves it alone.
 */
#include "src/ui/stories/stories_pull.h"

#include "src/stories/story_store.h"

#include <QAbstractScrollArea>
#include <QScrollBar>
#include <QWheelEvent>

namespace kesh::ui::stories {

using namespace kesh::stories;

std::optional<bool> pullChange(const PullNote& note, bool expanded, bool opensRow)
{
    if (note.kind == PullNote::Kind::overscroll)
        return note.dragging && note.delta < 0 && opensRow ? std::optional(true) : std::nullopt;
    if (note.dragging && note.delta < 0 && note.offset < -4)
        return opensRow ? std::optional(true) : std::nullopt;
    // Needs both a downward step and more than 8 px from the top: a bar going from 5 to 12 gives
    // delta 7 and offset 12 and closes an open row.
    if (expanded && note.delta > 0 && note.offset > 8)
        return false;
    return std::nullopt;
}

bool storyPullOpensRow()
{
    return !storiesExpanded().value() && !storyStore().feed().friends.isEmpty();
}

StoriesPull::StoriesPull(QAbstractScrollArea* list, QObject* parent) : QObject(parent), list_(list)
{
    list->viewport()->installEventFilter(this);
    QScrollBar* bar = list->verticalScrollBar();
    // Seeded here so the first change yields a real step, not the distance from 0.
    last_ = bar->value();
    connect(bar, &QScrollBar::valueChanged, this, [this, bar](int value) {
        const int delta = value - last_;
        last_ = value;
        apply({PullNote::Kind::update, double(delta), double(value - bar->minimum()), false});
    });
}

bool StoriesPull::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Wheel && list_ && watched == list_->viewport()) {
        auto* wheel = static_cast<QWheelEvent*>(event);
        const QPoint d = wheel->pixelDelta().isNull() ? wheel->angleDelta() : wheel->pixelDelta();
        QScrollBar* bar = list_->verticalScrollBar();
        // Scrolling further up at the top is the pull past the top.
        if (std::abs(d.y()) > std::abs(d.x()) && d.y() > 0 && bar->value() == bar->minimum())
            apply({PullNote::Kind::overscroll, -double(d.y()), 0, wheel->phase() != Qt::ScrollMomentum});
    }
    return QObject::eventFilter(watched, event); // the list's own pull-to-refresh sees it too
}

void StoriesPull::apply(const PullNote& note)
{
    if (const auto open = pullChange(note, storiesExpanded().value(), storyPullOpensRow()))
        storiesExpanded().set(*open);
}

} // namespace kesh::ui::stories
