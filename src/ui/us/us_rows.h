#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QStyledItemDelegate>

#include "openim/client/conversation_records.h"
#include "src/api/pairs/pair_records.h"
#include "src/ui/home/chat_tile_delegate.h"

class QAbstractItemView;

namespace kesh::home {
class ChatListModel;
}

namespace kesh::ui::us {

enum class UsRowKind { header, note, invitation, pair, add, divider, group, chat };

// One painted row of the couple-space tab.
struct UsRowEntry {
    UsRowKind kind = UsRowKind::note;
    // "pairsHeader", "pair-<peer>", "incoming-<peer>", "chat-<conversation>"...
    QString key;
    QString title;
    QString subtitle;
    bool subtitleAccent = false;
    QString userID;
    QString face;
    QString pairKind;
    bool isPublic = false;
    qint64 unread = 0;
    bool unreadMuted = false;
    // Invitations: the invitation; pairs: the peer's chat, when there is one.
    api::PairInvite invite;
    bool incoming = false;
    QString conversationID;
    QString groupID;
    // Chats: the row in the chat tiles' model.
    int chatRow = -1;
};

// The tab's rows; circle chats come from a chat-list model of their own, so
// the chat list's tile delegate paints them.
class UsRowsModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Roles { KeyRole = Qt::UserRole + 1 };

    explicit UsRowsModel(QObject* parent = nullptr);

    // Replaces every row; chats are the circle chats the chat rows point into.
    void setRows(QList<UsRowEntry> rows, const QList<openim::ConversationInfo>& chats);
    const UsRowEntry& at(int row) const { return rows_[row]; }
    int rowOf(const QString& key) const;
    kesh::home::ChatListModel* chats() const { return chats_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    QList<UsRowEntry> rows_;
    QHash<QString, int> keys_;
    kesh::home::ChatListModel* chats_;
};

// Paints the tab's rows and reports taps with the button they hit ("" for
// the row itself). Circle chats are painted by the chat list's delegate.
class UsRowsDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    UsRowsDelegate(home::ChatTileDelegate::Inputs tileInputs, QAbstractItemView* view);

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    struct Button {
        QString name;
        QString text;
        QRect box;
    };
    // A row's buttons ("more", "edit", "accept", "decline", "cancel", "detail") in rect.
    QList<Button> buttons(const UsRowEntry& row, const QRect& rect) const;

signals:
    void tapped(const QModelIndex& index, const QString& button);

protected:
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

private:
    int invitationHeight(const UsRowEntry& row, int width) const;
    int noteHeight(const UsRowEntry& row, int width) const;
    void paintPair(QPainter* p, const QStyleOptionViewItem& option, const UsRowEntry& row) const;
    void paintInvitation(QPainter* p, const QStyleOptionViewItem& option, const UsRowEntry& row) const;
    void paintButtons(QPainter* p, const UsRowEntry& row, const QRect& rect) const;

    QAbstractItemView* view_;
    home::ChatTileDelegate* tiles_;
};

// Where a row's button is drawn in the view's viewport; empty when the row has none.
QRect usRowButtonBox(const QAbstractItemView* view, const QModelIndex& index, const QString& button);

} // namespace kesh::ui::us
