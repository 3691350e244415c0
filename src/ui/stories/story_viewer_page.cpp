/*
 * Plays stories one at a time and moves between stories and people by clock, key, wheel, tap or
 * drag. Moving changes cur_ and calls showCurrent, which raises seq_, clears the last story's
 * state and starts the loaders; a loader compares its own number with seq_ after waiting and drops
 * a late result. sync decides from ready_, held_, dialog_, buffering_, closing_ and the reply
 * field's focus whether clock, video and music run, so code that changes one of these calls it
 * afterwards. The clock both fills the progress bar and, on running out, moves on. Once close has
 * set closing_, moving does nothing.
 */
#include "src/ui/stories/story_viewer_page.h"

#include "src/api/stories/stories_client.h"
#include "src/i18n/i18n.h"
#include "src/im/im.h"
#include "src/im/moments/moments.h"
#include "src/media/cached_url_image.h"
#include "src/media/download_cache.h"
#include "src/media/media_url.h"
#include "src/square/feed_music.h"
#include "src/stories/story_geometry.h"
#include "src/stories/story_send.h"
#include "src/stories/story_store.h"
#include "src/ui/stories/story_frame.h"
#include "src/ui/stories/story_openers.h"
#include "src/ui/stories/story_viewer_bars.h"
#include "src/ui/widgets/dialogs.h"
#include "src/ui/widgets/err_text.h"
#include "src/ui/widgets/file_actions.h"
#include "src/ui/widgets/line_icons.h"
#include "src/ui/widgets/modal.h"
#include "src/ui/widgets/navigator.h"
#include "src/ui/widgets/toast.h"
#include "src/util/caught.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVariantAnimation>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <cmath>

namespace kesh::ui::stories {

using namespace kesh::stories;

// cur_ shares the list through the pointer, so people added by morePeople and stories filled in by
// loadPerson are within its reach without building a new cursor.
StoryViewerPage::StoryViewerPage(QList<api::StoryGroup> groups, qsizetype index, std::optional<qsizetype> startAt,
                                 std::optional<SquareSource> square, QWidget* parent)
    : QWidget(parent),
      groups_(std::make_shared<QList<api::StoryGroup>>(std::move(groups))),
      square_(std::move(square)),
      cur_(groups_, index, startAt),
      wheel_([this](int step) { person(step); })
{
    setObjectName(QStringLiteral("storyViewer"));
    // Keys come here; a click on the story never takes the focus from the reply field.
    setFocusPolicy(Qt::TabFocus);
    // Tells Qt not to clear the background first. It holds because paintEvent fills the whole page
    // with black; a paintEvent that left parts out would show stale pixels.
    setAttribute(Qt::WA_OpaquePaintEvent);
    column_ = new QWidget(this);
    frame_ = new StoryFrame(column_);
    // The frame's mouse events are handled in this page's eventFilter.
    frame_->installEventFilter(this);
    header_ = new StoryHeaderBar(column_);
    replyBar_ = new StoryReplyBar(column_);
    ownerBar_ = new StoryOwnerBar(column_);
    menuButton_ = new QToolButton(column_);
    menuButton_->setObjectName(QStringLiteral("storyMenu"));
    menuButton_->setIcon(lineIcon(QStringLiteral("moreH"), Qt::white, 24));
    menuButton_->setToolTip(t(QStringLiteral("common.more")));
    closeButton_ = new QToolButton(this);
    closeButton_->setObjectName(QStringLiteral("storyClose"));
    closeButton_->setIcon(lineIcon(QStringLiteral("close"), Qt::white, 24));
    closeButton_->setToolTip(t(QStringLiteral("common.close")));
    for (QToolButton* b : {menuButton_, closeButton_}) {
        b->setFocusPolicy(Qt::NoFocus);
        b->setCursor(Qt::PointingHandCursor);
        b->setAutoRaise(true);
        b->setIconSize(QSize(24, 24));
        b->setStyleSheet(QStringLiteral("QToolButton { color: white; font-size: 20px; border: none; background: transparent; }"));
    }
    connect(closeButton_, &QToolButton::clicked, this, &StoryViewerPage::close);
    connect(menuButton_, &QToolButton::clicked, this, &StoryViewerPage::ownerMenu);
    connect(replyBar_, &StoryReplyBar::reactionChosen, this, [this](const QString& emoji) { send(emoji, QString()); });
    connect(replyBar_, &StoryReplyBar::textSent, this, [this](const QString& text) { send(QString(), text); });
    connect(replyBar_, &StoryReplyBar::focusChanged, this, &StoryViewerPage::sync);
    // Run through hold, so the story stands still while the list is open.
    connect(ownerBar_, &StoryOwnerBar::viewersWanted, this, [this] { hold([this] { return showViewers(); }); });

    // Runs from 0 to 1 as the fraction of the story shown. Its duration is set per story by the
    // media loaders, before they set ready_ and call sync.
    clock_ = new QVariantAnimation(this);
    clock_->setStartValue(0.0);
    clock_->setEndValue(1.0);
    connect(clock_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& v) { header_->setProgress(v.toDouble()); });
    // Qt emits finished when the animation reaches its end, not when stop() cuts it short, so
    // showCurrent, restart and close can stop the clock without skipping a story.
    connect(clock_, &QVariantAnimation::finished, this, &StoryViewerPage::next);
    holdTimer_ = new QTimer(this);
    holdTimer_->setSingleShot(true);
    holdTimer_->setInterval(kHoldMs);
    // Fires when the press has lasted kHoldMs without a vertical drag; held_ then pauses the story
    // until the release.
    connect(holdTimer_, &QTimer::timeout, this, [this] {
        held_ = true;
        sync();
    });
    // Not a QObject, so no parent frees it; the destructor does.
    pressClock_ = new QElapsedTimer;
}

