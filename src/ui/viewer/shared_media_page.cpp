// The shared-media page: four tabs of one conversation's search results.
#include "src/ui/viewer/shared_media_page.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedLayout>
#include <QTabBar>
#include <QVBoxLayout>

#include "src/api/messages/messages_client.h"
#include "src/i18n/i18n.h"
#include "src/im/msg/message_texts.h"
#include "src/im/search/search_rows.h"
#include "src/media/download_cache.h"
#include "src/media/media_url.h"
#include "src/media/voice_playback.h"
#include "src/theme/build_theme.h"
#include "src/ui/viewer/media_gallery.h"
#include "src/ui/viewer/media_pages_icons.h"
#include "src/ui/viewer/shared_media_page_rows.h"
#include "src/ui/links/link_router.h"
#include "src/ui/message/media_items.h"
#include "src/ui/widgets/bar_button.h"
#include "src/ui/widgets/file_actions.h"
#include "src/ui/widgets/modal.h"
#include "src/ui/widgets/nav.h"
#include "src/ui/widgets/navigator.h"
#include "src/ui/widgets/toast.h"
#include "src/ui/widgets/page_header.h"

namespace kesh::ui::viewer {

namespace {

constexpr int kLimit = 60;
constexpr int kWant = 30;

// The strings are taken by value because the coroutine still needs them after it suspends. biz is
// a plain pointer and must outlive the request. A failed search leaves as an exception through the
// awaits.
QCoro::Task<im::search::SearchPage> fetchPage(api::BizApi* biz, QString conversationID, QString kind,
                                             qint64 cursor)
{
    auto searching = biz->messages().searchMessages(conversationID, cursor, kind, kLimit);
    const api::MsgPage page = co_await std::move(searching);
    co_return im::search::SearchPage::fromRows(page, conversationID);
}

// The gallery's loader: the next search pages' media, oldest first.
QCoro::Task<OlderMedia> olderFrom(QPointer<im::search::MsgPager> pager, QString selfID)
{
    // The gallery holds this loader while the tab and its pager may go away. A missing pager is
    // reported as nothing older, with the flag that marks the start of the history.
    if (!pager)
        co_return OlderMedia{{}, true};
    // Taken before loading, so that the hits added by this call can be told from those the gallery
    // already has.
    const int c = pager->hitCount();
    auto loading = pager->more();
    co_await std::move(loading);
    // The pager can be destroyed during the wait, so it is tested again before use.
    if (!pager)
        co_return OlderMedia{{}, true};
    // Thrown so that the caller can tell a failed search from a page without media.
    if (pager->failed())
        throw std::runtime_error("the search failed");
    QList<openim::Message> fresh;
    // Hits run newest first, so walking back gives oldest first. With 30 hits before and 45 after,
    // indexes 44 down to 30 are taken.
    for (int i = pager->hitCount() - 1; i >= c; --i)
        fresh.append(pager->hits()[i]);
    co_return OlderMedia{message::mediaItems(fresh, selfID), pager->started() && pager->done()};
}

QCoro::Task<> showInChat(QPointer<QWidget> context, ChatTarget target, ChatJumpRequest request)
{
    // The context is read only here, before the wait. Nothing after it touches the widget, which
    // may be gone by then.
    auto opening = openChat(context.data(), std::move(target));
    co_await std::move(opening);
    // Set also when opening failed: it waits for that conversation's page.
    pendingChatJump().set(request);
}

// Prefers a local copy of the file and downloads only when there is none. The message is passed by
// value because it has to last across the waits.
QCoro::Task<> openFile(QPointer<QWidget> context, openim::Message m, QString selfID)
{
    if (!m.fileElem)
        co_return;
    const auto file = *m.fileElem;
    std::optional<QString> path = message::localPath(m, file.filePath.value_or(QString()), selfID);
    if (!path) {
        const std::optional<QString> url = media::safeMediaUrl(file.sourceUrl);
        if (!url)
            co_return;
        // A missing name and an empty one are treated alike, so the optional is dereferenced only
        // when it holds text.
        const QString name = file.fileName.value_or(QString()).isEmpty() ? QStringLiteral("file") : *file.fileName;
        try {
            auto fetching = media::cachedDownload(*url, name);
            path = co_await std::move(fetching);
        } catch (const std::exception&) {
            // A failed download ends the action without a toast; only a failure in the opening
            // step below shows one.
            co_return;
        }
    }
    // The download may outlast the page. In that case nothing is opened.
    if (!context)
        co_return;
    // The fallback differs from the one used for the download: here an unnamed file takes the name
    // it has on disk.
    const QString name = file.fileName.value_or(QString()).isEmpty() ? QFileInfo(*path).fileName() : *file.fileName;
    try {
        auto opening = openOrOfferSave(context, *path, name);
        co_await std::move(opening);
    } catch (const std::exception&) {
        // Opening waits too, so the widget is tested once more before it carries the toast.
        if (context)
            toast(context, t(QStringLiteral("app.chat.bubble.openFailed")));
    }
}

// "chatSearch.empty." followed by the kind.
QString emptyText(const QString& kind)
{
    if (kind == QLatin1String("media"))
        return t(QStringLiteral("chatSearch.empty.media"));
    if (kind == QLatin1String("file"))
        return t(QStringLiteral("chatSearch.empty.file"));
    if (kind == QLatin1String("link"))
        return t(QStringLiteral("chatSearch.empty.link"));
    // Any kind other than the three tested above ends up here, and so does sharedTabTitle() with
    // its voice title.
    return t(QStringLiteral("chatSearch.empty.voice"));
}

// The tab's title, which also names its list for assistive tools.
QString sharedTabTitle(const QString& kind)
{
    if (kind == QLatin1String("media"))
        return t(QStringLiteral("chatSearch.tabMedia"));
    if (kind == QLatin1String("file"))
        return t(QStringLiteral("chatSearch.tabFiles"));
    if (kind == QLatin1String("link"))
        return t(QStringLiteral("chatSearch.tabLinks"));
    return t(QStringLiteral("chatSearch.tabVoice"));
}

} // namespace

// The returned function keeps biz as a plain pointer, so biz must outlive each pager that uses the
// function.
SharedSearch bizSharedSearch(api::BizApi* biz, QString conversationID)
{
    return [biz, conversationID](QString kind, qint64 cursor) {
        return fetchPage(biz, conversationID, std::move(kind), cursor);
    };
}

const QStringList& sharedKinds()
{
    // The order fixes the tab indexes and must match the labels in the SharedMediaPage
    // constructor. Built once, so the returned reference stays valid.
    static const QStringList kinds{"media", "file", "link", "voice"};
    return kinds;
}

// Compares the pager's hits with the rows by message id and announces the smallest change. Rows a,
// b with hits a, b, c insert one row; hits x, a, b or a shorter list reset the model. Inserting
// lets the view keep its scroll position while further pages arrive.
void SharedRowsModel::follow(const im::search::MsgPager& pager)
{
    const auto& hits = pager.hits();
    // The length is tested first, which keeps hits[i] within range in the loop below.
    bool prefix = qsizetype(hits.size()) >= rows_.size();
    for (qsizetype i = 0; prefix && i < rows_.size(); ++i)
        prefix = hits[i].clientMsgID == rows_[i].clientMsgID;
    if (!prefix) {
        beginResetModel();
        rows_ = QList<openim::Message>(hits.begin(), hits.end());
        endResetModel();
        return;
    }
    // Nothing was added. Going on would announce an empty range, such as rows 2 to 1, which
    // beginInsertRows does not allow.
    if (qsizetype(hits.size()) == rows_.size())
        return;
    // The last row is inclusive: going from 30 rows to 45 hits announces 30 to 44.
    beginInsertRows({}, int(rows_.size()), int(hits.size()) - 1);
    for (qsizetype i = rows_.size(); i < qsizetype(hits.size()); ++i)
        rows_.append(hits[i]);
    endInsertRows();
}

// A flat list: a row has no children, so any valid parent must report zero.
int SharedRowsModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(rows_.size()); }

