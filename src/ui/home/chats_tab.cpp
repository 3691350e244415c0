/*
 * Shows the chat list with its search field, folder strip, optional stories row and empty views,
 * and runs the row and folder menus. Conversations flow from the ChatsSource through rebuild(),
 * which narrows them by couple space, folder and search text before filling the model; inputsFor()
 * adds the marks of each row. Changes that touch only marks repaint the rows without a rebuild.
 * Group read receipts take their own path, from onChats() through a delay to refreshReads(). Menu
 * actions are coroutines that may outlast the tab, so they work on a copy of the source and check
 * a QPointer before using the tab again.
 */
#include "src/ui/home/chats_tab.h"
#include "src/ui/home/new_chat_menu.h"

#include <QAction>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QApplication>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "src/i18n/i18n.h"
#include "src/im/folders/folders.h"
#include "src/theme/theme_roles.h"
#include "src/theme/tg.h"
#include "src/theme/type_scale.h"
#include "src/platform/preferences.h"
#include "src/ui/home/announcement_banner.h"
#include "src/ui/home/chat_tile_delegate.h"
#include "src/ui/home/choose_folders.h"
#include "src/ui/home/folder_tabs.h"
#include "src/ui/home/home_icons.h"
#include "src/ui/nav/pages.h"
#include "src/ui/home/pull_refresh.h"
#include "src/ui/widgets/a11y_names.h"
#include "src/ui/widgets/dialogs.h"
#include "src/ui/widgets/err_text.h"
#include "src/ui/widgets/lifecycle.h"
#include "src/ui/widgets/nav.h"
#include "src/ui/widgets/navigator.h"
#include "src/ui/widgets/toast.h"
#include "src/ui/widgets/popup_place.h"

