/*
 * Holds the rows of a chat and tells views about changes to them. Rows come in whole, singly or as
 * a wanted list to reconcile with; on the way in, their bot fields are worked out and they get a
 * fresh version from one shared counter. A hash from key to position serves the lookups and is
 * rebuilt whenever positions change, before the matching end signal. Keys that leave are announced
 * after the model is consistent again.
 */
#include "src/ui/message/timeline_model.h"

#include "src/im/bots/bot_look.h"
#include "src/im/msg/message_texts.h"
#include "src/ui/message/kinds/message_kind.h"

namespace kesh::ui::message {

TimelineModel::TimelineModel(QObject* parent) : QAbstractListModel(parent) {}

// The list is flat, so a valid parent has no children.
int TimelineModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(rows_.size()); }

QVariant TimelineModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rows_.size())
        return {};
    const Entry& e = rows_[index.row()];
    switch (role) {
    case RowRole: return QVariant::fromValue(e.row);
    case IdRole: return keyOf(e.row);
    case VersionRole: return QVariant::fromValue(e.version);
    case KindRole: return isLine(e.row) ? QStringLiteral("line") : QString(kindOf(e.row).name());
    case Qt::DisplayRole: return textOf(e.row, false);
    case Qt::AccessibleTextRole: return textOf(e.row, true);
    default: return {};
    }
}

QString TimelineModel::textOf(const MessageRow& row, bool accessible)
{
    if (row.kind != MessageRow::Kind::Message)
        return row.text;
    if (isLine(row))
        return im::msg::summaryOf(row.message, std::nullopt);
    const MessageKind& kind = kindOf(row);
    return accessible ? kind.accessibleText(row, QString()) : kind.summary(row, QString());
}

QHash<int, QByteArray> TimelineModel::roleNames() const
{
    return {{RowRole, "row"}, {IdRole, "id"}, {VersionRole, "version"}, {KindRole, "kind"}};
}

QString TimelineModel::keyOf(const MessageRow& row)
{
    // Two date rows with the same text share a key, and a lookup then finds one of them.
    if (!row.id().isEmpty())
        return row.id();
    // Date and service rows without a message are keyed by their text.
    return QLatin1Char('~') + row.text;
}

// Whether a sender is a bot depends on the peers, so the rows are resolved again and get new
// versions before one dataChanged covers them. Null is accepted and leaves payloads as plain text.
void TimelineModel::setBotPeers(bots::BotPeers* peers)
{
    if (peers_)
        disconnect(peers_, nullptr, this, nullptr);
    peers_ = peers;
    if (peers)
        connect(peers, &bots::BotPeers::answered, this, &TimelineModel::senderAnswered);
    for (int i = 0; i < rows_.size(); ++i) {
        resolveBot(rows_[i].row);
        rows_[i].version = nextVersion_++;
    }
    if (!rows_.isEmpty())
        emit dataChanged(index(0), index(int(rows_.size()) - 1));
}

void TimelineModel::resolveBot(MessageRow& row)
{
    // Both fields are cleared first, so a row resolved earlier keeps nothing from its old answer.
    // At most one of them is set afterwards.
    row.bot.reset();
    row.botPlainText.reset();
    if (row.kind != MessageRow::Kind::Message)
        return;
    if (!peers_) {
        // Without peers nobody is known as a bot: a payload is plain text.
        if (auto text = bots::botTextOf(row.message))
            row.botPlainText = *text;
        return;
    }
    if (auto look = bots::botLookOf(row.message, *peers_)) {
        if (look->payload)
            row.bot = look->payload;
        else
            row.botPlainText = look->plainText;
    }
}

void TimelineModel::senderAnswered(const QString& userID)
{
    for (int i = 0; i < rows_.size(); ++i) {
        MessageRow& r = rows_[i].row;
        // Rows without a bot payload don't depend on the answer and keep their version.
        if (r.message.sendID.value_or(QString()) != userID || !bots::botPayloadOf(r.message))
            continue;
        resolveBot(r);
        rows_[i].version = nextVersion_++;
        emit dataChanged(index(i), index(i), {RowRole, VersionRole, KindRole});
    }
}

// Walks the whole list. It must run after rows are inserted, removed or moved and before the end
// signal, because a slot on that signal may call indexOf.
void TimelineModel::reindex()
{
    index_.clear();
    for (int i = 0; i < rows_.size(); ++i)
        index_.insert(keyOf(rows_[i].row), i);
}

void TimelineModel::setRows(QList<MessageRow> rows)
{
    beginResetModel();
    rows_.clear();
    for (auto& r : rows) {
        resolveBot(r);
        rows_.append({std::move(r), nextVersion_++});
    }
    // The old keys are kept for comparison, so rowRemoved goes out just for keys missing from the
    // new rows, and after the reset has ended.
    const auto old = index_;
    reindex();
    endResetModel();
    for (auto it = old.cbegin(); it != old.cend(); ++it)
        if (!index_.contains(it.key()))
            emit rowRemoved(it.key());
}

