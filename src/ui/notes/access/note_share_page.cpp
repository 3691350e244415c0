/*
 * Shows a frozen copy of a note and lets the reader keep it as a note of their own. The
 * constructor builds a stack of message, spinner and copy, then starts load(), which hands the
 * server's answer to showCopy() or puts the error text on the message page. showCopy() keeps the
 * answer in copy_, which saveMine() needs before it can create a note. Both requests may outlive
 * the page, so each checks a QPointer after waiting and before it touches a widget. Two free
 * helpers supply the menu entry and the tip for sharing that is switched off.
 */
#include "src/ui/notes/access/note_share_page.h"

#include "src/api/notes/notes_client.h"
#include "src/delta/delta_wire.h"
#include "src/i18n/i18n.h"
#include "src/im/notes/delta_text.h"
#include "src/theme/build_theme.h"
#include "src/theme/tg.h"
#include "src/ui/notes/editor/note_text_edit.h"
#include "src/ui/widgets/busy_ring.h"
#include "src/ui/widgets/err_text.h"
#include "src/ui/widgets/page_header.h"
#include "src/ui/widgets/toast.h"

#include <QJsonDocument>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace kesh::ui::notes {

namespace {

// A copy's body as the view shows it: always a document ending in a line break.
delta::Delta shareDocumentOr(const delta::Delta& body)
{
    // A body that is not a document, or holds no ops, becomes a single empty line. The check also
    // makes last() below valid.
    if (!body.isDocument() || body.isEmpty())
        return delta::Delta().insert(QStringLiteral("\n"));
    const delta::Op& last = body.ops().last();
    // The line break goes onto a copy, as body is const: "Hi" becomes "Hi\n", while "Hi\n" is
    // returned unchanged. A closing embed gets a line break after it.
    if (last.isEmbed || !last.text.endsWith(u'\n'))
        return delta::Delta(body).insert(QStringLiteral("\n"));
    return body;
}

} // namespace

