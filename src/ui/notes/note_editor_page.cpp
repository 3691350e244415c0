#include "src/ui/notes/note_editor_page.h"

#include "src/api/biz_exception.h"
#include "src/api/notes/notes_client.h"
#include "src/delta/delta_wire.h"
#include "src/i18n/i18n.h"
#include "src/im/im.h"
#include "src/im/notes/delta_text.h"
#include "src/im/vault/vault_crypto.h"
#include "src/notes/pending_create.h"
#include "src/theme/tg.h"
#include "src/ui/home/home_pages.h"
#include "src/ui/notes/editor/note_text_edit.h"
#include "src/ui/notes/library/notebook_page.h"
#include "src/ui/notes/vault/vault_view.h"
#include "src/ui/widgets/err_text.h"
#include "src/ui/widgets/lifecycle.h"
#include "src/ui/widgets/page_header.h"
#include "src/ui/widgets/toast.h"
#include "src/util/caught.h"

#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QTextCursor>
#include <QVBoxLayout>

#include <utility>

namespace kesh::ui::notes {

using delta::Delta;
using kesh::notes::LiveStatus;

namespace {
constexpr int kMetaDelayMs = 500;

// A body that cannot be shown gives an empty document; a document always
// ends with a line break, as the editor shows it.
Delta documentOr(const Delta& body)
{
    if (!body.isDocument() || body.isEmpty())
        return Delta().insert(QStringLiteral("\n"));
    const delta::Op& last = body.ops().last();
    if (last.isEmbed || !last.text.endsWith(u'\n'))
        return Delta(body).insert(QStringLiteral("\n"));
    return body;
}

QString bodyJson(const Delta& doc)
{
    return QString::fromUtf8(QJsonDocument(doc.toJson()).toJson(QJsonDocument::Compact));
}
} // namespace

NoteEditorPage::NoteEditorPage(Params params, Services services, QWidget* parent)
    : QWidget(parent), params_(std::move(params)), s_(std::move(services)),
      cid_(QString::fromLatin1(vault::randomBytes(16).toHex())), noteId_(params_.id)
{
    setObjectName(QStringLiteral("page-noteEditor"));
    setProperty("pageName", QStringLiteral("noteEditor"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    header_ = new PageHeader(QString(), this);
    status_ = new QLabel(header_);
    status_->setObjectName(QStringLiteral("note-status"));
    header_->addAction(status_);
    col->addWidget(header_);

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
    col->addWidget(title_);

    editor_ = new NoteTextEdit(this);
    editor_->setObjectName(QStringLiteral("note-body"));
    editor_->setFrameShape(QFrame::NoFrame);
    col->addWidget(editor_, 1);

    error_ = new QLabel(this);
    error_->setObjectName(QStringLiteral("note-error"));
    error_->setAlignment(Qt::AlignCenter);
    error_->setWordWrap(true);
    error_->hide();
    col->addWidget(error_, 1);

    metaTimer_.setSingleShot(true);
    metaTimer_.setInterval(kMetaDelayMs);
    connect(&metaTimer_, &QTimer::timeout, this, [this] { flushMeta(); });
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
    connect(editor_, &NoteTextEdit::changed, this, [this](const Delta& change, ChangeSource source) {
        if (source == ChangeSource::user && !quiet_)
            localChange(change);
    });
    connect(editor_, &QTextEdit::cursorPositionChanged, this, [this] {
        if (!live_)
            return;
        const auto [index, length] = editor_->selectionRange();
        live_->select(api::NoteSel{index, length});
    });

    if (noteId_.isEmpty()) {
        loaded_ = true;
        syncReadOnly();
    } else {
        editor_->setReadOnly(true);
        title_->setReadOnly(true);
        load();
    }
}

void NoteEditorPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A new note starts in its title, not on the back button.
    if (!std::exchange(shownOnce_, true) && params_.id.isEmpty())
        title_->setFocus(Qt::OtherFocusReason);
}

NoteEditorPage::~NoteEditorPage()
{
    if (titleDirty_ && !noteId_.isEmpty()) {
        // Sent without waiting: the page is going.
        api::NotesClient notes = s_.biz.notes();
        [](api::NotesClient n, QString id, QString title) -> QCoro::Task<> {
            try {
                co_await n.patchNoteMeta(id, title, std::nullopt);
            } catch (...) {
                logCaught(lcUiCaught(), "a note editor request");
            }
        }(notes, noteId_, title_->text().trimmed());
    }
    if (live_)
        live_->dispose();
}

bool NoteEditorPage::editable() const
{
    const bool canEdit = role_ == QLatin1String("owner") || role_ == QLatin1String("edit");
    const bool gone = live_ && live_->status.value() == LiveStatus::gone;
    return canEdit && !gone && (noteId_.isEmpty() || attached_ || creating_);
}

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
        // The shared-note page of a card is not built yet: a lost note says so.
        error_->setText(status == 404 ? t(QStringLiteral("noteShare.noRight")) : errText(failure));
        error_->show();
        editor_->hide();
        title_->hide();
        co_return;
    }
    showNote(*note);
    startLive();
}