// Music and video are stopped here as well, for a page destroyed without going through close.
StoryViewerPage::~StoryViewerPage()
{
    kesh::square::FeedMusic::I().stop(musicOwner());
    dropVideo();
    delete pressClock_;
}

void StoryViewerPage::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    // Just the first show starts the story; being hidden and shown again must not restart it.
    if (shown_)
        return;
    shown_ = true;
    setFocus();
    // Put off until the show is complete: layoutColumn and replying ask the bars for isVisible(),
    // which Qt answers with true only when their parents are visible too.
    QTimer::singleShot(0, this, [this] { showCurrent(); });
}

bool StoryViewerPage::mine() const
{
    const QString self = selfID();
    // Without a session the id is empty, and the first test keeps it from matching a story whose
    // owner is empty as well.
    return !self.isEmpty() && cur_.current().owner == self;
}

bool StoryViewerPage::replying() const
{
    return replyBar_->isVisible() && replyBar_->field()->hasFocus();
}

bool StoryViewerPage::playing() const
{
    return clock_->state() == QAbstractAnimation::Running;
}

// Puts the story under cur_ on screen from its beginning. seq_ is raised first, so loaders of the
// previous story find their number outdated. The loaders run at once up to their first wait, so
// each flag they set has to be cleared before they are called. sync comes last and leaves the
// clock stopped while ready_ is still false.
void StoryViewerPage::showCurrent()
{
    if (closing_ || groups_->isEmpty())
        return;
    const quint64 seq = ++seq_;
    loadPerson();
    const api::Story story = cur_.current();
    clock_->stop();
    clock_->setCurrentTime(0);
    header_->setProgress(0);
    dropVideo();
    musicReady_ = false;
    if (story.music)
        loadMusic(*story.music, seq);
    else
        kesh::square::FeedMusic::I().stop(musicOwner());
    ready_ = false;
    failed_ = false;
    viewerCount_.reset();
    mediaSize_.reset();
    // A size sent with the story is used as it is; without one, loadMedia takes the size of the
    // decoded picture.
    if (story.media.w > 0 && story.media.h > 0)
        mediaSize_ = QSizeF(story.media.w, story.media.h);
    const bool own = mine();
    header_->setStories(int(groups_->at(cur_.group()).stories.size()), int(cur_.story()));
    const Person who = personOf(groups_->at(cur_.group()).user);
    header_->setPerson(who, own ? t(QStringLiteral("story.mine")) : who.name, storyAgo(story.at));
    // Another person's square story has no reply bar.
    replyBar_->setVisible(!own && !square_);
    ownerBar_->setVisible(own);
    ownerBar_->setCount(std::nullopt);
    menuButton_->setVisible(own);
    frame_->setNotice(QString());
    frame_->setFilter(story.filter);
    frame_->setOverlays(story.overlays);
    if (own) {
        loadViewerCount(story.id, seq);
    } else {
        // Marked in the local store at once, then reported to the server without waiting for the
        // answer.
        storyStore().markSeen(story.id);
        im::Im::I().biz().stories().viewStory(story.id);
    }
    buildSide();
    // After the setVisible calls above, since the layout picks the bottom bar by its visibility.
    layoutColumn();
    loadMedia(story, seq);
    sync();
}

