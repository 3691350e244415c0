#pragma once

#include <QAbstractListModel>
#include <QWidget>

#include <functional>

#include "src/im/home/contacts.h"
#include "src/ui/home/home_icons.h"

class QListView;
class QToolButton;

namespace kesh::ui::home {

// The address book's rows: five fixed entries, then friends under index letters.
class ContactsModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Kind { Entry, Section, Friend, Empty };
    enum Roles { KindRole = Qt::UserRole + 1, IdRole, GlyphRole, ColorRole, BadgeRole, FaceRole };

    explicit ContactsModel(QObject* parent = nullptr);
    void setFriends(const QList<openim::FriendInfo>& sorted, bool loaded);
    void setRequests(qint64 count);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    struct Row {
        Kind kind;
        QString id;  // page name of an entry, user id of a friend
        QString text;
        int glyph = 0;
        QColor color;
        QString face;
        bool operator==(const Row&) const = default;
    };
    static QString keyOf(const Row& row);
    // Brings the rows to next by removals, inserts and changes of single rows.
    void applyRows(QList<Row> next);

    QList<Row> rows_;
    qint64 requests_ = 0;
    bool filled_ = false;
};

// The contacts tab: entries and the friend list, painted rows.
class ContactsTab : public QWidget {
    Q_OBJECT
public:
    struct Source {
        Observable<qint64>* contactsTick = nullptr;
        Observable<bool>* ready = nullptr;
        Observable<qint64>* friendRequests = nullptr;
        kesh::home::FriendList::Page page;
        static Source fromIm();
    };
    explicit ContactsTab(Source source, QWidget* parent = nullptr);

    ContactsModel* model() const { return model_; }
    QListView* list() const { return list_; }
    void reload();

private:
    Source src_;
    kesh::home::FriendList friends_;
    ContactsModel* model_;
    QListView* list_;
};

// The people button of the chats header while the contacts tab is hidden.
// The contacts as a page of their own: a title bar with the add-friend
// action over a fresh tab.
QWidget* contactsPage(ContactsTab::Source source);
// Registers the "contacts" page, over the IM service's friends.
void installContactsPage();

class ContactsButton : public QWidget {
    Q_OBJECT
public:
    explicit ContactsButton(Observable<qint64>* requests, QWidget* parent = nullptr);
    QString badge() const;
    QSize sizeHint() const override { return {36, 36}; }

protected:
    void paintEvent(QPaintEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    Observable<qint64>* requests_;
};

} // namespace kesh::ui::home
