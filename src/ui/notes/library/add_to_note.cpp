/*
 * Stores chat messages in a note that the user picks. addMessagesToNoteWith turns the messages
 * into clips, waits for pickNoteToAddTo, then appends to the chosen note or creates a new one and
 * shows a bar that can open it. The chooser's body, AddToNoteSheet, fills its list through
 * notesToAddTo, once at the start and again after a pause in typing. The dialog's result tells
 * just the kind of choice; the picked row travels in a summary shared between sheet and coroutine.
 * An empty id in that summary means a new note.
 */
#include "src/ui/notes/library/add_to_note.h"

#include "src/api/notes/notes_client.h"
#include "src/i18n/i18n.h"
#include "src/im/im.h"
#include "src/notes/from_messages.h"
#include "src/notes/note_time.h"
#include "src/theme/build_theme.h"
#include "src/theme/tg.h"
#include "src/ui/nav/pages.h"
#include "src/ui/notes/library/notes_list_model.h"
#include "src/ui/widgets/dialogs.h"
#include "src/ui/widgets/err_text.h"
#include "src/ui/widgets/busy_ring.h"
#include "src/ui/widgets/line_icons.h"
#include "src/ui/widgets/modal.h"
#include "src/ui/widgets/nav.h"
#include "src/ui/widgets/toast.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace kesh::ui::notes {

namespace {

// A chooser row: a symbol (people for someone else's note), the title, and
// the time with the preview under it.
class AddNoteRowDelegate : public QStyledItemDelegate {
public:
    // The model is held without ownership. The sheet gives model and delegate the same parent, the
    // list view, and paint() relies on the view showing this very model.
    AddNoteRowDelegate(const NotesListModel* model, QObject* parent) : QStyledItemDelegate(parent), model_(model) {}

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override
    {
        // The list is set to uniform item sizes, so the height must not depend on the row. Of the
        // 56 pixels 12 are padding; the two text lines need 42 of the remaining 44.
        return {option.rect.width(), 56};
    }

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const api::NoteSummary& n = model_->row(index.row());
        const Tg& c = tg(option.widget);
        p->save();
        // The hover state reaches the rows because the sheet turns on mouse tracking for the list.
        if (option.state & QStyle::State_MouseOver) {
            QColor hover = c.textPrimary;
            hover.setAlpha(18);
            p->fillRect(option.rect, hover);
        }
        const QRect r = option.rect.adjusted(12, 6, -12, -6);
        const qreal dpr = option.widget ? option.widget->devicePixelRatioF() : 1.0;
        // The symbol is 22 wide, so 11 above the centre puts it in the middle. It covers 3 to 25
        // from the row's inner edge, and the text starts at 38.
        p->drawPixmap(QPointF(r.left() + 3, r.center().y() - 11),
                      linePixmap(n.owner.isEmpty() ? QStringLiteral("article") : QStringLiteral("people"), c.textSecondary, 22, dpr));
        QFont f = option.font;
        const QRect text = r.adjusted(38, 0, 0, 0);
        // The font has to be complete before the text is drawn, since the same object also
        // measures where the title is cut off.
        f.setPixelSize(15);
        f.setWeight(QFont::DemiBold);
        p->setFont(f);
        p->setPen(c.textPrimary);
        const QString title = n.title.isEmpty() ? t(QStringLiteral("notes.untitled")) : n.title;
        p->drawText(QRect(text.left(), text.top(), text.width(), 22), Qt::AlignLeft | Qt::AlignVCenter,
                    QFontMetrics(f).elidedText(title, Qt::ElideRight, text.width()));
        f.setPixelSize(13);
        f.setWeight(QFont::Normal);
        p->setFont(f);
        p->setPen(c.textMuted);
        // simplified() turns line breaks and runs of spaces into single spaces, so a preview of
        // several lines fits on one.
        const QString line = kesh::notes::noteTime(n.updatedAt) + QStringLiteral("  ") + n.preview.simplified();
        p->drawText(QRect(text.left(), text.top() + 24, text.width(), 18), Qt::AlignLeft | Qt::AlignVCenter,
                    QFontMetrics(f).elidedText(line, Qt::ElideRight, text.width()));
        p->restore();
    }

private:
    const NotesListModel* model_;
};

