#pragma once

#include "src/api/notes/note_records.h"
#include "src/api/notes/notes_client.h"
#include "src/ui/notes/access/note_access_page.h"

#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QVBoxLayout;

namespace kesh::ui::notes {

// A note's public web link: the switch, expiry, password, author, views and
// a new address, as the server keeps them. Loads the state once; every change
// shows the server's answer. Shows nothing while the state is unknown or for
// someone who may not manage a link that is off.
class NotePublinkSection : public QWidget {
    Q_OBJECT
public:
    NotePublinkSection(QString noteID, NoteAccessDeps deps, QWidget* parent = nullptr);

    const std::optional<api::NotePublink>& state() const { return state_; }
    // Shows a link state as the server gave it.
    void showState(api::NotePublink state);
    bool busy() const { return busy_; }

signals:
    // A load or change gave a new state.
    void stateChanged();

private:
    QCoro::Task<> load();
    void rebuild();
    // One change at a time; the answer replaces the kept state.
    QCoro::Task<> run(std::function<QCoro::Task<api::NotePublink>(api::NotesClient& notes)> request, QString success = {});
    void put(bool on, std::optional<api::PublinkExpiry> expiry, std::optional<QString> password,
             std::optional<bool> showAuthor = std::nullopt);
    QCoro::Task<> chooseExpiry();
    QCoro::Task<> askPassword();
    QCoro::Task<> regenerate();

    QString noteID_;
    NoteAccessDeps d_;
    std::optional<api::NotePublink> state_;
    bool busy_ = false;
    QVBoxLayout* col_;
    QWidget* body_ = nullptr;
};

// The link on a page of its own, for editors who do not own the note.
class NotePublinkPage : public QWidget {
    Q_OBJECT
public:
    NotePublinkPage(QString noteID, NoteAccessDeps deps, QWidget* parent = nullptr);
    NotePublinkSection* section() const { return section_; }

private:
    NotePublinkSection* section_;
};

// The password dialog: the new password, the empty text to remove it, or
// nothing when cancelled.
QCoro::Task<std::optional<QString>> askPublinkPassword(QWidget* context, bool hasPassword);

} // namespace kesh::ui::notes
