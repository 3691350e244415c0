/*
 * Lets the user arrange the tools in two draggable lists, one for the bar and one for the more
 * menu. Neither list reorders its own rows: a drop or a move button computes a new layout from the
 * published one and hands it to applyToolbar. The published change comes back through a queued
 * signal, and rebuild fills both lists from it, so the screen follows the shared layout whatever
 * changed it. tools() returns the ids of the last setTools call, so rebuild fills a list before it
 * asks for them.
 */
#include "src/ui/composer/desktop_toolbar_dialog.h"

#include <QDropEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "src/i18n/i18n.h"
#include "src/theme/build_theme.h"
#include "src/theme/tg.h"
#include "src/ui/composer/composer_icons.h"
#include "src/ui/composer/desktop_toolbar.h"

namespace kesh::ui::composer {

namespace {

constexpr int kRowHeight = 40;

QLabel* sectionTitle(const QString& text, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    QFont f = l->font();
    f.setPixelSize(13);
    f.setWeight(QFont::DemiBold);
    l->setFont(f);
    l->setStyleSheet(QStringLiteral("color: %1; padding-top: 6px;").arg(tg(parent).textSecondary.name()));
    return l;
}

} // namespace

ToolbarList::ToolbarList(bool moreList, std::function<void(QString, int)> onDrop, QWidget* parent)
    : QListWidget(parent), moreList_(moreList), onDrop_(std::move(onDrop))
{
    setObjectName(moreList ? QStringLiteral("toolbar-list-more") : QStringLiteral("toolbar-list-bar"));
    setDragDropMode(QAbstractItemView::InternalMove);
    setDefaultDropAction(Qt::MoveAction);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::NoFocus);
    setStyleSheet(QStringLiteral("QListWidget { background: transparent; } "
                                 "QListWidget::item { border: none; } "
                                 "QListWidget::item:selected { background: transparent; }"));
}

void ToolbarList::dragEnterEvent(QDragEnterEvent* event)
{
    // Rows move only within their own list.
    if (event->source() != this) {
        event->ignore();
        return;
    }
    QListWidget::dragEnterEvent(event);
}

// The base class is not called for a valid drop, since it would move the row itself. The drop is
// turned into an index and reported through onDrop_; the row appears in its new place when the
// dialog rebuilds the list from the published layout.
void ToolbarList::dropEvent(QDropEvent* event)
{
    QListWidgetItem* dragged = currentItem();
    if (event->source() != this || !dragged) {
        event->ignore();
        return;
    }
    const QString id = dragged->data(Qt::UserRole).toString();
    const int from = row(dragged);
    const QModelIndex at = indexAt(event->position().toPoint());
    int to = at.isValid() ? at.row() : count();
    if (at.isValid() && dropIndicatorPosition() == QAbstractItemView::BelowItem)
        ++to;
    // With five rows, dragging row 1 to below row 3 gives 4 and then 3, because the rows after the
    // dragged one move up when it is taken out. ToolbarLayout::reorder expects this index: it
    // removes first and inserts afterwards.
    if (to > from)
        --to; // the index once the row is taken out
    // The view that started the drag removes the dragged row itself when the drag ends as a move;
    // reporting no action prevents that.
    event->setDropAction(Qt::IgnoreAction);
    event->accept();
    if (onDrop_)
        onDrop_(id, to);
}

// Makes all rows anew rather than updating them, so pointers to items or row widgets must not be
// kept across a call.
void ToolbarList::setTools(const QStringList& ids)
{
    ids_ = ids;
    clear();
    const Tg& pal = tg(this);
    for (const QString& id : ids) {
        auto* item = new QListWidgetItem(this);
        item->setData(Qt::UserRole, id);
        item->setSizeHint(QSize(0, kRowHeight));
        // There is no drop flag: a row cannot be dropped onto another, so Qt reports a position
        // above or below it, as dropEvent needs.
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled);
        auto* row = new QWidget;
        row->setObjectName(QStringLiteral("toolbar-row-") + id);
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(4, 0, 4, 0);
        h->setSpacing(10);
        auto* handle = new QLabel(row);
        handle->setObjectName(QStringLiteral("toolbar-handle"));
        handle->setPixmap(composerPixmap(QStringLiteral("drag"), pal.textMuted, 18, devicePixelRatioF()));
        handle->setCursor(Qt::OpenHandCursor);
        // Presses pass through the picture to the row beneath, so a drag can start on the handle.
        handle->setAttribute(Qt::WA_TransparentForMouseEvents);
        auto* icon = new QLabel(row);
        icon->setPixmap(toolbarIcon(id, pal.textSecondary, 20).pixmap(20, 20));
        auto* label = new QLabel(toolbarLabel(id), row);
        label->setObjectName(QStringLiteral("toolbar-label"));
        label->setStyleSheet(QStringLiteral("color: %1;").arg(pal.textPrimary.name()));
        label->setMinimumWidth(40);
        // The text has no say in the row's width, so a long translation is cut to the space left
        // over instead of pushing the move button out.
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        auto* move = new QToolButton(row);
        move->setObjectName(QStringLiteral("toolbar-move-") + id);
        move->setAutoRaise(true);
        move->setIcon(composerIcon(moreList_ ? QStringLiteral("arrowUp") : QStringLiteral("arrowDown"), pal.textSecondary, 18));
        move->setIconSize(QSize(18, 18));
        move->setToolTip(t(moreList_ ? QStringLiteral("composer.desk.moveToBar") : QStringLiteral("composer.desk.moveToMore")));
        move->setCursor(Qt::PointingHandCursor);
        h->addWidget(handle);
        h->addWidget(icon);
        h->addWidget(label, 1);
        h->addWidget(move);
        setItemWidget(item, row);
    }
    // Seven tools give 7 * 40 + 2 = 282. The list's own scroll bars are off, so the dialog's
    // scroll area does the scrolling and a smaller height would hide rows.
    setFixedHeight(int(ids.size()) * kRowHeight + 2);
}

