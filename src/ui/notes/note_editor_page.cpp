/*
 * Runs the page that edits one note: it builds the widgets, fetches or creates the note, and keeps
 * text, title, tags, comments and presence in step with the server. An existing note passes
 * through load(), showNote() and startLive(); a new one is created on its first edit and then
 * joins the same live session. Text edits reach localChange(), which sends them or gathers them in
 * pending_ until onDoc() attaches the page. Title and tags travel apart, through flushMeta().
 * quiet_ marks changes the page makes itself, and syncReadOnly() must follow whatever alters the
 * result of editable().
 */
#include "src/ui/notes/note_editor_page.h"

#include "openim/client/friendship_manager.h"
#include "openim/client/group_manager.h"
#include "src/api/biz_exception.h"
#include "src/api/notes/notes_client.h"
#include "src/delta/delta_wire.h"
#include "src/i18n/i18n.h"
#include "src/im/im.h"
#include "src/im/moments/moments.h"
#include "src/im/notes/delta_text.h"
#include "src/im/vault/vault_crypto.h"
#include "src/notes/note_time.h"
#include "src/notes/pending_create.h"
#include "src/theme/tg.h"
#include "src/ui/widgets/line_icons.h"
#include "src/ui/nav/pages.h"
#include "src/ui/notes/editor/note_comments_panel.h"
#include "src/ui/notes/editor/note_markdown.h"
#include "src/ui/notes/editor/note_overlay.h"
#include "src/ui/notes/editor/note_text_edit.h"
#include "src/ui/notes/editor/note_toolbar.h"
#include "src/media/media_url.h"
#include "src/ui/notes/note_history_page.h"
#include "src/ui/widgets/busy_ring.h"
#include "src/ui/viewer/media_pages.h"
#include "src/ui/notes/library/notebook_page.h"
#include "src/ui/notes/vault/vault_view.h"
#include "src/ui/widgets/err_text.h"
#include "src/ui/widgets/lifecycle.h"
#include "src/ui/widgets/navigator.h"
#include "src/ui/widgets/page_header.h"
#include "src/ui/widgets/toast.h"
#include "src/util/caught.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QLabel>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QToolButton>
#include <QTextCursor>
#include <QVBoxLayout>

#include <utility>