QCoro::Task<> StoryViewerPage::loadMusic(api::NoteMusic music, quint64 seq)
{
    QPointer<StoryViewerPage> self(this);
    // Prepared rather than played: the music starts with the story's clock,
    // not while the picture is loading or the story is held.
    QCoro::Task<bool> preparing = kesh::square::FeedMusic::I().prepare(musicOwner(), std::move(music));
    const bool ready = co_await std::move(preparing);
    if (!ready || !self || self->seq_ != seq || self->closing_)
        co_return;
    self->musicReady_ = true;
    // Whichever is ready last starts the music: here when the clock already runs, otherwise sync
    // does it when the clock starts.
    if (self->playing())
        kesh::square::FeedMusic::I().resume(musicOwner());
}

QCoro::Task<> StoryViewerPage::loadViewerCount(QString storyID, quint64 seq)
{
    QPointer<StoryViewerPage> self(this);
    try {
        QCoro::Task<QList<api::StoryViewer>> asking = im::Im::I().biz().stories().storyViewers(storyID);
        const QList<api::StoryViewer> viewers = co_await std::move(asking);
        if (!self || self->seq_ != seq)
            co_return;
        self->viewerCount_ = int(viewers.size());
        self->ownerBar_->setCount(self->viewerCount_);
    } catch (const std::exception&) {
        // A failure is just logged, and the bar keeps its 0.
        logCaught(lcUiCaught(), "loading the story's viewers");
    }
}

// Loads a picture itself and hands a video to loadVideo. Both outcomes for a picture end with a
// duration, ready_ and sync, so the clock runs after a failure too.
QCoro::Task<> StoryViewerPage::loadMedia(api::Story story, quint64 seq)
{
    QPointer<StoryViewerPage> self(this);
    if (story.media.isVideo()) {
        loadVideo(story, seq);
        co_return;
    }
    wantStoryVideos({}); // a picture cancels the previous story's look-ahead
    try {
        const std::optional<QString> url = media::safeMediaUrl(story.media.url);
        if (!url)
            throw std::runtime_error("no usable media address");
        QCoro::Task<media::CachedImage> loading = media::CachedUrlImage(*url).load();
        const media::CachedImage image = co_await std::move(loading);
        if (!self || self->seq_ != seq)
            co_return;
        // Filled in just when the story came without a size.
        if (!self->mediaSize_)
            self->mediaSize_ = QSizeF(image.first().size());
        self->frame_->setMedia(image.first(), *self->mediaSize_);
        self->clock_->setDuration(storyDisplayMs(story));
        self->ready_ = true;
        self->sync();
        self->fetchAhead();
        co_return;
    } catch (const std::exception& e) {
        // A late failure must not put its notice over the story that is now on screen.
        if (!self || self->seq_ != seq)
            co_return;
        qDebug("story media not loaded: %s", e.what());
        self->failed_ = true;
        self->frame_->setMedia(QImage(), QSizeF(9, 16));
        // Cleared so that the overlays don't lie across the notice.
        self->frame_->setOverlays({});
        self->frame_->setNotice(t(QStringLiteral("story.loadFailed")));
        // The notice stands for 3 s, then the clock's finished signal moves on as with any other
        // story.
        self->clock_->setDuration(3000);
    }
    self->ready_ = true;
    self->sync();
}