QVariant SharedRowsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rows_.size())
        return {};
    if (role == IdRole)
        return rows_[index.row()].clientMsgID.value_or(QString());
    // The drawn cell or row as assistive tools read it: the message's one-line summary.
    if (role == Qt::AccessibleTextRole)
        return im::msg::summaryOf(rows_[index.row()], std::nullopt);
    return {};
}

// Builds two stacked pages, the centred status and the list with its footer, and leaves it to
// rebuild() to choose between them. No search starts here; that waits for the first showEvent().
SharedKindTab::SharedKindTab(QString kind, QString conversationID, std::optional<QString> groupID,
                             std::optional<QString> userID, SharedSearch search, QString selfID, QWidget* parent)
    : QWidget(parent), kind_(std::move(kind)), conversationID_(std::move(conversationID)),
      groupID_(std::move(groupID)), userID_(std::move(userID)), search_(std::move(search)),
      selfID_(std::move(selfID))
{
    setObjectName(QStringLiteral("sharedTab-") + kind_);
    const Tg& p = tg(this);
    model_ = new SharedRowsModel(this);
    thumbs_ = new ThumbCache(300, this);
    stack_ = new QStackedLayout(this);

    status_ = new QWidget(this);
    auto* centre = new QVBoxLayout(status_);
    centre->addStretch(1);
    spinner_ = new MediaSpinner(28, p.accent, status_);
    centre->addWidget(spinner_, 0, Qt::AlignHCenter);
    empty_ = new QLabel(emptyText(kind_), status_);
    empty_->setObjectName(QStringLiteral("sharedEmpty"));
    empty_->setStyleSheet(QStringLiteral("color: %1; font-size: 14px;").arg(p.textMuted.name()));
    centre->addWidget(empty_, 0, Qt::AlignHCenter);
    retry_ = new QPushButton(t(QStringLiteral("chatSearch.retry")), status_);
    retry_->setObjectName(QStringLiteral("sharedRetry"));
    retry_->setProperty("kind", kTextButton);
    connect(retry_, &QPushButton::clicked, this, [this] { pager()->more(); });
    centre->addWidget(retry_, 0, Qt::AlignHCenter);
    centre->addStretch(1);
    stack_->addWidget(status_);

    body_ = new QWidget(this);
    auto* column = new QVBoxLayout(body_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    list_ = new QListView(body_);
    list_->setObjectName(QStringLiteral("sharedList"));
    list_->setAccessibleName(sharedTabTitle(kind_));
    list_->setModel(model_);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    // Scroll values are then pixels, which the distance in onScroll() relies on.
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Without tracking, the view receives mouse moves only while a button is held.
    list_->setMouseTracking(true);
    list_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    list_->setStyleSheet(QStringLiteral("QListView { background: transparent; border: none; padding: 1px; }"));
    auto* delegate = new SharedRowDelegate(this, kind_, thumbs_, selfID_, list_);
    list_->setItemDelegate(delegate);
    // Media is laid out as a wrapping grid that reflows on resize; the other kinds stay a plain
    // vertical list.
    if (kind_ == QLatin1String("media")) {
        list_->setViewMode(QListView::IconMode);
        list_->setFlow(QListView::LeftToRight);
        list_->setWrapping(true);
        list_->setResizeMode(QListView::Adjust);
        // Icon mode would otherwise let the user drag cells around.
        list_->setMovement(QListView::Static);
        list_->setUniformItemSizes(true);
        list_->setSpacing(0);
        // Always scrollable; the list then lays cells out over the viewport's full width.
        list_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        list_->viewport()->installEventFilter(delegate);
    }
    // The viewport is the context object, so the connection ends with it and the lambda cannot run
    // on a destroyed list.
    connect(thumbs_, &ThumbCache::ready, list_->viewport(), [this] { list_->viewport()->update(); });
    // The playing signal is shared rather than owned by this tab. Each change repaints the visible
    // rows, so they can show the current playback state.
    connect(&media::VoicePlayback::playing(), &ObservableSignal::changed, list_->viewport(),
            [this] { list_->viewport()->update(); });
    connect(list_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int v) { onScroll(v); });
    column->addWidget(list_, 1);

    // The footer sits below the list in the column rather than among the rows, so it does not
    // scroll and the model holds messages only.
    footer_ = new QWidget(body_);
    footer_->setObjectName(QStringLiteral("sharedFooter"));
    auto* foot = new QHBoxLayout(footer_);
    foot->setContentsMargins(0, 8, 0, 8);
    foot->addStretch(1);
    footerSpinner_ = new MediaSpinner(20, p.accent, footer_);
    foot->addWidget(footerSpinner_);
    footerRetry_ = new QPushButton(t(QStringLiteral("chatSearch.retry")), footer_);
    footerRetry_->setObjectName(QStringLiteral("sharedFooterRetry"));
    footerRetry_->setProperty("kind", kTextButton);
    connect(footerRetry_, &QPushButton::clicked, this, [this] { pager()->more(); });
    foot->addWidget(footerRetry_);
    foot->addStretch(1);
    column->addWidget(footer_);
    stack_->addWidget(body_);
    // No pager exists yet, so this first call shows the status page with just the spinner.
    rebuild();
}