namespace kesh::ui::home {

using kesh::folders::ChatFolder;
using kesh::folders::Folders;

namespace {

// Builds a centred icon, title and optional hint. The widget has no parent until the caller puts
// it in a layout or stack, which then owns it. titleOut hands back the title label for a view
// whose text is set later, as the empty folder view does with the folder's name.
QWidget* emptyView(Glyph glyph, int side, const QString& title, const QString& hint, QLabel** titleOut = nullptr)
{
    auto* w = new QWidget;
    auto* col = new QVBoxLayout(w);
    col->addStretch(1);
    auto* icon = new QLabel;
    icon->setAlignment(Qt::AlignCenter);
    icon->setPixmap(glyphIcon(glyph, tg(nullptr).textMuted, side).pixmap(side, side));
    col->addWidget(icon);
    auto* t1 = new QLabel(title);
    t1->setObjectName(QStringLiteral("emptyTitle"));
    t1->setAlignment(Qt::AlignCenter);
    t1->setWordWrap(true);
    QFont f = t1->font();
    f.setPixelSize(16);
    f.setWeight(QFont::DemiBold);
    t1->setFont(f);
    col->addWidget(t1);
    if (titleOut)
        *titleOut = t1;
    if (!hint.isEmpty()) {
        auto* t2 = new QLabel(hint);
        t2->setAlignment(Qt::AlignCenter);
        t2->setWordWrap(true);
        t2->setStyleSheet(QStringLiteral("color: %1;").arg(tg(nullptr).textMuted.name(QColor::HexArgb)));
        col->addWidget(t2);
    }
    // With a stretch of 1 above and 2 below, the content sits above the middle: 300 spare pixels
    // split into 100 over it and 200 under it.
    col->addStretch(2);
    return w;
}

QJsonObject jsonOf(const openim::ConversationInfo& c) { return c.toJson(); }

// An already finished task, which lets the pull callback return a task on both paths without being
// a coroutine itself.
QCoro::Task<> chatsPullDone() { co_return; }

} // namespace

ChatsTab::ChatsTab(ChatsSource source, QWidget* parent)
    : QWidget(parent), src_(std::move(source)), model_(new kesh::home::ChatListModel(this)),
      delegate_(new ChatTileDelegate([this](const openim::ConversationInfo& c) { return inputsFor(c); }, this)),
      search_(new QLineEdit(this)), folders_(new FolderTabs(this)), stack_(new QStackedWidget(this)),
      list_(new QListView), debounce_(new QTimer(this)), periodic_(new QTimer(this)),
      now_([] { return QDateTime::currentDateTime(); })
{
    setObjectName(QStringLiteral("chatsTab"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    if (src_.announcement)
        col->addWidget(new AnnouncementBanner(src_.announcement, Preferences::I(), this));
    auto* searchRow = new QHBoxLayout;
    searchRow->setContentsMargins(12, 6, 12, 8);
    search_->setObjectName(QStringLiteral("chatSearch"));
    search_->setPlaceholderText(t(QStringLiteral("common.search")));
    search_->setAccessibleName(t(QStringLiteral("common.search")));
    search_->setFixedHeight(34);
    nameClearButton(search_);
    search_->addAction(glyphIcon(Glyph::search, tg(this).textMuted, 16), QLineEdit::LeadingPosition)
        ->setText(t(QStringLiteral("common.search")));
    {
        const Tg& pal = tg(this);
        // The field's fill is recessed; its outline keeps it apart from the page in the dark theme.
        search_->setStyleSheet(QStringLiteral("QLineEdit#chatSearch { background: %1; border: 1px solid %3; border-radius: 10px;"
                                              " padding: 0 8px; font-size: %4px; color: %2; }")
                                   .arg(pal.sunken.name(QColor::HexArgb), pal.textPrimary.name(QColor::HexArgb),
                                        themeRoles(brightnessOf(this)).fieldOutline.name(QColor::HexArgb))
                                   .arg(type::kLabel));
    }
    searchRow->addWidget(search_);
    col->addLayout(searchRow);
    col->addWidget(folders_);
    // Hidden until rebuild() finds at least one folder.
    folders_->hide();

    list_->setObjectName(QStringLiteral("chatList"));
    list_->setAccessibleName(t(QStringLiteral("components.tabBar.chats")));
    // Spoken text is built from the same inputs as the painted row, so a new mark added to
    // inputsFor() is available to both.
    model_->setAccessibleText(
        [this](const openim::ConversationInfo& c) { return ChatTileDelegate::spokenText(tileFacts(c, inputsFor(c))); });
    list_->setModel(model_);
    list_->setItemDelegate(delegate_);
    list_->setFrameShape(QFrame::NoFrame);
    // The view measures one row and applies its size to all, so rows must keep the same height.
    list_->setUniformItemSizes(true);
    list_->setMouseTracking(true);
    // The open chat is highlighted through TileInputs::selected, not through Qt's selection. The
    // current index still works without selection and is what the keyboard handling relies on.
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    list_->viewport()->setAutoFillBackground(false);
    list_->setAttribute(Qt::WA_TranslucentBackground);
    list_->verticalScrollBar()->setSingleStep(24);
    // The row keeps its own rule for showing; its box hides it while searching.
    if (src_.storiesRow)
        if (QWidget* stories = src_.storiesRow()) {
            // The box exists only when the source supplies a stories widget; otherwise storiesBox_
            // has to be null, which rebuild() tests.
            storiesBox_ = new QWidget(this);
            storiesBox_->setObjectName(QStringLiteral("storiesBox"));
            auto* box = new QVBoxLayout(storiesBox_);
            box->setContentsMargins(0, 0, 0, 0);
            box->addWidget(stories);
            col->addWidget(storiesBox_);
        }
    // Pulling past the top refreshes the conversations while the IM service is ready.
    pull_ = new PullRefresh(
        list_,
        [this]() -> QCoro::Task<> {
            // A source with no ready flag counts as ready. A pull made before the service is ready
            // ends at once and asks for nothing.
            if (!src_.refresh || (src_.ready && !src_.ready->value()))
                return chatsPullDone();
            return src_.refresh();
        },
        [this] { return !(src_.storyPullOpensRow && src_.storyPullOpensRow()); }, this);
    if (src_.storiesPull)
        src_.storiesPull(list_);
    stack_->addWidget(list_);
    noMatch_ = new QLabel(t(QStringLiteral("conversations.noMatch")));
    noMatch_->setAlignment(Qt::AlignCenter);
    noMatch_->setStyleSheet(QStringLiteral("color: %1;").arg(tg(this).textMuted.name(QColor::HexArgb)));
    stack_->addWidget(noMatch_);
    folderEmpty_ = emptyView(Glyph::folder, 56, QString(), QString(), &folderEmptyText_);
    auto* edit = new QPushButton(t(QStringLiteral("conversations.editFolder")), folderEmpty_);
    edit->setObjectName(QStringLiteral("editFolder"));
    edit->setFlat(true);
    connect(edit, &QPushButton::clicked, this, [this] {
        if (const auto folder = selectedFolder())
            push(this, nav::pages().folderEdit(folder->id));
    });
    // With an empty hint the column holds a stretch, the icon, the title and a stretch, at indexes
    // 0 to 3. Inserting at 3 puts the button right under the title; giving this view a hint or
    // reordering emptyView() would shift that place.
    static_cast<QVBoxLayout*>(folderEmpty_->layout())->insertWidget(3, edit, 0, Qt::AlignHCenter);
    stack_->addWidget(folderEmpty_);
    noChats_ = emptyView(Glyph::chats, 64, t(QStringLiteral("conversations.noChats")),
                         t(QStringLiteral("app.chatsTab.emptyHintDesktop")));
    stack_->addWidget(noChats_);
    col->addWidget(stack_, 1);

    connect(list_, &QListView::clicked, this, &ChatsTab::openRow);
    search_->installEventFilter(this);
    list_->installEventFilter(this);
    connect(list_, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        // A scroll area reports this position in viewport coordinates, so both indexAt() and the
        // mapping to the screen use the viewport rather than the list widget.
        const QModelIndex ix = list_->indexAt(pos);
        if (ix.isValid())
            openMenu(ix.row(), list_->viewport()->mapToGlobal(pos));
    });
    connect(search_, &QLineEdit::textChanged, this, [this] { rebuild(); });
    connect(search_, &QLineEdit::returnPressed, this, [this] { submitted(search_->text()); });
    src_.us.listen(this, [this] { rebuild(); });
    // Only the shared selection is set here. The listener on it below does the rebuild, so a
    // selection made elsewhere takes the same path.
    connect(folders_, &FolderTabs::picked, this, [](std::optional<QString> id) { Folders::I().selected().set(id); });
    connect(folders_, &FolderTabs::menuAsked, this,
            [this](std::optional<QString> id, QPoint at) { openFolderMenu(std::move(id), at); });
    Folders::I().list().listen(this, [this](const auto&) { rebuild(); });
    Folders::I().selected().listen(this, [this](const auto&) { rebuild(); });

    // New conversations can change both the rows shown and the group messages whose receipts are
    // wanted, hence the two calls.
    if (src_.conversations)
        src_.conversations->listen(this, [this](const auto&) {
            rebuild();
            onChats();
        });
    // The notifiers arrive as plain QObject pointers, so these connections use signal names. The
    // names are matched at run time: a renamed signal or slot still compiles, but the rows stop
    // repainting.
    if (src_.typingNotifier)
        connect(src_.typingNotifier, SIGNAL(changed()), this, SLOT(repaintRows()));
    if (src_.queueNotifier)
        connect(src_.queueNotifier, SIGNAL(queueChanged()), this, SLOT(repaintRows()));
    if (src_.editsTick)
        src_.editsTick->listen(this, [this](qint64) { model_->touchAll(); });
    for (QObject* store : src_.markNotifiers)
        connect(store, SIGNAL(changed()), this, SLOT(repaintRows()));
    if (src_.channelTick)
        src_.channelTick->listen(this, [this](int) { model_->touchAll(); });
    pane().listen(this, [this](const std::optional<Pane>& now) {
        // The previous id is kept so that both rows are repainted, the one losing the highlight
        // and the one gaining it. In the narrow layout the id becomes empty and no row is
        // highlighted.
        const QString old = selectedChat_;
        selectedChat_ = wideLayout() ? paneConversationID() : QString();
        model_->touch(old);
        model_->touch(selectedChat_);
        // Only a pane that closes after showing a chat leads to the focus check. It waits for the
        // next turn of the event loop, when the code closing the pane has returned.
        if (!now && !old.isEmpty())
            QTimer::singleShot(0, this, [this] { focusListAfterPaneClosed(); });
    });
    kesh::home::GroupReads::I().reads.listen(this, [this](const auto&) { model_->touchAll(); });
    connect(&AppLifecycle::I(), &ObservableSignal::changed, this, [this] {
        if (AppLifecycle::I().value() == Lifecycle::Resumed)
            refreshReads();
    });
    if (src_.userID && src_.loadFolders)
        src_.userID->listen(this, [this](const auto&) { src_.loadFolders(); });
    if (src_.loadFolders)
        src_.loadFolders();

    // Each start() restarts the 600 ms wait, so a burst of conversation changes ends in a single
    // refresh after the last of them.
    debounce_->setSingleShot(true);
    debounce_->setInterval(600);
    connect(debounce_, &QTimer::timeout, this, [this] { refreshReads(); });
    // Others can read a message without the conversation list changing, so receipts are also asked
    // for every 15 seconds.
    periodic_->setInterval(15000);
    connect(periodic_, &QTimer::timeout, this, [this] { refreshReads(); });
    periodic_->start();

    // The first fill comes last because rebuild() switches between the stack's pages and sets the
    // empty folder's title, all of which must exist by now.
    rebuild();
    onChats();
}

ChatsTab::~ChatsTab() = default;

void ChatsTab::repaintRows() { model_->touchAll(); }

void ChatsTab::focusSearch() { search_->setFocus(Qt::ShortcutFocusReason); }

void ChatsTab::focusListAfterPaneClosed()
{
    // The chat closed under the keyboard (Escape): its focused control went
    // with it, so the list takes the focus back on the row left, instead of
    // whatever container Qt falls back to.
    const QWidget* f = QApplication::focusWidget();
    // Focus counts as lost when nothing has it, or when it sits on a hidden widget, on a container
    // around this tab or on a widget that takes no focus. Any other holder, such as a field the
    // user has moved to, keeps it.
    const bool lost = !f || !f->isVisible() || f->isAncestorOf(this) || f->focusPolicy() == Qt::NoFocus;
    if (!lost || !list_->isVisible() || !wideLayout())
        return;
    list_->setFocus(Qt::OtherFocusReason);
}

void ChatsTab::openRow(const QModelIndex& ix)
{
    if (!ix.isValid() || ix.row() >= model_->rowCount())
        return;
    const auto& c = model_->at(ix.row());
    showChat(Navigator::rootOf(this), Conversation{c.conversationID.value_or(QString()), QVariant(c.toJson())});
}

bool ChatsTab::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    // The keypad flag is ignored so that Enter on the number pad works like Return. Keys with any
    // other modifier go on to the widget itself; returning true further down is what consumes a
    // key.
    if (key->modifiers() & ~Qt::KeypadModifier)
        return false;
    // Down leaves the search field only when there is a row to land on. Setting the current index
    // as well means Enter can open the first chat straight away.
    if (watched == search_ && key->key() == Qt::Key_Down && list_->isVisible() && model_->rowCount() > 0) {
        list_->setFocus(Qt::TabFocusReason);
        list_->setCurrentIndex(model_->index(0, 0));
        return true;
    }
    if (watched == list_) {
        const QModelIndex current = list_->currentIndex();
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && current.isValid()) {
            openRow(current);
            return true;
        }
        // Up from the first row, or with no current row, goes back to the search field; from lower
        // rows the list moves as usual.
        if (key->key() == Qt::Key_Up && (!current.isValid() || current.row() == 0)) {
            search_->setFocus(Qt::BacktabFocusReason);
            return true;
        }
    }
    return false;
}

