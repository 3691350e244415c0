// The note editor page's chrome: tags, the access button, the "more" menu,
// and the tool bar's picture and table buttons.
#include "src/ui/notes/note_editor_page.h"

#include "src/api/notes/notes_client.h"
#include "src/delta/delta_wire.h"
#include "src/i18n/i18n.h"
#include "src/im/notes/delta_text.h"
#include "src/im/notes/note_rules.h"
#include "src/media/upload_limits.h"
#include "src/notes/note_upload.h"
#include "src/theme/tg.h"
#include "src/ui/widgets/line_icons.h"
#include "src/ui/nav/pages.h"
#include "src/ui/moments/compose_page.h"
#include "src/ui/notes/editor/note_format.h"
#include "src/ui/notes/editor/note_table_dialog.h"
#include "src/ui/notes/editor/note_tag_dialog.h"
#include "src/ui/notes/editor/note_text_edit.h"
#include "src/ui/notes/library/note_sheets.h"
#include "src/ui/notes/library/share_to_chat.h"
#include "src/ui/notes/note_history_page.h"
#include "src/ui/widgets/dialogs.h"
#include "src/ui/widgets/err_text.h"
#include "src/ui/widgets/nav.h"
#include "src/ui/widgets/navigator.h"
#include "src/ui/widgets/toast.h"
#include "src/util/caught.h"

#include <QDateTime>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

namespace kesh::ui::notes {

namespace {

// showTags() drops the add button at this count, and addTag() tests it again.
constexpr int kNoteTagsMax = 10;
// Also the index of the empty stretch column in showTags(), since the tag columns run from 0 to 3.
constexpr int kNoteTagsPerRow = 4;
// Counted in Unicode code points, not in UTF-16 units.
constexpr int kNotePreviewPoints = 60;

// The upload's MIME type and file name extension for a picked picture.
std::pair<QString, QString> notePictureKind(const QString& path)
{
    // Goes by the file name, not the content, and ignores case: "Photo.PNG" gives image/png and
    // png.
    const QString ext = QFileInfo(path).suffix().toLower();
    if (ext == QLatin1String("png") || ext == QLatin1String("gif") || ext == QLatin1String("webp"))
        return {QStringLiteral("image/") + ext, ext};
    // Any other suffix, or none, ends here, so "a.jpeg" is uploaded with the extension jpg.
    return {QStringLiteral("image/jpeg"), QStringLiteral("jpg")};
}

// Takes the document's plain text, folds runs of white space and line breaks into single spaces,
// and cuts it to the preview length. Cutting in UCS-4 cannot split a surrogate pair, so an emoji
// at the limit stays whole or is left out.
QString notePreviewOf(const delta::Delta& doc)
{
    const QList<QJsonObject> ops =
        kesh::notes::deltaOps(QString::fromUtf8(QJsonDocument(doc.toJson()).toJson(QJsonDocument::Compact)));
    const QList<uint> points = kesh::notes::deltaPlainText(ops).simplified().toUcs4();
    // The smaller of the two counts keeps the read inside the list: 12 points give 12, 80 give 60.
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(points.constData()),
                             std::min<qsizetype>(points.size(), kNotePreviewPoints));
}

} // namespace

// Any role other than these two, the empty one included, may just read.
bool NoteEditorPage::canEdit() const
{
    return role_ == QLatin1String("owner") || role_ == QLatin1String("edit");
}

bool NoteEditorPage::isOwner() const
{
    return role_ == QLatin1String("owner");
}

// Works out the buttons from the current state each time, so it can be called again after any
// change to the role, the access rules or the load state.
void NoteEditorPage::showChrome()
{
    // isHidden() tells whether the error was hidden itself; isVisible() would also be false while
    // the page is not on screen yet.
    const bool ready = loaded_ && error_->isHidden();
    accessButton_->setVisible(ready && isOwner() && nav::pages().noteAccess.installed());
    accessButton_->setIcon(lineIcon(access_.isPrivate() ? QStringLiteral("lock") : QStringLiteral("readers"),
                                    tg(this).textPrimary));
    accessButton_->setProperty("private", access_.isPrivate());
    // The menu's actions address the note by its id, so a note not yet created has no menu.
    moreButton_->setVisible(ready && !noteId_.isEmpty() && canEdit());
    showTags();
}