// The pager is a child and would be deleted only later, by the QObject base. It is disposed of
// here, while the members that rebuild() uses still exist.
SharedKindTab::~SharedKindTab()
{
    if (pager_)
        pager_->dispose();
}

im::search::MsgPager* SharedKindTab::pager()
{
    if (!pager_) {
        // The fetch function captures copies rather than this, so a search under way does not
        // depend on the tab.
        const SharedSearch search = search_;
        const QString kind = kind_;
        pager_ = new im::search::MsgPager([search, kind](qint64 cursor) { return search(kind, cursor); }, kWant,
                                          this);
        // Each change in the pager's state leads to rebuild(), the one place that updates rows,
        // status and footer.
        connect(pager_, &im::search::MsgPager::changed, this, [this] { rebuild(); });
    }
    return pager_;
}

void SharedKindTab::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    if (kind_ == QLatin1String("media"))
        SharedRowDelegate::fitCells(list_);
    // Only the current tab of the stack is shown, so a tab costs no request until it is first
    // opened. The flag keeps later show events, such as switching back, from asking for another
    // page.
    if (!started_) {
        started_ = true;
        pager()->more();
    }
}

void SharedKindTab::rebuild()
{
    // Reads the member rather than calling pager(), which would create one just to draw the
    // initial state.
    const im::search::MsgPager* p = pager_;
    if (p)
        model_->follow(*p);
    const bool failed = p && p->failed();
    // Both are needed: done() counts only once a search has started.
    const bool finished = p && p->started() && p->done();
    if (model_->rowCount() == 0) {
        stack_->setCurrentWidget(status_);
        // Exactly one of the three is visible: retry after a failure, the empty text when the
        // search ended without rows, and the spinner in all other cases.
        retry_->setVisible(failed);
        spinner_->setVisible(!failed && !finished);
        empty_->setVisible(!failed && finished);
        return;
    }
    stack_->setCurrentWidget(body_);
    // The list may be coming into view only now, after the status page, so its cells are fitted
    // again.
    if (kind_ == QLatin1String("media"))
        SharedRowDelegate::fitCells(list_);
    footerRetry_->setVisible(failed);
    footerSpinner_->setVisible(!failed && !finished);
    // With rows on screen the footer offers retry or spins, and disappears once the search has
    // ended without failure.
    footer_->setVisible(failed || !finished);
}