// Resolves the shared selected id against the present folder list. Both "all chats" and an id that
// is no longer in the list give nullopt, so callers treat a vanished folder as no folder. The
// result is a copy and stays valid when the list changes.
std::optional<ChatFolder> ChatsTab::selectedFolder() const
{
    const auto& sel = Folders::I().selected().value();
    if (!sel)
        return std::nullopt;
    for (const ChatFolder& f : Folders::I().list().value())
        if (f.id == *sel)
            return f;
    return std::nullopt;
}

// Recomputes everything the tab shows from the current state, so any listener may call it at any
// time. The filters run in a fixed order: couple space, folder, then search text. Folder counts
// are taken before the last two, so neither typing nor picking a folder changes them.
void ChatsTab::rebuild()
{
    // The couple space's chats leave the list while it stands apart.
    const kesh::home::Conversations all = kesh::im::chatListChats(
        src_.conversations ? src_.conversations->value() : kesh::home::Conversations{}, src_.us.members(),
        src_.us.active());
    // Folder strip.
    const auto& folderList = Folders::I().list().value();
    folders_->setVisible(!folderList.isEmpty());
    // Each conversation is read once for every folder's count and filter.
    QList<kesh::folders::ChatFacts> facts;
    // Without folders the facts stay empty. That is fine because selectedFolder() then finds
    // nothing, and the facts are not used as a filter.
    if (!folderList.isEmpty()) {
        facts.reserve(all.size());
        for (const auto& c : all)
            facts.append(kesh::folders::chatFacts(jsonOf(c)));
        int allUnread = 0;
        // Counts chats, not messages, and leaves out muted ones: chats with 5 and 3 unread
        // messages plus a muted one with 9 give 2.
        for (const auto& c : all)
            if (c.unreadCount.value_or(0) > 0 && !kesh::home::isMuted(c))
                ++allUnread;
        QList<FolderTabs::Tab> tabs{{std::nullopt, t(QStringLiteral("conversations.all")), allUnread}};
        for (const ChatFolder& f : folderList)
            tabs.append({f.id, f.name, kesh::folders::folderUnread(f, facts)});
        folders_->setTabs(tabs, Folders::I().selected().value());
    }
    kesh::home::Conversations shown = all;
    const auto folder = selectedFolder();
    if (folder) {
        shown.clear();
        // The indexes refer to facts and are used on all, so the two lists must keep the same
        // length and order.
        for (const qsizetype i : kesh::folders::folderChatIndexes(*folder, facts))
            shown.append(all[i]);
    }
    // Text made only of spaces does not count as searching, so the stories row stays visible.
    const bool searching = !search_->text().trimmed().isEmpty();
    if (storiesBox_)
        storiesBox_->setVisible(!searching);
    shown = kesh::home::filterChats(shown, search_->text());
    model_->setConversations(shown);
    // When nothing is left, an active search decides the message before the folder does: a search
    // without hits inside a folder shows "no match", not "folder empty".
    if (!shown.isEmpty())
        stack_->setCurrentWidget(list_);
    else if (searching)
        stack_->setCurrentWidget(noMatch_);
    else if (folder) {
        folderEmptyText_->setText(t(QStringLiteral("conversations.folderEmpty"), {{QStringLiteral("name"), folder->name}}));
        stack_->setCurrentWidget(folderEmpty_);
    } else
        stack_->setCurrentWidget(noChats_);
}