// Brings clock, video and music in line with the flags. When the clock already matches, nothing
// happens, so it can be called after each change of a flag.
void StoryViewerPage::sync()
{
    const bool paused = held_ || dialog_ || replying();
    const bool run = ready_ && !paused && !closing_ && !buffering_;
    if (run) {
        if (clock_->state() == QAbstractAnimation::Running)
            return;
        // A paused clock goes on and one stopped at 0 starts. One stopped elsewhere has run out: a
        // 5000 ms story that ended while morePeople waits stands at 5000 and must not play again.
        if (clock_->state() == QAbstractAnimation::Paused)
            clock_->resume();
        else if (clock_->currentTime() == 0)
            clock_->start();
        else
            return;
        if (video_)
            video_->play();
        if (musicReady_)
            kesh::square::FeedMusic::I().resume(musicOwner());
    } else if (clock_->state() == QAbstractAnimation::Running) {
        clock_->pause();
        // A buffering video is left to buffer.
        if (paused && video_)
            video_->pause();
        kesh::square::FeedMusic::I().pause(musicOwner());
    }
}

void StoryViewerPage::restart()
{
    // stop() and time 0 together give the state from which sync starts the clock; a clock left
    // paused at 0 would be resumed instead.
    clock_->stop();
    clock_->setCurrentTime(0);
    header_->setProgress(0);
    if (video_ && video_->controller())
        video_->controller()->seek(0);
    kesh::square::FeedMusic::I().restart(musicOwner());
    sync();
}

// Reached from the clock, the Right key and a tap. When cur_ can go no further, a square viewer
// asks for more people and other viewers close.
void StoryViewerPage::next()
{
    if (closing_)
        return;
    if (cur_.next())
        showCurrent();
    else if (square_)
        morePeople();
    else
        close();
}

void StoryViewerPage::prev()
{
    if (closing_)
        return;
    if (cur_.prev())
        showCurrent();
    else
        restart();
}

// Moves by whole people and starts the target at its first story. From group 0 a step of -1 gives
// -1, which restarts the current story; with three groups, a step of 1 from group 2 gives 3, past
// the end, which loads more people or closes.
void StoryViewerPage::person(int step)
{
    if (closing_)
        return;
    const qsizetype target = cur_.group() + step;
    if (target < 0) {
        restart();
    } else if (target < groups_->size()) {
        cur_.moveTo(target, 0);
        showCurrent();
    } else if (square_) {
        morePeople();
    } else {
        close();
    }
}

// Swaps a square person's group for their complete list on the first visit. The own stories are
// left as they came.
QCoro::Task<> StoryViewerPage::loadPerson()
{
    if (!square_ || !square_->storiesOf || groups_->isEmpty())
        co_return;
    const qsizetype index = cur_.group();
    const QString user = groups_->at(index).user;
    if (user == selfID() || fetched_.contains(user))
        co_return;
    // Entered before the wait, so coming back to the person while the answer is under way does not
    // ask twice. The entry stays after a failure too.
    fetched_.insert(user);
    const QString storyID = cur_.current().id;
    QPointer<StoryViewerPage> self(this);
    try {
        QCoro::Task<QList<api::Story>> loading = square_->storiesOf(user);
        QList<api::Story> stories = co_await std::move(loading);
        // The list may have changed during the wait, for instance through a deletion, so the index
        // must still be in range and still belong to the same user.
        if (!self || self->closing_ || stories.isEmpty() || index >= self->groups_->size() ||
            self->groups_->at(index).user != user)
            co_return;
        api::StoryGroup whole = self->groups_->at(index).copyWith(std::move(stories));
        whole.latest = 0;
        (*self->groups_)[index] = whole;
        // If the viewer has moved to another person, the list is replaced but the header and
        // cursor stay as they are.
        if (self->cur_.group() != index)
            co_return;
        // The story on screen stays current in the complete list.
        qsizetype at = 0;
        // The story that was current when the fetch began is sought by its id: first in the short
        // list and third in the complete one gives at = 2, and the header then draws the two bars
        // before it as full.
        for (qsizetype i = 0; i < whole.stories.size(); ++i)
            if (whole.stories.at(i).id == storyID)
                at = i;
        self->cur_.moveTo(index, at);
        self->header_->setStories(int(whole.stories.size()), int(at));
        self->header_->setProgress(self->clock_->currentValue().toDouble());
    } catch (const std::exception&) {
        logCaught(lcUiCaught(), "loading a square person's stories");
    }
}

