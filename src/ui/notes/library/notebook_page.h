#pragma once

#include "src/ui/notes/library/notes_list_view.h"

#include <QWidget>

class QStackedWidget;

namespace kesh::ui {
class BarTabs;
}

namespace kesh::ui::notes {

// The user's library of notes: the own notes and those shared with the user,
// each tab a list made when first shown and kept while the page is open.
class NotebookPage : public QWidget {
    Q_OBJECT
public:
    explicit NotebookPage(NotesDeps deps, QWidget* parent = nullptr);

    BarTabs* tabs() const { return tabs_; }
    void showTab(int index);
    // The list of a tab, made when it is first shown (nothing before).
    NotesListView* list(int index) const;

private:
    NotesDeps d_;
    BarTabs* tabs_ = nullptr;
    QStackedWidget* stack_ = nullptr;
    NotesListView* lists_[2] = {nullptr, nullptr};
};

// The "notebook" page for the signed-in user.
void installNotebookPage();

} // namespace kesh::ui::notes