QString ChatsTab::shownView() const
{
    QWidget* w = stack_->currentWidget();
    if (w == list_)
        return QStringLiteral("list");
    if (w == noMatch_)
        return QStringLiteral("noMatch");
    if (w == folderEmpty_)
        return QStringLiteral("folderEmpty");
    return QStringLiteral("noChats");
}

// Gathers what a tile needs beyond the conversation itself. Every lookup of the source is
// optional, and a missing one leaves its field at the default, so a source may supply only some of
// them.
TileInputs ChatsTab::inputsFor(const openim::ConversationInfo& c) const
{
    TileInputs in;
    in.me = src_.userID ? src_.userID->value().value_or(QString()) : QString();
    const QString id = c.conversationID.value_or(QString());
    if (src_.typing)
        in.typing = src_.typing(id);
    if (src_.queued)
        in.queued = src_.queued(id);
    if (src_.editedText && c.latestMsg)
        in.editedText = src_.editedText(c.latestMsg->clientMsgID.value_or(QString()));
    if (c.latestMsg)
        in.groupRead = kesh::home::GroupReads::I().readFor(id, *c.latestMsg);
    const QString peer = c.userID.value_or(QString());
    const QString groupID = c.groupID.value_or(QString());
    // Channel marks apply to groups only; couple, live and streak marks apply only to single chats
    // with a known peer. The channel's details are fetched only once the group is known to be a
    // channel.
    if (kesh::home::isGroup(c)) {
        in.channel = src_.isChannel && !groupID.isEmpty() && src_.isChannel(groupID);
        if (in.channel && src_.channelInfo)
            in.channelInfo = src_.channelInfo(groupID);
    } else if (!peer.isEmpty()) {
        in.couple = src_.isCouple && src_.isCouple(peer);
        in.live = src_.sharingLive && src_.sharingLive(peer);
        if (src_.streakBadge)
            in.streak = src_.streakBadge(peer);
    }
    in.now = now_();
    // The check for an empty selection keeps a conversation without an id from matching when no
    // chat is open.
    in.selected = !selectedChat_.isEmpty() && selectedChat_ == id;
    return in;
}

