/*
 * Builds the moments feed with its header buttons, the change of cover and the way into the
 * composer. MomentsTab joins a PostList, which fetches the posts, to a model, a delegate and a
 * view; changes in the store then touch the affected rows. The store's tabShown flag drives
 * loading: when it changes, opened() either marks the present feed as seen or calls refresh().
 * MomentsFeedPage puts the same tab under a header and sets the flag from its show and hide
 * events. Sheets and network calls are awaited in coroutines that hold their widget in a QPointer,
 * since it may be gone when they resume.
 */
#include "src/ui/moments/moments_tab.h"

#include <QFileInfo>
#include <QImageReader>
#include <QListView>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include "src/api/moments/moments_client.h"
#include "src/i18n/i18n.h"
#include "src/im/moments/moments.h"
#include "src/theme/tg.h"
#include "src/ui/nav/pages.h"
#include "src/ui/home/pull_refresh.h"
#include "src/ui/moments/comment_bar.h"
#include "src/ui/moments/compose_page.h"
#include "src/ui/moments/feed_delegate.h"
#include "src/ui/moments/feed_model.h"
#include "src/ui/moments/moments_env.h"
#include "src/ui/widgets/dialogs.h"
#include "src/ui/widgets/err_text.h"
#include "src/ui/widgets/toast.h"
#include "src/media/media_url.h"
#include "src/media/upload_limits.h"
#include "src/ui/widgets/modal.h"
#include "src/ui/widgets/nav.h"
#include "src/ui/widgets/page_header.h"
#include "src/ui/stories/stories_loader.h"
#include "src/ui/stories/stories_row.h"

namespace kesh::ui::moments {

using kesh::api::MomentPost;

namespace {

// Pixels left below the visible part under which scrolled() asks for more posts.
constexpr int kFeedMoreDistance = 600;

QIcon drawnIcon(const std::function<void(QPainter&)>& draw, const QColor& color)
{
    // 44 device pixels at a ratio of 2 give a drawing space of 22 x 22, which the coordinates of
    // the icon functions below refer to.
    QPixmap px(QSize(44, 44));
    px.setDevicePixelRatio(2);
    px.fill(Qt::transparent);
    QPainter p(&px);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(color, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    draw(p);
    return QIcon(px);
}

QIcon cameraIcon(const QColor& c)
{
    return drawnIcon([](QPainter& p) {
        QPainterPath body;
        body.addRoundedRect(QRectF(2.5, 6.5, 17, 12), 2.5, 2.5);
        p.drawPath(body);
        p.drawLine(QPointF(7.5, 6.5), QPointF(9, 4));
        p.drawLine(QPointF(9, 4), QPointF(13, 4));
        p.drawLine(QPointF(13, 4), QPointF(14.5, 6.5));
        p.drawEllipse(QPointF(11, 12.5), 3.4, 3.4);
    }, c);
}

QIcon moreIcon(const QColor& c)
{
    return drawnIcon([c](QPainter& p) {
        // The pen set by drawnIcon() would add 0.9 to the radius of each dot, so it is switched
        // off for filled shapes.
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        for (qreal x : {5.0, 11.0, 17.0})
            p.drawEllipse(QPointF(x, 11), 1.9, 1.9);
    }, c);
}

// A cover picture fitted into 2048 px at JPEG 85; the file itself when it fits.
QString fitCover(const QString& path)
{
    constexpr int kSide = 2048;
    QImageReader reader(path);
    reader.setAutoTransform(true);
    // This is the stored size, before the rotation that read() applies. As both sides have the
    // same limit, swapped width and height lead to the same decision.
    const QSize size = reader.size();
    if (!size.isValid() || (size.width() <= kSide && size.height() <= kSide))
        return path;
    const QImage image = reader.read();
    const QString out = kesh::media::tempPath(QStringLiteral("jpg"));
    // RGB32 drops the alpha channel, which JPEG cannot store. 4096x3072 is saved as 2048x1536;
    // when reading or saving fails, the original path is returned and the upload goes on with that
    // file.
    if (image.isNull() ||
        !image.scaled(kSide, kSide, Qt::KeepAspectRatio, Qt::SmoothTransformation).convertToFormat(QImage::Format_RGB32).save(out, "JPEG", 85))
        return path;
    return out;
}



} // namespace

MomentsMenuButton::MomentsMenuButton(QWidget* parent) : QToolButton(parent)
{
    setObjectName(QStringLiteral("moments-menu"));
    setAutoRaise(true);
    setToolTip(t(QStringLiteral("common.more")));
    setIcon(moreIcon(tg(parent).textPrimary));
    setIconSize(QSize(22, 22));
    setFixedSize(36, 36);
    setPopupMode(QToolButton::InstantPopup);
    setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; }"));
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("moments-menu-list"));
    setMenu(menu);
    // The menu is emptied and filled again each time it opens, so the unread count, the installed
    // pages and the feed entry match the moment.
    connect(menu, &QMenu::aboutToShow, this, [this, menu] {
        menu->clear();
        const qint64 unread = momentsStore().unread.value();
        nav::Pages& pages = nav::pages();
        // An empty label marks an entry to leave out; name becomes the object name of the action.
        struct Entry {
            QString label;
            QString name;
            bool installed;
            std::function<QWidget*()> open;
        };
        const QList<Entry> entries{
            // The feed itself, from the pages that are not the feed.
            {momentsStore().tabShown.value() ? QString() : t(QStringLiteral("moments.title")), pages.momentsFeed.name(),
             pages.momentsFeed.installed(), [&pages] { return pages.momentsFeed(); }},
            {unread < 1 ? t(QStringLiteral("moments.messages"))
                        : t(QStringLiteral("app.moments.feedPage.messagesCount"), {{QStringLiteral("n"), QString::number(unread)}}),
             pages.momentsInbox.name(), pages.momentsInbox.installed(), [&pages] { return pages.momentsInbox(); }},
            {t(QStringLiteral("app.moments.feedPage.myAlbum")), pages.album.name(), pages.album.installed(),
             [&pages] { return pages.album(myID(), false); }},
            {t(QStringLiteral("moments.settings")), pages.momentsSettings.name(), pages.momentsSettings.installed(),
             [&pages] { return pages.momentsSettings(); }},
            {t(QStringLiteral("moments.tags")), pages.tags.name(), pages.tags.installed(), [&pages] { return pages.tags(); }},
        };
        for (const Entry& e : entries) {
            // Pages not built yet stay out of the menu.
            if (e.label.isEmpty() || !e.installed)
                continue;
            QAction* a = menu->addAction(e.label);
            a->setObjectName(e.name);
            // open is copied into the connection because entries ends with this slot, while the
            // action fires later.
            connect(a, &QAction::triggered, this, [this, open = e.open] { push(this, open()); });
        }
    });
    // The new value is not needed here: update() schedules paintEvent(), which reads the count
    // from the store itself.
    momentsStore().unread.listen(this, [this](qint64) { update(); });
}

