#pragma once

#include "src/ui/notes/library/note_sheets.h"
#include "src/ui/notes/library/notes_list_view.h"

#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

class QLabel;
class QPushButton;
class QStackedWidget;

namespace kesh::ui::notes {

class NoteTextEdit;

// The frozen copy a note card carries, read-only, with an action that keeps
// it as a note of one's own.
class NoteSharePage : public QWidget {
    Q_OBJECT
public:
    NoteSharePage(QString shareID, NotesDeps deps, QWidget* parent = nullptr);

    QLabel* message() const { return message_; }
    QLabel* titleLabel() const { return title_; }
    NoteTextEdit* body() const { return body_; }
    QPushButton* saveMineButton() const { return saveMine_; }
    bool loaded() const { return copy_.has_value(); }
    // Shows a frozen copy as the server gave it.
    void showCopy(api::NoteShare copy);

private:
    QCoro::Task<> load();
    QCoro::Task<> saveMine();

    QString shareID_;
    NotesDeps d_;
    std::optional<api::NoteShare> copy_;
    bool saving_ = false;
    QStackedWidget* stack_;
    QLabel* message_;
    QLabel* title_;
    NoteTextEdit* body_;
    QPushButton* saveMine_;
};

// An entry of the editor's menu that passes the note on ("menu-" + value):
// disabled, with the line "menu-" + value + "-off" under it, while re-sharing
// is off.
NoteSheetEntry shareMenuItem(const QString& value, const QString& label, bool shareOff);
// What the editor says when sharing is tried while re-sharing is off.
QString shareOffTip(bool isOwner);

} // namespace kesh::ui::notes
