#pragma once

#include <QStyledItemDelegate>

#include "openim/client/message_records.h"

class QListView;

// Painting and hit-testing of the shared-media tabs' cells and rows.
namespace kesh::ui::viewer {

class SharedKindTab;
class ThumbCache;

class SharedRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    SharedRowDelegate(SharedKindTab* tab, QString kind, ThumbCache* thumbs, QString selfID, QObject* parent);

    // The link a link row shows: the first address of the text, "" without one.
    static QString linkOf(const openim::Message& message);
    // Media cells: as many columns as keep each at most 130 pixels wide.
    static void fitCells(QListView* view);
    // The show-in-chat button inside a cell or row.
    static QRect viewButtonRect(const QString& kind, const QRect& row);

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* e, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
    bool helpEvent(QHelpEvent* e, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void paintCell(QPainter* p, const QRect& r, const openim::Message& m) const;
    void paintRow(QPainter* p, const QRect& r, const openim::Message& m, const QWidget* view) const;

    SharedKindTab* tab_;
    QString kind_;
    ThumbCache* thumbs_;
    QString selfID_;
};

} // namespace kesh::ui::viewer