// Rebuilds the whole row from tags_ instead of patching it. Delete and add buttons appear for
// someone who may edit a loaded note that is not gone; others see plain chips.
void NoteEditorPage::showTags()
{
    const bool gone = live_ && live_->status.value() == kesh::notes::LiveStatus::gone;
    const bool changeable = canEdit() && !gone && loaded_;
    // A widget accepts one layout at a time, so the old one must go before the new grid is made.
    // Deleting a layout leaves its widgets alive, hence the loop below.
    delete tagRow_->layout();
    for (QWidget* old : tagRow_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        old->hide();
        // The old chips live on until the event loop deletes them. Clearing the name keeps a
        // lookup by object name from finding an old chip instead of its replacement.
        old->setObjectName(QString());
        // Deferred because the rebuild can start from the click of a delete button inside one of
        // these chips; deleting that button at once would destroy it during its own signal.
        old->deleteLater();
    }
    if (!changeable && tags_.isEmpty()) {
        tagRow_->hide();
        return;
    }
    auto* grid = new QGridLayout(tagRow_);
    grid->setContentsMargins(16, 0, 16, 6);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(4);
    const Tg& colours = tg(this);
    int at = 0;
    const auto place = [&](QWidget* w) {
        // Fills row by row: the sixth widget has at = 5 and lands in row 1, column 1.
        grid->addWidget(w, at / kNoteTagsPerRow, at % kNoteTagsPerRow, Qt::AlignLeft);
        ++at;
    };
    for (const QString& tag : std::as_const(tags_)) {
        auto* chip = new QWidget(tagRow_);
        chip->setObjectName(QStringLiteral("note-tag-") + tag);
        auto* row = new QHBoxLayout(chip);
        row->setContentsMargins(8, 1, 4, 1);
        row->setSpacing(2);
        auto* label = new QLabel(QStringLiteral("#") + tag, chip);
        label->setStyleSheet(QStringLiteral("color: %1;").arg(colours.textSecondary.name()));
        row->addWidget(label);
        if (changeable) {
            auto* del = new QToolButton(chip);
            del->setObjectName(QStringLiteral("note-tag-del-") + tag);
            del->setIcon(lineIcon(QStringLiteral("close"), colours.textSecondary, 12));
            del->setToolTip(t(QStringLiteral("common.delete")));
            del->setAutoRaise(true);
            // The tag is captured by value because the loop's reference does not outlive this
            // call.
            connect(del, &QToolButton::clicked, this, [this, tag] {
                QStringList rest = tags_;
                rest.removeAll(tag);
                setTags(rest);
            });
            row->addWidget(del);
        }
        // The selector names this chip so that the border does not spread to the label and button
        // inside it.
        chip->setStyleSheet(QStringLiteral("QWidget#%1 { border: 1px solid %2; border-radius: 10px; }")
                                .arg(chip->objectName(), colours.hairline.name()));
        place(chip);
    }
    if (changeable && tags_.size() < kNoteTagsMax) {
        auto* add = new QToolButton(tagRow_);
        add->setObjectName(QStringLiteral("note-tag-add"));
        add->setText(t(QStringLiteral("noteShare.tagAdd")));
        add->setAutoRaise(true);
        add->setStyleSheet(QStringLiteral("QToolButton { color: %1; }").arg(colours.accent.name()));
        connect(add, &QToolButton::clicked, this, [this] { addTag(); });
        place(add);
    }
    // The column after the last one used takes the spare width, which keeps the chips together on
    // the left.
    grid->setColumnStretch(kNoteTagsPerRow, 1);
    tagRow_->show();
}

QCoro::Task<> NoteEditorPage::addTag()
{
    if (tags_.size() >= kNoteTagsMax) {
        toast(this, t(QStringLiteral("noteShare.tagTooMany"), {{QStringLiteral("n"), kNoteTagsMax}}));
        co_return;
    }
    QPointer self(this);
    auto asking = askNoteTag(this, s_.biz, tags_);
    const std::optional<QString> tag = co_await std::move(asking);
    if (!self || !tag)
        co_return;
    // Builds on tags_ as it is after the dialog, not as it was before. If cleaning leaves the
    // count unchanged, the new tag added nothing and no save is started.
    const QStringList next = kesh::notes::cleanNoteTags(QStringList(tags_) << *tag);
    if (next.size() != tags_.size())
        setTags(next);
}