// The chooser's body: the new-note row, the search and the list.
class AddToNoteSheet : public QWidget {
public:
    // The sheet closes with "new" or with "note" after storing the chosen row in chosen.
    AddToNoteSheet(api::BizApi biz, ModalDialog* sheet, std::shared_ptr<api::NoteSummary> chosen)
        : QWidget(sheet->card()), biz_(std::move(biz)), sheet_(sheet), chosen_(std::move(chosen))
    {
        auto* col = new QVBoxLayout(this);
        col->setContentsMargins(0, 0, 0, 0);
        auto* fresh = new QPushButton(t(QStringLiteral("notes.new")), this);
        fresh->setIcon(lineIcon(QStringLiteral("addNote"), tg(sheet).accent, 20));
        fresh->setObjectName(QStringLiteral("add-note-new"));
        fresh->setProperty("kind", kTextButton);
        fresh->setStyleSheet(QStringLiteral("text-align: left; padding: 10px 8px; font-size: 16px;"));
        QObject::connect(fresh, &QPushButton::clicked, sheet, [sheet] { sheet->closeWith(QStringLiteral("new")); });
        col->addWidget(fresh);
        search_ = new QLineEdit(this);
        search_->setObjectName(QStringLiteral("add-note-search"));
        search_->setPlaceholderText(t(QStringLiteral("notes.searchPh")));
        col->addWidget(search_);
        // Each key press starts the wait again. Typing at 0, 100 and 200 ms leads to one search,
        // at about 500 ms.
        debounce_.setSingleShot(true);
        debounce_.setInterval(300);
        QObject::connect(search_, &QLineEdit::textChanged, this, [this] { debounce_.start(); });
        QObject::connect(&debounce_, &QTimer::timeout, this, [this] { load(); });
        recent_ = new QLabel(t(QStringLiteral("noteShare.recent")), this);
        recent_->setStyleSheet(QStringLiteral("color: %1; font-size: 12px; padding: 6px 8px 0 8px;")
                                   .arg(tg(sheet).textMuted.name(QColor::HexArgb)));
        col->addWidget(recent_);
        stack_ = new QStackedWidget(this);
        spinner_ = new BusyRing(stack_);
        spinner_->setObjectName(QStringLiteral("add-note-loading"));
        empty_ = new QLabel(stack_);
        empty_->setObjectName(QStringLiteral("add-note-empty"));
        empty_->setAlignment(Qt::AlignCenter);
        list_ = new QListView(stack_);
        list_->setObjectName(QStringLiteral("add-note-list"));
        list_->setFrameShape(QFrame::NoFrame);
        list_->setMouseTracking(true);
        list_->setUniformItemSizes(true);
        list_->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
        list_->viewport()->setAutoFillBackground(false);
        model_ = new NotesListModel(list_);
        list_->setModel(model_);
        list_->setItemDelegate(new AddNoteRowDelegate(model_, list_));
        // The row is stored before the sheet closes, because the waiting coroutine reads it once
        // it has the result "note".
        QObject::connect(list_, &QListView::clicked, sheet, [this](const QModelIndex& i) {
            *chosen_ = model_->row(i.row());
            sheet_->closeWith(QStringLiteral("note"));
        });
        // The first widget added is the one a stacked widget shows, so the ring is visible until
        // the first result. Later searches leave the old page up until their own result arrives.
        stack_->addWidget(spinner_);
        stack_->addWidget(empty_);
        stack_->addWidget(list_);
        col->addWidget(stack_, 1);
        // Seven tenths of the window's height, less 60, but at least 240. A window of 800 gives
        // 560 and then 500; one of 400 gives 280, then 220, which is raised to 240.
        const int most = sheet->parentWidget() && sheet->parentWidget()->window()
                             ? sheet->parentWidget()->window()->height() * 7 / 10
                             : 480;
        setMinimumHeight(std::max(240, most - 60));
        recent_->setVisible(false);
        load();
    }


private:
    void load()
    {
        // Each search takes a new number, which run() compares when its answer arrives. The text
        // is read now, so later typing does not alter a search under way.
        const quint64 gen = ++gen_;
        // Letting go of the task does not stop it: a QCoro task starts at once and runs on by
        // itself.
        [[maybe_unused]] auto loading = run(this, gen, biz_, search_->text());
    }

