/*
 * Shows the stored chat folders as a list that can be reordered by dragging, with a button for a
 * new folder and suggested folders beneath it. The store holds the truth: a drop or an accepted
 * suggestion is written there through runSave, and a change of the stored list calls rebuild,
 * which draws the rows again. FolderPagesSource bundles the store, the conversations and the chat
 * picker, and installFolderPages hands copies of it to the factories that open this page and the
 * edit page.
 */
#include "src/ui/home/folders_page.h"

#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QVBoxLayout>

#include "src/i18n/i18n.h"
#include "src/im/folders/folders.h"
#include "src/im/im.h"
#include "src/theme/tg.h"
#include "src/ui/home/choose_folders.h"
#include "src/ui/pick/chats_picker.h"
#include "src/ui/home/folder_edit_page.h"
#include "src/ui/home/home_icons.h"
#include "src/ui/nav/pages.h"
#include "src/ui/widgets/dialogs.h"
#include "src/ui/widgets/err_text.h"
#include "src/ui/widgets/nav.h"
#include "src/ui/widgets/navigator.h"
#include "src/ui/widgets/page_header.h"
#include "src/ui/widgets/toast.h"

namespace kesh::ui::home {

using kesh::folders::ChatFolder;
using kesh::folders::Folders;

namespace {

constexpr int kRowHeight = 60;
// Holds the finished count line as text; the delegate paints it as it stands and counts nothing
// itself.
constexpr int kCountRole = Qt::UserRole + 1;
constexpr int kIdRole = Qt::UserRole;

// A folder row: drag handle, name, chat count, arrow.
class FolderRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Has to match the height that rebuild gives the list, which multiplies the same constant by
    // the number of folders. With the list's scroll bars off, taller rows would be cut off.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override
    {
        return {option.rect.width(), kRowHeight};
    }
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const Tg& pal = tg(qobject_cast<const QWidget*>(option.widget));
        // The view paints its rows with one shared painter, so pen, font and render hints are
        // restored at the end and don't leak into the next row.
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        const QRectF r = option.rect;
        if (option.state & QStyle::State_MouseOver)
            p->fillRect(r, pal.fillRaised);
        // Drag handle: three short lines.
        p->setPen(QPen(pal.textMuted, 1.6, Qt::SolidLine, Qt::RoundCap));
        const qreal hx = r.left() + 16, cy = r.center().y();
        for (int i = -1; i <= 1; ++i)
            p->drawLine(QPointF(hx, cy + i * 5), QPointF(hx + 14, cy + i * 5));
        const qreal tx = r.left() + 46;
        // Keeps 46 px free on the left for the handle and 40 px on the right for the arrow; a 360
        // px row leaves 274 px, and a longer name is elided.
        const qreal tw = r.width() - 46 - 40;
        QFont name = option.font;
        name.setPixelSize(16);
        p->setFont(name);
        p->setPen(pal.textPrimary);
        p->drawText(QRectF(tx, r.top() + 9, tw, 22), Qt::AlignLeft | Qt::AlignVCenter,
                    QFontMetrics(name).elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, int(tw)));
        QFont small = option.font;
        small.setPixelSize(13);
        p->setFont(small);
        p->setPen(pal.textSecondary);
        p->drawText(QRectF(tx, r.top() + 32, tw, 18), Qt::AlignLeft | Qt::AlignVCenter,
                    index.data(kCountRole).toString());
        // Arrow.
        p->setPen(QPen(pal.textMuted, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        const qreal ax = r.right() - 22;
        p->drawPolyline(QList<QPointF>{{ax - 4, cy - 6}, {ax + 2, cy}, {ax - 4, cy + 6}});
        p->restore();
    }
};

QLabel* sectionTitle(const QString& text, QWidget* parent)
{
    auto* l = new SectionHeader(text, parent);
    l->setContentsMargins(16, 12, 16, 4);
    return l;
}

// A row of the page: icon, title, optional line under it, optional trailing widget.
QWidget* plainRow(QWidget* parent, const QIcon& icon, const QString& title, const QString& line, const QColor& titleColor,
                  QWidget* trailing)
{
    auto* row = new QWidget(parent);
    auto* lay = new QHBoxLayout(row);
    lay->setContentsMargins(16, 8, 16, 8);
    lay->setSpacing(14);
    if (!icon.isNull()) {
        auto* ic = new QLabel(row);
        ic->setPixmap(icon.pixmap(22, 22));
        lay->addWidget(ic);
    }
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* t1 = new QLabel(title, row);
    t1->setObjectName(QStringLiteral("rowTitle"));
    // HexArgb writes the alpha too, so a translucent theme colour stays translucent in the style
    // sheet.
    t1->setStyleSheet(QStringLiteral("color: %1; font-size: 16px;").arg(titleColor.name(QColor::HexArgb)));
    texts->addWidget(t1);
    if (!line.isEmpty()) {
        auto* t2 = new QLabel(line, row);
        t2->setObjectName(QStringLiteral("rowLine"));
        t2->setStyleSheet(QStringLiteral("color: %1; font-size: 13px;").arg(tg(parent).textSecondary.name(QColor::HexArgb)));
        texts->addWidget(t2);
    }
    lay->addLayout(texts, 1);
    // Adding the widget to the layout makes the row its parent, so a button created without a
    // parent, as in rebuild, is deleted with the row.
    if (trailing)
        lay->addWidget(trailing);
    return row;
}

} // namespace