namespace kesh::ui::notes {

using delta::Delta;
using kesh::notes::LiveStatus;

namespace {
// Each title edit restarts the single-shot timer, so the title is sent half a second after the
// last keystroke and not once per letter.
constexpr int kMetaDelayMs = 500;

QString bodyJson(const Delta& doc)
{
    return QString::fromUtf8(QJsonDocument(doc.toJson()).toJson(QJsonDocument::Compact));
}
} // namespace

// An empty id in the parameters means a new note: it is ready at once and nothing is requested
// until the first edit. Otherwise the text stays hidden and read-only until load() has an answer.
// cid_ is drawn anew for each page and names it in the live session.
NoteEditorPage::NoteEditorPage(Params params, Services services, QWidget* parent)
    : QWidget(parent), params_(std::move(params)), s_(std::move(services)),
      cid_(QString::fromLatin1(vault::randomBytes(16).toHex())), noteId_(params_.id), folder_(params_.folder)
{
    setObjectName(QStringLiteral("page-noteEditor"));
    setProperty("pageName", QStringLiteral("noteEditor"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    header_ = new PageHeader(QString(), this);
    status_ = new QLabel(header_);
    status_->setObjectName(QStringLiteral("note-status"));
    presence_ = new PresenceAvatars(header_);
    header_->addAction(presence_);
    header_->addAction(status_);
    commentsButton_ = new QToolButton(header_);
    commentsButton_->setObjectName(QStringLiteral("note-comments"));
    commentsButton_->setToolTip(t(QStringLiteral("noteCollab.comments")));
    commentsButton_->setAutoRaise(true);
    commentsButton_->hide();
    header_->addAction(commentsButton_);
    accessButton_ = new QToolButton(header_);
    accessButton_->setObjectName(QStringLiteral("note-access"));
    accessButton_->setToolTip(t(QStringLiteral("noteShare.share")));
    accessButton_->setAutoRaise(true);
    accessButton_->hide();
    header_->addAction(accessButton_);
    moreButton_ = new QToolButton(header_);
    moreButton_->setObjectName(QStringLiteral("note-more"));
    moreButton_->setToolTip(t(QStringLiteral("notes.more")));
    moreButton_->setIcon(lineIcon(QStringLiteral("moreH"), tg(this).textPrimary));
    moreButton_->setAutoRaise(true);
    moreButton_->hide();
    header_->addAction(moreButton_);
    col->addWidget(header_);
    bodyRow_ = new QHBoxLayout;
    bodyRow_->setSpacing(0);
    col->addLayout(bodyRow_, 1);
    auto* body = new QVBoxLayout;
    body->setSpacing(0);
    bodyRow_->addLayout(body, 1);

    title_ = new QLineEdit(this);
    title_->setObjectName(QStringLiteral("note-title"));
    title_->setMaxLength(200);
    title_->setFrame(false);
    QFont big = title_->font();
    big.setPointSizeF(big.pointSizeF() * 1.6);
    big.setWeight(QFont::DemiBold);
    title_->setFont(big);
    title_->setPlaceholderText(t(QStringLiteral("notes.titlePh")));
    title_->setContentsMargins(12, 8, 12, 0);
    body->addWidget(title_);

    meta_ = new QLabel(this);
    meta_->setObjectName(QStringLiteral("note-meta"));
    meta_->setContentsMargins(16, 0, 16, 4);
    QFont small = meta_->font();
    small.setPixelSize(13);
    meta_->setFont(small);
    meta_->hide();
    body->addWidget(meta_);

    tagRow_ = new QWidget(this);
    tagRow_->setObjectName(QStringLiteral("note-tags"));
    tagRow_->hide();
    body->addWidget(tagRow_);

    editor_ = new NoteTextEdit(this);
    editor_->setObjectName(QStringLiteral("note-body"));
    editor_->setFrameShape(QFrame::NoFrame);
    // The overlay's range rectangles rely on this side inset.
    editor_->document()->setDocumentMargin(16);
    body->addWidget(editor_, 1);
    // Has to come after the editor was added to this layout, since the strip is inserted right
    // below it.
    setupMedia(body);
    // The toolbar acts on the editor and so is built after it, then inserted above the title.
    toolbar_ = new NoteToolbar(editor_, {[this] { insertPicture(); }, [this] { insertTable(); }}, this);
    body->insertWidget(body->indexOf(title_), toolbar_);
    markdown_ = new NoteMarkdown(editor_);
    // The overlay gets functions and not objects, because live_ and comments_ do not exist yet.
    // Until they do, it sees empty lists.
    overlay_ = new NoteOverlay(editor_, {[this] { return live_ ? live_->users.value().values() : QList<kesh::notes::LiveUser>(); },
                                         [this] { return comments_ ? comments_->highlights() : QList<api::NoteSel>(); },
                                         [this](const QString& id) { return userName(id); }});

    error_ = new QLabel(this);
    error_->setObjectName(QStringLiteral("note-error"));
    error_->setAlignment(Qt::AlignCenter);
    error_->setWordWrap(true);
    error_->hide();
    body->addWidget(error_, 1);
    loading_ = new BusyRing(this);
    loading_->setObjectName(QStringLiteral("note-loading"));
    loading_->hide();
    body->addWidget(loading_, 1);

    metaTimer_.setSingleShot(true);
    metaTimer_.setInterval(kMetaDelayMs);
    connect(&metaTimer_, &QTimer::timeout, this, [this] { flushMeta(); });
    // Qt emits textEdited for the user's typing only, not for setText(), so titles coming from the
    // server do not pass here.
    connect(title_, &QLineEdit::textEdited, this, [this] { titleEdited(); });
    // Enter ends the title: writing goes on at the start of the body.
    connect(title_, &QLineEdit::returnPressed, this, [this] {
        if (editor_->isReadOnly())
            return;
        QTextCursor start = editor_->textCursor();
        start.movePosition(QTextCursor::Start);
        editor_->setTextCursor(start);
        editor_->setFocus(Qt::TabFocusReason);
    });
    // The one place every change of the text passes through. Only a user change made outside
    // quiet_ goes to the server; remote and page-made ones would otherwise be sent back.
    connect(editor_, &NoteTextEdit::changed, this, [this](const Delta& change, ChangeSource source) {
        if (source == ChangeSource::user && !quiet_)
            localChange(change);
        // A quiet change is reported as api, whatever its source says, so the Markdown helper does
        // not take it for typing.
        markdown_->onChange(change, quiet_ ? ChangeSource::api : source);
        // Comment ranges follow every change of the text, whoever made it.
        if (comments_)
            comments_->shift(change);
        // Running uploads remember where their media belong, so those positions must move with the
        // text as well.
        if (jobs_->busy())
            jobs_->shift(change);
    });
    connect(accessButton_, &QToolButton::clicked, this, [this] { openAccess(); });
    // A table opens for editing only while the note is editable. In a read-only note the click
    // falls through to the picture case, which does nothing for an embed without an acceptable
    // image address.
    connect(editor_, &NoteTextEdit::embedClicked, this, [this](int position, const QJsonObject& embed) {
        if (embed.contains(QLatin1String("table")) && editable())
            editTable(position, embed);
        else if (const auto url = kesh::media::safeMediaUrl(embed.value(QLatin1String("image")).toString())) {
            auto opening = kesh::ui::viewer::openImage(this, *url, std::nullopt);
            Q_UNUSED(opening);
        }
    });
    connect(moreButton_, &QToolButton::clicked, this, [this] { openMenu(); });
    // With a selection the button starts a comment on it; without one it just opens the list.
    connect(commentsButton_, &QToolButton::clicked, this, [this] {
        if (editor_->selectionRange().second > 0)
            commentSelection();
        else
            openComments();
    });
    editor_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(editor_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QMenu* menu = editor_->createStandardContextMenu(at);
        // The menu is made anew for each request and shown without waiting, so it has to delete
        // itself when closed.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        if (!noteId_.isEmpty() && comments_ && editor_->selectionRange().second > 0) {
            menu->addSeparator();
            QAction* comment = menu->addAction(t(QStringLiteral("noteCollab.comment")));
            comment->setObjectName(QStringLiteral("note-menu-comment"));
            connect(comment, &QAction::triggered, this, [this] { commentSelection(); });
        }
        menu->popup(editor_->viewport()->mapToGlobal(at));
    });
    // A selection may change without the caret moving (its anchor), and the other way round.
    const auto selected = [this] {
        // A new note has no live session until it has been created, so there is nobody to tell
        // about the selection.
        if (!live_)
            return;
        const auto [index, length] = editor_->selectionRange();
        live_->select(api::NoteSel{index, length});
    };
    connect(editor_, &QTextEdit::cursorPositionChanged, this, selected);
    connect(editor_, &QTextEdit::selectionChanged, this, selected);

    if (noteId_.isEmpty()) {
        loaded_ = true;
        syncReadOnly();
    } else {
        // Locked at once, so that nothing can be typed into the empty document that showNote()
        // will replace.
        editor_->setReadOnly(true);
        title_->setReadOnly(true);
        // A turning ring stands in for the note until it arrives.
        editor_->hide();
        title_->hide();
        loading_->show();
        load();
    }
}

void NoteEditorPage::showEvent(QShowEvent* event)
{
    // The title, meta line and tags sit on the page's paper like the text,
    // also in the dark.
    const Tg& colours = tg(this);
    // The palette is set again at each show, so colours that changed while the page was hidden are
    // picked up.
    QPalette p = palette();
    p.setColor(QPalette::Window, colours.paper);
    p.setColor(QPalette::Base, colours.paper);
    p.setColor(QPalette::Text, colours.textPrimary);
    p.setColor(QPalette::PlaceholderText, colours.textMuted);
    setPalette(p);
    setAutoFillBackground(true);
    QWidget::showEvent(event);
    // A new note starts in its title, not on the back button.
    if (!std::exchange(shownOnce_, true) && params_.id.isEmpty())
        title_->setFocus(Qt::OtherFocusReason);
}

// Sends a title or tags that the timer had not flushed yet. A note that was never created has no
// id to patch, so nothing is sent for it. The jobs and the live session are then told to stop,
// because their callbacks point into this page.
NoteEditorPage::~NoteEditorPage()
{
    if ((titleDirty_ || tagsDirty_) && !noteId_.isEmpty()) {
        // Sent without waiting: the page is going.
        api::NotesClient notes = s_.biz.notes();
        // All the request needs is passed as parameters, which are copied into the coroutine's
        // frame and outlive both the page and this lambda. Captures would die with the lambda. The
        // exception is caught inside because nobody awaits the task.
        [](api::NotesClient n, QString id, std::optional<QString> title, std::optional<QStringList> tags) -> QCoro::Task<> {
            try {
                auto saving = n.patchNoteMeta(id, title, tags);
                co_await std::move(saving);
            } catch (...) {
                logCaught(lcUiCaught(), "a note editor request");
            }
        }(notes, noteId_, titleDirty_ ? std::optional<QString>(title_->text().trimmed()) : std::nullopt,
          tagsDirty_ ? std::optional<QStringList>(tags_) : std::nullopt);
    }
    jobs_->dispose();
    if (live_)
        live_->dispose();
}

// The role must allow writing, the live session must not be gone, and the text must have somewhere
// to go: a note not yet created, one being created, or one attached to the session. An existing
// note therefore stays read-only between load() and the first onDoc().
bool NoteEditorPage::editable() const
{
    const bool canEdit = role_ == QLatin1String("owner") || role_ == QLatin1String("edit");
    const bool gone = live_ && live_->status.value() == LiveStatus::gone;
    return canEdit && !gone && (noteId_.isEmpty() || attached_ || creating_);
}

// Fetches the note, then shows it and joins the live session. Failures are kept and handled after
// the catch blocks, so that one check of self covers every outcome: the page may have been closed
// during the wait.
QCoro::Task<> NoteEditorPage::load()
{
    QPointer self(this);
    api::NotesClient notes = s_.biz.notes();
    std::exception_ptr failure;
    int status = 0;
    std::optional<api::Note> note;
    try {
        note = co_await notes.note(noteId_);
    } catch (const api::BizException& e) {
        status = e.status();
        failure = std::current_exception();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        // A reader without access who came by a card sees its frozen copy.
        Navigator* nav = Navigator::of(this);
        // Requires this page to be on top, because pop() takes off the top page, which could
        // otherwise be another one.
        if (status == 404 && !params_.share.isEmpty() && nav::pages().noteShare.installed() && nav
            && nav->topPage() == this) {
            // Built before the pop, while params_ can still be read. After the pop only the local
            // nav and copy are used, since this page may be on its way out.
            QWidget* copy = nav::pages().noteShare(params_.share);
            nav->pop(true);
            [[maybe_unused]] auto showing = nav->push(copy);
            co_return;
        }
        // Title and editor stay hidden here, so the message takes the place of the ring and the
        // note never becomes editable.
        error_->setText(status == 404 ? t(QStringLiteral("noteShare.noRight")) : errText(failure));
        error_->show();
        loading_->hide();
        co_return;
    }
    showNote(*note);
    startLive();
}

// Takes over a fetched note. Role and owner are set before showMeta(), which reads them, and the
// text goes in under quiet_, so that filling the editor is not mistaken for typing.
void NoteEditorPage::showNote(const api::Note& note)
{
    role_ = note.role;
    ownerId_ = note.owner;
    folder_ = note.folder;
    access_ = note.access;
    shareOff_ = note.shareOff;
    tags_ = note.tags;
    editedBy_ = note.editedBy;
    editedAt_ = note.updatedAt;
    showMeta();
    quiet_ = true;
    title_->setText(note.title);
    header_->setTitle(note.title);
    editor_->setModel(noteDocument(note.delta));
    quiet_ = false;
    loading_->hide();
    title_->show();
    editor_->show();
    // Upload positions were counted in the text just replaced and no longer apply.
    if (jobs_->busy())
        jobs_->reset();
    loaded_ = true;
    syncReadOnly();
}

// Opens the live session once; a second call, or one before the note has an id, does nothing. Both
// load() and create() end up here.
void NoteEditorPage::startLive()
{
    if (noteId_.isEmpty() || live_)
        return;
    kesh::notes::NoteLive::Callbacks cb;
    cb.onDoc = [this](const Delta& doc, bool first) { onDoc(doc, first); };
    cb.onRemote = [this](const Delta& change, const kesh::notes::LiveOp&) { onRemote(change); };
    cb.onEvent = [this](const kesh::notes::LiveEvent& e) { onEvent(e); };
    cb.onReloaded = [this] { toast(this, t(QStringLiteral("noteCollab.reloaded"))); };
    live_ = std::make_unique<kesh::notes::NoteLive>(cid_, noteId_, cb, std::make_unique<kesh::notes::BizLiveTransport>(s_.biz),
                                                    s_.timers);
    live_->status.listen(this, [this](LiveStatus) {
        syncReadOnly();
        showStatus();
    });
    live_->users.listen(this, [this](const QMap<QString, kesh::notes::LiveUser>& users) {
        // A set, because one person may be present more than once; names and faces are asked for
        // once per person.
        QSet<QString> ids;
        for (const kesh::notes::LiveUser& u : users)
            if (!u.user.isEmpty())
                ids.insert(u.user);
        if (s_.ensurePeople && !ids.isEmpty())
            s_.ensurePeople(ids);
        showPresence();
        overlay_->update();
    });
    // The session rests while the app is paused and picks up again on return.
    AppLifecycle::I().listen(this, [this](Lifecycle state) {
        if (state == Lifecycle::Paused)
            live_->pause();
        else if (state == Lifecycle::Resumed)
            live_->resume();
    });
    showStatus();
    // The comments model and the listeners are in place before start(), so the first live events
    // already find them.
    startComments();
    live_->start();
}

// Creates the comments model once per note and loads it in the background. The button appears
// straight away and its count follows when the model reports a change.
void NoteEditorPage::startComments()
{
    if (comments_ || noteId_.isEmpty())
        return;
    comments_ = new kesh::notes::NoteCommentsModel(s_.biz, noteId_, this);
    // setAccess() looks for more candidates only when a comments model exists, so the first search
    // has to be started here.
    loadMorePeople();
    connect(comments_, &kesh::notes::NoteCommentsModel::changed, this, [this] {
        showCommentsButton();
        overlay_->update();
    });
    showCommentsButton();
    // Page and model come in as guarded pointers, since either may be gone when the load returns.
    // The requested comment is opened only after the load, when the model can contain it.
    [](QPointer<NoteEditorPage> self, QPointer<kesh::notes::NoteCommentsModel> model) -> QCoro::Task<> {
        co_await model->load();
        if (!self || !model)
            co_return;
        QSet<QString> authors;
        for (const api::NoteComment& c : model->comments())
            if (!c.user.isEmpty() && c.user != self->s_.me)
                authors.insert(c.user);
        if (self->s_.ensurePeople && !authors.isEmpty())
            self->s_.ensurePeople(authors);
        if (!self->params_.focus.isEmpty())
            self->openComments(self->params_.focus);
    }(this, comments_);
}

// Shows the number of open comments beside the icon, and the bare icon when there are none. The
// button itself is hidden as long as there is no comments model.
void NoteEditorPage::showCommentsButton()
{
    const int open = comments_ ? comments_->openCount() : 0;
    commentsButton_->setIcon(lineIcon(QStringLiteral("chat"), tg(this).textPrimary));
    commentsButton_->setText(open > 0 ? QString::number(open) : QString());
    commentsButton_->setToolButtonStyle(open > 0 ? Qt::ToolButtonTextBesideIcon : Qt::ToolButtonIconOnly);
    commentsButton_->setProperty("badge", open);
    commentsButton_->setVisible(comments_ != nullptr);
}

// Sends a change live once the page is attached. Before that the changes are composed into one
// Delta in pending_, and the first of them on a new note starts create(). Later calls while the
// creation is running come back from create() at once, so they only add to pending_.
void NoteEditorPage::localChange(const Delta& change)
{
    if (!editable())
        return;
    if (attached_) {
        if (live_)
            live_->local(change);
        return;
    }
    pending_ = pending_ ? pending_->compose(change) : change;
    if (noteId_.isEmpty())
        create();
}

// Creates the note from what the editor holds now. creating_ keeps the page editable and blocks a
// second creation; on success it stays set until onDoc() attaches the page, so typing is never
// interrupted.
QCoro::Task<> NoteEditorPage::create()
{
    if (creating_ || !noteId_.isEmpty())
        co_return;
    QPointer self(this);
    creating_ = true;
    // The snapshot already contains the change that led here, so pending_ starts over. Type "a"
    // and then "b" during the request: "a" is in createdFrom_, and pending_ holds only "b".
    createdFrom_ = editor_->model();
    pending_.reset();
    const QString title = title_->text().trimmed();
    const QStringList tags = tags_;
    // Title and tags go out with the creation, so they are no longer unsent. The failure branch
    // marks them again.
    titleDirty_ = false;
    tagsDirty_ = false;
    const QList<QJsonObject> ops = kesh::notes::deltaOps(bodyJson(*createdFrom_));
    api::NotesClient notes = s_.biz.notes();
    std::optional<api::Note> created;
    try {
        auto creating = notes.createNote(title, bodyJson(*createdFrom_), folder_, kesh::notes::deltaPlainText(ops),
                                         kesh::notes::deltaFirstImage(ops), tags);
        created = co_await std::move(creating);
    } catch (...) {
        logCaught(lcUiCaught(), "a note editor request");
    }
    if (!self)
        co_return;
    // The text stays in the editor. The next edit calls create() again with the whole model, so
    // dropping the snapshot loses nothing.
    if (!created || created->id.isEmpty()) {
        creating_ = false;
        createdFrom_.reset();
        titleDirty_ = true;
        tagsDirty_ = tagsDirty_ || !tags.isEmpty();
        toast(this, t(QStringLiteral("notes.saveFailed")));
        syncReadOnly();
        co_return;
    }
    noteId_ = created->id;
    // Compared with what was sent, not taken from the flags: a title changed and changed back
    // during the request needs no second one.
    titleDirty_ = title_->text().trimmed() != title;
    tagsDirty_ = tags_ != tags;
    // Title edits made during the creation had no id to save to and did not start the timer, so it
    // is started here.
    if (titleDirty_ || tagsDirty_)
        metaTimer_.start();
    startLive();
    syncReadOnly();
}

// Receives the session's whole document, at the start or after a reload. For a note just created,
// text typed meanwhile is rebased onto it; otherwise, unless the first document equals the model,
// the editor's text is replaced.
void NoteEditorPage::onDoc(const Delta& doc, bool first)
{
    // Set before creating_ is cleared below, so that editable() has no moment in which neither
    // holds.
    attached_ = true;
    if (first && createdFrom_) {
        // Typed while the note was being created: kept over whatever the
        // server's first document holds, the server's text first.
        const Delta typed = pending_.value_or(Delta());
        // Gives two changes: apply brings the editor to the merged text, send tells the server
        // what it lacks. No result means the two texts could not be joined, and the server's
        // document replaces the editor's below.
        const auto rebased = kesh::notes::rebasePending(*createdFrom_, doc, typed);
        createdFrom_.reset();
        pending_.reset();
        creating_ = false;
        if (rebased) {
            // The rebase is not the user's typing. Without quiet_ handling, the part meant for the
            // editor alone could be taken for an edit to send.
            quiet_ = true;
            if (!rebased->apply.isEmpty())
                editor_->applyChange(rebased->apply, ChangeSource::api);
            quiet_ = false;
            syncReadOnly();
            if (!rebased->send.isEmpty())
                live_->local(rebased->send);
            return;
        }
        if (!typed.isEmpty())
            toast(this, t(QStringLiteral("noteCollab.reloaded")));
    }
    createdFrom_.reset();
    pending_.reset();
    creating_ = false;
    // With an equal text there is nothing to replace, and the caret and running uploads keep their
    // places.
    if (first && editor_->model() == doc) {
        syncReadOnly();
        return;
    }
    // Read before setModel() replaces the text, then put back, so that a reload does not throw the
    // user's selection away.
    const auto [index, length] = editor_->selectionRange();
    quiet_ = true;
    editor_->setModel(noteDocument(doc));
    quiet_ = false;
    if (jobs_->busy())
        jobs_->reset();
    editor_->setSelectionRange(index, length);
    syncReadOnly();
}

void NoteEditorPage::onRemote(const Delta& change)
{
    // A change that cannot be applied means the editor and the server have drifted apart, so the
    // whole document is fetched again.
    if (!editor_->applyChange(change, ChangeSource::remote) && live_)
        live_->reload();
}

// Handles the session's events other than text: a new role, title and tags from others, comments,
// and the end of the session.
void NoteEditorPage::onEvent(const kesh::notes::LiveEvent& event)
{
    if (const auto* hello = std::get_if<kesh::notes::LiveHello>(&event)) {
        // An empty role says nothing and leaves the present one in force.
        if (!hello->role.isEmpty() && hello->role != role_) {
            role_ = hello->role;
            syncReadOnly();
            showMeta();
        }
    } else if (const auto* meta = std::get_if<kesh::notes::LiveMeta>(&event)) {
        // A title typed here and not sent yet wins over the incoming one; overwriting it would
        // lose the user's words. The same goes for the tags below.
        if (!titleDirty_ && meta->title != title_->text()) {
            quiet_ = true;
            title_->setText(meta->title);
            quiet_ = false;
        }
        header_->setTitle(meta->title);
        if (!tagsDirty_ && meta->tags != tags_) {
            tags_ = meta->tags;
            showTags();
        }
        if (!meta->editedBy.isEmpty()) {
            editedBy_ = meta->editedBy;
            // The time of arrival by the local clock stands as the time of the edit.
            editedAt_ = QDateTime::currentMSecsSinceEpoch();
            showMeta();
        }
    } else if (const auto* comment = std::get_if<kesh::notes::LiveComment>(&event)) {
        if (comments_)
            comments_->apply(comment->op, comment->comment);
        if (!comment->comment.user.isEmpty() && s_.ensurePeople)
            s_.ensurePeople({comment->comment.user});
    } else if (std::holds_alternative<kesh::notes::LiveBye>(event)) {
        syncReadOnly();
    }
}

// Brings the widgets in line with editable(). Call it after changing role_, noteId_, attached_ or
// creating_, and when the live status changes; nothing recomputes these by itself.
void NoteEditorPage::syncReadOnly()
{
    const bool on = editable();
    editor_->setReadOnly(!on);
    title_->setReadOnly(!on);
    toolbar_->setVisible(on);
    showStatus();
    showChrome();
}

// Falls back to the id while no name is known. refreshPeople() redraws the places that show names
// once they arrive.
QString NoteEditorPage::userName(const QString& id) const
{
    const QString name = s_.nameOf ? s_.nameOf(id) : QString();
    return name.isEmpty() ? id : name;
}

// Joins up to three parts: the owner's name for everyone else, the last editor if that was another
// person, and a read-only note for the view role. With no parts the line is hidden and takes no
// room.
void NoteEditorPage::showMeta()
{
    QStringList parts;
    const bool owner = role_ == QLatin1String("owner");
    if (!owner && !ownerId_.isEmpty())
        parts.append(t(QStringLiteral("noteShare.ownerLine"), {{QStringLiteral("name"), userName(ownerId_)}}));
    if (!editedBy_.isEmpty() && editedBy_ != s_.me)
        parts.append(t(QStringLiteral("noteShare.editedBy"),
                       {{QStringLiteral("name"), userName(editedBy_)}, {QStringLiteral("time"), kesh::notes::noteTime(editedAt_)}}));
    if (role_ == QLatin1String("view"))
        parts.append(t(QStringLiteral("noteShare.readOnly")));
    meta_->setText(parts.join(QStringLiteral(" · ")));
    meta_->setStyleSheet(QStringLiteral("color: %1;").arg(tg(this).textSecondary.name(QColor::HexArgb)));
    meta_->setVisible(!parts.isEmpty());
}

void NoteEditorPage::refreshPeople()
{
    if (history_)
        history_->refreshPeople();
    showMeta();
    showPresence();
    overlay_->update();
}

// Counts people, not sessions: someone present twice is listed once. The label adds one for the
// user of this page, so two others give 3.
void NoteEditorPage::showPresence()
{
    QStringList present;
    if (live_)
        for (const kesh::notes::LiveUser& u : live_->users.value())
            if (!u.user.isEmpty() && !present.contains(u.user))
                present.append(u.user);
    presence_->setPeople(present, [this](const QString& id) { return userName(id); }, s_.faceOf,
                         t(QStringLiteral("noteCollab.editingN"), {{QStringLiteral("n"), present.size() + 1}}));
}

// Only one message fits, so the gravest wins: lost access, then a failed save of title or tags,
// then connecting. In the normal state the text is empty.
void NoteEditorPage::showStatus()
{
    QString text;
    bool danger = false;
    if (live_ && live_->status.value() == LiveStatus::gone) {
        text = t(QStringLiteral("noteShare.noRight"));
        danger = true;
    } else if (metaFailed_) {
        text = t(QStringLiteral("notes.saveFailed"));
        danger = true;
    } else if (live_ && live_->status.value() == LiveStatus::connecting) {
        text = t(QStringLiteral("noteCollab.connecting"));
    }
    status_->setText(text);
    status_->setStyleSheet(QStringLiteral("color: %1;").arg((danger ? tg(this).negative : tg(this).textMuted).name(QColor::HexArgb)));
}

// Marks the title as unsent and lets the timer save it. On a new note the first letter of the
// title creates the note at once, just as text in the body does.
void NoteEditorPage::titleEdited()
{
    if (quiet_ || !editable())
        return;
    titleDirty_ = true;
    header_->setTitle(title_->text());
    if (noteId_.isEmpty())
        create();
    else
        metaTimer_.start();
}

// Sends the title, the tags or both, whichever changed. Only one request is out at a time, so an
// older title cannot arrive after a newer one.
QCoro::Task<> NoteEditorPage::flushMeta()
{
    metaTimer_.stop();
    if (noteId_.isEmpty() || (!titleDirty_ && !tagsDirty_) || metaFlight_)
        co_return;
    QPointer self(this);
    // Cleared before the request, so that a flag found set afterwards means an edit made during
    // the wait.
    const bool title = std::exchange(titleDirty_, false);
    const bool tags = std::exchange(tagsDirty_, false);
    metaFlight_ = true;
    api::NotesClient notes = s_.biz.notes();
    bool ok = true;
    try {
        // A field left without a value is one that did not change.
        std::optional<QString> sentTitle;
        std::optional<QStringList> sentTags;
        if (title)
            sentTitle = title_->text().trimmed();
        if (tags)
            sentTags = tags_;
        // Built outside the co_await: temporaries inside one are destroyed twice by this compiler.
        auto saving = notes.patchNoteMeta(noteId_, std::move(sentTitle), std::move(sentTags));
        co_await std::move(saving);
    } catch (...) {
        ok = false;
    }
    if (!self)
        co_return;
    metaFlight_ = false;
    // The failure stays in the status line until a later save succeeds.
    metaFailed_ = !ok;
    // After a failure the fields count as unsent again, but no timer is started: they go out with
    // the next title edit or, at the latest, from the destructor.
    titleDirty_ = titleDirty_ || (!ok && title);
    tagsDirty_ = tagsDirty_ || (!ok && tags);
    showStatus();
    // Changed while the request was out.
    if (ok && (titleDirty_ || tagsDirty_))
        metaTimer_.start();
}

// Friends (when the rules give friends access) and members of the groups the
// rules name, from the IM client; a failure keeps what was found before it.
static QCoro::Task<QList<std::pair<QString, QString>>> noteMentionFriendsAndMembers(im::Im* im, api::NoteAccess access)
{
    // Upper limits for one request each; no further pages are fetched, so in longer lists the
    // people beyond them are not offered.
    constexpr qint64 kFriends = 1000;
    constexpr qint64 kMembers = 500;
    QList<std::pair<QString, QString>> found;
    try {
        auto ready = im->untilReady();
        co_await std::move(ready);
        if (!access.friends.isEmpty()) {
            auto listing = im->sdk().friendshipManager().getFriendListPage(0, kFriends, false);
            const QList<openim::FriendInfo> friends = co_await std::move(listing);
            for (const openim::FriendInfo& f : friends) {
                // The user's own remark for a friend is preferred to the friend's nickname.
                const QString remark = f.remark.value_or(QString());
                found.append({f.userID.value_or(QString()), remark.isEmpty() ? f.nickname.value_or(QString()) : remark});
            }
        }
        // A friend who is also a member is added again here. mentionPeople() keeps the first entry
        // for an id, so the friend's entry with the remark wins.
        for (const auto& group : access.groups) {
            auto listing = im->sdk().groupManager().getGroupMemberList(group.id, 0, 0, kMembers);
            const QList<openim::GroupMembersInfo> members = co_await std::move(listing);
            for (const openim::GroupMembersInfo& m : members)
                found.append({m.userID.value_or(QString()), m.nickname.value_or(QString())});
        }
    } catch (...) {
        // One failing group also ends the search in the groups after it, because the whole search
        // shares this try block.
        logCaught(lcUiCaught(), "friends and group members for mentions");
    }
    co_return found;
}

// Registers how a note page is built, so that callers can open one through nav::pages() without
// knowing this class. The notebook and vault pages are installed along with it.
void installNotePages()
{
    nav::pages().noteEditor.install([](nav::NoteEditorArgs args) -> QWidget* {
        im::Im& im = im::Im::I();
        NoteEditorPage::Params p{std::move(args.id), std::move(args.folder), std::move(args.share), std::move(args.focus)};
        im::Moments& people = im::Moments::I();
        // The services are filled in by position, so their order must match the struct, and the
        // three empty ones keep the places of callbacks this page is not given. The user id is
        // read once, when the page is built.
        auto* page = new NoteEditorPage(std::move(p), {im.biz(), im.userID.value().value_or(QString()), im::qtTimers(),
                                                       [&people](const QString& id) { return people.nameOf(id); },
                                                       [&people](const QString& id) { return people.faceOf(id); },
                                                       [&people](QSet<QString> ids) { people.ensurePeople(std::move(ids)); },
                                                       {}, {}, {},
                                                       [im = &im](api::NoteAccess access) {
                                                           return noteMentionFriendsAndMembers(im, std::move(access));
                                                       }});
        // Names and faces may arrive after the page is drawn; each tick redraws them. The listener
        // is tied to the page, which it calls.
        people.peopleTick.listen(page, [page](qint64) { page->refreshPeople(); });
        return page;
    });
    installNotebookPage();
    installVaultPage();
}

} // namespace kesh::ui::notes

#include "moc_note_editor_page.cpp"
