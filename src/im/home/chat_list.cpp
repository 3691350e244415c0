/*
 * Filters conversations, formats badge texts and keeps the rows of a chat list in step with
 * successive conversation lists. setConversations is the one place that changes rows: the first
 * time it fills them by a reset, later it removes, moves, inserts and updates them, and then
 * rebuilds the id index that rowOf and touch read. Each added or changed record takes a number
 * from one growing counter, so a row removed and added again gets a new version.
 */
#include "src/im/home/chat_list.h"

#include <QSet>

namespace kesh::home {

// A blank query returns the whole list; a conversation without a name matches no other query.
Conversations filterChats(const Conversations& conversations, const QString& query)
{
    const QString q = query.trimmed().toLower();
    if (q.isEmpty())
        return conversations;
    Conversations out;
    for (const auto& c : conversations)
        if (c.showName.value_or(QString()).toLower().contains(q))
            out.append(c);
    return out;
}

QString unreadBadgeText(qint64 count)
{
    if (count < 1)
        return {};
    return count >= 1000 ? QStringLiteral("999+") : QString::number(count);
}

QString tabBadgeText(qint64 count)
{
    if (count < 1)
        return {};
    return count >= 100 ? QStringLiteral("99+") : QString::number(count);
}

ChatListModel::ChatListModel(QObject* parent) : QAbstractListModel(parent) {}

int ChatListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(rows_.size()); }

QHash<int, QByteArray> ChatListModel::roleNames() const
{
    return {{Qt::DisplayRole, "name"},      {IdRole, "conversationID"}, {VersionRole, "version"},
            {UnreadRole, "unreadCount"},    {PinnedRole, "isPinned"},   {MutedRole, "muted"},
            {GroupRole, "group"},           {TimeRole, "latestMsgSendTime"}};
}

QVariant ChatListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rows_.size())
        return {};
    const Row& r = rows_[index.row()];
    const auto& c = r.record;
    switch (role) {
    case Qt::DisplayRole: return c.showName.value_or(QString());
    case Qt::AccessibleTextRole: {
        const QString name = c.showName.value_or(QString());
        return accessible_ ? name + QStringLiteral(", ") + accessible_(c) : name;
    }
    case IdRole: return r.id;
    case VersionRole: return r.version;
    case UnreadRole: return c.unreadCount.value_or(0);
    case PinnedRole: return c.isPinned.value_or(false);
    case MutedRole: return isMuted(c);
    case GroupRole: return isGroup(c);
    case TimeRole: return c.latestMsgSendTime.value_or(0);
    // DecorationsRole ends here: it has no value to read and serves only to tell views what to
    // repaint.
    default: return {};
    }
}

void ChatListModel::reindex()
{
    index_.clear();
    index_.reserve(rows_.size());
    for (int i = 0; i < rows_.size(); ++i)
        index_.insert(rows_[i].id, i);
}

void ChatListModel::setConversations(const Conversations& next)
{
    // Identifiers of the new list; a repeated one keeps its first place.
    QList<const openim::ConversationInfo*> wanted;
    QSet<QString> ids;
    wanted.reserve(next.size());
    for (const auto& c : next) {
        const QString id = c.conversationID.value_or(QString());
        if (id.isEmpty() || ids.contains(id))
            continue;
        ids.insert(id);
        wanted.append(&c);
    }
    // An empty first list counts as the fill too, so rows that come later arrive as inserts.
    if (!filled_) {
        filled_ = true;
        beginResetModel();
        rows_.clear();
        for (const auto* c : wanted)
            rows_.append(Row{c->conversationID.value_or(QString()), *c, nextVersion_++});
        reindex();
        endResetModel();
        return;
    }
    // Removals, bottom up, in runs.
    for (int i = int(rows_.size()) - 1; i >= 0;) {
        if (ids.contains(rows_[i].id)) {
            --i;
            continue;
        }
        // i is the last row of a run to drop, and first moves up to its top. Of A B C D with only
        // A and D wanted, i stops at 2, first goes to 1, and one removal takes rows 1 to 2. Going
        // bottom up keeps the indexes of the rows still to be checked.
        int first = i;
        while (first > 0 && !ids.contains(rows_[first - 1].id))
            --first;
        beginRemoveRows({}, first, i);
        rows_.remove(first, i - first + 1);
        endRemoveRows();
        i = first - 1;
    }
    // Every wanted row in place: kept, moved up from below, or inserted.
    for (int i = 0; i < wanted.size(); ++i) {
        // Rows before i are final, so the search starts at i. From A B C to C A D B: C moves from
        // 2 to 0, A stays at 1, D is not found and goes in at 2, B is then already at 3.
        const auto& c = *wanted[i];
        const QString id = c.conversationID.value_or(QString());
        int at = -1;
        for (int j = i; j < rows_.size(); ++j)
            if (rows_[j].id == id) {
                at = j;
                break;
            }
        if (at < 0) {
            beginInsertRows({}, i, i);
            rows_.insert(i, Row{id, c, nextVersion_++});
            endInsertRows();
            continue;
        }
        if (at != i) {
            // at is greater than i here, so the row moves up and the target index needs no
            // adjustment, as a move down would.
            beginMoveRows({}, at, at, {}, i);
            rows_.move(at, i);
            endMoveRows();
        }
        // Unchanged records keep their version and send no signal.
        if (!(rows_[i].record == c)) {
            rows_[i].record = c;
            rows_[i].version = nextVersion_++;
            const QModelIndex ix = index(i);
            emit dataChanged(ix, ix);
        }
    }
    reindex();
}

void ChatListModel::touch(const QString& conversationID)
{
    const int row = rowOf(conversationID);
    if (row < 0)
        return;
    const QModelIndex ix = index(row);
    emit dataChanged(ix, ix, {DecorationsRole});
}

void ChatListModel::touchAll()
{
    if (rows_.isEmpty())
        return;
    emit dataChanged(index(0), index(int(rows_.size()) - 1), {DecorationsRole});
}

} // namespace kesh::home

#include "moc_chat_list.cpp"
