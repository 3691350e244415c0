// What a notes list does with its rows and folders: opening, creating,
// moving, deleting, restoring, and the folder menu.
#include "src/api/notes/notes_client.h"
#include "src/i18n/i18n.h"
#include "src/ui/notes/access/note_share_page.h"
#include "src/ui/notes/library/note_sheets.h"
#include "src/ui/notes/library/notes_list_model.h"
#include "src/ui/notes/library/notes_list_view.h"
#include "src/ui/widgets/dialogs.h"
#include "src/ui/widgets/err_text.h"
#include "src/ui/widgets/nav.h"
#include "src/ui/widgets/toast.h"

namespace kesh::ui::notes {

using api::NoteSummary;

namespace {
// Takes the entry from shareMenuItem and gives it this menu's icon and object name. The subtitle
// gets a name only when sharing is off for the note.
NoteSheetEntry shareEntry(const NoteSummary& row)
{
    NoteSheetEntry e = shareMenuItem(QStringLiteral("share"), t(QStringLiteral("notes.share")), row.shareOff);
    e.icon = QStringLiteral("forward");
    e.name = QStringLiteral("note-menu-share");
    if (row.shareOff)
        e.subtitleName = QStringLiteral("note-menu-share-off");
    return e;
}

// The length limit given to both prompts, for a new folder and for a rename.
constexpr int kFolderNameMax = 40;
} // namespace

// A row in the trash opens its menu instead of the editor. Rows out of range are ignored.
void NotesListView::openRow(int row)
{
    if (row < 0 || row >= model_->rowCount())
        return;
    const NoteSummary& n = model_->row(row);
    if (trash_)
        trashMenu(n);
    else
        openNote(n.id);
}

// The trash test comes first, so a trash list shows the trash menu whatever shared_ says. The
// menus take the row by value and keep their copy if the model changes while a sheet is open.
void NotesListView::openMenu(int row)
{
    if (row < 0 || row >= model_->rowCount())
        return;
    const NoteSummary& n = model_->row(row);
    if (trash_)
        trashMenu(n);
    else if (shared_)
        sharedMenu(n);
    else
        ownMenu(n);
}

// Pushes the editor and, once push finishes, reloads the rows, since the note may have been
// changed there. Tags are reloaded only when this is not the shared list.
QCoro::Task<> NotesListView::openNote(QString id)
{
    QPointer<NotesListView> self(this);
    QWidget* page = d_.editor({.id = id});
    auto open = push(this, page);
    co_await std::move(open);
    if (!self)
        co_return;
    load();
    if (!shared_)
        loadTags();
}

QCoro::Task<> NotesListView::newNote()
{
    QPointer<NotesListView> self(this);
    // The new note starts in the folder being shown, or with an empty folder id when none is
    // selected.
    QWidget* page = d_.editor({.folder = folder_.value_or(QString())});
    auto open = push(this, page);
    co_await std::move(open);
    if (!self)
        co_return;
    load();
    loadTags();
}

QCoro::Task<> NotesListView::sharedMenu(NoteSummary row)
{
    QPointer<NotesListView> self(this);
    // Sharing is the only entry here, so without edit rights or a share function no sheet opens at
    // all.
    if (row.role != QLatin1String("edit") || !d_.shareToChat)
        co_return;
    auto choosing = noteSheet(this, {}, {shareEntry(row)}, QStringLiteral("noteMenu"));
    const std::optional<QString> word = co_await std::move(choosing);
    // A dismissed sheet is covered too: an empty optional is unequal to any string.
    if (!self || word != QStringLiteral("share"))
        co_return;
    auto sharing = d_.shareToChat(this, row.id, row.preview);
    co_await std::move(sharing);
}

// Offers move, share when a share function is set, and delete, then carries out the chosen word.
// The requests run inside one try, so a failure in any branch ends in the same toast.
QCoro::Task<> NotesListView::ownMenu(NoteSummary row)
{
    QPointer<NotesListView> self(this);
    QList<NoteSheetEntry> entries{
        {QStringLiteral("move"), QStringLiteral("folder"), t(QStringLiteral("noteShare.moveToGroup")), QStringLiteral("note-menu-move")}};
    if (d_.shareToChat)
        entries << shareEntry(row);
    NoteSheetEntry del{QStringLiteral("delete"), QStringLiteral("delete"), t(QStringLiteral("common.delete")),
                       QStringLiteral("note-menu-delete")};
    del.danger = true;
    entries << del;
    auto choosing = noteSheet(this, {}, entries, QStringLiteral("noteMenu"));
    const std::optional<QString> word = co_await std::move(choosing);
    if (!self || !word)
        co_return;
    api::NotesClient notes = d_.biz.notes();
    try {
        if (*word == QLatin1String("move")) {
            auto picking = pickNoteFolder(this, row.folder, d_.biz);
            const std::optional<QString> chosen = co_await std::move(picking);
            // Picking the folder the note is already in sends no request.
            if (!self || !chosen || *chosen == row.folder)
                co_return;
            // The note is read just before the update because updateNote needs its version, and
            // the one read now is newer than anything from when the list was loaded.
            auto reading = notes.note(row.id);
            const api::Note note = co_await std::move(reading);
            auto moving = notes.updateNote(row.id, note.version, *chosen);
            co_await std::move(moving);
            if (!self)
                co_return;
            toast(this, t(QStringLiteral("notes.moved")));
            load();
        } else if (*word == QLatin1String("share") && d_.shareToChat) {
            auto sharing = d_.shareToChat(this, row.id, QString());
            co_await std::move(sharing);
            if (self)
                load();
        } else if (*word == QLatin1String("delete")) {
            auto asking = confirm(this, t(QStringLiteral("notes.deleteConfirm")),
                                  {std::nullopt, true, t(QStringLiteral("common.delete"))});
            // The left side is evaluated first, so self is tested after the dialog has closed, not
            // before.
            if (!co_await std::move(asking) || !self)
                co_return;
            auto deleting = notes.deleteNote(row.id);
            co_await std::move(deleting);
            if (!self)
                co_return;
            toast(this, t(QStringLiteral("notes.deleted")));
            // The row is taken out of the model directly, without fetching the list again as a
            // move does. This happens only after the server call succeeded, so a failed delete
            // leaves the row in place.
            model_->removeNote(row.id);
            sync();
        }
    } catch (const std::exception& e) {
        if (self)
            toast(this, errText(e));
    }
}

// Restoring and deleting forever both take the note out of the trash, so the two branches meet at
// the same row removal. Only restoring shows a toast, and only deleting asks first.
QCoro::Task<> NotesListView::trashMenu(NoteSummary row)
{
    QPointer<NotesListView> self(this);
    NoteSheetEntry purgeEntry{QStringLiteral("forever"), QStringLiteral("delete"), t(QStringLiteral("notes.deleteForever")),
                           QStringLiteral("note-menu-forever")};
    purgeEntry.danger = true;
    auto choosing = noteSheet(this, {},
                              {{QStringLiteral("restore"), QStringLiteral("undo"), t(QStringLiteral("notes.restore")),
                                QStringLiteral("note-menu-restore")},
                               purgeEntry},
                              QStringLiteral("trashMenu"));
    const std::optional<QString> word = co_await std::move(choosing);
    if (!self || !word)
        co_return;
    api::NotesClient notes = d_.biz.notes();
    try {
        if (*word == QLatin1String("restore")) {
            auto restoring = notes.restoreNote(row.id);
            co_await std::move(restoring);
            if (!self)
                co_return;
            toast(this, t(QStringLiteral("notes.restored")));
        } else {
            auto asking = confirm(this, t(QStringLiteral("notes.deleteForeverConfirm")),
                                  {std::nullopt, true, t(QStringLiteral("notes.deleteForever"))});
            if (!co_await std::move(asking) || !self)
                co_return;
            // The extra true sets this apart from the delete in ownMenu, which passes only the id.
            auto deleting = notes.deleteNote(row.id, true);
            co_await std::move(deleting);
            if (!self)
                co_return;
        }
        model_->removeNote(row.id);
        sync();
    } catch (const std::exception& e) {
        if (self)
            toast(this, errText(e));
    }
}

// Asks first, then clears the rows only once the server call has returned. If that call throws,
// the list stays as it was and the error is shown.
QCoro::Task<> NotesListView::emptyTrash()
{
    QPointer<NotesListView> self(this);
    auto asking = confirm(this, t(QStringLiteral("notes.emptyTrashConfirm")),
                          {std::nullopt, true, t(QStringLiteral("notes.emptyTrash"))});
    if (!co_await std::move(asking) || !self)
        co_return;
    try {
        api::NotesClient notes = d_.biz.notes();
        auto emptying = notes.emptyNoteTrash();
        co_await std::move(emptying);
        if (!self)
            co_return;
        model_->setRows({});
        sync();
    } catch (const std::exception& e) {
        if (self)
            toast(this, errText(e));
    }
}

// Renames or deletes a folder, then reloads the folders and after them the notes. Cancelling, an
// empty name or an unchanged name returns early, with no request and no reload.
QCoro::Task<> NotesListView::folderMenu(api::NoteFolder folder)
{
    QPointer<NotesListView> self(this);
    NoteSheetEntry del{QStringLiteral("delete"), QStringLiteral("delete"), t(QStringLiteral("noteShare.deleteGroup")),
                       QStringLiteral("folder-menu-delete")};
    del.danger = true;
    auto choosing = noteSheet(this, {},
                              {{QStringLiteral("rename"), QStringLiteral("edit"), t(QStringLiteral("notes.renameFolder")),
                                QStringLiteral("folder-menu-rename")},
                               del},
                              QStringLiteral("folderMenu"));
    const std::optional<QString> word = co_await std::move(choosing);
    if (!self || !word)
        co_return;
    api::NotesClient notes = d_.biz.notes();
    try {
        if (*word == QLatin1String("rename")) {
            auto asking = prompt(this, t(QStringLiteral("notes.renameFolder")), kFolderNameMax,
                                 {t(QStringLiteral("noteShare.groupName")), folder.name});
            const std::optional<QString> name = co_await std::move(asking);
            if (!self || !name || name->isEmpty() || *name == folder.name)
                co_return;
            auto renaming = notes.renameNoteFolder(folder.id, *name);
            co_await std::move(renaming);
        } else {
            auto asking = confirm(this, t(QStringLiteral("noteShare.deleteGroupConfirm"), {{QStringLiteral("name"), folder.name}}),
                                  {std::nullopt, true, t(QStringLiteral("common.delete"))});
            if (!co_await std::move(asking) || !self)
                co_return;
            auto deleting = notes.deleteNoteFolder(folder.id);
            co_await std::move(deleting);
            // If the list was showing the deleted folder, the selection is dropped before the
            // reload, which would otherwise still refer to a folder that is gone. With another
            // folder selected, or none, nothing changes.
            if (self && folder_ == folder.id)
                folder_ = std::nullopt;
        }
        if (!self)
            co_return;
        // Awaited, so the notes are loaded only after the folder list is up to date.
        auto reloading = loadFolders();
        co_await std::move(reloading);
        if (self)
            load();
    } catch (const std::exception& e) {
        if (self)
            toast(this, errText(e));
    }
}

// Asks for a name, adds the folder and switches to it. A cancelled prompt or an empty name ends it
// without a request.
QCoro::Task<> NotesListView::newFolder()
{
    QPointer<NotesListView> self(this);
    auto asking = prompt(this, t(QStringLiteral("noteShare.newGroup")), kFolderNameMax, {t(QStringLiteral("noteShare.groupName"))});
    const std::optional<QString> name = co_await std::move(asking);
    if (!self || !name || name->isEmpty())
        co_return;
    try {
        api::NotesClient notes = d_.biz.notes();
        auto adding = notes.addNoteFolder(*name);
        const api::NoteFolder folder = co_await std::move(adding);
        if (!self)
            co_return;
        // The folders are reloaded before go, so the new folder has been fetched by the time the
        // list switches to it.
        auto reloading = loadFolders();
        co_await std::move(reloading);
        if (self)
            go(folder.id);
    } catch (const std::exception& e) {
        if (self)
            toast(this, errText(e));
    }
}

} // namespace kesh::ui::notes
