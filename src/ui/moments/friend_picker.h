#pragma once

#include <QAbstractListModel>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

#include "openim/client/user_records.h"
#include "src/ui/widgets/modal.h"

class QLineEdit;
class QListView;
class QLabel;
class QPushButton;

namespace kesh::ui::moments {

// The ticked friend list of the friend picker: every friend of the store
// whose name contains the query, in the store's order.
class FriendTickModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Roles { IdRole = Qt::UserRole + 1, FaceRole, TickedRole };
    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    void setRows(QList<openim::FriendInfo> rows, const QStringList* on);
    void toggle(int row);

signals:
    void toggled(const QString& id, bool on);

private:
    QList<openim::FriendInfo> rows_;
    const QStringList* on_ = nullptr;
};

// The dialog of pickFriends: a search field over ticked friend rows, cancel
// and a confirm button that counts the ticks.
class FriendPickerDialog : public ModalDialog {
    Q_OBJECT
public:
    FriendPickerDialog(QWidget* parent, const QString& title, QStringList selected);

    const QStringList& ticked() const { return on_; }
    QLineEdit* searchField() const { return search_; }
    QListView* list() const { return list_; }
    QStringList shownIDs() const;
    bool showsEmptyText() const;
    QPushButton* confirmButton() const { return ok_; }
    // Ticks or unticks the row as a click would.
    void toggleRow(int row);

private:
    void refilter();
    void recount();

    QStringList on_;
    QLineEdit* search_;
    QListView* list_;
    FriendTickModel* model_;
    QLabel* empty_;
    QPushButton* ok_;
};

// Lets the user tick friends: the ticked IDs (preselected ones that are not
// friends stay), or none when cancelled or when context went away.
QCoro::Task<std::optional<QStringList>> pickFriends(QWidget* context, QString title, QStringList selected);

} // namespace kesh::ui::moments