    // Static, with all it needs passed by value, so that it can outlive the sheet. The sheet
    // itself is reached through the guarded pointer.
    static QCoro::Task<> run(AddToNoteSheet* sheet, quint64 gen, api::BizApi biz, QString query)
    {
        QPointer<AddToNoteSheet> self(sheet);
        QList<api::NoteSummary> notes;
        // A failed search is shown like one without results, and the user can still choose a new
        // note.
        try {
            auto loading = notesToAddTo(biz, query);
            notes = co_await std::move(loading);
        } catch (const std::exception&) {
            notes.clear(); // the new-note row stays
        }
        // A slower earlier search never replaces a later one.
        if (!self || self->gen_ != gen)
            co_return;
        self->show(notes, query);
    }

    // This name hides QWidget::show() inside the class. The query passed in is the one that was
    // searched, which may differ from what the field holds by now.
    void show(const QList<api::NoteSummary>& notes, const QString& query)
    {
        model_->setRows(notes);
        // A query of spaces counts as none: it keeps the "recent" heading and, with no rows, the
        // text for having no notes instead of the one for finding none.
        const bool blank = query.trimmed().isEmpty();
        recent_->setVisible(blank && !notes.isEmpty());
        if (notes.isEmpty()) {
            empty_->setText(t(blank ? QStringLiteral("notes.empty") : QStringLiteral("notes.notFound")));
            stack_->setCurrentWidget(empty_);
        } else {
            stack_->setCurrentWidget(list_);
        }
    }

    api::BizApi biz_;
    ModalDialog* sheet_;
    // Shared with pickNoteToAddTo, so the choice stays readable even if the sheet is destroyed
    // first.
    std::shared_ptr<api::NoteSummary> chosen_;
    QLineEdit* search_;
    QLabel* recent_;
    QStackedWidget* stack_;
    QWidget* spinner_;
    QLabel* empty_;
    QListView* list_;
    NotesListModel* model_;
    QTimer debounce_;
    quint64 gen_ = 0;
};

// Stays until dismissed or replaced: the note was stored, with a way to open it.
void showAddedBar(QWidget* context, QString noteID)
{
    // One bar for the whole program. The pointer clears itself when the bar is deleted, so an
    // already closed bar is not deleted again.
    static QPointer<QFrame> current;
    if (current)
        current->deleteLater();
    // The bar belongs to the window and not to the page, so it stays up when the page goes away.
    QWidget* host = context->window();
    auto* bar = new QFrame(host);
    current = bar;
    bar->setObjectName(QStringLiteral("note-added-bar"));
    bar->setStyleSheet(QStringLiteral("#note-added-bar { background: #323232; border-radius: 8px; } QLabel { color: white; }"));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(14, 6, 6, 6);
    row->addWidget(new QLabel(t(QStringLiteral("noteShare.added")), bar), 1);
    auto* open = new QPushButton(t(QStringLiteral("noteShare.open")), bar);
    open->setObjectName(QStringLiteral("note-added-open"));
    open->setProperty("kind", kTextButton);
    auto* close = new QPushButton(bar);
    close->setIcon(lineIcon(QStringLiteral("close"), Qt::white, 16));
    close->setToolTip(t(QStringLiteral("common.close")));
    close->setObjectName(QStringLiteral("note-added-close"));
    close->setProperty("kind", kTextButton);
    row->addWidget(open);
    row->addWidget(close);
    QObject::connect(close, &QPushButton::clicked, bar, &QObject::deleteLater);
    // If the page has gone by the time of the click, the bar is removed and nothing is opened.
    QPointer<QWidget> page(context);
    QObject::connect(open, &QPushButton::clicked, bar, [bar, page, noteID] {
        // Deletion is put off because the click comes from a button inside the bar, which must
        // last until its signal has been handled.
        bar->deleteLater();
        if (page)
            [[maybe_unused]] auto opening =
                push(page, nav::pages().noteEditor({.id = noteID}));
    });
    // At most 420 wide, with 12 free on both sides in a narrow window: 360 gives a width of 336 at
    // x 12, and 1000 gives 420 at x 290.
    const int w = std::min(host->width() - 24, 420);
    bar->resize(w, bar->sizeHint().height());
    bar->move((host->width() - w) / 2, host->height() - bar->height() - 24);
    bar->show();
    bar->raise();
}

} // namespace