// Adds new people behind the list and goes on to them, or closes when there are none. loadingMore_
// lets one request run at a time, as keys, the wheel and the clock can all arrive here during the
// wait.
QCoro::Task<> StoryViewerPage::morePeople()
{
    if (loadingMore_ || !square_)
        co_return;
    loadingMore_ = true;
    QPointer<StoryViewerPage> self(this);
    QSet<QString> present;
    for (const api::StoryGroup& g : std::as_const(*groups_))
        present.insert(g.user);
    QList<api::StoryGroup> fresh;
    bool failed = false;
    try {
        // Thrown so that a source without this function ends like a failed request, by closing.
        if (!square_->more)
            throw std::runtime_error("no more people");
        QCoro::Task<QList<api::StoryGroup>> asking = square_->more();
        const QList<api::StoryGroup> got = co_await std::move(asking);
        for (const api::StoryGroup& g : got) {
            // Drops people already listed, repeats within the answer and groups with nothing to
            // show: with a and b present, an answer of b, c, c leaves one c.
            if (g.stories.isEmpty() || present.contains(g.user))
                continue;
            present.insert(g.user);
            fresh.append(g);
        }
    } catch (const std::exception&) {
        logCaught(lcUiCaught(), "asking for more square people");
        failed = true;
    }
    if (!self)
        co_return;
    self->loadingMore_ = false;
    if (self->closing_)
        co_return;
    if (failed || fresh.isEmpty()) {
        self->close();
        co_return;
    }
    QSet<QString> people;
    for (const api::StoryGroup& g : std::as_const(fresh))
        people.insert(g.user);
    im::Moments::I().ensurePeople(people);
    const qsizetype next = self->cur_.group() + 1;
    self->groups_->append(fresh);
    self->cur_.moveTo(next, 0);
    self->showCurrent();
}

// closing_ is set before anything is torn down, so whatever that sets off finds the page closing,
// and a second call returns at once.
void StoryViewerPage::close()
{
    if (closing_)
        return;
    closing_ = true;
    clock_->stop();
    kesh::square::FeedMusic::I().stop(musicOwner());
    dropVideo();
    wantStoryVideos({});
    // Popped just when this page is on top; otherwise pop would remove the page lying over it.
    if (Navigator* nav = Navigator::of(this); nav && nav->topPage() == this)
        nav->pop();
}

void StoryViewerPage::layoutColumn()
{
    // Wide means over 700 px and clearly broader than a tall screen. At 1200 x 800 the column is
    // 800 * 9 / 16 = 450 wide and starts at x = 375; at 750 x 1000 the second test fails (750 <
    // 800) and the column takes the full width.
    const bool wide = width() > 700 && width() > 0.8 * height();
    const int w = wide ? std::min(width(), int(height() * 9 / 16)) : width();
    column_->setGeometry((width() - w) / 2, 0, w, height());
    frame_->setGeometry(0, 0, w, height());
    header_->setGeometry(0, 0, w, header_->height());
    QWidget* bar = ownerBar_->isVisible() ? static_cast<QWidget*>(ownerBar_) : replyBar_;
    const int barHeight = bar->sizeHint().height();
    for (QWidget* b : {static_cast<QWidget*>(replyBar_), static_cast<QWidget*>(ownerBar_)})
        b->setGeometry(0, height() - barHeight, w, barHeight);
    if (side_) {
        // Above the bottom: the owner's bar, or a strip 24 high on another's story.
        const QSize size = side_->sizeHint();
        const int bottom = ownerBar_->isVisible() ? barHeight : 24;
        side_->setGeometry(w - size.width() - 8, height() - bottom - size.height() - 16, size.width(), size.height());
        side_->raise();
    }
    const int top = 8 + 3 + 10;
    // In a narrow window both buttons share a row: the menu covers w - 84 to w - 48 and the close
    // button w - 44 to w - 8. In a wide one the close button moves to the window's corner and the
    // menu takes its place.
    menuButton_->setGeometry(w - (wide ? 44 : 84), top, 36, 32);
    closeButton_->setGeometry(wide ? width() - 52 : column_->x() + w - 44, wide ? 12 : top, 36, 32);
    closeButton_->raise();
}

