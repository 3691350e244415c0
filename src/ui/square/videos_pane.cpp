/*
 * Shows video posts one page at a time, plays the current one and prepares its neighbours. index_
 * picks the page within posts(), while currentId_ names the post that sync() last took up; the two
 * differ between a page turn and the next sync. Page turns, list changes, finished fetches and
 * activation all lead to sync(), which creates and drops players, moves playback and music, and
 * queues downloads. Players report back through onVideo(), which can end the settling wait early
 * and so let the neighbours load. rebuildPage() and updateOverlay() keep the controls in step.
 */
#include "src/ui/square/videos_pane.h"

#include "src/api/square/square_client.h"
#include "src/i18n/i18n.h"
#include "src/im/moments/moments.h"
#include "src/im/moments/post_list.h"
#include "src/media/download_cache.h"
#include "src/media/net_policy.h"
#include "src/media/video_cache.h"
#include "src/square/feed_events.h"
#include "src/square/feed_music.h"
#include "src/square/video_preload.h"
#include "src/square/video_watch.h"
#include "src/ui/feed/note_detail_page.h"
#include "src/ui/moments/moment_pictures.h"
#include "src/ui/moments/moments_env.h"
#include "src/ui/moments/post_actions.h"
#include "src/ui/widgets/line_icons.h"
#include "src/ui/widgets/toast.h"
#include "src/ui/widgets/busy_ring.h"

#include <QContextMenuEvent>
#include <QDateTime>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>

