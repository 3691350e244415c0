#include "src/ui/message/timeline_model.h"

#include "src/im/bots/bot_look.h"
#include "src/im/msg/message_texts.h"
#include "src/ui/message/kinds/message_kind.h"

#include <algorithm>
#include <iterator>

namespace kesh::ui::message {

TimelineModel::TimelineModel(QObject* parent) : QAbstractListModel(parent) {}

int TimelineModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(rows_.size()); }

QVariant TimelineModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= int(rows_.size()))
        return {};
    const Entry& e = *rows_[index.row()];
    switch (role) {
    case RowRole: return QVariant::fromValue(e.row);
    case IdRole: return e.key;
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
    if (!row.id().isEmpty())
        return row.id();
    // Date and service rows without a message are keyed by their text.
    return QLatin1Char('~') + row.text;
}

void TimelineModel::setBotPeers(bots::BotPeers* peers)
{
    if (peers_)
        disconnect(peers_, nullptr, this, nullptr);
    peers_ = peers;
    if (peers)
        connect(peers, &bots::BotPeers::answered, this, &TimelineModel::senderAnswered);
    for (auto& e : rows_) {
        resolveBot(e->row);
        e->version = nextVersion_++;
    }
    if (!rows_.empty())
        emit dataChanged(index(0), index(int(rows_.size()) - 1));
}

void TimelineModel::resolveBot(MessageRow& row)
{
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
    for (int i = 0; i < int(rows_.size()); ++i) {
        MessageRow& r = rows_[i]->row;
        if (r.message.sendID.value_or(QString()) != userID || !bots::botPayloadOf(r.message))
            continue;
        resolveBot(r);
        rows_[i]->version = nextVersion_++;
        emit dataChanged(index(i), index(i), {RowRole, VersionRole, KindRole});
    }
}

TimelineModel::Entry TimelineModel::entryOf(MessageRow row)
{
    resolveBot(row);
    QString key = keyOf(row);
    return {std::move(row), nextVersion_++, std::move(key)};
}

void TimelineModel::reindex()
{
    index_.clear();
    base_ = 0;
    for (int i = 0; i < int(rows_.size()); ++i)
        index_.insert(rows_[i]->key, i);
}

void TimelineModel::shiftIndex(int from, int to, qint64 by)
{
    for (int i = from; i < to; ++i)
        index_[rows_[i]->key] += by;
}

void TimelineModel::setRows(QList<MessageRow> rows)
{
    beginResetModel();
    rows_.clear();
    rows_.reserve(rows.size());
    for (auto& r : rows)
        rows_.push_back(std::make_unique<Entry>(entryOf(std::move(r))));
    const auto old = index_;
    reindex();
    endResetModel();
    for (auto it = old.cbegin(); it != old.cend(); ++it)
        if (!index_.contains(it.key()))
            emit rowRemoved(it.key());
}

void TimelineModel::upsert(MessageRow row, int position)
{
    Entry entry = entryOf(std::move(row));
    if (const int at = indexOf(entry.key); at >= 0) {
        *rows_[at] = std::move(entry);
        emit dataChanged(index(at), index(at), {RowRole, VersionRole, KindRole, Qt::DisplayRole});
        return;
    }
    const int at = position < 0 || position > int(rows_.size()) ? int(rows_.size()) : position;
    insertBlock(at, {std::move(entry.row)});
}

bool TimelineModel::remove(const QString& key)
{
    const int at = indexOf(key);
    if (at < 0)
        return false;
    removeBlock(at, at);
    return true;
}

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
    const int count = int(rows.size());
    beginInsertRows({}, position, position + count - 1);
    std::vector<std::unique_ptr<Entry>> block;
    block.reserve(count);
    for (auto& r : rows)
        block.push_back(std::make_unique<Entry>(entryOf(std::move(r))));
    // The rows on the shorter side move by the block.
    if (position < int(rows_.size()) - position) {
        shiftIndex(0, position, -count);
        base_ -= count;
    } else {
        shiftIndex(position, int(rows_.size()), count);
    }
    rows_.insert(rows_.begin() + position, std::make_move_iterator(block.begin()), std::make_move_iterator(block.end()));
    for (int i = position; i < position + count; ++i)
        index_.insert(rows_[i]->key, i + base_);
    endInsertRows();
}