void StoryViewerPage::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    layoutColumn();
}

void StoryViewerPage::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), Qt::black);
}

void StoryViewerPage::keyPressEvent(QKeyEvent* e)
{
    // A key held down moves one step, not many, and while a reply is being typed the arrows and
    // Escape don't steer the viewer.
    if (e->isAutoRepeat() || replying()) {
        QWidget::keyPressEvent(e);
        return;
    }
    switch (e->key()) {
    case Qt::Key_Down: person(1); break;
    case Qt::Key_Up: person(-1); break;
    case Qt::Key_Right: next(); break;
    case Qt::Key_Left: prev(); break;
    case Qt::Key_Escape: close(); break;
    default: QWidget::keyPressEvent(e); return;
    }
    e->accept();
}

void StoryViewerPage::wheelEvent(QWheelEvent* e)
{
    // A trackpad gesture re-arms the stepper; without phases the pause alone ends one.
    if (e->phase() == Qt::ScrollBegin)
        wheel_.reset();
    // A plain mouse wheel reports no pixel delta, so its angle delta is used.
    const QPoint delta = e->pixelDelta().isNull() ? e->angleDelta() : e->pixelDelta();
    // Mostly sideways movement and the momentum after a gesture are left out. Qt reports scrolling
    // down as negative y, so the sign is turned: -120 is added as 120.
    if (std::abs(delta.y()) > std::abs(delta.x()) && e->phase() != Qt::ScrollMomentum)
        wheel_.add(-delta.y());
    e->accept();
}

// Reads the mouse gestures on the frame. A press notes place and time; the release settles what it
// was, in this order: the end of a hold, the end of typing, a vertical fling or drag, and last a
// tap.
bool StoryViewerPage::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != frame_)
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* m = static_cast<QMouseEvent*>(event);
        if (m->button() != Qt::LeftButton)
            break;
        pressAt_ = m->position();
        drag_ = 0;
        pressClock_->start();
        holdTimer_->start();
        return true;
    }
    case QEvent::MouseMove: {
        auto* m = static_cast<QMouseEvent*>(event);
        if (pressAt_) {
            drag_ = m->position().y() - pressAt_->y();
            // Past 8 px up or down the press is a drag and can no longer become a hold.
            if (std::abs(drag_) > 8)
                holdTimer_->stop();
        }
        return true;
    }
    case QEvent::MouseButtonRelease: {
        auto* m = static_cast<QMouseEvent*>(event);
        if (!pressAt_ || m->button() != Qt::LeftButton)
            break;
        holdTimer_->stop();
        pressAt_.reset();
        // The release after a hold just lets the story go on; it must not count as a tap as well.
        if (held_) {
            held_ = false;
            sync();
            return true;
        }
        if (replying()) { // a tap only ends the typing
            replyBar_->field()->clearFocus();
            setFocus();
            return true;
        }
        // Taken as at least 1 ms, so the velocity below never divides by zero. A drag of -60 px in
        // 100 ms gives -600 px/s, negative meaning upwards.
        const double seconds = std::max<qint64>(pressClock_->elapsed(), 1) / 1000.0;
        const double velocity = drag_ / seconds;
        int step = 0;
        // A quick movement needs just over 8 px, a slow one has to pass kDragSteps. Whatever
        // reaches neither limit leaves step at 0 and counts as a tap.
        if (std::abs(velocity) > kFlingPxPerSecond && std::abs(drag_) > 8)
            step = velocity < 0 ? 1 : -1;
        else if (std::abs(drag_) > kDragSteps)
            step = drag_ < 0 ? 1 : -1;
        // Up goes to the next person. Down goes back a person among square stories and closes the
        // viewer elsewhere. A tap in the left third, below x = 150 on a 450 px frame, goes back;
        // the rest goes forward.
        if (step == 1)
            person(1);
        else if (step == -1 && square_)
            person(-1);
        else if (step == -1)
            close();
        else if (m->position().x() < frame_->width() / 3.0)
            prev();
        else
            next();
        return true;
    }
    default: break;
    }
    return QWidget::eventFilter(watched, event);
}

