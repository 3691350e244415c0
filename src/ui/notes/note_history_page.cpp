/*
 * Lists the saved versions of a note, shows one of them read only and restores it on request. The
 * list page fetches its versions as soon as it is built, and a click pushes a version page that
 * fetches its own content. A restore pops the version page with true, and that result makes the
 * list page pop itself with true as well, so whoever opened the history learns of it. The loads,
 * the opening and the restore are coroutines that watch their page through a QPointer and test it
 * after each wait, because the page may be deleted meanwhile.
 */
#include "src/ui/notes/note_history_page.h"

#include "src/api/notes/notes_client.h"
#include "src/i18n/i18n.h"
#include "src/notes/note_time.h"
#include "src/theme/tg.h"
#include "src/ui/widgets/line_icons.h"
#include "src/ui/notes/editor/note_text_edit.h"
#include "src/ui/widgets/busy_ring.h"
#include "src/ui/widgets/dialogs.h"
#include "src/ui/widgets/err_text.h"
#include "src/ui/widgets/nav.h"
#include "src/ui/widgets/navigator.h"
#include "src/ui/widgets/page_header.h"
#include "src/ui/widgets/toast.h"

#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QVBoxLayout>

namespace kesh::ui::notes {

namespace {

// The click handler reads the version id back from this role, so a row does not depend on its
// index in the list.
constexpr int kHistoryVersionRole = Qt::UserRole;
constexpr int kHistoryKeyRole = Qt::UserRole + 1;

// Starts hidden and is shown for an error or an empty list. It shares the column with the ring and
// the content, and the pages keep one of the three visible at a time, since hidden widgets take no
// room in the layout.
QLabel* noteHistoryStateLabel(QWidget* parent)
{
    auto* l = new QLabel(parent);
    l->hide();
    l->setObjectName(QStringLiteral("history-state"));
    l->setAlignment(Qt::AlignCenter);
    l->setWordWrap(true);
    l->setContentsMargins(24, 24, 24, 24);
    return l;
}

// A page closes itself with a result on its navigator.
void noteHistoryClose(QWidget* page, const QVariant& result)
{
    // Pops only while this page is on top; otherwise the result would go to, and close, a page
    // lying above it.
    if (Navigator* nav = Navigator::of(page); nav && nav->topPage() == page)
        nav->pop(result);
}

} // namespace

NoteHistoryPage::NoteHistoryPage(QString noteId, NoteHistoryServices services, QWidget* parent)
    : QWidget(parent), noteId_(std::move(noteId)), s_(std::move(services))
{
    setObjectName(QStringLiteral("page-noteHistory"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    col->addWidget(new PageHeader(t(QStringLiteral("noteCollab.history")), this));
    state_ = noteHistoryStateLabel(this);
    col->addWidget(state_, 1);
    // Turns until the answer comes.
    loading_ = new BusyRing(this);
    loading_->setObjectName(QStringLiteral("history-loading"));
    col->addWidget(loading_, 1);
    hint_ = new QLabel(t(QStringLiteral("noteCollab.historyHint")), this);
    hint_->setObjectName(QStringLiteral("history-hint"));
    hint_->setWordWrap(true);
    hint_->setContentsMargins(16, 10, 16, 6);
    QFont small = hint_->font();
    small.setPixelSize(13);
    hint_->setFont(small);
    hint_->setStyleSheet(QStringLiteral("color: %1;").arg(tg(this).textMuted.name()));
    hint_->hide();
    col->addWidget(hint_);
    list_ = new QListWidget(this);
    list_->setObjectName(QStringLiteral("history-list"));
    list_->setFrameShape(QFrame::NoFrame);
    list_->setWordWrap(true);
    list_->hide();
    col->addWidget(list_, 1);
    connect(list_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        const QString id = item->data(kHistoryVersionRole).toString();
        for (const api::NoteVersion& v : versions_.value_or(QList<api::NoteVersion>()))
            if (v.id == id) {
                // open() takes the version by value, so its coroutine keeps its own copy after
                // this temporary list is gone.
                open(v);
                return;
            }
    });
    // Comes last because a QCoro task starts running at once and uses the widgets made above. It
    // also runs on when the returned task is dropped, so nothing has to hold it.
    load();
}

QCoro::Task<> NoteHistoryPage::load()
{
    QPointer self(this);
    QList<api::NoteVersion> versions;
    try {
        api::NotesClient notes = s_.biz.notes();
        auto loading = notes.noteVersions(noteId_);
        versions = co_await std::move(loading);
    } catch (...) {
        // On failure versions_ stays unset, so a later refreshPeople() returns early in showList()
        // and leaves the error text standing.
        if (self) {
            loading_->hide();
            state_->setText(errText(std::current_exception()));
            state_->show();
        }
        co_return;
    }
    if (!self)
        co_return;
    // Collects each editor once, without empty ids: versions edited by a, b and by b, c ask for a,
    // b and c in one call.
    QSet<QString> editors;
    for (const api::NoteVersion& v : versions)
        for (const QString& e : v.editors)
            if (!e.isEmpty())
                editors.insert(e);
    if (s_.ensurePeople && !editors.isEmpty())
        s_.ensurePeople(editors);
    // Set only after the names were asked for. Should refreshPeople() be called before this point,
    // showList() finds no versions and does nothing; the call below then draws the list.
    versions_ = std::move(versions);
    showList();
}

void NoteHistoryPage::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), tg(this).paper);
}

