/*
 * Shows one group's documents in a list and lets the user add a new one. A load fetches the rows
 * and passes them to showDocuments, which switches a stacked body from the spinner to the list or
 * to a message. Opening a row and creating a document both go through the editor page, and a fresh
 * load follows once push finishes. The row delegate has no data of its own: it reads the page's
 * model and asks the page for the subtitle. The coroutines hold a QPointer to the page, because it
 * can be destroyed while they wait.
 */
#include "src/ui/notes/library/group_notes_page.h"

#include "src/ui/widgets/busy_ring.h"
#include "src/api/notes/notes_client.h"
#include "src/i18n/i18n.h"
#include "src/im/im.h"
#include "src/notes/note_access.h"
#include "src/notes/note_time.h"
#include "src/theme/build_theme.h"
#include "src/theme/tg.h"
#include "src/ui/widgets/line_icons.h"
#include "src/ui/nav/pages.h"
#include "src/ui/notes/library/notes_list_model.h"
#include "src/ui/notes/library/share_to_chat.h"
#include "src/ui/widgets/err_text.h"
#include "src/ui/widgets/nav.h"
#include "src/ui/widgets/page_header.h"
#include "src/ui/widgets/toast.h"

#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace kesh::ui::notes {

namespace {

// A document row: its icon, the title and the subtitle, a divider below.
class GroupDocDelegate : public QStyledItemDelegate {
public:
    GroupDocDelegate(const GroupNotesPage* page, QObject* parent) : QStyledItemDelegate(parent), page_(page) {}

    // The fixed 60 px fits what paint draws: 8 px margins leave 44, the title takes 0 to 22 and
    // the subtitle 24 to 42. Change the two together.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override { return {option.rect.width(), 60}; }

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const api::NoteSummary& n = page_->model()->row(index.row());
        const Tg& c = tg(option.widget);
        // The painter is shared with the other rows, so the font and pen set here must be put back
        // by the restore at the end.
        p->save();
        // For a row 400 px wide this leaves 368 x 44. The text starts 40 px further in, so 56 px
        // from the row's left edge, which is also where the divider begins.
        const QRect r = option.rect.adjusted(16, 8, -16, -8);
        // The icon is rendered at the screen's pixel ratio so that it stays sharp on high-density
        // displays; 1.0 stands in when there is no widget to ask.
        const qreal dpr = option.widget ? option.widget->devicePixelRatioF() : 1.0;
        p->drawPixmap(QPointF(r.left() + 2, r.center().y() - 12), linePixmap(QStringLiteral("article"), c.accent, 24, dpr));
        QFont f = option.font;
        const QRect text = r.adjusted(40, 0, 0, 0);
        f.setPixelSize(15);
        f.setWeight(QFont::DemiBold);
        p->setFont(f);
        p->setPen(c.textPrimary);
        const QString title = n.title.isEmpty() ? t(QStringLiteral("noteCollab.untitledDoc")) : n.title;
        p->drawText(QRect(text.left(), text.top(), text.width(), 22), Qt::AlignLeft | Qt::AlignVCenter,
                    QFontMetrics(f).elidedText(title, Qt::ElideRight, text.width()));
        f.setPixelSize(13);
        f.setWeight(QFont::Normal);
        p->setFont(f);
        p->setPen(c.textSecondary);
        p->drawText(QRect(text.left(), text.top() + 24, text.width(), 18), Qt::AlignLeft | Qt::AlignVCenter,
                    QFontMetrics(f).elidedText(page_->subtitleOf(n), Qt::ElideRight, text.width()));
        p->setPen(c.hairline);
        p->drawLine(option.rect.bottomLeft() + QPoint(56, 0), option.rect.bottomRight());
        p->restore();
    }

private:
    // Not owned. The delegate is a child of the list, which lives inside the page, so a plain
    // pointer is enough.
    const GroupNotesPage* page_;
};

// The documents' list, with room under its last row for the floating button.
class GroupDocsList : public QListView {
public:
    // The button is at least 44 px high and sits 16 px above the bottom edge, so it needs 60 of
    // these 72 px and 12 stay free. setViewportMargins is protected in QAbstractScrollArea, hence
    // the subclass.
    explicit GroupDocsList(QWidget* parent) : QListView(parent) { setViewportMargins(0, 0, 0, 72); }
};

} // namespace