NoteSharePage::NoteSharePage(QString shareID, NotesDeps deps, QWidget* parent)
    : QWidget(parent), shareID_(std::move(shareID)), d_(std::move(deps))
{
    setObjectName(QStringLiteral("noteSharePage"));
    setProperty("pageName", QStringLiteral("noteShare"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    auto* header = new PageHeader(t(QStringLiteral("notes.shared.title")), this);
    saveMine_ = new QPushButton(t(QStringLiteral("notes.shared.saveMine")), header);
    saveMine_->setObjectName(QStringLiteral("share-save-mine"));
    saveMine_->setProperty("kind", kTextButton);
    saveMine_->setCursor(Qt::PointingHandCursor);
    connect(saveMine_, &QPushButton::clicked, this, [this] { saveMine(); });
    header->addAction(saveMine_);
    // Offered once the copy is loaded.
    saveMine_->hide();
    col->addWidget(header);

    stack_ = new QStackedWidget(this);
    message_ = new QLabel(stack_);
    message_->setObjectName(QStringLiteral("share-message"));
    message_->setAlignment(Qt::AlignCenter);
    message_->setWordWrap(true);
    message_->setContentsMargins(24, 24, 24, 24);
    stack_->addWidget(message_);
    // Turns until the copy or a failure comes.
    auto* loading = new BusyRing(stack_);
    loading->setObjectName(QStringLiteral("share-loading"));
    stack_->addWidget(loading);
    stack_->setCurrentWidget(loading);
    auto* page = new QWidget(stack_);
    auto* pageCol = new QVBoxLayout(page);
    pageCol->setContentsMargins(0, 12, 0, 0);
    title_ = new QLabel(page);
    title_->setObjectName(QStringLiteral("share-title"));
    title_->setWordWrap(true);
    title_->setContentsMargins(16, 0, 16, 0);
    title_->setStyleSheet(QStringLiteral("font-size: 22px; font-weight: 600;"));
    pageCol->addWidget(title_);
    auto* snapshot = new QLabel(t(QStringLiteral("notes.shared.snapshot")), page);
    snapshot->setObjectName(QStringLiteral("share-snapshot"));
    snapshot->setContentsMargins(16, 4, 16, 4);
    snapshot->setStyleSheet(QStringLiteral("color: %1; font-size: 13px;").arg(tg(this).textMuted.name(QColor::HexArgb)));
    pageCol->addWidget(snapshot);
    body_ = new NoteTextEdit(page);
    body_->setObjectName(QStringLiteral("share-body"));
    body_->setReadOnly(true);
    body_->setFrameShape(QFrame::NoFrame);
    pageCol->addWidget(body_, 1);
    stack_->addWidget(page);
    col->addWidget(stack_, 1);
    // This comes last because load() and showCopy() use the stack, labels and editor made above.
    load();
}

QCoro::Task<> NoteSharePage::load()
{
    QPointer<NoteSharePage> self(this);
    try {
        api::NotesClient notes = d_.biz.notes();
        auto loading = notes.noteShare(shareID_);
        api::NoteShare copy = co_await std::move(loading);
        // The answer for a page that is gone is dropped. A std::exception thrown inside showCopy()
        // is caught below as well and ends as the message.
        if (self)
            showCopy(std::move(copy));
    } catch (const std::exception& e) {
        if (!self)
            co_return;
        message_->setText(errText(e));
        stack_->setCurrentWidget(message_);
    }
}

void NoteSharePage::showCopy(api::NoteShare copy)
{
    // Stored first, since the lines below read it and saveMine() does nothing without it.
    copy_ = std::move(copy);
    // The page's own colours, also in the dark (a style sheet above would
    // otherwise leave the text on the default white).
    const Tg& c = tg(this);
    body_->setStyleSheet(QStringLiteral("QTextEdit#share-body { background: %1; color: %2; padding: 0 10px; }")
                             .arg(c.paper.name(QColor::HexArgb), c.textPrimary.name(QColor::HexArgb)));
    // The "untitled" text is for display only: copy_ keeps the empty title, and saveMine() passes
    // that on.
    title_->setText(copy_->title.isEmpty() ? t(QStringLiteral("notes.untitled")) : copy_->title);
    body_->setModel(shareDocumentOr(delta::deltaFromWire(copy_->delta)));
    saveMine_->show();
    stack_->setCurrentWidget(body_->parentWidget());
}

QCoro::Task<> NoteSharePage::saveMine()
{
    // saving_ stops a second request while one is running; without a copy there is nothing to
    // create a note from.
    if (saving_ || !copy_)
        co_return;
    QPointer<NoteSharePage> self(this);
    saving_ = true;
    saveMine_->setEnabled(false);
    try {
        api::NotesClient notes = d_.biz.notes();
        // createNote() takes the plain text beside the Delta, so both are derived from the same
        // kept copy and agree.
        const QString text = kesh::notes::deltaPlainText(kesh::notes::deltaOps(copy_->delta));
        auto creating = notes.createNote(copy_->title, copy_->delta, {}, text, copy_->thumb);
        co_await std::move(creating);
        if (self)
            toast(this, t(QStringLiteral("notes.shared.savedMine")));
    } catch (const std::exception& e) {
        if (self)
            toast(this, errText(e));
    }
    if (!self)
        co_return;
    // Reached after success and failure alike, so a save that failed can be tried again with the
    // same button.
    saving_ = false;
    saveMine_->setEnabled(true);
}

NoteSheetEntry shareMenuItem(const QString& value, const QString& label, bool shareOff)
{
    NoteSheetEntry e{value, {}, label, QStringLiteral("menu-") + value};
    // With the value "link" the names are "menu-link" and "menu-link-off". While sharing is on,
    // the entry keeps its default subtitle fields.
    if (shareOff) {
        e.enabled = false;
        e.subtitle = t(QStringLiteral("noteShare.shareOff"));
        e.subtitleName = QStringLiteral("menu-") + value + QStringLiteral("-off");
    }
    return e;
}

QString shareOffTip(bool isOwner)
{
    return t(isOwner ? QStringLiteral("noteShare.shareOffOwner") : QStringLiteral("noteShare.shareOffOther"));
}

} // namespace kesh::ui::notes

#include "moc_note_share_page.cpp"