// Schedules a receipt refresh when the set of messages to check has changed. Comparing signatures
// keeps unrelated conversation changes from restarting the delay. The signature is stored before
// the refresh runs, so a failed one is not scheduled again here; the periodic timer takes care of
// that.
void ChatsTab::onChats()
{
    const QString me = src_.userID ? src_.userID->value().value_or(QString()) : QString();
    const auto items = kesh::home::readsToCheck(src_.conversations ? src_.conversations->value()
                                                                   : kesh::home::Conversations{},
                                                me, kesh::home::GroupReads::I().knownSeqs);
    const QString sig = kesh::home::readsSignature(items);
    if (sig == readsSignature_)
        return;
    readsSignature_ = sig;
    debounce_->start();
}

QCoro::Task<> ChatsTab::refreshReads()
{
    // Nothing is fetched while the app is off screen; the lifecycle listener in the constructor
    // catches up on resume.
    if (!onScreen(AppLifecycle::I().value()) || !src_.fetchReads || !src_.conversations)
        co_return;
    QPointer<ChatsTab> self(this);
    // The tab may be destroyed during a wait, so everything used afterwards comes from this copy,
    // from locals or from the shared GroupReads.
    const ChatsSource src = src_;
    const QString me = src.userID ? src.userID->value().value_or(QString()) : QString();
    auto& reads = kesh::home::GroupReads::I();
    // Own messages not numbered yet are looked up first.
    const auto missing = kesh::home::seqLookups(src.conversations->value(), me, reads.knownSeqs);
    if (!missing.isEmpty() && src.findSeqs) {
        try {
            auto finding = src.findSeqs(missing);
            const QHash<QString, qint64> found = co_await std::move(finding);
            // The numbers go into the shared store, not into the tab, so they are kept even if the
            // tab is gone by now.
            for (auto it = found.constBegin(); it != found.constEnd(); ++it)
                reads.knownSeqs.insert(it.key(), it.value());
        } catch (...) {
            // Asked again at the next refresh.
        }
        if (!self)
            co_return;
    }
    // The conversations are read again because they may have changed during the lookup, and the
    // numbers just found can now be taken into account.
    const auto items = kesh::home::readsToCheck(src.conversations->value(), me, reads.knownSeqs);
    auto refreshing = reads.refresh(items, src.fetchReads);
    co_await std::move(refreshing);
}