void SharedKindTab::onScroll(int value)
{
    // Loading begins within 400 pixels of the end: with a maximum of 1000, a value of 600 does
    // nothing and 601 asks for more. With a maximum below 400, any scroll movement qualifies.
    if (!pager_ || value <= list_->verticalScrollBar()->maximum() - 400)
        return;
    // Scrolling fires this many times, so a running or finished search is left alone. After a
    // failure only a retry button continues, or each movement would repeat the request.
    if (!pager_->loading() && !(pager_->started() && pager_->done()) && !pager_->failed())
        pager_->more();
}

void SharedKindTab::view(const openim::Message& message)
{
    ChatTarget target;
    // The group decides when both ids are present; the user id is used only without one.
    if (groupID_)
        target.groupID = *groupID_;
    else
        target.userID = userID_.value_or(QString());
    const ChatJumpRequest request{conversationID_, message.clientMsgID.value_or(QString()), message.seq.value_or(0)};
    // The task is not kept; the coroutine runs on by itself with its own copies of the target and
    // request.
    showInChat(QPointer<QWidget>(this), std::move(target), request);
}

void SharedKindTab::openGallery(const openim::Message& message)
{
    // A message that yields no media item would leave the gallery nothing to open on.
    if (!pager_ || message::mediaItems({message}, selfID_).isEmpty())
        return;
    const auto& hits = pager_->hits();
    // The gallery wants oldest first while the pager keeps newest first, hence the reverse
    // iterators.
    const QList<openim::Message> oldestFirst(hits.rbegin(), hits.rend());
    const QList<MediaItem> items = message::mediaItems(oldestFirst, selfID_);
    const bool atStart = pager_->started() && pager_->done();
    const QPointer<im::search::MsgPager> p = pager_;
    const QString self = selfID_;
    // Captures the guarded pager and a copy of the id instead of this, so the gallery can call it
    // after the tab has gone. olderFrom() then finds a null pager.
    LoadOlder load = [p, self] { return olderFrom(p, self); };
    openMediaGallery(this, items, message.clientMsgID.value_or(QString()), atStart, std::move(load));
}