namespace kesh::ui::square {

namespace {

using kesh::api::MomentPost;
using kesh::square::FeedVideo;

const QColor kVideosBackground(0x11, 0x0D, 0x0C);
// The key that ties music calls to this pane; preparing, seeking, pausing and stopping must all
// use the same one.
const QString kVideosMusicOwner = QStringLiteral("videos");
constexpr int kVideosDragPage = 60;
constexpr int kVideosWheelGapMs = 350;

// The pointer leads into post.media, so it is valid only while that post lives unchanged.
const kesh::api::MomentMedia* videoItemOf(const MomentPost& post)
{
    for (const auto& m : post.media)
        if (m.isVideo())
            return &m;
    return nullptr;
}

// Counts below 10000 are written out; from there on they are thousands with one decimal: 9999
// gives "9999", 12345 gives "12.3k" and 1500000 gives "1500.0k".
QString videosCount(qint64 n)
{
    if (n >= 10000)
        return QString::number(n / 1000.0, 'f', 1) + QStringLiteral("k");
    return QString::number(n);
}

// Lets a task run with nobody awaiting it and drops its standard exceptions. The task is a
// parameter, not a capture, because the lambda object is gone after this statement while the
// coroutine may still be running.
void fireAndForget(QCoro::Task<> task)
{
    [](QCoro::Task<> t) -> QCoro::Task<> {
        try {
            co_await std::move(t);
        } catch (const std::exception&) {
        }
    }(std::move(task));
}

} // namespace

// Connects to the list before seeding or refreshing it, so that the result reaches changed().
VideosPane::VideosPane(kesh::im::PostList* list, Seams seams, QWidget* parent)
    : QWidget(parent), list_(list), seams_(std::move(seams)),
      watch_(std::make_unique<kesh::square::VideoWatch>(kesh::square::FeedEvents::I()))
{
    setObjectName(QStringLiteral("videos-pane"));
    setFocusPolicy(Qt::StrongFocus);
    // Qt does not clear the background of such a widget, so paintEvent() has to fill the whole
    // area itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    const auto timers = seams_.timers ? seams_.timers : kesh::im::qtTimers();
    settleTimer_ = timers();
    fadeTimer_ = timers();

    empty_ = new QLabel(this);
    empty_->setObjectName(QStringLiteral("videos-empty"));
    empty_->setAlignment(Qt::AlignCenter);
    empty_->setStyleSheet(QStringLiteral("color: rgba(255,255,255,0.7); font-size: 15px;"));
    spinner_ = new BusyRing(this, QColor(Qt::white));
    spinner_->setObjectName(QStringLiteral("video-spinner"));
    // placeChrome() stretches the spinner over the whole pane, where it would otherwise swallow
    // taps and drags.
    spinner_->setAttribute(Qt::WA_TransparentForMouseEvents);
    spinner_->hide();
    retry_ = new QPushButton(this);
    retry_->setObjectName(QStringLiteral("video-retry"));
    retry_->setIcon(lineIcon(QStringLiteral("refresh"), Qt::white, 18));
    retry_->setStyleSheet(QStringLiteral("QPushButton{background: rgba(0,0,0,0.6); color: white; border-radius: 20px;"
                                         " padding: 8px 16px; font-size: 14px;}"));
    retry_->hide();
    connect(retry_, &QPushButton::clicked, this, [this] {
        if (!currentId_)
            return;
        if (FeedVideo* v = player(*currentId_))
            fireAndForget(v->retry());
    });

    // A neighbour gets a player only once its file is at hand, so a finished fetch is a reason to
    // sync again.
    kesh::media::VideoCache::I().fetched.listen(this, [this](const auto&) {
        if (active_)
            sync();
    });
    connect(list_, &kesh::im::PostList::changed, this, &VideosPane::changed);
    kesh::ui::moments::momentsStore().peopleTick.listen(this, [this](const auto&) { rebuildPage(); });

    auto& preload = kesh::square::VideoPreload::I();
    // A page that VideoPreload already holds is seeded into the list instead of a refresh. Without
    // one the list is refreshed, unless it has loaded or is loading.
    std::optional<kesh::im::PostPage> page = preload.takePage();
    preload.paneUp();
    if (page)
        list_->seed(std::move(*page));
    else if (!list_->loaded() && !list_->loading())
        fireAndForget(list_->refresh());
    // The list may already hold posts, in which case no signal needs to come, so the first page is
    // set up directly.
    changed();
}

VideosPane::~VideosPane()
{
    watch_->leave();
    if (list_)
        list_->disconnect(this);
    // The music and the video cache are shared objects that outlive the pane, so its work in them
    // is ended explicitly.
    kesh::square::FeedMusic::I().stop(kVideosMusicOwner);
    kesh::media::VideoCache::I().stop();
    settleTimer_->stop();
    fadeTimer_->stop();
    // Deleted here and not left to the parent's child cleanup, which runs after this class's
    // members are destroyed, while the players' callbacks still point at the pane.
    for (auto& [id, v] : players_)
        delete v;
    players_.clear();
}

// index_ counts in this filtered list, not in list_: with photo, video, photo, video, index 1 is
// the list's fourth post. A new list is made at each call, so callers keep it while they use
// references into it.
QList<MomentPost> VideosPane::posts() const
{
    QList<MomentPost> out;
    if (list_)
        for (const MomentPost& p : list_->posts())
            if (videoItemOf(p))
                out.append(p);
    return out;
}

FeedVideo* VideosPane::player(const QString& postId) const
{
    for (const auto& [id, v] : players_)
        if (id == postId)
            return v;
    return nullptr;
}

QStringList VideosPane::playerIds() const
{
    QStringList out;
    for (const auto& [id, v] : players_)
        out.append(id);
    return out;
}

// Forgetting currentId_ makes the next active sync() treat the page as new, even if the same post
// comes back, so its video and music start over.
void VideosPane::refresh()
{
    watch_->reset();
    currentId_.reset();
    if (list_)
        fireAndForget(list_->refresh());
}

// Pulls index_ back when the list has shrunk: index 5 with three videos left becomes 2. An empty
// list leaves index_ alone, and sync() then takes its idle branch.
void VideosPane::changed()
{
    const qsizetype n = posts().size();
    if (n > 0 && index_ >= n)
        index_ = int(n - 1);
    rebuildPage();
    sync();
}

// Leaving syncs at once, so playback stops without delay; entering waits for the fade if one is
// set. Stopping the timer first cancels a start still pending from a quick in and out.
void VideosPane::setActive(bool active)
{
    if (active == active_)
        return;
    active_ = active;
    if (active)
        kesh::media::NetWatch::I().read();
    else
        kesh::square::VideoPreload::I().idle();
    fadeTimer_->stop();
    if (active && seams_.fadeMs > 0) {
        fadeTimer_->start(seams_.fadeMs, [this] {
            if (active_)
                sync(true);
        });
    } else {
        // Passes resume because the post is usually the same as before, and sync() would otherwise
        // leave it paused.
        sync(true);
    }
    if (active)
        setFocus();
}

// Clamping makes a step past either end harmless: with five videos, page 5 becomes 4, and nothing
// happens if 4 is already shown. index_ must change before the two calls, which both read it.
void VideosPane::goTo(int page)
{
    const int n = int(posts().size());
    if (n == 0)
        return;
    page = std::clamp(page, 0, n - 1);
    if (page == index_)
        return;
    index_ = page;
    rebuildPage();
    sync();
}

void VideosPane::dropPlayer(const QString& id)
{
    for (qsizetype i = 0; i < players_.size(); ++i) {
        if (players_.at(i).first == id) {
            FeedVideo* v = players_.at(i).second;
            // Taken out of the list before it is disposed of, so a late report finds no player in
            // onVideo() and ends there.
            players_.removeAt(i);
            v->dispose();
            v->deleteLater();
            return;
        }
    }
}

void VideosPane::pauseAll()
{
    for (auto& [id, v] : players_)
        v->pause();
}

// Brings players, playback, music and downloads in line with index_ and active_. It runs often for
// the same page, so it starts the video only if the page is new or resume is set; otherwise a
// fetch finishing in the background would restart a video the user had paused.
void VideosPane::sync(bool resume)
{
    const QList<MomentPost> ps = posts();
    const int n = int(ps.size());
    // Also covers an empty list, where n is 0. currentId_ is kept, so coming back to the same post
    // does not count as a new page.
    if (!active_ || index_ >= n) {
        watch_->leave();
        pauseAll();
        kesh::square::FeedMusic::I().pause(kVideosMusicOwner);
        if (follower_)
            follower_ = kesh::square::MusicFollower::of(kVideosMusicOwner); // resumes with the video
        if (!active_)
            warm();
        return;
    }
    auto& cache = kesh::media::VideoCache::I();
    // Both parts of the plan are positions in ps: keep lists the pages that may hold a player,
    // fetch the pages to download ahead.
    const kesh::media::PreloadPlan plan = kesh::media::preloadPlan(index_, n, cache.ahead());
    QStringList keepIds;
    for (int i : plan.keep)
        keepIds.append(ps.at(i).id);
    // playerIds() returns a copy, so dropPlayer() can alter players_ during the loop.
    for (const QString& id : playerIds())
        if (!keepIds.contains(id))
            dropPlayer(id);

    const MomentPost& current = ps.at(index_);
    // A new page starts a settling wait, which ends after kSettleMs or earlier in onVideo(). An
    // unset currentId_ differs from any id, so the first page takes this path too.
    if (current.id != currentId_) {
        settled_ = false;
        settleTimer_->start(kSettleMs, [this] {
            settled_ = true;
            sync();
        });
    }
    // Until the page has settled only the current video gets a player, so flicking through pages
    // does not open the neighbours of each one. After that a neighbour also needs its source at
    // hand, while the current video is made regardless.
    const QList<int> makeFor = settled_ ? plan.keep : QList<int>{index_};
    for (int i : makeFor) {
        const MomentPost& post = ps.at(i);
        const auto url = kesh::square::videoUrlOf(post);
        if (!url || player(post.id))
            continue;
        if (i == index_ || seams_.sources.has(*url))
            make(post, *url);
    }
    watch_->show(current.id, index_);
    const bool fresh = current.id != currentId_;
    if (fresh) {
        // Set before startMusic(), which gives up when its id is not the current one. The previous
        // page's follower and music are ended first.
        currentId_ = current.id;
        follower_.reset();
        kesh::square::FeedMusic::I().stop(kVideosMusicOwner);
        if (current.music)
            startMusic(current.id, *current.music);
    }
    // The others are paused before the current video plays, so two pages do not sound together.
    for (auto& [id, v] : players_)
        if (id != current.id)
            v->pause();
    if (FeedVideo* v = player(current.id); v && (fresh || resume))
        v->play();

    QStringList urls;
    QList<qint64> heads;
    const kesh::media::NetState net = kesh::media::NetWatch::I().last();
    // The current video's own head comes first while it is missing: the
    // player reads every video through the cache and the proxy.
    const auto currentUrl = kesh::square::videoUrlOf(current);
    const bool currentMissing = currentUrl && !seams_.sources.has(*currentUrl);
    if (currentMissing) {
        urls.append(*currentUrl);
        heads.append(kesh::media::NetPolicy::headBytes(net, false));
    }
    // urls and heads are parallel lists. A post without a URL adds an empty entry so that the
    // positions still match. Only the page right after the current one passes true to headBytes().
    for (int i : plan.fetch) {
        urls.append(kesh::square::videoUrlOf(ps.at(i)).value_or(QString()));
        heads.append(kesh::media::NetPolicy::headBytes(net, i == index_ + 1));
    }
    // Covers and music of the coming pages are fetched only once the page has settled; before that
    // just the video list is handed to the cache.
    if (settled_) {
        cache.want(urls, heads);
        for (int i : plan.fetch)
            if (const auto cover = kesh::square::videoCoverOf(ps.at(i)))
                [](QString u) -> QCoro::Task<> {
                    try {
                        QCoro::Task<QString> warming = kesh::media::cachedDownload(std::move(u), QStringLiteral("image"));
                        co_await std::move(warming);
                    } catch (const std::exception&) {
                    }
                }(*cover);
        for (int i : plan.fetch)
            if (ps.at(i).music)
                kesh::square::FeedMusic::I().fetchAhead(*ps.at(i).music);
    } else {
        cache.want(urls, heads, currentMissing);
    }
    // Asks for more posts on the last three pages: with ten videos, from index 7 on.
    if (list_ && index_ >= n - 3)
        fireAndForget(list_->more());
}

// Prepares the current page while the pane is inactive, opening its player without playing it, so
// that the first show has something ready. warmedCover_ keeps repeated calls from requesting the
// same cover again.
void VideosPane::warm()
{
    const QList<MomentPost> ps = posts();
    if (index_ >= ps.size())
        return;
    const MomentPost& post = ps.at(index_);
    if (const auto cover = kesh::square::videoCoverOf(post); cover && cover != warmedCover_) {
        warmedCover_ = cover;
        kesh::ui::moments::MomentPictures::I().picture(*cover, QSize(8, 8));
    }
    if (const auto url = kesh::square::videoUrlOf(post); url && !player(post.id))
        make(post, *url);
    if (FeedVideo* v = player(post.id); v && !v->controller() && !v->opening())
        fireAndForget(v->open());
}

// Creates and opens a player for the post but does not play it; sync() decides that. The callbacks
// hold the id by value because the post reference ends with the call.
void VideosPane::make(const MomentPost& post, const QString& url)
{
    const QString id = post.id;
    auto* v = new FeedVideo(url, [this, id] { onVideo(id); }, seams_.sources, this);
    // With music, its vol sets the video's volume: 60 gives 0.6, and 150 is clamped to 1.0.
    // Without music the video plays at full volume.
    v->volume = post.music ? std::clamp<qint64>(post.music->vol, 0, 100) / 100.0 : 1.0;
    connect(v, &FeedVideo::frame, this, [this, id] {
        if (id == currentId_)
            update();
    });
    connect(v, &FeedVideo::changed, this, [this, id] {
        if (id == currentId_)
            updateOverlay();
    });
    // Added before open(), because onVideo() looks the player up here and would ignore a report
    // from one it cannot find.
    players_.append({id, v});
    fireAndForget(v->open());
}

// Prepares the music and starts following the video, unless the pane has gone, the music is not
// ready or the user has paged on during the wait.
QCoro::Task<> VideosPane::startMusic(QString id, kesh::api::NoteMusic music)
{
    QPointer<VideosPane> self(this);
    QCoro::Task<bool> preparing = kesh::square::FeedMusic::I().prepare(kVideosMusicOwner, std::move(music));
    const bool ready = co_await std::move(preparing);
    if (!self || !ready || currentId_ != id)
        co_return;
    FeedVideo* v = player(id);
    if (!v)
        co_return;
    kesh::square::FeedMusic::I().seekFrom(kVideosMusicOwner, v->value() ? v->value()->positionMs : 0);
    follower_ = kesh::square::MusicFollower::of(kVideosMusicOwner);
    // Feeds the video's present state to the new follower at once, without waiting for the next
    // report.
    onVideo(id);
}

// Reports come from neighbours as well as from the current video. Only the current one drives the
// watch, the music and the settling; any of them can be marked ready.
void VideosPane::onVideo(const QString& id)
{
    FeedVideo* v = player(id);
    if (!v || !v->value())
        return;
    const kesh::square::VideoValue value = *v->value();
    if (id == currentId_) {
        watch_->progress(id, value.positionMs, value.durationMs);
        if (follower_)
            follower_->update(value.buffering, value.playing, value.positionMs);
        const bool failed = v->load().look().value() == kesh::media::VideoLoad::failed;
        // A video that is ready to play, or has failed, ends the settling wait early, since there
        // is nothing left to hold the neighbours back for.
        if (!settled_ && ((value.initialised && !value.buffering) || failed)) {
            settled_ = true;
            settleTimer_->stop();
            // The sync is put off to the event loop because it may drop or create players while
            // one of them is still in its callback. The flag keeps at most one such sync queued.
            if (!syncQueued_) {
                syncQueued_ = true;
                QTimer::singleShot(0, this, [this] {
                    syncQueued_ = false;
                    sync();
                });
            }
        }
        updateOverlay();
    }
    // The first initialised report can replace the post's stated size with the video's real one,
    // so the page is painted again.
    if (value.initialised && !ready_.contains(id)) {
        ready_.insert(id);
        update();
    }
}

QRectF VideosPane::pictureRect(const MomentPost& post) const
{
    const kesh::api::MomentMedia* m = videoItemOf(post);
    QSizeF size(m ? m->w : 0, m ? m->h : 0);
    // ready_ keeps the ids of dropped players, so a new player's own value is tested as well
    // before its size is used.
    if (FeedVideo* v = player(post.id); v && ready_.contains(post.id) && v->value() && v->value()->size.isValid())
        size = v->value()->size;
    const QRectF area(rect());
    if (size.width() <= 0 || size.height() <= 0)
        return area;
    // Portrait pictures fill the page; others fit inside it.
    const bool cover = size.width() < size.height();
    // In a 400 by 800 pane, a 1080 by 1920 video grows to 450 by 800 and loses 25 on either side,
    // while a 1920 by 1080 one becomes 400 by 225 with bars above and below. Equal sides count as
    // not portrait.
    const QSizeF scaled = size.scaled(area.size(), cover ? Qt::KeepAspectRatioByExpanding : Qt::KeepAspectRatio);
    return QRectF(area.center() - QPointF(scaled.width() / 2, scaled.height() / 2), scaled);
}

void VideosPane::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), kVideosBackground);
    const QList<MomentPost> ps = posts();
    if (index_ >= ps.size())
        return;
    const MomentPost& post = ps.at(index_);
    p.setClipRect(rect());
    const QRectF picture = pictureRect(post);
    auto& pictures = kesh::ui::moments::MomentPictures::I();
    const auto cover = kesh::square::videoCoverOf(post);
    if (cover && !picture.contains(QRectF(rect()))) {
        // The bars beside a landscape video: its cover, blurred by a tiny
        // copy drawn large, under a veil of the background.
        const QSize tiny(24, std::max(1, int(24 * height() / std::max(1, width()))));
        // The tiny size keeps the pane's shape, 24 by 18 for a pane of 800 by 600. Its lower
        // bounds avoid a division by zero and an empty height.
        const QPixmap small = pictures.picture(*cover, tiny);
        if (!small.isNull()) {
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            const QRectF grown = QRectF(rect()).adjusted(-width() * 0.075, -height() * 0.075, width() * 0.075, height() * 0.075);
            p.drawPixmap(grown, small, QRectF(small.rect()));
            QColor veil = kVideosBackground;
            veil.setAlphaF(0.45);
            p.fillRect(rect(), veil);
        }
    }
    FeedVideo* v = player(post.id);
    // Without a frame to show, the cover is drawn in the same rectangle, so the page is not blank
    // while the video opens.
    const QImage frame = v && v->showing() && v->controller() ? v->controller()->picture() : QImage();
    if (!frame.isNull()) {
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(picture, frame);
    } else if (cover) {
        // Requested in device pixels but drawn in logical ones: at a ratio of 2, a 450 by 800
        // picture is asked for as 900 by 1600 and stays sharp.
        const QPixmap shown = pictures.picture(*cover, picture.size().toSize() * devicePixelRatioF());
        if (!shown.isNull())
            p.drawPixmap(picture, shown, QRectF(shown.rect()));
    }
    // Darkens the lowest 240 pixels so that the white caption and counts stay readable over a
    // bright picture.
    QLinearGradient shade(0, height() - 240, 0, height());
    shade.setColorAt(0, QColor(0, 0, 0, 0));
    shade.setColorAt(1, QColor(0, 0, 0, 140));
    p.fillRect(QRect(0, height() - 240, width(), 240), shade);
}

