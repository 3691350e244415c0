/*
 * Shows one list of notes, either the user's own with folders and a trash, or the shared one, with
 * search and tag filters above it. Folder, trash, tag and search text are kept as members; a
 * change to one of them leads to load(), which queries with the current values and hands the rows
 * to the model. sync() derives from the members which page, header and buttons are visible, so it
 * has to run after they change. Requests are coroutines that can outlast the widget or be
 * overtaken by a newer one, so they check for that after waiting and before touching members.
 */
#include "src/ui/notes/library/notes_list_view.h"

#include "src/api/notes/notes_client.h"
#include "src/i18n/i18n.h"
#include "src/im/im.h"
#include "src/im/moments/moments.h"
#include "src/im/notes/note_rules.h"
#include "src/notes/note_time.h"
#include "src/theme/build_theme.h"
#include "src/theme/tg.h"
#include "src/ui/widgets/line_icons.h"
#include "src/ui/nav/pages.h"
#include "src/ui/home/pull_refresh.h"
#include "src/ui/notes/library/notes_list_model.h"
#include "src/ui/notes/library/share_to_chat.h"
#include "src/ui/widgets/busy_ring.h"
#include "src/ui/viewer/media_gallery.h"
#include "src/ui/widgets/err_text.h"
#include "src/ui/widgets/toast.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace kesh::ui::notes {

using api::NoteSummary;

namespace {
constexpr int kSearchDelayMs = 300;
// Sent with the request for the own list; the request for shared notes carries no limit.
constexpr int kOwnLimit = 200;

// The list, with room under its last row for the new-note button.
class NotesListWidget : public QListView {
public:
    using QListView::QListView;
    using QAbstractScrollArea::setViewportMargins;
};

// A row of chips that scrolls sideways.
QWidget* chipStrip(QWidget* parent, QHBoxLayout** chips, const QString& name)
{
    // Returns the scroll area and hands out the layout inside it. Chips must be children of the
    // inner widget, which the rebuild methods reach through the layout's parentWidget().
    auto* area = new QScrollArea(parent);
    area->setObjectName(name);
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* inner = new QWidget(area);
    *chips = new QHBoxLayout(inner);
    (*chips)->setContentsMargins(12, 6, 12, 6);
    (*chips)->setSpacing(8);
    // The layout has to be on the inner widget before this call, or QScrollArea would not show it.
    area->setWidget(inner);
    area->setFixedHeight(50);
    area->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    area->viewport()->setAutoFillBackground(false);
    // setWidget() turns background filling on for the inner widget, so it is switched off only
    // afterwards.
    inner->setAutoFillBackground(false);
    return area;
}

void clearLayout(QHBoxLayout* layout)
{
    // Deleting a layout item does not delete its widget, so the two are handled apart. The widget
    // is hidden at once but deleted later, because a rebuild can start in the click handler of the
    // very chip being removed. A stretch item has no widget.
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
}
} // namespace

NotesDeps notesDeps()
{
    im::Im& im = im::Im::I();
    NotesDeps d{im.biz()};
    // Read once, as a copy: empty when no user id is known, and not updated if the id changes
    // later.
    d.me = im.userID.value().value_or(QString());
    d.name = [](const QString& id) { return im::Moments::I().nameOf(id); };
    d.ensurePeople = [](QSet<QString> ids) { im::Moments::I().ensurePeople(std::move(ids)); };
    d.peopleTick = &im::Moments::I().peopleTick;
    d.editor = [](nav::NoteEditorArgs args) { return nav::pages().noteEditor(std::move(args)); };
    // The lambda captures nothing and takes its strings by value, so the coroutine keeps its own
    // copies while it is suspended.
    d.shareToChat = [](QWidget* context, QString noteID, QString preview) -> QCoro::Task<> {
        auto sharing = shareNoteToChat(context, std::move(noteID), std::nullopt, std::move(preview));
        co_await std::move(sharing);
    };
    return d;
}