// The empty text for counts below 1 tells paintEvent() to draw no badge; 99 stays "99" and 100
// becomes "99+".
QString MomentsMenuButton::badgeText(qint64 unread)
{
    if (unread < 1)
        return {};
    return unread > 99 ? QStringLiteral("99+") : QString::number(unread);
}

void MomentsMenuButton::paintEvent(QPaintEvent* e)
{
    QToolButton::paintEvent(e);
    const QString badge = badgeText(momentsStore().unread.value());
    if (badge.isEmpty())
        return;
    QPainter p(this);
    p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    QFont f = font();
    f.setPixelSize(10);
    f.setWeight(QFont::DemiBold);
    p.setFont(f);
    // The minimum of 16 equals the height, so with corners of 8 a single digit sits in a circle. A
    // text 18 wide gives 26, and in the 36 px button the badge then starts at 36 - 26 - 1 = 9,
    // growing to the left.
    const qreal w = std::max<qreal>(16, QFontMetricsF(f).horizontalAdvance(badge) + 8);
    const QRectF r(width() - w - 1, 1, w, 16);
    p.setPen(Qt::NoPen);
    p.setBrush(tg(this).negative);
    p.drawRoundedRect(r, 8, 8);
    p.setPen(Qt::white);
    p.drawText(r, Qt::AlignCenter, badge);
}