// Discards the page's controls and builds them again from the post at index_. The button handlers
// hold a copy of that post, so a changed like or save reaches them only through a rebuild.
void VideosPane::rebuildPage()
{
    const QList<MomentPost> ps = posts();
    const bool none = ps.isEmpty();
    empty_->setVisible(none);
    if (none) {
        const bool waiting = !list_ || list_->loading() || !list_->loaded();
        empty_->setText(waiting ? QStringLiteral("…") : t(QStringLiteral("feed.videosEmpty")));
    }
    delete chrome_;
    // Cleared before updateOverlay(), whose placeChrome() tests the pointer.
    chrome_ = nullptr;
    if (none || index_ >= ps.size()) {
        updateOverlay();
        return;
    }
    const MomentPost post = ps.at(index_);
    chrome_ = new QWidget(this);
    chrome_->setObjectName(QStringLiteral("video-page-") + post.id);
    chrome_->setAttribute(Qt::WA_TranslucentBackground);
    chrome_->setAttribute(Qt::WA_NoSystemBackground);
    auto* column = new QVBoxLayout;
    column->setSpacing(18);
    const QString me = kesh::ui::moments::myID();
    // An icon with its count under it.
    const auto button = [&](const QString& key, const QString& icon, const QColor& color, std::optional<qint64> count,
                            std::function<void()> tap) {
        auto* b = new QToolButton(chrome_);
        b->setObjectName(key + post.id);
        b->setAutoRaise(true);
        b->setCursor(Qt::PointingHandCursor);
        b->setIcon(lineIcon(icon, color, 30));
        b->setIconSize(QSize(30, 30));
        // A missing count gives a bare icon, whereas a count of zero is still written as 0.
        b->setToolButtonStyle(count ? Qt::ToolButtonTextUnderIcon : Qt::ToolButtonIconOnly);
        if (count)
            b->setText(videosCount(*count));
        b->setStyleSheet(QStringLiteral("QToolButton{border:none;background:transparent;color:white;font-size:13px;}"));
        connect(b, &QToolButton::clicked, this, std::move(tap));
        column->addWidget(b, 0, Qt::AlignHCenter);
    };
    const QColor white(Qt::white);
    const bool liked = post.likedBy(me);
    button(QStringLiteral("video-like-"), liked ? QStringLiteral("heartFilled") : QStringLiteral("heart"),
           liked ? QColor(0xff, 0x3b, 0x30) : white, post.likes.size(),
           [this, post] { fireAndForget(kesh::ui::moments::toggleLike(this, post)); });
    button(QStringLiteral("video-save-"), post.saved ? QStringLiteral("starFilled") : QStringLiteral("star"),
           post.saved ? QColor(0xf7, 0xc1, 0x2f) : white, post.saves,
           [this, post] { fireAndForget(kesh::ui::feed::toggleSave(this, post)); });
    button(QStringLiteral("video-comment-"), QStringLiteral("chat"), white, post.comments.size(),
           [this, post] { kesh::ui::feed::openNote(this, post, QStringLiteral("video")); });
    // Passes only the id, as more() looks the post up again after its menu closes.
    button(QStringLiteral("video-more-"), QStringLiteral("moreH"), white, std::nullopt, [this, id = post.id] { more(id); });

    auto* caption = new QVBoxLayout;
    caption->setSpacing(4);
    auto& store = kesh::ui::moments::momentsStore();
    auto* author = new QPushButton(QStringLiteral("@") + store.nameOf(post.author), chrome_);
    author->setObjectName(QStringLiteral("video-author"));
    author->setFlat(true);
    author->setStyleSheet(QStringLiteral("QPushButton{border:none;background:transparent;color:white;font-size:15px;"
                                         "font-weight:600;text-align:left;}"));
    connect(author, &QPushButton::clicked, this, [this, user = post.author] {
        if (const auto& open = kesh::ui::moments::momentsEnv().openProfile)
            open(this, user);
    });
    caption->addWidget(author, 0, Qt::AlignLeft);
    const QString words = !post.title.isEmpty() ? post.title : post.text;
    if (!words.isEmpty()) {
        auto* text = new QPushButton(chrome_);
        text->setObjectName(QStringLiteral("video-caption"));
        text->setFlat(true);
        text->setStyleSheet(QStringLiteral("QPushButton{border:none;background:transparent;color:white;font-size:14px;text-align:left;}"));
        text->setText(fontMetrics().elidedText(words, Qt::ElideRight, std::max(80, width() - 120)));
        connect(text, &QPushButton::clicked, this, [this, post] { kesh::ui::feed::openNote(this, post, QStringLiteral("video")); });
        caption->addWidget(text, 0, Qt::AlignLeft);
    }
    if (post.music) {
        auto* music = new QToolButton(chrome_);
        music->setObjectName(QStringLiteral("video-music"));
        music->setIcon(lineIcon(QStringLiteral("music"), Qt::white, 14));
        music->setIconSize(QSize(14, 14));
        music->setText(post.music->title);
        music->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        // The music line is only for show; taps pass through it and can still play or pause the
        // video.
        music->setAttribute(Qt::WA_TransparentForMouseEvents);
        music->setStyleSheet(QStringLiteral("QToolButton{border:none;background:transparent;color:white;font-size:12px;}"));
        caption->addWidget(music);
    }
    auto* row = new QHBoxLayout(chrome_);
    row->setContentsMargins(16, 0, 12, 20);
    row->addLayout(caption, 1);
    row->setAlignment(caption, Qt::AlignBottom);
    row->addLayout(column);
    row->setAlignment(column, Qt::AlignBottom);
    placeChrome();
    // A child added to a parent that is already visible stays hidden until it is shown explicitly.
    chrome_->show();

    updateOverlay();
}

