#pragma once

#include "src/api/notes/note_records.h"

#include <QAbstractListModel>
#include <QStyledItemDelegate>

#include <functional>

namespace kesh::ui::viewer {
class ThumbCache;
}

namespace kesh::ui::notes {

// The rows of a notes list, keyed by note id.
class NotesListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Roles { IdRole = Qt::UserRole + 1, TitleRole };
    using QAbstractListModel::QAbstractListModel;

    void setRows(QList<api::NoteSummary> rows);
    // Removes the rows of one note.
    void removeNote(const QString& id);
    // Redraws every row (names learnt, theme changed).
    void touchAll();
    const QList<api::NoteSummary>& rows() const { return rows_; }
    const api::NoteSummary& row(int i) const { return rows_[i]; }
    int rowOf(const QString& id) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    QList<api::NoteSummary> rows_;
};

// Paints a note tile: title (or the untitled text), a shared mark in the own
// list, the time on the right, the sharing line in the shared list, the
// preview on up to two lines, the tags, and a 56-pixel thumbnail.
class NoteTileDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    struct Options {
        bool shared = false;
        bool trash = false;
        QString me;
        std::function<QString(const QString& userID)> name;
        std::function<QString(qint64 ms)> time;
    };
    NoteTileDelegate(const NotesListModel* model, viewer::ThumbCache* thumbs, QObject* parent = nullptr);

    void setOptions(Options options) { o_ = std::move(options); }
    const Options& options() const { return o_; }
    // The sharing line of a row in the shared list.
    QString sharingLine(const api::NoteSummary& n) const;
    // The thumbnail address the row shows, empty when it shows none.
    static QString thumbOf(const api::NoteSummary& n);

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    struct Tile;
    Tile layout(const api::NoteSummary& n, const QStyleOptionViewItem& option) const;

    const NotesListModel* model_;
    viewer::ThumbCache* thumbs_;
    Options o_;
};

} // namespace kesh::ui::notes
