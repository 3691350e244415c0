#pragma once

#include "src/api/biz_api.h"
#include "src/api/notes/note_records.h"

#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QLabel;
class QListWidget;
class QPushButton;

namespace kesh::ui {
class PageHeader;
}

namespace kesh::ui::notes {

class NoteTextEdit;

// What the history pages need besides the note.
struct NoteHistoryServices {
    api::BizApi biz;
    // The name shown for a user (empty: the id).
    std::function<QString(const QString&)> nameOf;
    // Fetches missing names; the pages redraw on refreshPeople().
    std::function<void(QSet<QString> ids)> ensurePeople;
};

// The saved versions of a note, newest first; a row opens the version. Closes
// with true once a version was restored.
class NoteHistoryPage : public QWidget {
    Q_OBJECT
public:
    NoteHistoryPage(QString noteId, NoteHistoryServices services, QWidget* parent = nullptr);

    QListWidget* list() const { return list_; }
    // Names became known.
    void refreshPeople();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QCoro::Task<> load();
    QCoro::Task<> open(api::NoteVersion version);
    void showList();

    QString noteId_;
    NoteHistoryServices s_;
    std::optional<QList<api::NoteVersion>> versions_;
    QLabel* state_ = nullptr;
    QWidget* loading_ = nullptr;
    QLabel* hint_ = nullptr;
    QListWidget* list_ = nullptr;
};

// One saved version, read only, with its restore action; closes with true
// after a restore.
class NoteVersionPage : public QWidget {
    Q_OBJECT
public:
    NoteVersionPage(QString noteId, api::NoteVersion version, api::BizApi biz, QWidget* parent = nullptr);

    NoteTextEdit* document() const { return view_; }
    QPushButton* restoreButton() const { return restore_; }

private:
    QCoro::Task<> load();
    QCoro::Task<> restore();

    QString noteId_;
    api::NoteVersion version_;
    api::BizApi biz_;
    QLabel* state_ = nullptr;
    QWidget* loading_ = nullptr;
    NoteTextEdit* view_ = nullptr;
    QPushButton* restore_ = nullptr;
};

} // namespace kesh::ui::notes