ComposeButton::ComposeButton(QWidget* parent) : QToolButton(parent)
{
    setObjectName(QStringLiteral("moments-compose"));
    setAutoRaise(true);
    setToolTip(t(QStringLiteral("app.moments.feedPage.postTooltip")));
    setIcon(cameraIcon(tg(parent).textPrimary));
    setIconSize(QSize(22, 22));
    setFixedSize(36, 36);
    // A press held 500 ms opens the text composer at once.
    setAutoRepeat(false);
    auto* hold = new QTimer(this);
    hold->setSingleShot(true);
    hold->setInterval(500);
    connect(this, &QToolButton::pressed, hold, qOverload<>(&QTimer::start));
    connect(hold, &QTimer::timeout, this, [this] {
        setDown(false);
        setProperty("held", true);
        openComposer(this, ComposeStart::text);
    });
    connect(this, &QToolButton::clicked, this, [this, hold] {
        hold->stop();
        if (property("held").toBool()) {
            setProperty("held", false);
            return;
        }
        // A QCoro task starts at the call and runs on after its Task object is destroyed, so the
        // result need not be kept.
        startCompose(this);
    });
}

// Asks on a sheet, lets the user pick one picture, shrinks and uploads it, then saves its address
// in the settings. A dismissed sheet, an empty choice or a failing picker ends it silently; a
// refused size and a failed upload or save are told in a toast.
QCoro::Task<> changeCover(QWidget* context)
{
    QPointer<QWidget> view(context);
    auto* sheet = new ModalDialog(context ? context->window() : nullptr, ModalDialog::Kind::Sheet);
    sheet->setObjectName(QStringLiteral("cover-sheet"));
    auto* change = dialogTextButton(t(QStringLiteral("moments.changeCover")), QStringLiteral("changeCover"), sheet->card());
    QObject::connect(change, &QPushButton::clicked, sheet, [sheet] { sheet->closeWith(true); });
    sheet->body()->addWidget(change);
    auto asking = sheet->run();
    const std::optional<QVariant> yes = co_await std::move(asking);
    // Only the presence of an answer counts, as the sheet has a single button; a view that died
    // while the sheet was open also ends the task.
    if (!yes || !view)
        co_return;
    const auto& pick = momentsEnv().pickMedia ? momentsEnv().pickMedia : pickComposeMedia;
    QStringList picked;
    try {
        auto picking = pick(view, 1, true);
        picked = co_await std::move(picking);
    } catch (...) {
        co_return;
    }
    if (picked.isEmpty() || !view)
        co_return;
    const QString path = fitCover(picked.first());
    // The check comes after fitCover(), so a large picture is judged by the size of its reduced
    // file.
    if (const std::optional<QString> refusal = kesh::media::checkSize(QStringLiteral("image"), QFileInfo(path).size())) {
        toast(view, *refusal);
        co_return;
    }
    toast(view, t(QStringLiteral("app.moments.feedPage.uploadingCover")));
    try {
        // Thrown inside the try so that an environment without an upload function ends in the same
        // toast as a failed upload.
        if (!momentsEnv().upload)
            throw std::runtime_error("no upload");
        auto uploading = momentsEnv().upload(path);
        const QString url = co_await std::move(uploading);
        kesh::im::Moments& store = momentsStore();
        // Copied after the upload has finished, so that other settings changed in the meantime are
        // kept; only the cover is replaced in the copy that is saved.
        kesh::api::MomentSettings next = store.settings.value();
        next.cover = url;
        auto saving = store.saveSettings(next);
        co_await std::move(saving);
        // The new cover is saved even when the widget went away during the upload; only the
        // message depends on it.
        if (view && view->isVisible())
            toast(view, t(QStringLiteral("moments.coverChanged")));
    } catch (...) {
        if (view && view->isVisible())
            toast(view, t(QStringLiteral("moments.changeFailed"), {{QStringLiteral("err"), errText(std::current_exception())}}));
    }
}

void openComposer(QWidget* context, ComposeStart start)
{
    push(context, nav::pages().momentCompose({.start = int(start)}));
}