// The message is passed by value because the cell's row can change while the menu is open.
QCoro::Task<> SharedKindTab::viewMenu(openim::Message message)
{
    QPointer<SharedKindTab> self(this);
    auto* sheet = new ModalDialog(this, ModalDialog::Kind::Sheet);
    sheet->setObjectName(QStringLiteral("sharedViewMenu"));
    auto* entry = new QPushButton(t(QStringLiteral("chatSearch.showInChat")), sheet->card());
    entry->setObjectName(QStringLiteral("sharedViewMenuEntry"));
    entry->setIcon(mediaIcon(MediaIcon::ChatBubble, tg(this).textPrimary, 20));
    entry->setProperty("kind", kTextButton);
    entry->setMinimumHeight(44);
    connect(entry, &QPushButton::clicked, sheet, [sheet] { sheet->closeWith(true); });
    sheet->body()->addWidget(entry);
    auto running = sheet->run();
    const std::optional<QVariant> chosen = co_await std::move(running);
    // The tab is tested first, since view() uses its members and the tab may have been destroyed
    // while the sheet was open. A sheet closed without a choice does nothing.
    if (!self || !chosen || !chosen->toBool())
        co_return;
    view(message);
}

void SharedKindTab::activate(const openim::Message& message)
{
    // The tab's kind picks the action, not the message's content, so a message can act differently
    // in different tabs.
    if (kind_ == QLatin1String("link")) {
        const QString link = SharedRowDelegate::linkOf(message);
        if (!link.isEmpty())
            links::openMessageLink(this, link);
    } else if (kind_ == QLatin1String("file")) {
        openFile(QPointer<QWidget>(this), message, selfID_);
    } else if (kind_ == QLatin1String("voice") && message.soundElem) {
        const auto& snd = *message.soundElem;
        // As with files, a local recording comes before the address. With neither, the click does
        // nothing.
        std::optional<QString> source = message::localPath(message, snd.soundPath.value_or(QString()), selfID_);
        if (!source)
            source = media::safeMediaUrl(snd.sourceUrl);
        if (source)
            media::VoicePlayback::toggle(message.clientMsgID.value_or(QString()), *source);
    } else if (kind_ == QLatin1String("media")) {
        openGallery(message);
    }
}

// The id goes into two arguments and is therefore copied: moving it in one could leave the other
// with an empty string.
SharedMediaPage::SharedMediaPage(QString conversationID, std::optional<QString> groupID,
                                 std::optional<QString> userID, api::BizApi* biz, QString selfID, QWidget* parent)
    : SharedMediaPage(conversationID, std::move(groupID), std::move(userID), bizSharedSearch(biz, conversationID),
                      std::move(selfID), parent)
{
}

SharedMediaPage::SharedMediaPage(QString conversationID, std::optional<QString> groupID,
                                 std::optional<QString> userID, SharedSearch search, QString selfID, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("sharedMediaPage"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new PageHeader(t(QStringLiteral("chatSearch.shared")), this));
    // Must stay in the order of sharedKinds(), since tab i of the bar shows page i of the stack.
    // The static list holds keys, so each new page is translated in the language then in use.
    static const QStringList labels{"chatSearch.tabMedia", "chatSearch.tabFiles", "chatSearch.tabLinks",
                                    "chatSearch.tabVoice"};
    QStringList shown;
    for (const QString& key : labels)
        shown << t(key);
    bar_ = new BarTabs(shown, this);
    column->addWidget(bar_);
    // Created without a parent; addLayout() below hands it to the column.
    stack_ = new QStackedLayout;
    for (const QString& kind : sharedKinds()) {
        auto* tab = new SharedKindTab(kind, conversationID, groupID, userID, search, selfID, this);
        tabs_.append(tab);
        stack_->addWidget(tab);
    }
    column->addLayout(stack_, 1);
    // Switching the bar brings the matching tab into view, and its first show event starts its
    // search. The first page added is already current.
    connect(bar_->tabBar(), &QTabBar::currentChanged, this, [this](int i) { stack_->setCurrentIndex(i); });
}

// Goes through the bar rather than the stack, so that the highlighted tab and the visible page
// change together.
void SharedMediaPage::setCurrentTab(int index) { bar_->tabBar()->setCurrentIndex(index); }

} // namespace kesh::ui::viewer

#include "moc_shared_media_page.cpp"