void TimelineModel::removeBlock(int first, int last)
{
    const int count = last - first + 1;
    QStringList keys;
    for (int i = first; i <= last; ++i) {
        keys.append(rows_[i]->key);
        index_.remove(rows_[i]->key);
    }
    beginRemoveRows({}, first, last);
    if (first < int(rows_.size()) - 1 - last) {
        shiftIndex(0, first, count);
        base_ += count;
    } else {
        shiftIndex(last + 1, int(rows_.size()), -count);
    }
    rows_.erase(rows_.begin() + first, rows_.begin() + last + 1);
    endRemoveRows();
    for (const QString& key : std::as_const(keys))
        emit rowRemoved(key);
}

void TimelineModel::applyRows(QList<MessageRow> rows, const QSet<QString>& changed)
{
    applyRange(0, int(rows_.size()), std::move(rows), changed);
}

bool TimelineModel::applyRange(int first, int last, QList<MessageRow> rows, const QSet<QString>& changed)
{
    QStringList keys;
    keys.reserve(rows.size());
    QSet<QString> wanted;
    wanted.reserve(rows.size());
    for (const MessageRow& r : std::as_const(rows)) {
        keys.append(keyOf(r));
        const int at = indexOf(keys.last());
        if (at >= 0 && (at < first || at >= last))
            return false;
        wanted.insert(keys.last());
    }
    // Removals, in blocks from the end.
    for (int i = last - 1; i >= first;) {
        if (wanted.contains(rows_[i]->key)) {
            --i;
            continue;
        }
        const int end = i;
        while (i >= first && !wanted.contains(rows_[i]->key))
            --i;
        removeBlock(i + 1, end);
        last -= end - i;
    }
    // Kept rows in place, moved ones to their place, new ones in blocks.
    int i = 0;
    while (i < rows.size()) {
        const int place = first + i;
        const int at = indexOf(keys[i]);
        if (at < 0) {
            // New rows up to the next kept one (or a repeated key).
            QSet<QString> block{keys[i]};
            int end = i + 1;
            while (end < rows.size() && indexOf(keys[end]) < 0 && !block.contains(keys[end]))
                block.insert(keys[end++]);
            QList<MessageRow> inserted;
            inserted.reserve(end - i);
            for (int k = i; k < end; ++k)
                inserted.append(std::move(rows[k]));
            insertBlock(place, std::move(inserted));
            i = end;
            continue;
        }
        if (at < place) {
            // A second row with a key already placed: dropped.
            rows.removeAt(i);
            keys.removeAt(i);
            continue;
        }
        if (at != place) {
            beginMoveRows({}, at, at, {}, place);
            std::rotate(rows_.begin() + place, rows_.begin() + at, rows_.begin() + at + 1);
            reindex();
            endMoveRows();
        }
        if (changed.contains(keys[i]) || !sameLook(rows_[place]->row, rows[i])) {
            *rows_[place] = entryOf(std::move(rows[i]));
            emit dataChanged(index(place), index(place), {RowRole, VersionRole, KindRole, Qt::DisplayRole});
        }
        ++i;
    }
    return true;
}

int TimelineModel::indexOf(const QString& key) const
{
    const auto it = index_.constFind(key);
    return it == index_.cend() ? -1 : int(*it - base_);
}

const QString& TimelineModel::keyAt(int i) const
{
    static const QString none;
    return i >= 0 && i < int(rows_.size()) ? rows_[i]->key : none;
}

const MessageRow* TimelineModel::rowAt(int i) const
{
    return i >= 0 && i < int(rows_.size()) ? &rows_[i]->row : nullptr;
}

quint64 TimelineModel::versionAt(int i) const
{
    return i >= 0 && i < int(rows_.size()) ? rows_[i]->version : 0;
}

} // namespace kesh::ui::message

#include "moc_timeline_model.cpp"