// Derives the spinner and the retry button from the current player's load state. Without a player
// the state counts as ok and both are hidden.
void VideosPane::updateOverlay()
{
    FeedVideo* v = currentId_ ? player(*currentId_) : nullptr;
    const kesh::media::VideoLoad look = v ? v->load().look().value() : kesh::media::VideoLoad::ok;
    spinner_->setVisible(look == kesh::media::VideoLoad::spinner);
    const bool offer = look == kesh::media::VideoLoad::slow || look == kesh::media::VideoLoad::failed;
    if (offer) {
        retry_->setText(t(look == kesh::media::VideoLoad::slow ? QStringLiteral("video.slow")
                                                                                      : QStringLiteral("video.failed")));
        // The new text changes the button's width, which placeChrome() needs for centring it.
        retry_->adjustSize();
    }
    retry_->setVisible(offer);
    placeChrome();
    update();
}

void VideosPane::placeChrome()
{
    empty_->setGeometry(rect());
    spinner_->setGeometry(rect());
    retry_->move((width() - retry_->width()) / 2, (height() - retry_->height()) / 2);
    retry_->raise();
    if (chrome_) {
        // The controls take the lower two thirds. Subtracting the rounded third leaves no gap at
        // the bottom: a height of 800 gives a top of 266 and a height of 534.
        chrome_->setGeometry(0, height() / 3, width(), height() - height() / 3);
        chrome_->raise();
    }
}