ToolbarCustomizeDialog::ToolbarCustomizeDialog(QWidget* parent) : ModalDialog(parent)
{
    setObjectName(QStringLiteral("toolbar-customize"));
    auto* title = new QLabel(t(QStringLiteral("composer.desk.customize")), card());
    QFont tf = title->font();
    tf.setPixelSize(20);
    tf.setWeight(QFont::DemiBold);
    title->setFont(tf);
    body()->addWidget(title);

    auto* scroll = new QScrollArea(card());
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(scroll);
    content->setFixedWidth(420);
    auto* v = new QVBoxLayout(content);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(4);
    auto* hint = new QLabel(t(QStringLiteral("composer.desk.customizeHint")), content);
    hint->setWordWrap(true);
    hint->setStyleSheet(QStringLiteral("color: %1;").arg(tg(parent).textSecondary.name()));
    v->addWidget(hint);
    v->addWidget(sectionTitle(t(QStringLiteral("composer.desk.onBar")), content));
    // One callback serves both lists, because reorder itself finds the list that holds the id. It
    // starts from the layout current at the drop.
    auto drop = [this](QString id, int index) { apply(desktopToolbar().value().reorder(id, index)); };
    bar_ = new ToolbarList(false, drop, content);
    barEmpty_ = new QLabel(t(QStringLiteral("composer.desk.empty")), content);
    v->addWidget(bar_);
    v->addWidget(barEmpty_);
    auto* line = new QFrame(content);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: %1;").arg(tg(parent).hairline.name()));
    v->addWidget(line);
    v->addWidget(sectionTitle(t(QStringLiteral("composer.desk.inMore")), content));
    more_ = new ToolbarList(true, drop, content);
    moreEmpty_ = new QLabel(t(QStringLiteral("composer.desk.empty")), content);
    v->addWidget(more_);
    v->addWidget(moreEmpty_);
    v->addStretch(1);
    for (QLabel* empty : {barEmpty_, moreEmpty_}) {
        empty->setObjectName(QStringLiteral("toolbar-empty"));
        empty->setStyleSheet(QStringLiteral("color: %1; padding: 8px 4px;").arg(tg(parent).textMuted.name()));
    }
    scroll->setWidget(content);
    scroll->setMinimumHeight(420);
    scroll->setMinimumWidth(content->width() + 14);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    scroll->viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    body()->addWidget(scroll, 1);

    auto* reset = new QPushButton(t(QStringLiteral("composer.desk.reset")), card());
    reset->setObjectName(QStringLiteral("toolbar-reset"));
    reset->setProperty("kind", kTextButton);
    auto* done = new QPushButton(t(QStringLiteral("common.done")), card());
    done->setObjectName(QStringLiteral("toolbar-done"));
    done->setProperty("kind", kFilledButton);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(reset);
    buttons->addStretch(1);
    buttons->addWidget(done);
    body()->addLayout(buttons);
    connect(reset, &QPushButton::clicked, this, [this] { apply(std::nullopt); });
    // Only closes: there is nothing left to save here, since each change was applied when it was
    // made.
    connect(done, &QPushButton::clicked, this, [this] { closeWith(true); });
    // Queued: a change comes from a click on a row that the rebuild replaces.
    connect(&desktopToolbar(), &ObservableSignal::changed, this, &ToolbarCustomizeDialog::rebuild, Qt::QueuedConnection);
    // The signal reports later changes only, so the first fill is done directly.
    rebuild();
}

void ToolbarCustomizeDialog::apply(std::optional<ToolbarLayout> layout)
{
    // Runs on its own; it checks the dialog through the pointer.
    auto applying = applyToolbar(QPointer<QWidget>(this), std::move(layout));
    // A QCoro task starts when called and goes on after its handle is dropped, so closing the
    // dialog does not cancel the save. The result is not needed, since applyToolbar reports a
    // failure itself.
    Q_UNUSED(applying);
}

void ToolbarCustomizeDialog::rebuild()
{
    const ToolbarLayout& layout = desktopToolbar().value();
    bar_->setTools(layout.bar);
    more_->setTools(layout.more);
    // A list with no tools would still take up 2 pixels and show nothing, so its empty label takes
    // its place.
    bar_->setVisible(!layout.bar.isEmpty());
    barEmpty_->setVisible(layout.bar.isEmpty());
    more_->setVisible(!layout.more.isEmpty());
    moreEmpty_->setVisible(layout.more.isEmpty());
    for (ToolbarList* list : {bar_, more_}) {
        const bool toMore = list == bar_;
        for (const QString& id : list->tools()) {
            auto* move = list->findChild<QToolButton*>(QStringLiteral("toolbar-move-") + id);
            if (move)
                connect(move, &QToolButton::clicked, this, [this, id, toMore] {
                    // Reads the layout at the click, so changes published since the rebuild are
                    // kept.
                    apply(desktopToolbar().value().moveTo(id, toMore));
                });
        }
    }
}

QCoro::Task<> showToolbarCustomize(QWidget* screen)
{
    auto* dlg = new ToolbarCustomizeDialog(screen);
    // No result is passed on; callers see the outcome in desktopToolbar().
    co_await dlg->run();
}

} // namespace kesh::ui::composer

#include "moc_desktop_toolbar_dialog.cpp"