void NoteEditorPage::showNote(const api::Note& note)
{
    role_ = note.role;
    quiet_ = true;
    title_->setText(note.title);
    header_->setTitle(note.title);
    editor_->setModel(documentOr(delta::deltaFromWire(note.delta)));
    quiet_ = false;
    loaded_ = true;
    syncReadOnly();
}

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
    AppLifecycle::I().listen(this, [this](Lifecycle state) {
        if (state == Lifecycle::Paused)
            live_->pause();
        else if (state == Lifecycle::Resumed)
            live_->resume();
    });
    showStatus();
    live_->start();
}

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

QCoro::Task<> NoteEditorPage::create()
{
    if (creating_ || !noteId_.isEmpty())
        co_return;
    QPointer self(this);
    creating_ = true;
    createdFrom_ = editor_->model();
    pending_.reset();
    const QString title = title_->text().trimmed();
    titleDirty_ = false;
    const QList<QJsonObject> ops = kesh::notes::deltaOps(bodyJson(*createdFrom_));
    api::NotesClient notes = s_.biz.notes();
    std::optional<api::Note> created;
    try {
        created = co_await notes.createNote(title, bodyJson(*createdFrom_), params_.folder, kesh::notes::deltaPlainText(ops),
                                            kesh::notes::deltaFirstImage(ops));
    } catch (...) {
        logCaught(lcUiCaught(), "a note editor request");
    }
    if (!self)
        co_return;
    if (!created || created->id.isEmpty()) {
        creating_ = false;
        createdFrom_.reset();
        titleDirty_ = true;
        toast(this, t(QStringLiteral("notes.saveFailed")));
        syncReadOnly();
        co_return;
    }
    noteId_ = created->id;
    if (title_->text().trimmed() != title) {
        titleDirty_ = true;
        metaTimer_.start();
    }
    startLive();
    syncReadOnly();
}

void NoteEditorPage::onDoc(const Delta& doc, bool first)
{
    attached_ = true;
    if (first && createdFrom_) {
        // Typed while the note was being created: kept over whatever the
        // server's first document holds, the server's text first.
        const Delta typed = pending_.value_or(Delta());
        const auto rebased = kesh::notes::rebasePending(*createdFrom_, doc, typed);
        createdFrom_.reset();
        pending_.reset();
        creating_ = false;
        if (rebased) {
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
    if (first && editor_->model() == doc) {
        syncReadOnly();
        return;
    }
    const auto [index, length] = editor_->selectionRange();
    quiet_ = true;
    editor_->setModel(documentOr(doc));
    quiet_ = false;
    editor_->setSelectionRange(index, length);
    syncReadOnly();
}

void NoteEditorPage::onRemote(const Delta& change)
{
    if (!editor_->applyChange(change, ChangeSource::remote) && live_)
        live_->reload();
}

void NoteEditorPage::onEvent(const kesh::notes::LiveEvent& event)
{
    if (const auto* hello = std::get_if<kesh::notes::LiveHello>(&event)) {
        if (!hello->role.isEmpty() && hello->role != role_) {
            role_ = hello->role;
            syncReadOnly();
        }
    } else if (const auto* meta = std::get_if<kesh::notes::LiveMeta>(&event)) {
        if (!titleDirty_ && meta->title != title_->text()) {
            quiet_ = true;
            title_->setText(meta->title);
            quiet_ = false;
        }
        header_->setTitle(meta->title);
    } else if (std::holds_alternative<kesh::notes::LiveBye>(event)) {
        syncReadOnly();
    }
}

void NoteEditorPage::syncReadOnly()
{
    const bool on = editable();
    editor_->setReadOnly(!on);
    title_->setReadOnly(!on);
    showStatus();
}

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

QCoro::Task<> NoteEditorPage::flushMeta()
{
    metaTimer_.stop();
    if (noteId_.isEmpty() || !titleDirty_ || metaFlight_)
        co_return;
    QPointer self(this);
    titleDirty_ = false;
    metaFlight_ = true;
    api::NotesClient notes = s_.biz.notes();
    bool ok = true;
    try {
        co_await notes.patchNoteMeta(noteId_, title_->text().trimmed(), std::nullopt);
    } catch (...) {
        ok = false;
    }
    if (!self)
        co_return;
    metaFlight_ = false;
    metaFailed_ = !ok;
    if (!ok)
        titleDirty_ = true;
    showStatus();
    // Typed while the request was out.
    if (ok && titleDirty_)
        metaTimer_.start();
}

void installNotePages()
{
    home::setPageFactory(QStringLiteral("noteEditor"), [](const QVariantMap& args) -> QWidget* {
        im::Im& im = im::Im::I();
        NoteEditorPage::Params p{args.value(QStringLiteral("id")).toString(), args.value(QStringLiteral("folder")).toString(),
                                 args.value(QStringLiteral("share")).toString(), args.value(QStringLiteral("focus")).toString()};
        return new NoteEditorPage(std::move(p), {im.biz(), im.userID.value().value_or(QString()), im::qtTimers()});
    });
    installNotebookPage();
    installVaultPage();
}

} // namespace kesh::ui::notes

#include "moc_note_editor_page.cpp"
