#pragma once

#include <QAbstractListModel>
#include <QHash>
#include <QPointer>
#include <QSet>

#include "src/ui/message/message_row.h"

namespace kesh::bots {
class BotPeers;
}

namespace kesh::ui::message {

// The rows of a chat's timeline, keyed by client message identifier (date
// and service rows by their own key), changed row by row.
class TimelineModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Roles {
        RowRole = Qt::UserRole + 1, // MessageRow
        IdRole,                     // QString
        VersionRole,                // quint64, bumped by every change of the row
        KindRole,                   // QString: the content kind's name, "line" for timeline lines
    };
    // Qt::DisplayRole gives the summary of a message row (the text of a line),
    // Qt::AccessibleTextRole what a screen reader reads for it.

    explicit TimelineModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Bot payloads are drawn as bot messages only for senders these peers
    // know as bots; a row is drawn again when its sender's answer arrives.
    void setBotPeers(bots::BotPeers* peers);

    void setRows(QList<MessageRow> rows);
    // Replaces the row with the same key, or inserts it at position (appends
    // when position is out of range).
    void upsert(MessageRow row, int position = -1);
    bool remove(const QString& key);
    // Makes the rows equal to rows with precise inserts, moves, updates and
    // removals, never a reset. A kept row is updated when its drawn fields
    // differ or its key is in changed (its message changed).
    void applyRows(QList<MessageRow> rows, const QSet<QString>& changed);
    int indexOf(const QString& key) const;
    const MessageRow* rowAt(int index) const;
    quint64 versionAt(int index) const;

signals:
    // A row's key left the model (its view state may go).
    void rowRemoved(const QString& key);

private:
    struct Entry {
        MessageRow row;
        quint64 version = 0;
    };
    static QString keyOf(const MessageRow& row);
    static QString textOf(const MessageRow& row, bool accessible);
    void resolveBot(MessageRow& row);
    void senderAnswered(const QString& userID);
    void reindex();
    void insertBlock(int position, QList<MessageRow> rows);
    void removeBlock(int first, int last);
    static bool sameLook(const MessageRow& a, const MessageRow& b);

    QList<Entry> rows_;
    QHash<QString, int> index_;
    QPointer<bots::BotPeers> peers_;
    quint64 nextVersion_ = 1;
};

} // namespace kesh::ui::message
