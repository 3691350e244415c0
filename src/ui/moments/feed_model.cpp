/*
 * Presents the posts of a PostList as rows of a Qt list model: lead rows first, then posts, then
 * the footer unless it was dropped. A change of the list runs sync(), which compares the new posts
 * with the held copies and reports the differences row by row. One rising counter numbers the
 * copies of all posts, so a redrawn post gets a version no earlier copy had, and a layout cached
 * under the old number can be told as stale.
 */
#include "src/ui/moments/feed_model.h"

#include <QHash>
#include <QSet>

namespace kesh::ui::moments {

using kesh::api::MomentPost;

namespace {

// Whether two copies of a post draw alike.
bool same(const MomentPost& a, const MomentPost& b)
{
    // The sizes are compared first because the loops below index both lists with the same i.
    if (a.text != b.text || a.createdAt != b.createdAt || a.media.size() != b.media.size() ||
        a.likes.size() != b.likes.size() || a.comments.size() != b.comments.size() || a.mentions != b.mentions)
        return false;
    for (qsizetype i = 0; i < a.likes.size(); ++i) {
        if (a.likes[i].user != b.likes[i].user)
            return false;
    }
    for (qsizetype i = 0; i < a.comments.size(); ++i) {
        const auto& x = a.comments[i];
        const auto& y = b.comments[i];
        if (x.id != y.id || x.text != y.text || x.user != y.user || x.replyTo != y.replyTo)
            return false;
    }
    for (qsizetype i = 0; i < a.media.size(); ++i) {
        if (a.media[i].toJson() != b.media[i].toJson())
            return false;
    }
    // A post without a visibility counts as an empty JSON object, so two unset ones are equal.
    const auto mode = [](const MomentPost& p) { return p.visibility ? p.visibility->toJson() : QJsonObject(); };
    return mode(a) == mode(b);
}

} // namespace

FeedModel::FeedModel(kesh::im::PostList* list, QList<Kind> lead, QObject* parent)
    : QAbstractListModel(parent), list_(list), lead_(std::move(lead))
{
    connect(list, &kesh::im::PostList::changed, this, [this] { sync(); });
    // Takes in posts that the list held before the connection was made.
    sync();
}

int FeedModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(lead_.size() + rows_.size() + (footer_ ? 1 : 0));
}

// With two lead rows and three posts, rows 0 and 1 are lead rows, 2 to 4 posts and 5 the footer.
// The row must not be negative, and a row past the posts counts as the footer without a check.
FeedModel::Kind FeedModel::kindAt(int row) const
{
    if (row < lead_.size())
        return lead_[row];
    if (row - lead_.size() < rows_.size())
        return PostRow;
    return FooterRow;
}

// The pointer leads into rows_, so use it at once and don't keep it across a sync().
const MomentPost* FeedModel::postAt(int row) const
{
    const qsizetype i = row - lead_.size();
    return i >= 0 && i < rows_.size() ? &rows_[i].post : nullptr;
}

int FeedModel::rowOf(const QString& postID) const
{
    for (qsizetype i = 0; i < rows_.size(); ++i) {
        if (rows_[i].post.id == postID)
            return int(lead_.size() + i);
    }
    return -1;
}

QVariant FeedModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const Kind kind = kindAt(index.row());
    switch (role) {
    case KindRole: return int(kind);
    case IdRole: return kind == PostRow ? postAt(index.row())->id : QString();
    case VersionRole: return kind == PostRow ? rows_[index.row() - lead_.size()].version : 0;
    default: return {};
    }
}

void FeedModel::dropFooter()
{
    beginResetModel();
    footer_ = false;
    endResetModel();
}

void FeedModel::touch(Kind kind)
{
    if (kind == FooterRow && !footer_)
        return;
    const int row = kind == FooterRow ? footerRow() : int(lead_.indexOf(kind));
    if (row >= 0)
        emit dataChanged(index(row), index(row));
}

void FeedModel::touchPosts()
{
    if (rows_.isEmpty())
        return;
    // New versions without new content make layouts cached by version stale, which a plain repaint
    // would not do.
    for (Row& r : rows_)
        r.version = ++versions_;
    emit dataChanged(index(int(lead_.size())), index(int(lead_.size() + rows_.size() - 1)), {VersionRole});
}

void FeedModel::sync()
{
    if (!list_)
        return;
    const QList<MomentPost>& now = list_->posts();
    const int lead = int(lead_.size());
    if (!filled_) {
        // An empty list before the first fill only repaints the footer; filled_ stays false, so
        // the first posts still arrive as one reset.
        if (now.isEmpty()) {
            touch(FooterRow);
            return;
        }
        beginResetModel();
        rows_.clear();
        for (const MomentPost& p : now)
            rows_.append({p, ++versions_});
        filled_ = true;
        endResetModel();
        return;
    }
    QSet<QString> wanted;
    for (const MomentPost& p : now)
        wanted.insert(p.id);
    // Runs from the end so that a removal does not shift the rows still to be checked.
    for (qsizetype i = rows_.size() - 1; i >= 0; --i) {
        if (!wanted.contains(rows_[i].post.id)) {
            beginRemoveRows({}, lead + int(i), lead + int(i));
            rows_.removeAt(i);
            endRemoveRows();
        }
    }
    // Before each step, rows 0 to i-1 match the new list. Held A B C and new B D A: C was removed
    // above, B moves to 0, D is inserted at 1, and A already stands at 2.
    for (qsizetype i = 0; i < now.size(); ++i) {
        const MomentPost& p = now[i];
        if (i < rows_.size() && rows_[i].post.id == p.id) {
            if (!same(rows_[i].post, p)) {
                rows_[i] = {p, ++versions_};
                emit dataChanged(index(lead + int(i)), index(lead + int(i)), {VersionRole});
            } else {
                // Keeps fields that same() ignores up to date without a new version, so nothing is
                // laid out again.
                rows_[i].post = p;
            }
            continue;
        }
        qsizetype from = -1;
        for (qsizetype j = i + 1; j < rows_.size(); ++j) {
            if (rows_[j].post.id == p.id) {
                from = j;
                break;
            }
        }
        if (from >= 0) {
            // The source always lies below the target here, so the target row is also the final
            // row, as beginMoveRows expects for an upward move.
            beginMoveRows({}, lead + int(from), lead + int(from), {}, lead + int(i));
            rows_.move(from, i);
            endMoveRows();
            if (!same(rows_[i].post, p)) {
                rows_[i] = {p, ++versions_};
                emit dataChanged(index(lead + int(i)), index(lead + int(i)), {VersionRole});
            }
        } else {
            beginInsertRows({}, lead + int(i), lead + int(i));
            rows_.insert(i, {p, ++versions_});
            endInsertRows();
        }
    }
    touch(FooterRow);
}

} // namespace kesh::ui::moments