NotesListView::NotesListView(bool shared, NotesDeps deps, QWidget* parent)
    : QWidget(parent), shared_(shared), d_(std::move(deps))
{
    setObjectName(shared ? QStringLiteral("notes-shared") : QStringLiteral("notes-mine"));
    debounce_.setSingleShot(true);
    debounce_.setInterval(kSearchDelayMs);
    connect(&debounce_, &QTimer::timeout, this, [this] { load(); });
    // Has to precede the connection below and sync(), since both use model_ and other widgets made
    // here.
    build();
    // Names can arrive after the rows that show them. Redrawing makes the delegate look them up
    // again.
    if (d_.peopleTick)
        connect(d_.peopleTick, &ObservableSignal::changed, this, [this] { model_->touchAll(); });
    sync();
}

NotesListView::~NotesListView() = default;

void NotesListView::build()
{
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    folderRow_ = chipStrip(this, &folderChips_, QStringLiteral("note-groups"));
    col->addWidget(folderRow_);
    folderRow_->setVisible(!shared_);

    search_ = new QLineEdit(this);
    search_->setObjectName(QStringLiteral("note-search"));
    search_->setPlaceholderText(t(QStringLiteral("notes.searchPh")));
    search_->setClearButtonEnabled(true);
    auto* searchBox = new QWidget(this);
    auto* searchLine = new QHBoxLayout(searchBox);
    searchLine->setContentsMargins(12, 4, 12, 4);
    searchLine->addWidget(search_);
    col->addWidget(searchBox);
    connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) { searchEdited(text); });

    tagRow_ = chipStrip(this, &tagChips_, QStringLiteral("note-tags"));
    col->addWidget(tagRow_);

    trashHeader_ = new QWidget(this);
    trashHeader_->setObjectName(QStringLiteral("notes-trash-header"));
    auto* trashLine = new QHBoxLayout(trashHeader_);
    trashLine->setContentsMargins(12, 4, 8, 4);
    auto* hint = new QLabel(t(QStringLiteral("notes.trashHint")), trashHeader_);
    hint->setObjectName(QStringLiteral("notes-trash-hint"));
    hint->setWordWrap(true);
    trashLine->addWidget(hint, 1);
    emptyTrash_ = new QPushButton(t(QStringLiteral("notes.emptyTrash")), trashHeader_);
    emptyTrash_->setObjectName(QStringLiteral("notes-empty-trash"));
    emptyTrash_->setProperty("kind", kTextButton);
    emptyTrash_->setCursor(Qt::PointingHandCursor);
    connect(emptyTrash_, &QPushButton::clicked, this, [this] { emptyTrash(); });
    trashLine->addWidget(emptyTrash_);
    col->addWidget(trashHeader_);

    body_ = new QStackedWidget(this);
    spinner_ = new BusyRing(body_);
    spinner_->setObjectName(QStringLiteral("notes-loading"));
    body_->addWidget(spinner_);

    // The delegate keeps plain pointers to the model and the cache, so both are made first.
    model_ = new NotesListModel(this);
    thumbs_ = new viewer::ThumbCache(112, this);
    delegate_ = new NoteTileDelegate(model_, thumbs_, this);
    NoteTileDelegate::Options o;
    o.shared = shared_;
    o.me = d_.me;
    o.name = d_.name;
    o.time = [](qint64 ms) { return kesh::notes::noteTime(ms); };
    delegate_->setOptions(o);
    // setViewportMargins() is protected in QAbstractScrollArea; the subclass makes it public, so
    // the margin below is set through this pointer.
    auto* list = new NotesListWidget(body_);
    list_ = list;
    list_->setObjectName(QStringLiteral("notes-list"));
    list_->setModel(model_);
    list_->setItemDelegate(delegate_);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    list_->viewport()->setAutoFillBackground(false);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Rows differ in height with their preview lines, tags and thumbnail. With uniform sizes the
    // view would use one row's height for all.
    list_->setUniformItemSizes(false);
    list_->setMouseTracking(true);
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Room under the last row for the new-note button.
    list->setViewportMargins(0, 0, 0, shared_ ? 0 : 72);
    connect(list_, &QListView::clicked, this, [this](const QModelIndex& i) { openRow(i.row()); });
    connect(list_, &QListView::customContextMenuRequested, this, [this](const QPoint& at) {
        const QModelIndex i = list_->indexAt(at);
        if (i.isValid())
            openMenu(i.row());
    });
    // A row painted before its image was there has a blank box. This repaint lets the delegate ask
    // the cache again.
    connect(thumbs_, &viewer::ThumbCache::ready, list_->viewport(), [this] { list_->viewport()->update(); });
    // Pulling runs load() with the filters in force. In the own list, folders and tags are not
    // fetched again.
    new home::PullRefresh(list_, [this] { return load(); }, [] { return true; }, list_);
    body_->addWidget(list_);

    empty_ = new QWidget(body_);
    empty_->setObjectName(QStringLiteral("notes-empty"));
    auto* ecol = new QVBoxLayout(empty_);
    ecol->addStretch(1);
    emptyIcon_ = new QLabel(empty_);
    emptyIcon_->setObjectName(QStringLiteral("notes-empty-icon"));
    emptyIcon_->setAlignment(Qt::AlignCenter);
    emptyIcon_->setFixedSize(72, 72);
    ecol->addWidget(emptyIcon_, 0, Qt::AlignHCenter);
    emptyText_ = new QLabel(empty_);
    emptyText_->setObjectName(QStringLiteral("notes-empty-text"));
    emptyText_->setAlignment(Qt::AlignCenter);
    QFont bold = emptyText_->font();
    bold.setBold(true);
    emptyText_->setFont(bold);
    ecol->addWidget(emptyText_);
    emptyHint_ = new QLabel(t(QStringLiteral("notes.emptyHint")), empty_);
    emptyHint_->setObjectName(QStringLiteral("notes-empty-hint"));
    emptyHint_->setAlignment(Qt::AlignCenter);
    emptyHint_->setWordWrap(true);
    ecol->addWidget(emptyHint_);
    ecol->addStretch(2);
    body_->addWidget(empty_);
    col->addWidget(body_, 1);

    // Not added to the column: the button floats over the list and resizeEvent() places it.
    new_ = new QPushButton(t(QStringLiteral("notes.new")), this);
    new_->setIcon(lineIcon(QStringLiteral("edit"), tg(this).onAccent, 20));
    new_->setObjectName(QStringLiteral("note-new"));
    new_->setCursor(Qt::PointingHandCursor);
    new_->setProperty("kind", kFilledButton);
    // At least 44 high and 16 above the bottom edge, it takes up 60 of the 72 pixels the list
    // keeps free.
    new_->setMinimumHeight(44);
    connect(new_, &QPushButton::clicked, this, [this] { newNote(); });
}