// Returns the list with one folder moved. The target is an insertion point counted before the
// folder is taken out, so a move down is corrected by one: in A, B, C, moving 0 to 2 takes out A
// and inserts it at 1, giving B, A, C. Moving 2 to 0 needs no correction and gives C, A, B. A
// source out of range returns the list unchanged; a target out of range is clamped.
QList<ChatFolder> movedFolders(QList<ChatFolder> list, int from, int to)
{
    if (from < 0 || from >= list.size())
        return list;
    to = std::clamp(to, 0, int(list.size()));
    const ChatFolder moving = list.takeAt(from);
    list.insert(to > from ? to - 1 : to, moving);
    return list;
}

// Builds the line under a suggestion from the folder's rules. Private chats and groups together
// become one phrase instead of two. A folder with none of these rules gives an empty string, for
// which plainRow adds no second line.
QString describeFolder(const ChatFolder& f)
{
    QStringList parts;
    if (f.privates && f.groups)
        parts.append(t(QStringLiteral("im.folders.allChats")));
    else if (f.privates)
        parts.append(t(QStringLiteral("im.folders.allPrivates")));
    else if (f.groups)
        parts.append(t(QStringLiteral("im.folders.allGroups")));
    if (!f.include.isEmpty())
        parts.append(t(QStringLiteral("im.folders.nChats"), {{QStringLiteral("n"), QString::number(f.include.size())}}));
    if (f.noRead)
        parts.append(t(QStringLiteral("im.folders.unreadOnly")));
    if (f.noMuted)
        parts.append(t(QStringLiteral("im.folders.noMuted")));
    return parts.join(t(QStringLiteral("app.foldersPage.listSep")));
}

// The conversations are not owned: the pointer is kept in the source and in the picker's lambda,
// so the observable must outlive every copy of both. Null is accepted and offers the picker an
// empty list.
FolderPagesSource FolderPagesSource::over(Observable<QList<openim::ConversationInfo>>* conversations)
{
    FolderPagesSource s;
    s.folders = &Folders::I();
    s.conversations = conversations;
    // The conversations are read when the picker opens, not when the source is built, so it offers
    // those known at that moment.
    s.pickChats = [conversations](QWidget* context, QString title, QStringList initial) {
        // Named arguments only: no temporaries in a coroutine call.
        const QList<openim::ConversationInfo> list =
            conversations ? conversations->value() : QList<openim::ConversationInfo>();
        return pick::pickChats(context, title, initial, list);
    };
    return s;
}

FolderPagesSource FolderPagesSource::fromIm()
{
    return over(&im::Im::I().conversations);
}

// Registers the factories for the list page and the edit page. Each lambda keeps its own copy of
// the source, so the caller's may go away.
void installFolderPages(FolderPagesSource source)
{
    nav::pages().folders.install([source]() -> QWidget* { return new FoldersPage(source); });
    // An empty id, or one no longer in the stored list, leaves the optional empty, and the edit
    // page then creates a folder. A match is copied, so the page works on its own folder and not
    // on the stored one.
    nav::pages().folderEdit.install([source](QString id) -> QWidget* {
        std::optional<ChatFolder> folder;
        for (const ChatFolder& f : source.folders->list().value())
            if (!id.isEmpty() && f.id == id)
                folder = f;
        return new FolderEditPage(source, folder);
    });
}