// Applies the same couple space filter as rebuild(), so folder actions leave out chats that the
// list leaves out. The search text plays no part.
kesh::home::Conversations ChatsTab::visibleInFolder(const ChatFolder& folder) const
{
    kesh::home::Conversations out;
    if (!src_.conversations)
        return out;
    const auto visible = kesh::im::chatListChats(src_.conversations->value(), src_.us.members(), src_.us.active());
    for (const auto& c : visible)
        if (kesh::folders::inFolder(folder, jsonOf(c)))
            out.append(c);
    return out;
}

// Lists the menu's action values in display order. A folder with unread chats gives edit, read,
// all, delete; without unread chats "read" drops out. The "all chats" tab, or a folder no longer
// in the list, gives just "all".
QStringList ChatsTab::folderMenuValues(const std::optional<QString>& folderID) const
{
    std::optional<ChatFolder> folder;
    for (const ChatFolder& f : Folders::I().list().value())
        if (folderID && f.id == *folderID)
            folder = f;
    QStringList out;
    if (folder) {
        out.append(QStringLiteral("edit"));
        // Muted chats count here too.
        for (const auto& c : visibleInFolder(*folder))
            if (c.unreadCount.value_or(0) > 0) {
                out.append(QStringLiteral("read"));
                break;
            }
    }
    out.append(QStringLiteral("all"));
    if (folder)
        out.append(QStringLiteral("delete"));
    return out;
}

