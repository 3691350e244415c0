#pragma once

#include "src/ui/notes/library/notes_list_view.h"

#include <QAbstractListModel>
#include <QWidget>

#include <qcoro/qcorotask.h>

class QLabel;
class QListView;
class QStackedWidget;

namespace kesh::ui::notes {

// The loaded log entries and, while more can be loaded, a last row that loads
// them (a spinner while a page is on its way).
class NoteLogModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Roles { LineRole = Qt::UserRole + 1, KindRole, UserRole, NameRole, FooterRole };
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    const QList<api::NoteLogEntry>& entries() const { return entries_; }
    void append(const QList<api::NoteLogEntry>& more);
    void setFooter(bool more, bool loading);
    bool hasFooter() const { return more_; }
    bool loading() const { return loading_; }
    // Names became known: every row is painted again.
    void touchAll();
    // The name shown for a user (empty for public views).
    std::function<QString(const QString&)> name;

private:
    QList<api::NoteLogEntry> entries_;
    bool more_ = true;
    bool loading_ = false;
};

// Who opened and changed a note, newest first, 50 entries a page.
class NoteLogPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPage = 50;

    NoteLogPage(QString noteID, NotesDeps deps, QWidget* parent = nullptr);

    NoteLogModel* model() const { return model_; }
    QListView* list() const { return list_; }
    QLabel* message() const { return message_; }
    const QString& error() const { return error_; }
    bool more() const { return more_; }
    bool loading() const { return loading_; }
    // Loads the next page unless one is on its way or none is left.
    QCoro::Task<> loadMore();
    // Adds a loaded page (a load's answer; the gallery's rows).
    void showEntries(const QList<api::NoteLogEntry>& page, bool more);

private:
    void show_();

    QString noteID_;
    NotesDeps d_;
    bool loading_ = false;
    bool more_ = true;
    QString error_;
    NoteLogModel* model_;
    QStackedWidget* body_;
    QLabel* message_;
    QWidget* spinner_;
    QListView* list_;
};

} // namespace kesh::ui::notes