QCoro::Task<> StoryViewerPage::send(QString emoji, QString text)
{
    QPointer<StoryViewerPage> self(this);
    // Copied before the wait, because the viewer may have moved to another story when the sending
    // is done.
    const api::Story story = cur_.current();
    text = text.trimmed();
    if (text.isEmpty() && emoji.isEmpty())
        co_return;
    im::msg::StoryReply reply;
    reply.story = story.id;
    reply.thumb = story.media.preview();
    reply.kind = story.media.type;
    reply.emoji = emoji;
    // A reply carries an emoji or a text, not both; the emoji wins.
    reply.text = emoji.isEmpty() ? text : QString();
    QCoro::Task<bool> sending = sendStoryReply(story.owner, reply);
    const bool ok = co_await std::move(sending);
    // Stands before the check of self, so the reaction is reported even if the page has gone.
    if (!emoji.isEmpty())
        im::Im::I().biz().stories().viewStory(story.id, emoji);
    if (!self)
        co_return;
    // After a failure the text and the focus stay, for another try. Giving up the focus makes the
    // bar emit focusChanged, and sync lets the story run on.
    if (ok && emoji.isEmpty()) {
        self->replyBar_->field()->clear();
        self->replyBar_->field()->clearFocus();
        self->setFocus();
    }
    toast(self, t(!ok ? QStringLiteral("story.replyFailed")
                      : emoji.isEmpty() ? QStringLiteral("story.replied") : QStringLiteral("story.reacted")));
}

// Keeps the story paused for as long as action runs. An exception is held back until dialog_ is
// cleared and sync has run, then thrown on, so a failing action does not leave the story standing.
QCoro::Task<> StoryViewerPage::hold(std::function<QCoro::Task<>()> action)
{
    QPointer<StoryViewerPage> self(this);
    dialog_ = true;
    sync();
    std::exception_ptr failed;
    try {
        QCoro::Task<> running = action();
        co_await std::move(running);
    } catch (...) {
        failed = std::current_exception();
    }
    if (self) {
        self->dialog_ = false;
        self->sync();
    }
    if (failed)
        std::rethrow_exception(failed);
}

// Opens the sheet with a placeholder first and loads behind it. The last wait is for the sheet to
// close, which keeps the pause set by hold until then.
QCoro::Task<> StoryViewerPage::showViewers()
{
    QPointer<StoryViewerPage> self(this);
    const QString storyID = cur_.current().id;
    auto* sheet = new ModalDialog(this, ModalDialog::Kind::Sheet);
    sheet->setObjectName(QStringLiteral("storyViewersSheet"));
    sheet->setMinimumHeight(int(window()->height() * 0.6));
    sheet->body()->addWidget(dialogTitle(t(QStringLiteral("story.viewersTitle")), sheet));
    auto* state = new QLabel(QStringLiteral("…"), sheet);
    state->setAlignment(Qt::AlignCenter);
    auto* list = new QListWidget(sheet);
    list->setObjectName(QStringLiteral("storyViewersList"));
    list->setFrameShape(QFrame::NoFrame);
    list->hide();
    sheet->body()->addWidget(state);
    sheet->body()->addWidget(list, 1);
    QPointer<ModalDialog> guard(sheet);
    QCoro::Task<std::optional<QVariant>> running = sheet->run();
    try {
        QCoro::Task<QList<api::StoryViewer>> asking = im::Im::I().biz().stories().storyViewers(storyID);
        const QList<api::StoryViewer> viewers = co_await std::move(asking);
        QSet<QString> ids;
        for (const api::StoryViewer& v : viewers)
            ids.insert(v.user);
        QCoro::Task<> people = im::Moments::I().ensurePeople(ids);
        co_await std::move(people);
        // The user may close the sheet while the names load. The label and the list are its
        // children, so one guard covers them.
        if (guard) {
            state->setText(t(QStringLiteral("story.noViewers")));
            state->setVisible(viewers.isEmpty());
            list->setVisible(!viewers.isEmpty());
            for (const api::StoryViewer& v : viewers) {
                QString line = im::Moments::I().nameOf(v.user) + QStringLiteral("  ·  ") + storyAgo(v.at);
                if (!v.reaction.isEmpty())
                    line += QStringLiteral("   ") + v.reaction;
                list->addItem(line);
            }
        }
    } catch (const std::exception&) {
        if (guard)
            state->setText(t(QStringLiteral("story.loadFailed")));
    }
    co_await std::move(running);
    Q_UNUSED(self);
}