void ChatsTab::openFolderMenu(std::optional<QString> folderID, QPoint at)
{
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("folderMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    static const QHash<QString, QString> labels{{QStringLiteral("edit"), QStringLiteral("conversations.editFolder")},
                                                {QStringLiteral("read"), QStringLiteral("conversations.markAllRead")},
                                                {QStringLiteral("all"), QStringLiteral("conversations.manageFolders")},
                                                {QStringLiteral("delete"), QStringLiteral("conversations.deleteFolder")}};
    // The value travels in the action's data, so folderAct() never depends on the translated
    // label. A new value needs an entry in labels and a branch in folderAct().
    for (const QString& v : folderMenuValues(folderID))
        menu->addAction(t(labels.value(v)))->setData(v);
    connect(menu, &QMenu::triggered, this,
            [this, folderID](QAction* a) { folderAct(a->data().toString(), folderID); });
    popupInWindow(menu, at, this);
}

QCoro::Task<> ChatsTab::folderAct(QString value, std::optional<QString> folderID)
{
    QPointer<ChatsTab> self(this);
    // The folder is looked up again by id, since it may have been changed or removed while the
    // menu was open. If it is gone, only "all" still does anything.
    std::optional<ChatFolder> folder;
    for (const ChatFolder& f : Folders::I().list().value())
        if (folderID && f.id == *folderID)
            folder = f;
    const ChatsSource src = src_;
    try {
        if (value == QStringLiteral("edit") && folder) {
            push(this, nav::pages().folderEdit(folder->id));
        } else if (value == QStringLiteral("all")) {
            push(this, nav::pages().folders());
        } else if (value == QStringLiteral("read") && folder && src.markRead) {
            // One chat after another, then one refresh.
            for (const auto& c : visibleInFolder(*folder)) {
                // The loop walks a list returned by value and held by the coroutine, so changes to
                // the conversations during a wait cannot disturb it.
                if (c.unreadCount.value_or(0) <= 0)
                    continue;
                // A failure here leaves the loop for the catch below: chats already marked stay
                // so, while the rest and the refresh are skipped.
                auto marking = src.markRead(c);
                co_await std::move(marking);
            }
            if (src.refresh) {
                auto refreshing = src.refresh();
                co_await std::move(refreshing);
            }
        } else if (value == QStringLiteral("delete") && folder) {
            ConfirmOptions opts;
            opts.body = t(QStringLiteral("conversations.deleteFolderMsg"));
            opts.danger = true;
            opts.ok = t(QStringLiteral("common.delete"));
            auto asking = confirm(this, t(QStringLiteral("conversations.deleteFolderTitle"),
                                          {{QStringLiteral("name"), folder->name}}), opts);
            const bool yes = co_await std::move(asking);
            // The folder is removed only on a yes, and only if the tab outlived the dialog.
            if (yes && self) {
                auto removing = Folders::I().remove(folder->id);
                co_await std::move(removing);
            }
        }
    } catch (const std::exception& e) {
        // The error is shown only if the tab still exists and is still on display.
        if (self && Navigator::isStillShown(self))
            toast(self, errText(e));
    }
}

// Pressing Enter offers the search text to the couple space first. If that does not open, the
// field and the filtered list stay as they are.
QCoro::Task<> ChatsTab::submitted(QString text)
{
    QPointer<ChatsTab> self(this);
    auto entering = kesh::im::usSearchEntry(src_.us.lock, text);
    const bool open = co_await std::move(entering);
    if (!open)
        co_return;
    // Clearing the field fires textChanged, so rebuild() also brings back the unfiltered list.
    if (self)
        self->search_->clear();
    openUsTab();
}

QList<TileMenuEntry> ChatsTab::menuEntries(int row) const
{
    const auto folder = selectedFolder();
    return tileMenuEntries(model_->at(row), src_.us.shown(),
                           folder ? std::optional<QString>(folder->name) : std::nullopt);
}