void NotesListView::changeEvent(QEvent* e)
{
    QWidget::changeEvent(e);
    if (e->type() == QEvent::PaletteChange || e->type() == QEvent::StyleChange) {
        const Tg& c = tg(this);
        // The radius of 22 is half the button's minimum height and gives it round ends; 36 is half
        // the icon's 72 and makes a circle.
        new_->setStyleSheet(QStringLiteral("border-radius: 22px; padding: 0 20px; font-weight: 600;"));
        emptyIcon_->setStyleSheet(QStringLiteral("background: %1; border-radius: 36px; font-size: 32px;")
                                      .arg(c.sunken.name(QColor::HexArgb)));
        emptyHint_->setStyleSheet(QStringLiteral("color: %1;").arg(c.textSecondary.name(QColor::HexArgb)));
        // Chips carry the colours of the theme they were made in.
        rebuildFolderChips();
        rebuildTagChips();
        // Needed here too, because sync() colours the trash button and draws the empty-page icon
        // from the theme.
        sync();
    }
}

void NotesListView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), tg(this).paper);
}

void NotesListView::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    // The size must be settled before the position is worked out from it. In a view of 400 by 700,
    // a button of 120 by 44 lands at 264, 640.
    new_->adjustSize();
    new_->move(width() - new_->width() - 16, height() - new_->height() - 16);
    new_->raise();
}