void VideosPane::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The overlays are in no layout, so a resize has to place them by hand.
    placeChrome();
}

void VideosPane::wheelEvent(QWheelEvent* event)
{
    const int dy = event->angleDelta().y();
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // One gesture pages once: its later wheel events fall within the gap.
    if (dy != 0 && now - wheelAt_ > kVideosWheelGapMs)
        goTo(index_ + (dy < 0 ? 1 : -1));
    // Ignored events move the mark too, so the gap runs from the last event, not from the last
    // page turn. With events at 0, 100, 400 and 760 ms, only the first and the last turn a page.
    if (dy != 0)
        wheelAt_ = now;
    event->accept();
}

void VideosPane::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Down:
    case Qt::Key_PageDown:
        goTo(index_ + 1);
        return;
    case Qt::Key_Up:
    case Qt::Key_PageUp:
        goTo(index_ - 1);
        return;
    case Qt::Key_Space:
        if (currentId_)
            if (FeedVideo* v = player(*currentId_))
                v->wantPlay() ? v->pause() : v->play();
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

void VideosPane::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        pressAt_ = event->position().toPoint();
    setFocus();
}

void VideosPane::mouseReleaseEvent(QMouseEvent* event)
{
    // Without a recorded left press there is no distance to measure, so the release is ignored.
    if (event->button() != Qt::LeftButton || !pressAt_)
        return;
    const int dy = event->position().toPoint().y() - pressAt_->y();
    pressAt_.reset();
    // The limit itself still counts as a tap: 60 pixels up toggles playback, 61 goes to the next
    // video.
    if (std::abs(dy) > kVideosDragPage) {
        goTo(index_ + (dy < 0 ? 1 : -1));
        return;
    }
    // A tap plays or pauses the current video.
    if (currentId_)
        if (FeedVideo* v = player(*currentId_)) {
            v->wantPlay() ? v->pause() : v->play();
        }
}

