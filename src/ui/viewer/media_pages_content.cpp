// The two content pages of the media viewer: a picture and a video.
#include "src/ui/viewer/media_pages.h"

#include <QAudioOutput>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QMediaPlayer>
#include <QMediaTimeRange>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVideoFrame>
#include <QVideoSink>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include "src/i18n/i18n.h"
#include "src/media/cached_url_image.h"
#include "src/media/media_url.h"
#include "src/media/video_proxy.h"
#include "src/ui/viewer/media_pages_icons.h"

namespace kesh::ui::viewer {

namespace {

const QColor kBrokenColor(0xc7, 0xc7, 0xcc);

// Keeps an unknown size unknown: an empty optional stays empty instead of turning into a zero
// size, so mediaBoxSize can tell the two apart.
std::optional<QSizeF> sizeF(const std::optional<QSize>& s)
{
    if (!s)
        return std::nullopt;
    return QSizeF(*s);
}

// Decodes a whole picture; a null image when it cannot (also over the allocation limit).
QImage decodeFile(const QString& path)
{
    // Runs on a worker thread for ImageViewerPage::load(), so it works only on its own reader and
    // returns a QImage, which unlike QPixmap may be used off the GUI thread.
    QImageReader reader(path);
    // Applies the orientation stored in the file, without which a photo taken with a turned camera
    // would appear on its side.
    reader.setAutoTransform(true);
    return reader.read();
}

} // namespace

// Builds the area and the frame first and calls load() last, because the coroutine runs at once up
// to its first wait and already sets an image and an overlay on area_.
ImageViewerPage::ImageViewerPage(std::optional<QString> url, std::optional<QString> localPath,
                                 std::optional<QSize> size, bool save, std::optional<MediaNav> nav, QWidget* parent)
    : MediaViewer(parent), url_(std::move(url)), localPath_(std::move(localPath)), size_(size)
{
    setObjectName(QStringLiteral("imageViewerPage"));
    area_ = new ZoomArea(this);
    MediaFrame::Options o;
    o.video = false;
    // A local file wins over the address, so saving needs no download when the picture is on disk.
    // With neither, saveSource stays empty and the frame builds no save button.
    if (save)
        o.saveSource = localPath_ ? localPath_ : url_;
    o.nav = std::move(nav);
    frame_ = new MediaFrame(area_, std::move(o), this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(frame_);
    load();
}

// Uses the size given at construction, not that of the decoded picture, so the box does not change
// when loading ends.
QSizeF ImageViewerPage::boxSize(const QSizeF& window) const { return mediaBoxSize(sizeF(size_), window); }

// Image and overlay change together here, so a spinner or broken sign cannot outlast its state.
// The area deletes the previous overlay when it gets a new one or null.
void ImageViewerPage::setState(State s, QImage image)
{
    state_ = s;
    area_->setImage(std::move(image));
    switch (s) {
    case State::Loading:
        area_->setOverlay(new MediaSpinner(36, Qt::white));
        break;
    case State::Broken:
        area_->setOverlay(new BrokenPicture(64, kBrokenColor));
        break;
    case State::Empty:
    case State::Shown:
        area_->setOverlay(nullptr);
        break;
    }
}

// Tries the local file, then the address, and ends in Empty if there is neither. The page can be
// destroyed during a wait, so self is checked after each co_await before a member is touched.
QCoro::Task<> ImageViewerPage::load()
{
    QPointer<ImageViewerPage> self(this);
    if (localPath_) {
        setState(State::Loading);
        const QString path = *localPath_;
        // Decoding goes to the thread pool to keep the window responsive. The worker gets its own
        // copy of the path and needs nothing from the page.
        auto decoding = QtConcurrent::run(decodeFile, path);
        const QImage image = co_await std::move(decoding);
        if (!self)
            co_return;
        setState(image.isNull() ? State::Broken : State::Shown, image);
    } else if (url_) {
        setState(State::Loading);
        const media::CachedUrlImage source(*url_);
        // Here a failure arrives as an exception, while the local branch recognises it by a null
        // image.
        try {
            auto loading = source.load();
            const media::CachedImage image = co_await std::move(loading);
            if (!self)
                co_return;
            setState(State::Shown, image.first());
        } catch (const std::exception&) {
            if (self)
                setState(State::Broken);
        }
    } else {
        setState(State::Empty);
    }
}

SeekBar::SeekBar(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("seekBar"));
    setMinimumHeight(24);
    setCursor(Qt::PointingHandCursor);
}

// VideoPage::rebuild() calls this for each player change. The values are forced into range, so
// callers may pass rough estimates: a bufferedTo of 1.05 becomes 1.
void SeekBar::setValues(qint64 durationMs, qint64 positionMs, qreal bufferedFrom, qreal bufferedTo)
{
    duration_ = std::max<qint64>(0, durationMs);
    // During a drag the pointer owns the position; otherwise late reports from the player would
    // pull the knob back.
    if (!dragging_)
        position_ = std::clamp<qint64>(positionMs, 0, duration_);
    bufferedFrom_ = std::clamp<qreal>(bufferedFrom, 0, 1);
    // The lower bound is bufferedFrom_, so the buffered stretch cannot get a negative width.
    bufferedTo_ = std::clamp<qreal>(bufferedTo, bufferedFrom_, 1);
    update();
}

qreal SeekBar::playedFraction() const { return duration_ > 0 ? qreal(position_) / duration_ : 0.0; }

// Inverse of the mapping in paintEvent, with a margin of 6 on each side. At width 212 the track is
// 200 wide, so x = 106 gives 0.5, or 30000 ms of a 60000 ms video. Positions beyond the track
// clamp to its ends, and the minimum of 1 prevents division by zero in a very narrow bar.
qint64 SeekBar::at(qreal x) const
{
    const qreal w = std::max(1, width() - 12);
    return qint64(std::clamp((x - 6) / w, 0.0, 1.0) * duration_);
}

void SeekBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal w = width() - 12;
    const qreal y = height() / 2.0;
    const QRectF track(6, y - 2, w, 4);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 56));
    p.drawRoundedRect(track, 2, 2);
    p.setBrush(QColor(255, 255, 255, 110));
    p.drawRoundedRect(QRectF(6 + w * bufferedFrom_, y - 2, w * (bufferedTo_ - bufferedFrom_), 4), 2, 2);
    const qreal played = w * playedFraction();
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(6, y - 2, played, 4), 2, 2);
    // The knob's radius equals the side margin, so at both ends of the track it still fits inside
    // the widget.
    p.drawEllipse(QPointF(6 + played, y), 6, 6);
}