// Shows the change at once and saves later. A note without an id has nothing to update yet, so it
// is created; an existing one waits for metaTimer_.
void NoteEditorPage::setTags(QStringList tags)
{
    tags_ = std::move(tags);
    tagsDirty_ = true;
    showTags();
    if (noteId_.isEmpty())
        create();
    else
        metaTimer_.start();
}

// These words tie three places together: the labels table in openMenu(), the object names of the
// rows and the branches of menuAction(). A new word needs an entry in the table and a branch. With
// both optional pages installed, an owner gets move, share, history, log, delete, and an editor
// gets share, history, log, publink.
QStringList NoteEditorPage::menuEntries() const
{
    QStringList words;
    if (isOwner())
        words << QStringLiteral("move");
    words << QStringLiteral("share") << QStringLiteral("history");
    if (nav::pages().noteLog.installed())
        words << QStringLiteral("log");
    if (!isOwner() && nav::pages().notePublink.installed())
        words << QStringLiteral("publink");
    if (isOwner())
        words << QStringLiteral("delete");
    return words;
}

QCoro::Task<> NoteEditorPage::openMenu()
{
    QPointer self(this);
    // Pending changes are flushed first, and the id is tested only afterwards, so the menu works
    // on the state the flush left behind.
    auto flushing = flushMeta();
    co_await std::move(flushing);
    if (!self || noteId_.isEmpty())
        co_return;
    // Maps each word to its icon and its translation key. The table is built once, so it holds
    // keys and not texts; t() then runs at each opening.
    static const QHash<QString, std::pair<QString, QString>> labels{
        {QStringLiteral("move"), {QStringLiteral("folder"), QStringLiteral("noteShare.moveToGroup")}},
        {QStringLiteral("share"), {QStringLiteral("share"), QStringLiteral("notes.share")}},
        {QStringLiteral("history"), {QStringLiteral("clock"), QStringLiteral("noteCollab.history")}},
        {QStringLiteral("log"), {QStringLiteral("eye"), QStringLiteral("noteShare.log")}},
        {QStringLiteral("publink"), {QStringLiteral("link"), QStringLiteral("notePublink.title")}},
        {QStringLiteral("delete"), {QStringLiteral("delete"), QStringLiteral("common.delete")}},
    };
    QList<NoteSheetEntry> entries;
    for (const QString& word : menuEntries()) {
        // value() returns a temporary, which the const reference keeps alive for this pass of the
        // loop.
        const auto& [icon, key] = labels.value(word);
        NoteSheetEntry e{word, icon, t(key), QStringLiteral("note-menu-") + word};
        e.danger = word == QLatin1String("delete");
        // Sharing entries wait while re-sharing is switched off.
        if ((word == QLatin1String("share") || word == QLatin1String("publink")) && shareOff_) {
            e.enabled = false;
            e.subtitle = t(QStringLiteral("noteShare.shareOff"));
            e.subtitleName = QStringLiteral("note-menu-") + word + QStringLiteral("-off");
        }
        entries << e;
    }
    auto choosing = noteSheet(this, {}, entries, QStringLiteral("noteMenu"));
    const std::optional<QString> word = co_await std::move(choosing);
    if (!self || !word)
        co_return;
    auto acting = menuAction(*word);
    co_await std::move(acting);
}