// Each button closes the sheet with its ComposeStart as an int, which run() gives back as a
// QVariant. Without a choice there is no value and no composer opens.
QCoro::Task<> startCompose(QWidget* context)
{
    QPointer<QWidget> view(context);
    auto* sheet = new ModalDialog(context ? context->window() : nullptr, ModalDialog::Kind::Sheet);
    sheet->setObjectName(QStringLiteral("compose-start"));
    for (const auto& [key, start] : {std::pair{QStringLiteral("app.moments.feedPage.gallery"), ComposeStart::gallery},
                                     std::pair{QStringLiteral("app.moments.feedPage.camera"), ComposeStart::camera},
                                     std::pair{QStringLiteral("app.moments.feedPage.textOnly"), ComposeStart::text}}) {
        auto* b = dialogTextButton(t(key), key, sheet->card());
        // Without a camera its entry says so and cannot be chosen.
        if (start == ComposeStart::camera && !composeCameraPresent()) {
            b->setText(t(QStringLiteral("app.moments.feedPage.noCamera")));
            b->setEnabled(false);
        }
        QObject::connect(b, &QPushButton::clicked, sheet, [sheet, start] { sheet->closeWith(int(start)); });
        sheet->body()->addWidget(b);
    }
    auto running = sheet->run();
    const std::optional<QVariant> chosen = co_await std::move(running);
    // The page may have been left while the sheet was open; a composer is not pushed from a hidden
    // or deleted widget.
    if (!chosen || !view || !view->isVisible())
        co_return;
    openComposer(view, ComposeStart(chosen->toInt()));
}

MomentsTab::MomentsTab(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("moments-tab"));
    kesh::im::Moments& store = momentsStore();
    // The second function is true for the signed-in user's posts. Its test for an empty author
    // matters while signed out: myID() is then empty too and would equal a missing author.
    list_ = new kesh::im::PostList(
        [](std::optional<QString> cursor) -> QCoro::Task<kesh::im::PostPage> {
            // The first page has no cursor and is asked for with an empty string. The lambda is a
            // coroutine, so it takes cursor by value and captures nothing that could be gone after
            // the wait.
            auto loading = momentsEnv().biz().moments().momentsFeed(cursor.value_or(QString()));
            co_return kesh::im::readPostPage(co_await std::move(loading));
        },
        [](const MomentPost& p) { return !p.author.isEmpty() && p.author == myID(); }, &store, this);
    host_ = new MomentsHost(this);
    view_ = new QListView(this);
    view_->setObjectName(QStringLiteral("moments-feed"));
    view_->setFrameShape(QFrame::NoFrame);
    view_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    view_->setResizeMode(QListView::Adjust);
    view_->setSelectionMode(QAbstractItemView::NoSelection);
    view_->setMouseTracking(true);
    view_->verticalScrollBar()->setSingleStep(24);
    // These rows stand before the posts in this order; placeRings() counts on the rings being row
    // 1.
    model_ = new FeedModel(list_, {FeedModel::CoverRow, FeedModel::RingsRow, FeedModel::PillRow}, view_);
    FeedChrome chrome;
    // Apart from emptyText the chrome gets functions, not values, so the delegate sees the current
    // user, cover and unread count whenever it calls them.
    chrome.coverUser = [] { return myID(); };
    chrome.coverUrl = [] { return momentsStore().settings.value().cover; };
    chrome.onCoverTap = [this] { changeCover(this); };
    chrome.onAvatarTap = [this] {
        push(this, nav::pages().album(myID(), false));
    };
    chrome.unread = [] { return momentsStore().unread.value(); };
    chrome.latestActor = [] { return momentsStore().latestActor.value(); };
    chrome.onPill = [this] {
        if (nav::pages().momentsInbox.installed())
            push(this, nav::pages().momentsInbox());
    };
    chrome.emptyText = t(QStringLiteral("app.moments.feedPage.empty"));
    delegate_ = new FeedDelegate(view_, host_, std::move(chrome), this);
    view_->setItemDelegate(delegate_);
    view_->setModel(model_);
    placeRings();
    // The first fill resets the model, which drops index widgets.
    connect(model_, &QAbstractItemModel::modelReset, this, [this] { placeRings(); });
    bar_ = new CommentBar(host_, this);
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    lay->addWidget(view_, 1);
    lay->addWidget(bar_);
    pull_ = new home::PullRefresh(view_, [this] { return refresh(); }, [] { return true; }, this);

    connect(view_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { scrolled(); });
    store.settings.listen(this, [this](const auto&) { model_->touch(FeedModel::CoverRow); });
    store.peopleTick.listen(this, [this](qint64) {
        model_->touch(FeedModel::CoverRow);
        model_->touchPosts();
    });
    // The two observables hold different types; through their common base one loop can connect
    // both, and the pill's functions read the new values from the store.
    for (const ObservableSignal* s : {static_cast<const ObservableSignal*>(&store.unread),
                                      static_cast<const ObservableSignal*>(&store.latestActor)})
        connect(s, &ObservableSignal::changed, this, [this] { model_->touch(FeedModel::PillRow); });
    store.tabShown.listen(this, [this](bool) { opened(); });
    // userChanged may be null. A change of account is then noticed at the next change of tabShown,
    // when opened() compares loadedFor_ with myID().
    if (momentsEnv().userChanged)
        connect(momentsEnv().userChanged, &ObservableSignal::changed, this, [this] { opened(); });
    // Covers a tab built while tabShown is already true, when no change of the flag may follow to
    // start the first load.
    opened();
}