// A press seeks at once and starts a drag. With no known duration there is nothing to seek in, so
// the event goes to the base class.
void SeekBar::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton || duration_ <= 0)
        return QWidget::mousePressEvent(e);
    dragging_ = true;
    position_ = at(e->position().x());
    update();
    emit seekRequested(position_);
}

void SeekBar::mouseMoveEvent(QMouseEvent* e)
{
    if (!dragging_)
        return QWidget::mouseMoveEvent(e);
    position_ = at(e->position().x());
    update();
    emit seekRequested(position_);
}

void SeekBar::mouseReleaseEvent(QMouseEvent* e)
{
    if (!dragging_)
        return QWidget::mouseReleaseEvent(e);
    // From here on setValues() takes the player's position again.
    dragging_ = false;
    position_ = at(e->position().x());
    update();
    emit seekRequested(position_);
}

// Shows the waiting state with rebuild() before start(), which may be suspended for a while before
// it creates a player. The controls stay hidden until the media is ready.
VideoPage::VideoPage(QString source, std::optional<QSize> size, bool save, std::optional<MediaNav> nav,
                     QWidget* parent)
    : MediaViewer(parent), source_(std::move(source)), size_(size)
{
    setObjectName(QStringLiteral("videoPage"));
    area_ = new ZoomArea(this);
    controls_ = new QWidget(this);
    controls_->setObjectName(QStringLiteral("videoControls"));
    controls_->setFixedHeight(44);
    auto* row = new QHBoxLayout(controls_);
    row->setContentsMargins(6, 0, 14, 0);
    row->setSpacing(8);
    playButton_ = mediaButton(MediaIcon::Pause, Qt::white, QString(), controls_, 36, 20);
    playButton_->setObjectName(QStringLiteral("playPause"));
    connect(playButton_, &QToolButton::clicked, this, [this] { toggle(); });
    seek_ = new SeekBar(controls_);
    connect(seek_, &SeekBar::seekRequested, this, [this](qint64 ms) {
        if (player_)
            player_->setPosition(ms);
    });
    time_ = new QLabel(controls_);
    time_->setObjectName(QStringLiteral("videoTime"));
    time_->setStyleSheet(QStringLiteral("color: white; font-size: 12px;"));
    row->addWidget(playButton_);
    row->addWidget(seek_, 1);
    row->addWidget(time_);
    controls_->hide();

    MediaFrame::Options o;
    o.video = true;
    // Saving uses the original source, not the proxy address that start() may play from.
    if (save)
        o.saveSource = source_;
    o.controls = controls_;
    o.tap = [this] {
        if (initialised_ && !error_)
            toggle();
    };
    o.nav = std::move(nav);
    frame_ = new MediaFrame(area_, std::move(o), this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(frame_);
    rebuild();
    start();
}

VideoPage::~VideoPage()
{
    // The player must go while this class's members are alive. Left to the base destructor as a
    // child, it would be deleted after them, with its signals still connected to lambdas that use
    // them.
    if (player_) {
        player_->stop();
        delete player_;
    }
}

QSizeF VideoPage::boxSize(const QSizeF& window) const { return mediaBoxSize(sizeF(size_), window); }

// Serves both the button and a tap on the picture. The icon is not touched here:
// playbackStateChanged leads to rebuild(), which sets it.
void VideoPage::toggle()
{
    if (!player_ || !initialised_)
        return;
    if (player_->playbackState() == QMediaPlayer::PlayingState)
        player_->pause();
    else
        player_->play();
}

// Replaces playback with a fixed frame and fixed figures. Once still_ is set, rebuild() reads its
// numbers from there, and a start() still waiting for the proxy creates no player.
void VideoPage::showStill(QImage frame, qint64 durationMs, qint64 positionMs, qreal bufferedTo)
{
    if (player_) {
        player_->stop();
        delete player_;
        player_ = nullptr;
    }
    still_ = Still{durationMs, positionMs, bufferedTo};
    initialised_ = true;
    error_.reset();
    area_->setImage(std::move(frame));
    rebuild();
}

void VideoPage::fail()
{
    if (error_)
        return;
    // Set before stop(), whose state change can call rebuild() straight away; that call must
    // already see the error. The check above makes a second report of the same failure harmless.
    error_ = t(QStringLiteral("app.chat.mediaPages.videoFailed"));
    if (player_)
        player_->stop();
    rebuild();
}

QCoro::Task<> VideoPage::start()
{
    QPointer<VideoPage> self(this);
    QUrl url;
    if (isWebUrl(source_)) {
        // The direct address is the fallback: it stays in use when the proxy returns nothing or
        // throws.
        url = QUrl(source_);
        try {
            auto proxying = media::VideoProxy::I().urlFor(source_);
            const std::optional<QString> local = co_await std::move(proxying);
            if (!self)
                co_return;
            if (local)
                url = QUrl(*local);
        } catch (const std::exception&) {
            if (!self)
                co_return;
        }
    } else {
        url = QUrl::fromLocalFile(source_);
    }
    // showStill() may have been called during the wait above.
    if (still_)
        co_return;
    player_ = new QMediaPlayer(this);
    // The sound device opens only for media that has sound.
    connect(player_, &QMediaPlayer::hasAudioChanged, this, [this](bool hasAudio) {
        if (hasAudio && !player_->audioOutput())
            player_->setAudioOutput(new QAudioOutput(player_));
    });
    auto* sink = new QVideoSink(player_);
    player_->setVideoSink(sink);
    // Frames are drawn as images in the zoom area, so zoom and overlays work as for pictures.
    // After an error late frames are dropped, or they would reappear behind the message.
    connect(sink, &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame& frame) {
        if (!error_)
            area_->setImage(frame.toImage());
    });
    connect(player_, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus s) {
        if (s == QMediaPlayer::InvalidMedia) {
            fail();
        } else if (!initialised_ && !error_ &&
                   (s == QMediaPlayer::LoadedMedia || s == QMediaPlayer::BufferedMedia ||
                    s == QMediaPlayer::BufferingMedia)) {
            // Set once, so playback starts by itself only the first time; later buffering does not
            // restart a video the user has paused.
            initialised_ = true;
            rebuild();
            player_->play();
        }
    });
    connect(player_, &QMediaPlayer::errorOccurred, this, [this](QMediaPlayer::Error e) {
        if (e != QMediaPlayer::NoError)
            fail();
    });
    connect(player_, &QMediaPlayer::positionChanged, this, [this] { rebuild(); });
    connect(player_, &QMediaPlayer::durationChanged, this, [this] { rebuild(); });
    connect(player_, &QMediaPlayer::bufferProgressChanged, this, [this] { rebuild(); });
    connect(player_, &QMediaPlayer::playbackStateChanged, this, [this] { rebuild(); });
    // Comes last, so that all handlers are connected before loading can report anything.
    player_->setSource(url);
}