// Runs the branch for one menu word. Server errors in any branch reach the catch at the end and
// become a toast if the page still exists.
QCoro::Task<> NoteEditorPage::menuAction(QString word)
{
    QPointer self(this);
    api::NotesClient notes = s_.biz.notes();
    try {
        if (word == QLatin1String("move")) {
            auto picking = pickNoteFolder(this, folder_, s_.biz);
            const std::optional<QString> chosen = co_await std::move(picking);
            // Choosing the folder the note is already in counts as no choice and sends nothing.
            if (!self || !chosen || *chosen == folder_)
                co_return;
            auto reading = notes.note(noteId_);
            const api::Note note = co_await std::move(reading);
            auto moving = notes.updateNote(noteId_, note.version, *chosen);
            co_await std::move(moving);
            if (!self)
                co_return;
            // Changed after the server accepted the move, so a failed request leaves the old
            // folder in place.
            folder_ = *chosen;
            toast(this, t(QStringLiteral("notes.moved")));
        } else if (word == QLatin1String("share")) {
            // Describes the note from the editor's own state, so the card shows the title and
            // picture on screen and the share flow need not fetch the note.
            api::Note note;
            note.id = noteId_;
            note.title = title_->text().trimmed();
            note.thumb = kesh::notes::deltaFirstImage(kesh::notes::deltaOps(
                QString::fromUtf8(QJsonDocument(editor_->model().toJson()).toJson(QJsonDocument::Compact))));
            note.owner = ownerId_;
            note.role = role_;
            note.access = access_;
            // The share flow does not read the version, so this value has no effect there.
            note.version = 1;
            auto sharing = shareNoteToChat(this, noteId_, note, notePreviewOf(editor_->model()));
            const std::optional<api::NoteAccess> access = co_await std::move(sharing);
            // Access comes back just when the owner's choice changed the rules and they were
            // saved; the lock icon then has to follow.
            if (self && access) {
                setAccess(*access);
                showChrome();
            }
        } else if (word == QLatin1String("history")) {
            auto* page = new NoteHistoryPage(
                noteId_,
                {s_.biz, [self](const QString& id) { return self ? self->userName(id) : id; }, s_.ensurePeople});
            history_ = page;
            auto pushing = push(this, page);
            co_await std::move(pushing);
        } else if (word == QLatin1String("log") || word == QLatin1String("publink")) {
            nav::Pages& pages = nav::pages();
            auto opening = openPage(word == QLatin1String("log") ? pages.noteLog(noteId_) : pages.notePublink(noteId_));
            co_await std::move(opening);
        } else if (word == QLatin1String("delete")) {
            ConfirmOptions options;
            options.danger = true;
            options.ok = t(QStringLiteral("common.delete"));
            auto asking = confirm(this, t(QStringLiteral("notes.deleteConfirm")), std::move(options));
            if (!co_await std::move(asking) || !self)
                co_return;
            auto deleting = notes.deleteNote(noteId_);
            co_await std::move(deleting);
            if (!self)
                co_return;
            toast(this, t(QStringLiteral("notes.deleted")));
            // Pops only while this page is on top; otherwise pop() would close another page lying
            // over it.
            if (Navigator* nav = Navigator::of(this); nav && nav->topPage() == this)
                nav->pop(true);
        }
    } catch (...) {
        if (self)
            toast(this, errText(std::current_exception()));
    }
}

// Opens the access page with the rules known here, waits for it to finish and then reads the rules
// again, since they may have been changed there.
QCoro::Task<> NoteEditorPage::openAccess()
{
    QPointer self(this);
    auto flushing = flushMeta();
    co_await std::move(flushing);
    if (!self || noteId_.isEmpty())
        co_return;
    if (!nav::pages().noteAccess.installed())
        co_return;
    auto opening = openPage(nav::pages().noteAccess(noteId_, access_, shareOff_));
    co_await std::move(opening);
    if (!self)
        co_return;
    auto reloading = reloadAccess();
    co_await std::move(reloading);
}

// Takes the access rules and the re-sharing switch from the server. On failure the old values stay
// and the error is logged without a toast.
QCoro::Task<> NoteEditorPage::reloadAccess()
{
    QPointer self(this);
    try {
        api::NotesClient notes = s_.biz.notes();
        auto reading = notes.note(noteId_);
        const api::Note note = co_await std::move(reading);
        if (!self)
            co_return;
        setAccess(note.access);
        shareOff_ = note.shareOff;
        showChrome();
    } catch (...) {
        logCaught(lcUiCaught(), "a note editor request");
    }
}

QCoro::Task<QVariant> NoteEditorPage::openPage(QWidget* page)
{
    auto pushing = push(this, page);
    co_return co_await std::move(pushing);
}

