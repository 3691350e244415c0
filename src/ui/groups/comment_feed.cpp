/*
 * Keeps the loaded comments in one list and announces its changes through the model signals, on
 * which the view and the layout cache rely. addPage skips ids already held and moves the cursor
 * from which the next older page is asked for. reset clears the cursor and the end mark with the
 * rows, so paging can start over.
 */
#include "src/ui/groups/comment_feed.h"

#include <QSet>

namespace kesh::ui::groups {

int CommentFeed::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(comments_.size());
}

QVariant CommentFeed::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= comments_.size())
        return {};
    const api::ChannelComment& c = comments_.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return QStringLiteral("%1: %2").arg(c.name, c.text);
    case Qt::UserRole:
        return c.id;
    default:
        return {};
    }
}

const api::ChannelComment* CommentFeed::find(const QString& id) const
{
    for (const api::ChannelComment& c : comments_)
        if (c.id == id)
            return &c;
    return nullptr;
}

void CommentFeed::addPage(const QList<api::ChannelComment>& page)
{
    QSet<QString> listed;
    for (const api::ChannelComment& c : comments_)
        listed.insert(c.id);
    QList<api::ChannelComment> fresh;
    for (const api::ChannelComment& c : page) {
        if (listed.contains(c.id))
            continue;
        listed.insert(c.id);
        fresh.append(c);
    }
    if (!fresh.isEmpty()) {
        // The last row is inclusive: with 50 held and 3 fresh, rows 50 to 52 are announced.
        beginInsertRows({}, int(comments_.size()), int(comments_.size() + fresh.size() - 1));
        comments_.append(fresh);
        endInsertRows();
    }
    // Read from the page as it came, not from the fresh ones, so the cursor moves on even when the
    // whole page was already listed. A full page without a positive floor ends the paging too.
    const qint64 last = page.isEmpty() ? 0 : page.last().floor;
    if (last > 0)
        cursor_ = last;
    done_ = page.size() < kPageSize || last <= 0;
}

void CommentFeed::addNew(const api::ChannelComment& comment)
{
    if (find(comment.id))
        return;
    beginInsertRows({}, 0, 0);
    comments_.prepend(comment);
    endInsertRows();
}

void CommentFeed::remove(const QString& id)
{
    // Going backwards keeps the rows still to be checked in place after a removal.
    for (int i = int(comments_.size()) - 1; i >= 0; --i) {
        if (comments_.at(i).id != id)
            continue;
        beginRemoveRows({}, i, i);
        comments_.removeAt(i);
        endRemoveRows();
    }
}

void CommentFeed::setReactions(const QString& id, const api::Reactions& reactions)
{
    for (int i = 0; i < comments_.size(); ++i) {
        if (comments_.at(i).id != id)
            continue;
        comments_[i] = comments_.at(i).withReactions(reactions);
        emit dataChanged(index(i), index(i));
        return;
    }
}

void CommentFeed::reset()
{
    beginResetModel();
    comments_.clear();
    cursor_ = 0;
    done_ = false;
    endResetModel();
}

} // namespace kesh::ui::groups