GroupNotesPage::GroupNotesPage(QString groupID, NotesDeps deps, SendCard send, QWidget* parent)
    : QWidget(parent), groupID_(std::move(groupID)), d_(std::move(deps)), send_(std::move(send))
{
    setObjectName(QStringLiteral("groupNotesPage"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    col->addWidget(new PageHeader(t(QStringLiteral("noteCollab.groupDocs")), this));
    body_ = new QStackedWidget(this);
    spinner_ = new BusyRing(body_);
    spinner_->setObjectName(QStringLiteral("group-notes-loading"));
    message_ = new QLabel(body_);
    message_->setObjectName(QStringLiteral("group-docs-message"));
    message_->setAlignment(Qt::AlignCenter);
    message_->setWordWrap(true);
    message_->setContentsMargins(32, 0, 32, 0);
    list_ = new GroupDocsList(body_);
    list_->setObjectName(QStringLiteral("group-docs-list"));
    list_->setFrameShape(QFrame::NoFrame);
    // Lets the view measure one row and reuse the result, which holds only while the delegate
    // gives the same height for all rows.
    list_->setUniformItemSizes(true);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    list_->viewport()->setAutoFillBackground(false);
    model_ = new NotesListModel(list_);
    list_->setModel(model_);
    list_->setItemDelegate(new GroupDocDelegate(this, list_));
    // open takes the id by value, so it keeps its own copy even when a later load replaces the
    // model's rows.
    connect(list_, &QListView::clicked, this, [this](const QModelIndex& i) { open(model_->row(i.row()).id); });
    // The first widget added becomes the stack's current one, so the spinner shows until the first
    // load ends. Later loads leave the old content visible while they run.
    body_->addWidget(spinner_);
    body_->addWidget(message_);
    body_->addWidget(list_);
    col->addWidget(body_, 1);
    // subtitleOf looks names up on every call, so names that become known after the rows were set
    // can appear without another load.
    if (d_.peopleTick)
        connect(d_.peopleTick, &ObservableSignal::changed, this, [this] { model_->touchAll(); });

    // The button is a child of the page but in no layout; resizeEvent sizes and places it.
    new_ = new QPushButton(t(QStringLiteral("noteCollab.newGroupDoc")), this);
    new_->setIcon(lineIcon(QStringLiteral("addNote"), tg(this).onAccent, 20));
    new_->setObjectName(QStringLiteral("group-doc-new"));
    new_->setCursor(Qt::PointingHandCursor);
    new_->setProperty("kind", kFilledButton);
    new_->setMinimumHeight(44);
    // The radius is half of the minimum height of 44, which gives fully rounded ends.
    new_->setStyleSheet(QStringLiteral("border-radius: 22px; padding: 0 20px; font-weight: 600;"));
    connect(new_, &QPushButton::clicked, this, [this] { create(); });
    // Comes last because load uses the stack, the label and the model. The task is not awaited: a
    // QCoro task starts at once and carries on after its handle is dropped.
    load();
}

// Builds the line from up to four parts. A document with role "view", owned by someone else and
// last edited by the current user gives the view label, the owner line, the edited line with
// "you", and the time. Without a name lookup the raw id is shown.
QString GroupNotesPage::subtitleOf(const api::NoteSummary& n) const
{
    const auto name = [this](const QString& id) { return d_.name ? d_.name(id) : id; };
    // Any role other than "view" is labelled as editable.
    QStringList parts{t(n.role == QLatin1String("view") ? QStringLiteral("noteShare.canView") : QStringLiteral("noteShare.canEdit"))};
    if (!n.owner.isEmpty() && n.owner != d_.me)
        parts << t(QStringLiteral("noteShare.ownerLine"), {{QStringLiteral("name"), name(n.owner)}});
    if (!n.editedBy.isEmpty())
        parts << t(QStringLiteral("noteShare.editedByShort"),
                   {{QStringLiteral("name"), n.editedBy == d_.me ? t(QStringLiteral("im.serviceText.you")) : name(n.editedBy)}});
    parts << kesh::notes::noteTime(n.updatedAt);
    return parts.join(QStringLiteral(" · "));
}

// Keeps the button 16 px from the right and bottom edges. On a 400 x 600 page a 160 x 44 button
// goes to (224, 540). raise keeps it above the stacked body.
void GroupNotesPage::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    new_->adjustSize();
    new_->move(width() - new_->width() - 16, height() - new_->height() - 16);
    new_->raise();
}

// Fetches the group's rows and shows them. On failure the error text takes the list's place, even
// if rows were visible before.
QCoro::Task<> GroupNotesPage::load()
{
    QPointer<GroupNotesPage> self(this);
    try {
        api::NotesClient notes = d_.biz.notes();
        auto loading = notes.groupNotes(groupID_);
        const QList<api::NoteSummary> rows = co_await std::move(loading);
        if (!self)
            co_return;
        // Collects owners and last editors without duplicates, leaving out empty ids and the
        // current user. Rows with (u1, u2) and (u1, me) give u1 and u2.
        QSet<QString> people;
        for (const api::NoteSummary& n : rows)
            for (const QString& id : {n.owner, n.editedBy})
                if (!id.isEmpty() && id != d_.me)
                    people.insert(id);
        if (d_.ensurePeople && !people.isEmpty())
            d_.ensurePeople(people);
        showDocuments(rows);
    } catch (const std::exception& e) {
        if (!self)
            co_return;
        message_->setText(errText(e));
        // Drops the secondary colour that showDocuments sets for the empty state, since both texts
        // share this label.
        message_->setStyleSheet(QString());
        body_->setCurrentWidget(message_);
    }
}

void GroupNotesPage::showDocuments(const QList<api::NoteSummary>& rows)
{
    model_->setRows(rows);
    // A successful load clears an earlier failure.
    if (rows.isEmpty()) {
        message_->setText(t(QStringLiteral("noteCollab.groupDocsEmpty")) + QLatin1Char('\n') +
                          t(QStringLiteral("noteCollab.groupDocsHint")));
        // HexArgb writes the colour as #AARRGGBB, so a partly transparent theme colour keeps its
        // alpha in the style sheet.
        message_->setStyleSheet(QStringLiteral("color: %1;").arg(tg(this).textSecondary.name(QColor::HexArgb)));
        body_->setCurrentWidget(message_);
    } else {
        body_->setCurrentWidget(list_);
    }
}

QCoro::Task<> GroupNotesPage::open(QString noteID)
{
    QPointer<GroupNotesPage> self(this);
    if (!d_.editor)
        co_return;
    auto opening = push(this, d_.editor({.id = noteID}));
    co_await std::move(opening);
    // The title, editor or time may have changed in the editor, so the rows are fetched again.
    if (self)
        load();
}

// Creates the note, adds an edit rule for the group to its access, shares it to get a card, posts
// the card and opens the editor. Each step needs the result of an earlier one, so the order
// matters. An exception skips the remaining steps and is shown as a toast.
QCoro::Task<> GroupNotesPage::create()
{
    if (busy_)
        co_return;
    QPointer<GroupNotesPage> self(this);
    // Set before the first wait, so a second call returns at once. It stays set until the editor
    // opened below is done, and both the normal and the failing path reset it at the end.
    busy_ = true;
    new_->setEnabled(false);
    try {
        api::NotesClient notes = d_.biz.notes();
        auto creating = notes.createNote(t(QStringLiteral("noteCollab.untitledDoc")));
        const api::Note note = co_await std::move(creating);
        auto granting = notes.setNoteAccess(
            note.id, kesh::notes::withGroupRule(note.access, groupID_, kesh::notes::GroupAccessOption::edit));
        co_await std::move(granting);
        auto sharing = notes.shareNote(note.id);
        const api::NoteCard card = (co_await std::move(sharing)).withNote(note.id);
        // An empty send_ falls back to the IM service; this is the case for pages made by
        // installGroupNotesPage.
        auto posting = send_ ? send_(groupID_, card) : sendGroupNoteCard(groupID_, card);
        const bool sent = co_await std::move(posting);
        if (!self)
            co_return;
        // A card that could not be posted does not stop the flow: the group already has access to
        // the note, so it is still opened.
        if (!sent)
            toast(this, t(QStringLiteral("favorites.sendFailed")));
        // Not awaited, so the list refreshes behind the editor while that opens.
        load();
        auto opening = open(note.id);
        co_await std::move(opening);
    } catch (const std::exception& e) {
        if (self)
            toast(this, errText(e));
    }
    if (!self)
        co_return;
    busy_ = false;
    new_->setEnabled(true);
}

// Turns every std::exception into false, so create can report an unsent card and still open the
// note instead of landing in its own catch.
QCoro::Task<bool> sendGroupNoteCard(QString groupID, api::NoteCard card)
{
    try {
        im::Im& service = im::Im::I();
        // The conversation is looked up only after the service reports ready.
        auto waiting = service.untilReady();
        co_await std::move(waiting);
        auto finding = im::Im::I().conversationFor(groupID, std::nullopt);
        openim::ConversationInfo chat = co_await std::move(finding);
        auto sending = sendNoteCard(std::move(chat), std::move(card));
        co_return co_await std::move(sending);
    } catch (const std::exception&) {
        co_return false;
    }
}

void installGroupNotesPage()
{
    nav::pages().groupNotes.install([](QString groupID) -> QWidget* {
        return new GroupNotesPage(std::move(groupID), notesDeps(), {});
    });
}

} // namespace kesh::ui::notes

#include "moc_group_notes_page.cpp"