// Picks one picture, checks its size, uploads it and then inserts its address as an embed. The
// document is not touched until the upload has succeeded.
QCoro::Task<> NoteEditorPage::insertPicture()
{
    QPointer self(this);
    QStringList picked;
    try {
        // A function set in s_ replaces the standard picker; the upload below follows the same
        // pattern.
        auto picking = s_.pickPicture ? s_.pickPicture(this) : kesh::ui::moments::pickComposeMedia(this, 1, true);
        picked = co_await std::move(picking);
    } catch (...) {
        // A failed picker leaves the list empty, so the method ends just as it does after a
        // cancel.
        logCaught(lcUiCaught(), "the note picture picker");
    }
    if (!self || picked.isEmpty())
        co_return;
    const QString path = picked.first();
    // Checked before the upload so that a picture over the limit costs no transfer; the value
    // returned is the text to show.
    if (const auto refusal = kesh::media::checkSize(QStringLiteral("image"), QFileInfo(path).size())) {
        toast(this, *refusal);
        co_return;
    }
    toast(this, t(QStringLiteral("notes.imageUploading")));
    const auto [mime, ext] = notePictureKind(path);
    // The time in milliseconds keeps names apart: at 1000 a PNG becomes "note-1000.png".
    const QString name = QStringLiteral("note-%1.%2").arg(QDateTime::currentMSecsSinceEpoch()).arg(ext);
    QString url;
    try {
        auto uploading = s_.upload ? s_.upload(path, mime, name) : kesh::notes::uploadNoteFile(path, mime, name);
        url = co_await std::move(uploading);
    } catch (...) {
        if (self)
            toast(this,
                  t(QStringLiteral("notes.imageFailed"), {{QStringLiteral("err"), errText(std::current_exception())}}));
        co_return;
    }
    // The note may have become read-only during the upload, so the right to edit is tested again
    // and the picture is dropped if it is lost.
    if (!self || !editable())
        co_return;
    insertEmbed(editor_, QJsonObject{{QStringLiteral("image"), url}});
}

QCoro::Task<> NoteEditorPage::insertTable()
{
    QPointer self(this);
    // The dialog starts with two rows of two empty cells. A result without rows inserts nothing.
    auto editing = editNoteTable(this, {{QString(), QString()}, {QString(), QString()}});
    const std::optional<NoteTableRows> rows = co_await std::move(editing);
    if (!self || !rows || rows->isEmpty() || !editable())
        co_return;
    insertEmbed(editor_, noteTableEmbed(*rows));
}

// position and embed describe the table as it was when the dialog opened. The embed serves to find
// it again afterwards, because the document can change in the meantime.
QCoro::Task<> NoteEditorPage::editTable(int position, QJsonObject embed)
{
    QPointer self(this);
    auto editing = editNoteTable(this, kesh::notes::tableRows(embed.value(QLatin1String("table"))));
    const std::optional<NoteTableRows> rows = co_await std::move(editing);
    if (!self || !rows || !editable())
        co_return;
    // The table may have moved while the dialog was open.
    int at = position;
    // If the same embed is still at the old position, that position holds; otherwise the whole
    // document is searched.
    if (editor_->model().slice(at, at + 1).ops().value(0).embed != embed) {
        at = -1;
        int offset = 0;
        for (const delta::Op& op : editor_->model().ops()) {
            // Compares by content, so of several identical tables the first one is taken.
            if (op.isEmbed && op.embed == embed) {
                at = offset;
                break;
            }
            // Adds up lengths to get a document position: after a text of 5, an embed of 1 and a
            // text of 3, the table is at 9.
            offset += int(op.length());
        }
        // The table was removed or altered meanwhile, so this edit is given up instead of
        // overwriting something else.
        if (at < 0)
            co_return;
    }
    // Read before the change, which may move the selection.
    const auto [index, length] = editor_->selectionRange();
    // No rows means the table is to be deleted; the caret then goes where it stood.
    if (rows->isEmpty()) {
        editor_->applyChange(delta::Delta().retain(at).remove(1), ChangeSource::user);
        editor_->setSelectionRange(at, 0);
    } else {
        // One embed replaces another of the same length 1, so the positions after it do not shift
        // and the earlier selection still fits.
        editor_->applyChange(delta::Delta().retain(at).remove(1).insert(noteTableEmbed(*rows)), ChangeSource::user);
        editor_->setSelectionRange(index, length);
    }
}

} // namespace kesh::ui::notes
