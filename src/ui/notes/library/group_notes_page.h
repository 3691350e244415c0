#pragma once

#include "src/ui/notes/library/notes_list_view.h"

#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QListView;
class QPushButton;
class QStackedWidget;

namespace kesh::ui::notes {

class NotesListModel;

// The documents shared into one group: a row opens the note; the floating
// button makes a new note the whole group may edit, posts its card into the
// group chat and opens it.
class GroupNotesPage : public QWidget {
    Q_OBJECT
public:
    // Posts a note card into the group's chat; true when it went or was queued.
    using SendCard = std::function<QCoro::Task<bool>(QString groupID, api::NoteCard card)>;

    GroupNotesPage(QString groupID, NotesDeps deps, SendCard send, QWidget* parent = nullptr);

    NotesListModel* model() const { return model_; }
    QListView* list() const { return list_; }
    QPushButton* newButton() const { return new_; }
    QLabel* message() const { return message_; }
    bool busy() const { return busy_; }
    // Shows these documents (a load's answer; the gallery's rows).
    void showDocuments(const QList<api::NoteSummary>& rows);
    // The subtitle of a row: role, owner, last editor and time.
    QString subtitleOf(const api::NoteSummary& n) const;

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    QCoro::Task<> load();
    QCoro::Task<> open(QString noteID);
    QCoro::Task<> create();

    QString groupID_;
    NotesDeps d_;
    SendCard send_;
    bool busy_ = false;
    NotesListModel* model_;
    QStackedWidget* body_;
    QLabel* message_;
    QWidget* spinner_;
    QListView* list_;
    QPushButton* new_;
};

// Posts a note card into a group's chat through the IM service.
QCoro::Task<bool> sendGroupNoteCard(QString groupID, api::NoteCard card);
void installGroupNotesPage();

} // namespace kesh::ui::notes