void VideosPane::contextMenuEvent(QContextMenuEvent* event)
{
    if (currentId_) {
        more(*currentId_);
        event->accept();
    }
}

void VideosPane::more(const QString& id)
{
    QMenu menu(this);
    QAction* nope = menu.addAction(t(QStringLiteral("square.notInterested")));
    nope->setObjectName(QStringLiteral("video-not-interested"));
    QPointer<VideosPane> self(this);
    // exec() runs its own event loop, so the pane or the list may be gone by the time it returns.
    // The posts may have changed as well, which is why the position is looked up only afterwards.
    if (menu.exec(QCursor::pos()) != nope || !self || !list_)
        return;
    const QList<MomentPost> ps = posts();
    const int n = int(ps.size());
    int a = -1;
    for (int i = 0; i < n; ++i)
        if (ps.at(i).id == id)
            a = i;
    if (a < 0)
        return;
    watch_->nope(id, a);
    // Hiding the last video while it is shown steps back first: of five, index 4 becomes 3. Hiding
    // a current video further up leaves index_ as it is, and the next video moves into its place.
    if (a == n - 1 && a > 0 && a == index_)
        index_ = a - 1;
    list_->remove(id);
    toast(this, t(QStringLiteral("square.notInterestedDone")));
}

} // namespace kesh::ui::square