void TimelineModel::upsert(MessageRow row, int position)
{
    resolveBot(row);
    const QString key = keyOf(row);
    // A known key is replaced where it stands and position is ignored. The key stays the same, so
    // the index needs no rebuild.
    if (const int at = indexOf(key); at >= 0) {
        rows_[at] = {std::move(row), nextVersion_++};
        emit dataChanged(index(at), index(at), {RowRole, VersionRole, KindRole, Qt::DisplayRole});
        return;
    }
    // With 5 rows, positions -1, 5 and 9 all append at 5.
    const int at = position < 0 || position > rows_.size() ? int(rows_.size()) : position;
    beginInsertRows({}, at, at);
    rows_.insert(at, {std::move(row), nextVersion_++});
    reindex();
    endInsertRows();
}

bool TimelineModel::remove(const QString& key)
{
    const int at = indexOf(key);
    if (at < 0)
        return false;
    beginRemoveRows({}, at, at);
    rows_.removeAt(at);
    reindex();
    endRemoveRows();
    emit rowRemoved(key);
    return true;
}

// Compares drawn fields but not the message itself, which is why applyRows also takes the changed
// keys. The bot fields are missing here because incoming rows are resolved after this test. A new
// drawn field must be added, or a change in it alone won't update the row.
bool TimelineModel::sameLook(const MessageRow& a, const MessageRow& b)
{
    return a.kind == b.kind && a.text == b.text && a.mine == b.mine && a.first == b.first && a.last == b.last &&
           a.showName == b.showName && a.nameColor == b.nameColor && a.edited == b.edited && a.pinned == b.pinned &&
           a.delivery == b.delivery && a.progress == b.progress && a.reactions == b.reactions &&
           a.burnLabel == b.burnLabel && a.canReact == b.canReact && a.selecting == b.selecting &&
           a.selected == b.selected && a.decor == b.decor && a.translation == b.translation;
}

void TimelineModel::insertBlock(int position, QList<MessageRow> rows)
{
    if (rows.isEmpty())
        return;
    beginInsertRows({}, position, position + int(rows.size()) - 1);
    QList<Entry> block;
    block.reserve(rows.size());
    for (auto& r : rows) {
        resolveBot(r);
        block.append({std::move(r), nextVersion_++});
    }
    // Opens the whole gap at once and then fills it, so the rows behind it shift a single time.
    rows_.insert(position, block.size(), Entry{});
    std::move(block.begin(), block.end(), rows_.begin() + position);
    reindex();
    endInsertRows();
}

void TimelineModel::removeBlock(int first, int last)
{
    // The keys are read before the rows go, since rowRemoved is emitted after the removal.
    QStringList keys;
    for (int i = first; i <= last; ++i)
        keys.append(keyOf(rows_[i].row));
    beginRemoveRows({}, first, last);
    rows_.remove(first, last - first + 1);
    reindex();
    endRemoveRows();
    for (const QString& key : std::as_const(keys))
        emit rowRemoved(key);
}

// First drops unwanted rows, then walks the wanted list so that rows before i already match it.
// From A B C D to C A E: D and B are removed, C moves from 1 to 0, A stays at 1 and E is inserted
// at 2.
void TimelineModel::applyRows(QList<MessageRow> rows, const QSet<QString>& changed)
{
    QSet<QString> wanted;
    wanted.reserve(rows.size());
    for (const MessageRow& r : std::as_const(rows))
        wanted.insert(keyOf(r));
    // Removals, in blocks from the end.
    for (int i = int(rows_.size()) - 1; i >= 0;) {
        if (wanted.contains(keyOf(rows_[i].row))) {
            --i;
            continue;
        }
        const int last = i;
        // Walks back over neighbouring unwanted rows to remove them with one signal. Working from
        // the end keeps the positions still to be visited valid.
        while (i >= 0 && !wanted.contains(keyOf(rows_[i].row)))
            --i;
        removeBlock(i + 1, last);
    }
    // Kept rows in place, moved ones to their place, new ones in blocks.
    int i = 0;
    while (i < rows.size()) {
        const QString key = keyOf(rows[i]);
        const int at = indexOf(key);
        if (at < 0) {
            int end = i + 1;
            while (end < rows.size() && indexOf(keyOf(rows[end])) < 0)
                ++end;
            insertBlock(i, rows.mid(i, end - i));
            i = end;
            continue;
        }
        if (at < i) {
            // A second row with a key already placed: dropped.
            rows.removeAt(i);
            // i stays, because the next wanted row has slid into this place.
            continue;
        }
        if (at != i) {
            // at is greater than i here, so the row moves up and i is the right destination; Qt
            // counts destinations differently for moves down.
            beginMoveRows({}, at, at, {}, i);
            rows_.move(at, i);
            reindex();
            endMoveRows();
        }
        // A kept row that looks the same keeps its version, even if it has just moved.
        if (changed.contains(key) || !sameLook(rows_[i].row, rows[i])) {
            MessageRow row = std::move(rows[i]);
            resolveBot(row);
            rows_[i] = {std::move(row), nextVersion_++};
            emit dataChanged(index(i), index(i), {RowRole, VersionRole, KindRole, Qt::DisplayRole});
        }
        ++i;
    }
}

int TimelineModel::indexOf(const QString& key) const { return index_.value(key, -1); }

const MessageRow* TimelineModel::rowAt(int i) const { return i >= 0 && i < rows_.size() ? &rows_[i].row : nullptr; }

// 0 stands for a position out of range; versions given to rows start at 1.
quint64 TimelineModel::versionAt(int i) const { return i >= 0 && i < rows_.size() ? rows_[i].version : 0; }

} // namespace kesh::ui::message

#include "moc_timeline_model.cpp"
