/*
 * Tracks which posts are on show and reports those overlapping a given screen area. Each PostSeen
 * adds itself to a SeenMarks and removes itself when destroyed, and either side may go first.
 */
#include "src/ui/post/seen_marks.h"

namespace kesh::ui::post {

SeenMarks::~SeenMarks()
{
    // A registration that outlives the marks then finds marks_ null and skips its removal.
    for (PostSeen* p : posts_)
        p->marks_.clear();
}

void SeenMarks::sweep(const QRect& area, const std::function<void(qint64)>& fn) const
{
    // A copy: a callback may end registrations.
    const QList<PostSeen*> posts = posts_;
    for (const PostSeen* post : posts) {
        // Compares addresses only, so a post destroyed by an earlier callback is skipped without
        // being touched.
        if (!posts_.contains(post))
            continue;
        const std::optional<QRect> r = post->globalRect();
        if (!r || r->isEmpty())
            continue;
        // Edges as real lines (QRect's right() and bottom() are one short).
        const qint64 left = r->x(), top = r->y(), right = qint64(r->x()) + r->width(), bottom = qint64(r->y()) + r->height();
        const qint64 aLeft = area.x(), aTop = area.y(), aRight = qint64(area.x()) + area.width(),
                     aBottom = qint64(area.y()) + area.height();
        // A post ending at 150 does not count for an area starting at 150.
        if (right > aLeft && left < aRight && bottom > aTop && top < aBottom)
            fn(post->seq());
    }
}

PostSeen::PostSeen(SeenMarks& marks, qint64 seq, Geometry geometry)
    : marks_(&marks), seq_(seq), geometry_(std::move(geometry))
{
    marks.posts_.append(this);
}

PostSeen::~PostSeen()
{
    if (marks_)
        marks_->posts_.removeOne(this);
}

PostSeen::Geometry PostSeen::ofWidget(QWidget* widget)
{
    QPointer<QWidget> w(widget);
    // Measured anew on each call, so scrolling is followed; a destroyed widget gives none.
    return [w]() -> std::optional<QRect> {
        if (!w || !w->isVisible() || w->width() <= 0 || w->height() <= 0)
            return std::nullopt;
        return QRect(w->mapToGlobal(QPoint(0, 0)), w->size());
    };
}

} // namespace kesh::ui::post

#include "moc_seen_marks.cpp"