void NotesListView::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    // Loads on the first show only. showRows() sets the flag as well, so rows given before that
    // are not replaced by a request.
    if (!started_) {
        started_ = true;
        start();
    }
}

void NotesListView::start()
{
    // The shared list asks for neither folders nor tags; load() gathers its tags from the rows.
    if (!shared_) {
        loadFolders();
        loadTags();
    }
    load();
}

QCoro::Task<> NotesListView::loadFolders()
{
    // The widget may be destroyed while the request is pending. The pointer then turns null, and
    // the coroutine ends without touching a member.
    QPointer<NotesListView> self(this);
    try {
        api::NotesClient notes = d_.biz.notes();
        auto loading = notes.noteFolders();
        QList<api::NoteFolder> folders = co_await std::move(loading);
        if (!self)
            co_return;
        folders_ = std::move(folders);
        rebuildFolderChips();
    } catch (const std::exception&) {
        // Keeps the chips it had.
    }
}

QCoro::Task<> NotesListView::loadTags()
{
    QPointer<NotesListView> self(this);
    try {
        api::NotesClient notes = d_.biz.notes();
        auto loading = notes.noteTags();
        const QList<api::NoteTagCount> tags = co_await std::move(loading);
        if (!self)
            co_return;
        tags_.clear();
        for (const api::NoteTagCount& tc : tags)
            tags_ << tc.tag;
        rebuildTagChips();
        // The tag strip is visible only when there are tags, so its visibility has to be worked
        // out again.
        sync();
    } catch (const std::exception&) {
        // Keeps the chips it had.
    }
}

QCoro::Task<> NotesListView::load()
{
    QPointer<NotesListView> self(this);
    // Marks this request as the newest. If request 4 is waiting when a tag click starts 5, the
    // reply to 4 finds 4 != 5 and is dropped. It leaves loading_ alone, since that now belongs to
    // 5.
    const int generation = ++generation_;
    loading_ = true;
    sync();
    // A copy, because typing changes searchText_ at once while the next load waits for the timer.
    // The test for an unfiltered result further down must see the text that was sent.
    const QString q = searchText_.trimmed();
    try {
        api::NotesClient notes = d_.biz.notes();
        QList<NoteSummary> rows;
        if (shared_) {
            auto asking = notes.sharedNotes(q, tag_);
            rows = co_await std::move(asking);
        } else {
            // folder_ has three states: no value for every folder, an empty string for unfiled
            // notes, and an id for one folder. The trash is queried without folder or tag, but the
            // search text still applies; tag_ keeps its value and counts again after leaving the
            // trash.
            auto asking = notes.notes(q, trash_ ? std::nullopt : folder_, kOwnLimit, trash_ ? QString() : tag_, trash_);
            rows = co_await std::move(asking);
        }
        if (!self || generation != generation_)
            co_return;
        // A set, so someone who owns or edited several of the notes is asked for once.
        QSet<QString> people;
        for (const NoteSummary& n : rows)
            for (const QString& id : {n.owner, n.editedBy})
                if (!id.isEmpty() && id != d_.me)
                    people.insert(id);
        if (!people.isEmpty() && d_.ensurePeople)
            d_.ensurePeople(people);
        // Only an unfiltered result may define the strip. Taken from filtered rows, it would
        // shrink to the tags of the hits, and the others could no longer be chosen.
        if (shared_ && tag_.isEmpty() && q.isEmpty()) {
            QStringList all;
            for (const NoteSummary& n : rows)
                all << n.tags;
            std::sort(all.begin(), all.end());
            tags_ = kesh::notes::cleanNoteTags(all);
            rebuildTagChips();
        }
        // Moves the rows away, so it has to come after the loops that read them.
        model_->setRows(std::move(rows));
    } catch (const std::exception& e) {
        // A failed request that has been overtaken is dropped silently. A current one shows a
        // toast, and the rows already in the model stay.
        if (!self || generation != generation_)
            co_return;
        toast(this, errText(e));
    }
    loading_ = false;
    sync();
}