// Derives the whole display from error_, initialised_, still_ and player_, in that order of
// priority. It runs on every position change, so it keeps an overlay that already fits.
void VideoPage::rebuild()
{
    if (error_) {
        auto* text = new QLabel(*error_);
        text->setObjectName(QStringLiteral("videoError"));
        text->setStyleSheet(QStringLiteral("color: rgba(255,255,255,0.85); font-size: 14px;"));
        if (auto* old = qobject_cast<QLabel*>(area_->overlay()); !old || old->text() != *error_)
            area_->setOverlay(text);
        else
            delete text;
        area_->setImage({});
        area_->setPlaySymbol(false);
        controls_->hide();
        return;
    }
    if (!initialised_) {
        if (!qobject_cast<MediaSpinner*>(area_->overlay()))
            area_->setOverlay(new MediaSpinner(36, Qt::white));
        controls_->hide();
        return;
    }
    area_->setOverlay(nullptr);
    const bool playing = player_ && player_->playbackState() == QMediaPlayer::PlayingState;
    area_->setPlaySymbol(!playing);
    playButton_->setIcon(mediaIcon(playing ? MediaIcon::Pause : MediaIcon::Play, Qt::white, 20));
    const qint64 duration = still_ ? still_->durationMs : player_ ? player_->duration() : 0;
    const qint64 position = still_ ? still_->positionMs : player_ ? player_->position() : 0;
    qreal from = 0;
    qreal to = still_ ? still_->bufferedTo : 0;
    if (player_ && duration > 0) {
        const QMediaTimeRange buffered = player_->bufferedTimeRange();
        if (buffered.isEmpty()) {
            // Without reported ranges a web video gets an estimate: at 30 s of 120 s with a
            // half-full buffer, 0.25 + 0.05 = 0.30. A local file counts as fully available.
            to = isWebUrl(source_) ? qreal(position) / duration + player_->bufferProgress() * 0.1 : 1.0;
        } else {
            for (const QMediaTimeRange::Interval& i : buffered.intervals()) {
                // The first range is only a fallback, which a later one containing the position
                // overwrites. With 0–10 s and 40–60 s of 100 s, position 45 s gives 0.4 to 0.6,
                // and position 20 s gives 0 to 0.1.
                if (i.contains(position) || i == buffered.intervals().first()) {
                    from = qreal(i.start()) / duration;
                    to = qreal(i.end()) / duration;
                }
            }
        }
    }
    seek_->setValues(duration, position, from, to);
    time_->setText(media::durationLabel(position / 1000) + QStringLiteral(" / ") + media::durationLabel(duration / 1000));
    controls_->show();
}

} // namespace kesh::ui::viewer