void ChatsTab::openMenu(int row, std::optional<QPoint> at)
{
    if (row < 0 || row >= model_->rowCount())
        return;
    // Without a ready service the user gets a notice instead of a menu whose actions would need
    // it.
    if (src_.ready && !src_.ready->value()) {
        toast(this, t(QStringLiteral("app.settingsTab.connecting")));
        return;
    }
    // The conversation is copied because rows can move or vanish while the menu is open, and the
    // action must apply to the chat the menu was opened on, not to whatever sits at that row
    // later.
    const openim::ConversationInfo c = model_->at(row);
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("tileMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    setMenuItemHeight(menu, 40);
    const Tg& pal = tg(this);
    for (const TileMenuEntry& e : menuEntries(row)) {
        QAction* a = menu->addAction(glyphIcon(e.glyph, e.danger ? pal.negative : pal.textSecondary), e.label);
        a->setData(e.value);
    }
    // An entry that opens a submenu, or one without a value, is not a choice and is ignored.
    connect(menu, &QMenu::triggered, this, [this, c](QAction* a) {
        if (a->menu() || a->data().toString().isEmpty())
            return;
        act(a->data().toString(), c);
    });
    if (at)
        popupInWindow(menu, *at, this);
    else
        menu->popup(mapToGlobal(rect().center()));
}

// Runs one tile menu action on the conversation as it was when the menu opened. Pin, mute, read
// and hide go on to the shared refresh at the end; "us", "folders" and "unfolder" return before
// it. An action whose source function is missing, such as "pin" without src.pin, falls through to
// the last branch and does nothing.
QCoro::Task<> ChatsTab::act(QString value, openim::ConversationInfo c)
{
    QPointer<ChatsTab> self(this);
    const QString id = c.conversationID.value_or(QString());
    const ChatsSource src = src_;
    try {
        if (value == QStringLiteral("pin") && src.pin) {
            // Pin and mute are toggles worked out from that copied state: a pinned chat sends
            // false, and a muted chat sends option 0 where an unmuted one sends 2.
            auto call = src.pin(id, !c.isPinned.value_or(false));
            co_await std::move(call);
        } else if (value == QStringLiteral("mute") && src.setRecvOpt) {
            auto call = src.setRecvOpt(id, kesh::home::isMuted(c) ? 0 : 2);
            co_await std::move(call);
        } else if (value == QStringLiteral("read") && src.markRead) {
            auto call = src.markRead(c);
            co_await std::move(call);
        } else if (value == QStringLiteral("hide")) {
            if (!self)
                co_return;
            ConfirmOptions opts;
            opts.body = t(QStringLiteral("app.chatsTab.deleteBody"));
            opts.danger = true;
            opts.ok = t(QStringLiteral("common.delete"));
            auto asking = confirm(self, t(QStringLiteral("app.chatsTab.deleteTitle")), opts);
            const bool yes = co_await std::move(asking);
            if (yes && src.hide) {
                auto call = src.hide(id);
                co_await std::move(call);
                // Reached only after hide() has succeeded; if it throws, the open chat stays in
                // the pane.
                closePaneChat(id);
            }
        } else if (value == QStringLiteral("us")) {
            if (self && src.moveToUs) {
                auto moving = src.moveToUs(self, id);
                co_await std::move(moving);
            }
            co_return;
        } else if (value == QStringLiteral("folders")) {
            if (self) {
                const FolderPagesSource pages = FolderPagesSource::over(src.conversations);
                auto choosing = chooseFolders(self, c, pages);
                co_await std::move(choosing);
            }
            co_return;
        } else if (value == QStringLiteral("unfolder")) {
            if (self) {
                // The chat is taken out of the folder selected when the action runs, and nothing
                // happens if none is selected by then.
                if (const auto folder = self->selectedFolder()) {
                    auto putting = Folders::I().put(folder->withChat(id, false));
                    co_await std::move(putting);
                }
            }
            co_return;
        } else {
            co_return;
        }
        // An exception in an action skips this, so the refresh follows only calls that went
        // through.
        if (src.refresh) {
            auto refreshing = src.refresh();
            co_await std::move(refreshing);
        }
    } catch (const std::exception& e) {
        if (self && Navigator::isStillShown(self))
            toast(self, errText(e));
    }
}

} // namespace kesh::ui::home

#include "moc_chats_tab.cpp"
