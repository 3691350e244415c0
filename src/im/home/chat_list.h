#pragma once

#include <QAbstractListModel>
#include <QHash>
#include <QList>

#include "openim/client/conversation_records.h"

namespace kesh::home {

using Conversations = QList<openim::ConversationInfo>;

// The conversations whose display name holds the trimmed query, any case.
Conversations filterChats(const Conversations& conversations, const QString& query);

// Badge texts: the tile's unread count ("999+" from 1000) and the tab bars'
// numeric rule ("99+" from 100); empty when there is nothing to show.
QString unreadBadgeText(qint64 count);
QString tabBadgeText(qint64 count);

inline bool isGroup(const openim::ConversationInfo& c) { return c.conversationType.value_or(0) == 3; }
inline bool isMuted(const openim::ConversationInfo& c) { return c.recvMsgOpt.value_or(0) != 0; }

// The chat list's rows, following a list of conversations by identifier: a new
// list becomes removals, moves, inserts and changes, never a reset after the
// first fill, so selection, hover and scroll position survive.
class ChatListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Roles {
        IdRole = Qt::UserRole + 1,
        VersionRole,   // grows whenever the row's record changes
        UnreadRole,
        PinnedRole,
        MutedRole,
        GroupRole,
        TimeRole,      // latest message's send time, ms
        // Not part of the record: typing, selection and read marks. Sent with
        // touch() so only the rows they concern repaint.
        DecorationsRole,
    };

    explicit ChatListModel(QObject* parent = nullptr);

    void setConversations(const Conversations& next);
    const openim::ConversationInfo& at(int row) const { return rows_[row].record; }
    quint64 versionAt(int row) const { return rows_[row].version; }
    int rowOf(const QString& conversationID) const { return index_.value(conversationID, -1); }
    // Repaints one row for a change outside its record.
    void touch(const QString& conversationID);
    void touchAll();

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Who is named in accessible texts: a summary and a time for a row.
    using TextFn = std::function<QString(const openim::ConversationInfo&)>;
    void setAccessibleText(TextFn fn) { accessible_ = std::move(fn); }

private:
    struct Row {
        QString id;
        openim::ConversationInfo record;
        quint64 version = 0;
    };
    void reindex();

    QList<Row> rows_;
    QHash<QString, int> index_;
    quint64 nextVersion_ = 1;
    bool filled_ = false;
    TextFn accessible_;
};

} // namespace kesh::home