void NotesListView::showRows(QList<api::NoteFolder> folders, QStringList tags, QList<NoteSummary> rows)
{
    started_ = true;
    // Makes a load still under way drop its result instead of replacing these rows. That load then
    // no longer clears loading_, so it is reset here.
    ++generation_;
    folders_ = std::move(folders);
    tags_ = std::move(tags);
    loading_ = false;
    rebuildFolderChips();
    rebuildTagChips();
    model_->setRows(std::move(rows));
    sync();
}

void NotesListView::searchEdited(const QString& text)
{
    searchText_ = text;
    // Each edit restarts the timer: three letters typed 100 ms apart cause one load, 300 ms after
    // the last.
    debounce_.start();
}

void NotesListView::go(std::optional<QString> folder, bool trash)
{
    trash_ = trash;
    folder_ = trash ? std::nullopt : std::move(folder);
    // Options are replaced as a whole, so they are copied first to keep the name and time
    // functions. The trash flag makes tiles show the time of deletion.
    NoteTileDelegate::Options o = delegate_->options();
    o.trash = trash_;
    delegate_->setOptions(o);
    rebuildFolderChips();
    rebuildTagChips();
    load();
}

QPushButton* NotesListView::chip(const QString& label, const QString& name, bool selected, QWidget* parent)
{
    const Tg& c = tg(this);
    auto* b = new QPushButton(parent);
    b->setObjectName(name);
    b->setCursor(Qt::PointingHandCursor);
    b->setCheckable(true);
    b->setChecked(selected);
    // Long names are cut to 160 pixels; the tooltip carries the full label.
    b->setText(fontMetrics().elidedText(label, Qt::ElideRight, 160));
    b->setToolTip(label);
    // The colours are fixed for the selected state given here and there is no rule for :checked,
    // so a change of selection or theme needs new chips.
    b->setStyleSheet(QStringLiteral("QPushButton { border: 1px solid %1; border-radius: 15px; padding: 3px 12px; background: %2;"
                                    " color: %3; font-weight: %4; }")
                         .arg(c.hairline.name(QColor::HexArgb), (selected ? c.accent : c.paper).name(QColor::HexArgb),
                              (selected ? c.onAccent : c.textPrimary).name(QColor::HexArgb),
                              selected ? QStringLiteral("600") : QStringLiteral("400")));
    return b;
}