void StoryViewerPage::ownerMenu()
{
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction* save = menu->addAction(t(QStringLiteral("common.save")));
    QAction* remove = menu->addAction(t(QStringLiteral("common.delete")));
    dialog_ = true;
    sync();
    // Qt hides a menu before it triggers the chosen action, so dialog_ is cleared here first and
    // then set again by hold. A menu dismissed without a choice simply lets the story go on.
    connect(menu, &QMenu::aboutToHide, this, [this] {
        dialog_ = false;
        sync();
    });
    connect(save, &QAction::triggered, this, [this] { hold([this] { return saveStory(); }); });
    connect(remove, &QAction::triggered, this, [this] { hold([this] { return deleteStory(); }); });
    menu->popup(menuButton_->mapToGlobal(QPoint(0, menuButton_->height())));
}

QCoro::Task<> StoryViewerPage::saveStory()
{
    QPointer<StoryViewerPage> self(this);
    const api::Story story = cur_.current();
    const std::optional<QString> url = media::safeMediaUrl(story.media.url);
    if (!url)
        co_return;
    const bool video = story.media.isVideo();
    const QString name = media::mediaSaveName(*url, video, QDateTime::currentMSecsSinceEpoch());
    try {
        // The cache's copy: a picture under the name the viewer loaded it by.
        QCoro::Task<QString> fetching = media::cachedDownload(*url, video ? name : QStringLiteral("image"));
        const QString file = co_await std::move(fetching);
        if (!self)
            co_return;
        QCoro::Task<bool> saving = saveMediaFile(self, file, name);
        co_await std::move(saving);
    } catch (const std::exception& e) {
        qWarning("saving the story's media failed: %s", e.what());
        if (self)
            toast(self, t(QStringLiteral("common.saveFailed")));
    }
}

// Deletes in the order server, store, page. A refusal by the server shows its text and leaves the
// other two as they were.
QCoro::Task<> StoryViewerPage::deleteStory()
{
    QPointer<StoryViewerPage> self(this);
    const QString storyID = cur_.current().id;
    QCoro::Task<bool> asking = confirm(this, t(QStringLiteral("story.deleteTitle")),
                                       {.body = t(QStringLiteral("story.deleteMsg")), .danger = true,
                                        .ok = t(QStringLiteral("common.delete"))});
    if (!co_await std::move(asking) || !self)
        co_return;
    try {
        QCoro::Task<QJsonValue> deleting = im::Im::I().biz().stories().deleteStory(storyID);
        co_await std::move(deleting);
    } catch (const std::exception& e) {
        if (self)
            toast(self, errText(e));
        co_return;
    }
    // Before the check of self, so the own feed loses the story even when the page is gone.
    storyStore().removeMine(storyID);
    if (!self)
        co_return;
    // True means there is still a story to show. Its clock does not start yet, because hold keeps
    // dialog_ set until this coroutine returns and then calls sync.
    if (self->cur_.remove(storyID))
        self->showCurrent();
    else
        self->close();
}

} // namespace kesh::ui::stories