// Puts the stories widget on row 1 unless one is there. The constructor calls it once directly, as
// the model is already set by then, and after that each model reset calls it again.
void MomentsTab::placeRings()
{
    const QModelIndex at = model_->index(1);
    if (view_->indexWidget(at))
        return;
    // Always shown here, stories or not; the tab's loader keeps the feed fresh.
    view_->setIndexWidget(at, new kesh::ui::stories::StoriesRow(true));
    // Makes the view lay out its rows again now that a widget sits in this one.
    emit delegate_->sizeHintChanged(at);
}

// Hiding the tab closes an open popup. Showing it loads the feed for a new user, for a new-post
// dot or when nothing is loaded or loading; otherwise the feed is kept and only marked as seen.
void MomentsTab::opened()
{
    kesh::im::Moments& store = momentsStore();
    if (!store.tabShown.value()) {
        host_->openMenu.set(std::nullopt);
        return;
    }
    const QString me = myID();
    if (loadedFor_ == me && !store.newPostDot.value() && (list_->loaded() || list_->loading())) {
        // The first post's time stands for how far the user has seen; an empty feed passes none.
        store.markSeen(list_->posts().isEmpty() ? std::nullopt : std::optional<QDateTime>(list_->posts().first().createdAt));
        return;
    }
    // Set before the load starts, so that a call during it finds the same user and, without a
    // new-post dot, does not start another.
    loadedFor_ = me;
    refresh();
}

QCoro::Task<> MomentsTab::refresh()
{
    QPointer<MomentsTab> self(this);
    kesh::im::Moments& store = momentsStore();
    store.refreshBadge();
    auto loading = list_->refresh();
    co_await std::move(loading);
    // If the tab was hidden or destroyed during the load, the user has not seen these posts and
    // they stay unmarked.
    if (!self || !store.tabShown.value())
        co_return;
    const QList<MomentPost>& posts = self->list_->posts();
    // posts refers into the list, so the time is taken from it before the next wait, after which
    // the tab may be gone.
    auto marking = store.markSeen(posts.isEmpty() ? std::nullopt : std::optional<QDateTime>(posts.first().createdAt));
    co_await std::move(marking);
}

void MomentsTab::scrolled()
{
    host_->openMenu.set(std::nullopt);
    QScrollBar* bar = view_->verticalScrollBar();
    // With a maximum of 5000, a value of 4500 leaves 500 and calls more(), while 4400 leaves 600
    // and does not. Within that distance the call repeats at each scroll step.
    if (std::max(0, bar->maximum() - bar->value()) < kFeedMoreDistance)
        list_->more();
}

MomentsFeedPage::MomentsFeedPage(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("moments-feed-page"));
    auto* header = new PageHeader(t(QStringLiteral("moments.title")), this);
    header->addAction(new MomentsMenuButton(header));
    header->addAction(new ComposeButton(header));
    tab_ = new MomentsTab;
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    lay->addWidget(header);
    lay->addWidget(new kesh::ui::stories::StoriesLoader(tab_, &momentsStore().tabShown, this), 1);
}

MomentsFeedPage::~MomentsFeedPage()
{
    // When QWidget's destructor hides a visible page, hideEvent() below is no longer reached
    // because this class's part is already destroyed, so the flag is cleared here.
    if (isVisible())
        momentsStore().tabShown.set(false);
}

void MomentsFeedPage::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    // The tab listens to this flag, so setting it runs opened(); the menu button also reads it to
    // leave out the entry for the feed.
    momentsStore().tabShown.set(true);
}

void MomentsFeedPage::hideEvent(QHideEvent* e)
{
    QWidget::hideEvent(e);
    momentsStore().tabShown.set(false);
}

} // namespace kesh::ui::moments