// Builds the fixed frame once; the parts that depend on the stored folders are left to rebuild.
FoldersPage::FoldersPage(FolderPagesSource source, QWidget* parent)
    : QWidget(parent), src_(std::move(source)), list_(new QListWidget)
{
    setObjectName(QStringLiteral("foldersPage"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(new PageHeader(t(QStringLiteral("folders.title")), this));
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget(scroll);
    col_ = new QVBoxLayout(content);
    col_->setContentsMargins(0, 8, 0, 24);
    col_->setSpacing(0);
    auto* intro = new QLabel(t(QStringLiteral("folders.intro")), content);
    intro->setObjectName(QStringLiteral("foldersIntro"));
    intro->setWordWrap(true);
    intro->setContentsMargins(16, 4, 16, 8);
    intro->setStyleSheet(QStringLiteral("color: %1;").arg(tg(this).textSecondary.name(QColor::HexArgb)));
    col_->addWidget(intro);
    col_->addWidget(sectionTitle(t(QStringLiteral("folders.mine")), content));

    list_->setParent(content);
    list_->setObjectName(QStringLiteral("folderList"));
    list_->setItemDelegate(new FolderRowDelegate(list_));
    list_->setFrameShape(QFrame::NoFrame);
    list_->setMouseTracking(true);
    list_->setDragDropMode(QAbstractItemView::InternalMove);
    list_->setDefaultDropAction(Qt::MoveAction);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->viewport()->setAutoFillBackground(false);
    list_->setAttribute(Qt::WA_TranslucentBackground);
    col_->addWidget(list_);
    col_->addStretch(1);
    scroll->setWidget(content);
    // The rows stand on the page's own colour in both themes.
    scroll->viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    outer->addWidget(scroll, 1);

    connect(list_, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { openFolder(item->data(kIdRole).toString()); });
    // A drop moves the row; the stored list is reordered after the drop ends.
    connect(list_->model(), &QAbstractItemModel::rowsMoved, this,
            [this](const QModelIndex&, int start, int, const QModelIndex&, int row) {
                // Ignores moves reported while rebuild refills the list, so that only moves made
                // outside a refill are written to the store.
                if (rebuilding_)
                    return;
                // Saving at once could lead to rebuild clearing the list while the view is still
                // handling the drop. The timer is bound to the page, so a pending call is dropped
                // if the page is destroyed first. The row is the model's insertion point before
                // removal, just what movedFolders expects.
                QTimer::singleShot(0, this, [this, start, row] { moveFolder(start, row); });
            });
    src_.folders->list().listen(this, [this](const auto&) { rebuild(); });
    // The first fill comes last because rebuild needs both the list and the column layout in
    // place.
    rebuild();
}

// Redraws the rows and the tail below them from the stored list. It discards whatever order the
// widget shows, which is how a failed move is undone.
void FoldersPage::rebuild()
{
    rebuilding_ = true;
    const QList<ChatFolder>& folders = src_.folders->list().value();
    // Each conversation is converted once and then tested against each folder: 200 chats and 5
    // folders need 200 conversions, not 1000. Without conversations the counts are 0.
    QList<kesh::folders::ChatFacts> facts;
    if (src_.conversations)
        for (const auto& c : src_.conversations->value())
            facts.append(kesh::folders::chatFacts(c.toJson()));
    list_->clear();
    for (const ChatFolder& f : folders) {
        int n = 0;
        for (const auto& c : facts)
            n += kesh::folders::inFolder(f, c) ? 1 : 0;
        auto* item = new QListWidgetItem(f.name, list_);
        item->setData(kIdRole, f.id);
        item->setData(kCountRole, t(QStringLiteral("folders.chatCount"), {{QStringLiteral("n"), QString::number(n)}}));
        item->setData(Qt::AccessibleTextRole, f.name);
        // Drops onto a row are left out by the missing drop flag, so a dragged folder lands
        // between rows and doesn't overwrite another one.
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled);
    }
    // The list is sized to show all its rows, and the surrounding scroll area does the scrolling.
    // Three folders give 3 * 60 + 2 = 182 px; an empty list takes no height.
    list_->setFixedHeight(int(folders.size()) * kRowHeight + (folders.isEmpty() ? 0 : 2));
    rebuilding_ = false;

    // The entry that creates a folder and the suggestions, below the limit only.
    // The old rows may be sending the click that led here.
    if (tail_) {
        // Deletion waits for the event loop, so the old tail is hidden now to keep it from showing
        // beside the new one.
        tail_->hide();
        tail_->deleteLater();
    }
    tail_ = new QWidget;
    tail_->setObjectName(QStringLiteral("foldersTail"));
    auto* tl = new QVBoxLayout(tail_);
    tl->setContentsMargins(0, 0, 0, 0);
    tl->setSpacing(0);
    const Tg& pal = tg(this);
    // At the limit the tail is still created but stays empty, so neither the button nor the
    // suggestions can start another folder.
    if (folders.size() < kMaxFoldersOnPage) {
        auto* add = new QPushButton(glyphIcon(Glyph::plus, pal.accent, 22), t(QStringLiteral("folders.new")), tail_);
        add->setObjectName(QStringLiteral("newFolder"));
        add->setFlat(true);
        add->setCursor(Qt::PointingHandCursor);
        add->setStyleSheet(QStringLiteral("QPushButton { color: %1; text-align: left; padding: 12px 16px; font-size: 16px; }")
                               .arg(pal.accent.name(QColor::HexArgb)));
        connect(add, &QPushButton::clicked, this, [this] { openFolder(std::nullopt); });
        tl->addWidget(add);
        const QList<ChatFolder> suggestions = kesh::folders::suggestedFolders(folders);
        if (!suggestions.isEmpty()) {
            tl->addWidget(sectionTitle(t(QStringLiteral("folders.suggested")), tail_));
            for (const ChatFolder& s : suggestions) {
                auto* btn = new QPushButton(t(QStringLiteral("folders.add")));
                btn->setObjectName(QStringLiteral("addSuggestion"));
                btn->setProperty("folderName", s.name);
                btn->setCursor(Qt::PointingHandCursor);
                QWidget* row = plainRow(tail_, {}, s.name, describeFolder(s), pal.textPrimary, btn);
                row->setObjectName(QStringLiteral("suggestion"));
                // The suggestion is captured by value because the list it comes from ends with
                // this call, while the button lives on.
                connect(btn, &QPushButton::clicked, this, [this, s] { addSuggestion(s); });
                tl->addWidget(row);
            }
        }
    }
    // Goes right after the list, ahead of the stretch that takes up the spare height. The
    // insertion also gives the tail its parent.
    col_->insertWidget(col_->indexOf(list_) + 1, tail_);
}

// No folder turns into an empty id, which the edit page's factory takes as a request for a new
// one.
void FoldersPage::openFolder(std::optional<QString> folderID)
{
    push(this, nav::pages().folderEdit(folderID.value_or(QString())));
}

// Applies the move to the list as stored at this moment and saves the whole list, since the order
// of the folders is the order of the list. The local variables live in the coroutine's frame, so
// they last until the write has ended.
QCoro::Task<> FoldersPage::moveFolder(int from, int to)
{
    const QList<ChatFolder> next = movedFolders(src_.folders->list().value(), from, to);
    auto saving = src_.folders->save(next);
    auto running = runSave(std::move(saving));
    co_await std::move(running);
}

// Takes the suggestion by value: a change of the stored list rebuilds the tail and deletes the
// button whose handler holds the original, possibly while this coroutine is still waiting.
QCoro::Task<> FoldersPage::addSuggestion(ChatFolder suggestion)
{
    // Replaces whatever id the suggestion carried, so the stored folder gets one of its own.
    suggestion.id = kesh::folders::newFolderID();
    auto putting = src_.folders->put(suggestion);
    auto running = runSave(std::move(putting));
    co_await std::move(running);
}

// Awaits a store write for moveFolder and addSuggestion and handles its failure in one place.
// Success needs nothing here, because the listener on the stored list redraws the page.
QCoro::Task<> FoldersPage::runSave(QCoro::Task<> action)
{
    // The page can be closed and destroyed while the write is running; the guarded pointer then
    // turns null, where a plain this would dangle.
    QPointer<FoldersPage> self(this);
    try {
        co_await std::move(action);
    } catch (const std::exception& e) {
        // The null test has to come first. A failure that arrives after the page has gone or is no
        // longer shown is dropped without a toast.
        if (self && Navigator::isStillShown(self)) {
            // The list shows the stored order again.
            self->rebuild();
            toast(self, errText(e));
        }
    }
}

} // namespace kesh::ui::home

#include "moc_folders_page.cpp"