QCoro::Task<QList<api::NoteSummary>> notesToAddTo(api::BizApi api, QString query)
{
    // The client is a local of the coroutine, so it lives on while both requests are under way.
    api::NotesClient notes = api.notes();
    auto own = notes.notes(query, std::nullopt, 50);
    auto shared = notes.sharedNotes(query);
    // Both run at once; the shared list is awaited first so that neither is
    // left running when the own list fails.
    QList<api::NoteSummary> editable;
    // If this request fails, the loop is not reached and editable stays empty.
    try {
        const QList<api::NoteSummary> others = co_await std::move(shared);
        for (const api::NoteSummary& n : others)
            if (n.role == QLatin1String("edit"))
                editable << n;
    } catch (const std::exception&) {
        // Only the own notes then.
    }
    // An error here goes on to the caller; for the chooser, run() turns it into an empty list.
    QList<api::NoteSummary> out = co_await std::move(own);
    out << editable;
    // Notes with the same time keep their order, which puts the user's own before shared ones.
    std::stable_sort(out.begin(), out.end(),
                     [](const api::NoteSummary& a, const api::NoteSummary& b) { return a.updatedAt > b.updatedAt; });
    co_return out;
}

// There are three outcomes: no value when dismissed, a summary with an id for a listed note, and a
// summary with an empty id for a new one. Callers must check for the value before looking at the
// id.
QCoro::Task<std::optional<api::NoteSummary>> pickNoteToAddTo(QWidget* context, api::BizApi api)
{
    auto* sheet = new ModalDialog(context, ModalDialog::Kind::Sheet);
    sheet->setObjectName(QStringLiteral("addToNote"));
    sheet->body()->addWidget(dialogTitle(t(QStringLiteral("noteShare.addToNote")), sheet->card()));
    auto chosen = std::make_shared<api::NoteSummary>();
    sheet->body()->addWidget(new AddToNoteSheet(std::move(api), sheet, chosen));
    auto running = sheet->run();
    const std::optional<QVariant> result = co_await std::move(running);
    if (!result)
        co_return std::nullopt;
    // "new": an empty summary, which means a new note.
    if (result->toString() == QLatin1String("note"))
        co_return *chosen;
    co_return api::NoteSummary{};
}

QCoro::Task<bool> addMessagesToNote(QWidget* context, QList<openim::Message> messages)
{
    im::Im& im = im::Im::I();
    // Without a known user the id is passed on as an empty string.
    auto adding = addMessagesToNoteWith(im.biz(), im.userID.value().value_or(QString()), context, std::move(messages));
    co_return co_await std::move(adding);
}

QCoro::Task<bool> addMessagesToNoteWith(api::BizApi api, QString me, QWidget* context, QList<openim::Message> messages)
{
    QPointer<QWidget> page(context);
    QList<kesh::notes::NoteClip> clips;
    // A message that yields no clip is skipped, and the rest keep their order. If none is left,
    // the answer is no before a chooser opens.
    for (const openim::Message& m : messages)
        if (auto clip = kesh::notes::clipOf(m, me))
            clips << *clip;
    if (clips.isEmpty())
        co_return false;
    auto picking = pickNoteToAddTo(context, api);
    const std::optional<api::NoteSummary> chosen = co_await std::move(picking);
    // If the page went away while the chooser was open, nothing is stored.
    if (!chosen || !page)
        co_return false;
    const kesh::notes::NoteAppendContent content = kesh::notes::buildNoteContent(clips);
    api::NotesClient notes = api.notes();
    QString noteID = chosen->id;
    try {
        if (!noteID.isEmpty()) {
            // Appending leaves the note's title alone; the title built from the clips is used for
            // a new note.
            auto appending = notes.appendNote(noteID, content.delta(), content.text, content.thumb);
            co_await std::move(appending);
        } else {
            auto creating = notes.createNote(content.title, content.delta(), QString(), content.text, content.thumb);
            // The id of the created note is kept so that the bar below can open it.
            noteID = (co_await std::move(creating)).id;
        }
    } catch (const std::exception& e) {
        // The page may have closed during the request; then the failure is told by the return
        // value alone.
        if (page)
            toast(page, errText(e));
        co_return false;
    }
    // Here too the page may be gone, but the content is stored, so the answer is yes even without
    // a bar.
    if (page)
        showAddedBar(page, noteID);
    co_return true;
}

} // namespace kesh::ui::notes