void NotesListView::rebuildFolderChips()
{
    if (shared_)
        return;
    clearLayout(folderChips_);
    QWidget* inner = folderChips_->parentWidget();
    // "All" is marked when folder_ has no value, while the unfiled chip needs a value that is
    // empty. Testing for emptiness alone would not tell them apart.
    auto* all = chip(t(QStringLiteral("favorites.kindAll")), QStringLiteral("note-group-all"), !trash_ && !folder_, inner);
    connect(all, &QPushButton::clicked, this, [this] { go(std::nullopt); });
    folderChips_->addWidget(all);
    for (const api::NoteFolder& f : folders_) {
        auto* b = chip(f.name, QStringLiteral("note-group-") + f.id, !trash_ && folder_ == f.id, inner);
        // The id is captured by value, because folders_ can be replaced while the chip exists.
        connect(b, &QPushButton::clicked, this, [this, id = f.id] { go(id); });
        b->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(b, &QPushButton::customContextMenuRequested, this, [this, f] { folderMenu(f); });
        folderChips_->addWidget(b);
    }
    auto* unfiled = chip(t(QStringLiteral("notes.unfiled")), QStringLiteral("note-group-unfiled"),
                         !trash_ && folder_ && folder_->isEmpty(), inner);
    connect(unfiled, &QPushButton::clicked, this, [this] { go(QString()); });
    folderChips_->addWidget(unfiled);
    auto* trash = chip(t(QStringLiteral("notes.trash")), QStringLiteral("note-group-trash"), trash_, inner);
    trash->setIcon(lineIcon(QStringLiteral("delete"), trash_ ? tg(this).onAccent : tg(this).textSecondary, 16));
    connect(trash, &QPushButton::clicked, this, [this] { go(std::nullopt, true); });
    folderChips_->addWidget(trash);
    auto* add = new QPushButton(inner);
    add->setIcon(lineIcon(QStringLiteral("plus"), tg(this).textSecondary, 18));
    add->setObjectName(QStringLiteral("note-group-add"));
    add->setToolTip(t(QStringLiteral("noteShare.newGroup")));
    add->setCursor(Qt::PointingHandCursor);
    add->setProperty("kind", kTextButton);
    add->setFixedSize(32, 32);
    connect(add, &QPushButton::clicked, this, [this] { newFolder(); });
    folderChips_->addWidget(add);
    folderChips_->addStretch(1);
}

void NotesListView::rebuildTagChips()
{
    clearLayout(tagChips_);
    QWidget* inner = tagChips_->parentWidget();
    for (const QString& tag : tags_) {
        auto* b = chip(QStringLiteral("#") + tag, QStringLiteral("note-tagfilter-") + tag, tag == tag_, inner);
        connect(b, &QPushButton::clicked, this, [this, tag] {
            // Clicking the chosen tag again clears the filter. The chips are rebuilt before the
            // load, so the choice shows without waiting for the reply.
            tag_ = tag_ == tag ? QString() : tag;
            rebuildTagChips();
            load();
        });
        tagChips_->addWidget(b);
    }
    tagChips_->addStretch(1);
}

void NotesListView::sync()
{
    const bool rows = model_->rowCount() > 0;
    tagRow_->setVisible(!trash_ && !tags_.isEmpty());
    trashHeader_->setVisible(trash_);
    emptyTrash_->setEnabled(rows);
    emptyTrash_->setStyleSheet(rows ? QStringLiteral("color: %1;").arg(tg(this).negative.name(QColor::HexArgb)) : QString());
    new_->setVisible(!shared_ && !trash_);
    // The spinner appears only when there is nothing to show; during a reload the old rows stay in
    // view.
    if (loading_ && !rows) {
        body_->setCurrentWidget(spinner_);
        return;
    }
    if (rows) {
        body_->setCurrentWidget(list_);
        return;
    }
    // Trimmed as in load(), so a search of spaces alone does not count as a filter.
    const bool filtered = !searchText_.trimmed().isEmpty() || !tag_.isEmpty();
    QString key, icon;
    // The order matters: the trash comes first, so it reads as empty even with a search text or a
    // tag still set. A filter comes next, so a search without hits in the shared list says not
    // found.
    if (trash_) {
        key = QStringLiteral("notes.trashEmpty");
        icon = QStringLiteral("delete");
    } else if (filtered) {
        key = QStringLiteral("notes.notFound");
        icon = QStringLiteral("search");
    } else if (shared_) {
        key = QStringLiteral("noteShare.sharedEmpty");
        icon = QStringLiteral("people");
    } else {
        key = QStringLiteral("notes.empty");
        icon = QStringLiteral("addNote");
    }
    emptyText_->setText(t(key));
    emptyIcon_->setPixmap(linePixmap(icon, tg(this).textSecondary, 34, devicePixelRatioF()));
    // Shown just for the own list without filters, the same case as the last branch above.
    emptyHint_->setVisible(!shared_ && !trash_ && !filtered);
    body_->setCurrentWidget(empty_);
}

} // namespace kesh::ui::notes

#include "moc_notes_list_view.cpp"
