#pragma once

#include <QAbstractListModel>
#include <QListView>
#include <QStyledItemDelegate>

namespace kesh::ui::groups {

// One painted row of a people or groups list.
struct PersonRow {
    QString id;       // the avatar's colour id, and the row's key
    QString name;
    QString face;
    QString suffix;   // after the name, smaller, in the danger colour ("muted")
    QString subtitle; // a muted second line
    QString value;    // on the right, in the accent colour
    int check = -1;   // -1 no check mark, else 0 or 1
};

class PersonListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Roles { IdRole = Qt::UserRole + 1, FaceRole, SuffixRole, SubtitleRole, ValueRole, CheckRole };
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    void setRows(QList<PersonRow> rows);
    void append(const QList<PersonRow>& rows);
    void setCheck(int row, bool on);
    const QList<PersonRow>& rows() const { return rows_; }

private:
    QList<PersonRow> rows_;
};

// Paints PersonRow rows: the avatar at avatarSize, the name (and suffix), the
// second line, the value or the check mark on the right.
class PersonDelegate : public QStyledItemDelegate {
public:
    PersonDelegate(int avatarSize, QObject* parent);
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    int avatar_;
};

// A list of PersonRow rows that says when its end comes within 400 pixels.
class PersonListView : public QListView {
    Q_OBJECT
public:
    PersonListView(PersonListModel* model, int avatarSize, QWidget* parent = nullptr);
    PersonListModel* rowsModel() const { return model_; }
    // Says nearEnd when the end is within 400 pixels now.
    void checkEnd();

signals:
    void nearEnd();
    void rowClicked(int row);

private:
    PersonListModel* model_;
};

} // namespace kesh::ui::groups

class QLineEdit;

namespace kesh::ui::groups {

// A row holding a search field with a magnifier and the hint (Return submits
// it); the field goes into *field.
QWidget* searchRow(const QString& hint, QWidget* parent, QLineEdit** field);

} // namespace kesh::ui::groups