// Rebuilds everything from versions_, so it can be called again whenever names arrive. Until the
// versions have loaded it leaves the ring or the error alone.
void NoteHistoryPage::showList()
{
    if (!versions_)
        return;
    if (versions_->isEmpty()) {
        loading_->hide();
        state_->show();
        state_->setText(t(QStringLiteral("noteCollab.historyEmpty")));
        state_->setStyleSheet(QStringLiteral("color: %1;").arg(tg(this).textMuted.name()));
        return;
    }
    state_->hide();
    loading_->hide();
    hint_->show();
    // On the page's paper in either theme, in the colours in effect now.
    const Tg& colours = tg(this);
    list_->setStyleSheet(QStringLiteral("QListWidget { background: transparent; color: %1; }"
                                        " QListWidget::item { padding: 10px 16px; border-bottom: 1px solid %2; }")
                             .arg(colours.textPrimary.name(QColor::HexArgb), colours.hairline.name(QColor::HexArgb)));
    list_->show();
    // Without clearing, each refresh would append the same rows again. Rows keep the order in
    // which the versions arrived.
    list_->clear();
    for (const api::NoteVersion& v : *versions_) {
        QStringList names;
        // Falls back to the id when there is no lookup or it knows no name: editors u1 and u2,
        // with only u1 known as Ann, give "Ann、u2" on the row's second line.
        for (const QString& e : v.editors)
            names << (s_.nameOf && !s_.nameOf(e).isEmpty() ? s_.nameOf(e) : e);
        QString text = kesh::notes::noteLogTime(v.at);
        if (!names.isEmpty())
            text += QLatin1Char('\n') + names.join(QStringLiteral("、"));
        // Passing list_ as the parent appends the item to the list and gives the list ownership,
        // so no addItem() follows.
        auto* item = new QListWidgetItem(lineIcon(QStringLiteral("clock"), tg(this).textSecondary, 18), text, list_);
        item->setData(kHistoryVersionRole, v.id);
        item->setData(kHistoryKeyRole, QStringLiteral("version-") + v.id);
        item->setToolTip(names.join(QStringLiteral("、")));
    }
}

void NoteHistoryPage::refreshPeople()
{
    showList();
}

QCoro::Task<> NoteHistoryPage::open(api::NoteVersion version)
{
    QPointer self(this);
    auto pushing = push(this, new NoteVersionPage(noteId_, version, s_.biz));
    // Resumes when the version page is left. Going back without a restore yields a value that
    // reads as false, and the list stays open.
    const QVariant restored = co_await std::move(pushing);
    if (self && restored.toBool())
        noteHistoryClose(this, true);
}

// The version handed over from the list supplies the time for the header and the id for load();
// the text shown comes from the fetched copy.
NoteVersionPage::NoteVersionPage(QString noteId, api::NoteVersion version, api::BizApi biz, QWidget* parent)
    : QWidget(parent), noteId_(std::move(noteId)), version_(std::move(version)), biz_(std::move(biz))
{
    setObjectName(QStringLiteral("page-noteVersion"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    auto* header = new PageHeader(kesh::notes::noteLogTime(version_.at), this);
    restore_ = new QPushButton(t(QStringLiteral("noteCollab.restore")), header);
    restore_->setObjectName(QStringLiteral("version-restore"));
    restore_->setFlat(true);
    header->addAction(restore_);
    // Offered once the version is shown.
    restore_->hide();
    col->addWidget(header);
    state_ = noteHistoryStateLabel(this);
    col->addWidget(state_, 1);
    // Turns until the answer comes.
    loading_ = new BusyRing(this);
    loading_->setObjectName(QStringLiteral("history-loading"));
    col->addWidget(loading_, 1);
    view_ = new NoteTextEdit(this);
    view_->setObjectName(QStringLiteral("version-body"));
    view_->setFrameShape(QFrame::NoFrame);
    view_->document()->setDocumentMargin(16);
    view_->setReadOnly(true);
    view_->hide();
    col->addWidget(view_, 1);
    connect(restore_, &QPushButton::clicked, this, [this] { restore(); });
    load();
}

QCoro::Task<> NoteVersionPage::load()
{
    QPointer self(this);
    api::NoteVersion full;
    try {
        api::NotesClient notes = biz_.notes();
        auto loading = notes.noteVersion(noteId_, version_.id);
        full = co_await std::move(loading);
    } catch (...) {
        if (self) {
            loading_->hide();
            state_->setText(errText(std::current_exception()));
            state_->show();
        }
        co_return;
    }
    if (!self)
        co_return;
    // The body is set before the view and the restore button appear, so a restore is offered only
    // for content the user can see.
    view_->setModel(noteDocument(full.delta));
    state_->hide();
    loading_->hide();
    view_->show();
    restore_->show();
}

QCoro::Task<> NoteVersionPage::restore()
{
    QPointer self(this);
    ConfirmOptions options;
    options.ok = t(QStringLiteral("noteCollab.restore"));
    auto asking = confirm(this,
                          t(QStringLiteral("noteCollab.restoreConfirm"),
                            {{QStringLiteral("time"), kesh::notes::noteLogTime(version_.at)}}),
                          std::move(options));
    const bool yes = co_await std::move(asking);
    if (!self || !yes)
        co_return;
    // Stays disabled until the answer comes, so a second click cannot send the same restore again.
    restore_->setEnabled(false);
    try {
        api::NotesClient notes = biz_.notes();
        auto restoring = notes.restoreNoteVersion(noteId_, version_.id);
        co_await std::move(restoring);
    } catch (...) {
        if (self) {
            toast(this, errText(std::current_exception()));
            restore_->setEnabled(true);
        }
        co_return;
    }
    if (!self)
        co_return;
    // Enabled again even on success, because noteHistoryClose() leaves the page open when it is
    // not on top.
    restore_->setEnabled(true);
    toast(this, t(QStringLiteral("noteCollab.restored")));
    noteHistoryClose(this, true);
}

} // namespace kesh::ui::notes

#include "moc_note_history_page.cpp"
