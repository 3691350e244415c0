/*
 * Opens one video from the best source at hand, in the order whole cached file, proxy over a
 * cached head, origin address, and keeps its player in step with what the owner wants. open()
 * suspends at several points, so each run carries a generation number and gives up once retry() or
 * dispose() has moved it on. play() and pause() record the wish even without a player, and
 * playerChanged() applies it once the player is initialised. State changes end in tick(), which
 * updates the load look and tells the listeners.
 */
#include "src/square/feed_video.h"

#include "src/media/media_links.h"
#include "src/media/video_cache.h"
#include "src/media/video_proxy.h"

#include <QLoggingCategory>
#include <QPointer>

#include <qcoro/qcorotimer.h>

#include <chrono>

namespace kesh::square {

namespace {

Q_LOGGING_CATEGORY(lcFeedVideo, "kesh.square")

constexpr int kHeadWaitStepMs = 100;
constexpr int kHeadWaitSteps = 100; // 10 s, as long as the slow notice waits

// Asks the cache every 100 ms and gives up after 100 steps, about 10 s. It does not say which of
// the two happened, so open() looks in the cache again afterwards.
QCoro::Task<> awaitCachedHead(QString url)
{
    auto& cache = kesh::media::VideoCache::I();
    for (int i = 0; i < kHeadWaitSteps && !cache.has(url); ++i)
        co_await QCoro::sleepFor(std::chrono::milliseconds(kHeadWaitStepMs));
}

} // namespace

FeedVideo::Sources FeedVideo::appSources()
{
    using kesh::media::VideoCache;
    // The entries are matched to the fields of Sources by position and must keep that order.
    return {
        [] { return VideoCache::I().ready(); },
        [](const QString& url) { return VideoCache::I().fileFor(url); },
        [](const QString& url) { return VideoCache::I().has(url); },
        [](QString url) { return kesh::media::VideoProxy::I().urlFor(std::move(url)); },
        [](const QString& url) { VideoCache::I().touch(url); },
        [](QString url) { return kesh::media::MediaLinks::I().resolve(std::move(url)); },
        &awaitCachedHead,
        qtVideoPlayers(),
    };
}

FeedVideo::FeedVideo(QString url, std::function<void()> onChange, Sources sources, QObject* parent)
    : QObject(parent), url_(std::move(url)), onChange_(std::move(onChange)), sources_(std::move(sources)),
      load_(std::make_unique<kesh::media::LoadWatch>())
{
    // The look can change without any news from the player, so it is passed on as a change of its
    // own.
    load_->look().listen(this, [this](const auto&) {
        if (!disposed_)
            emit changed();
    });
}

FeedVideo::~FeedVideo() { dispose(); }

QCoro::Task<> FeedVideo::open()
{
    if (disposed_ || controller_ || opening_)
        co_return;
    opening_ = true;
    const int g = ++generation_;
    QPointer<FeedVideo> self(this);
    // Run after each suspension. A destroyed object is tested first, because the members may not
    // be read then. The flag is cleared only while this run's number is current; otherwise it
    // belongs to a newer open.
    const auto stale = [&] {
        if (!self)
            return true;
        if (disposed_ || generation_ != g) {
            if (generation_ == g)
                opening_ = false;
            return true;
        }
        return false;
    };
    std::unique_ptr<VideoPlayer> player;
    try {
        co_await sources_.ready();
        if (stale())
            co_return;
        std::optional<QString> file = sources_.fileFor(url_);
        std::optional<QString> proxied;
        // Neither the whole file nor a head is cached, so give the head time to arrive. When it
        // does not, the steps below fall through to the origin.
        if (!file && !sources_.has(url_) && sources_.awaitHead) {
            QCoro::Task<> heading = sources_.awaitHead(url_);
            co_await std::move(heading);
            if (stale())
                co_return;
            file = sources_.fileFor(url_); // a short video arrives whole
        }
        // The proxy may give no address even with a head cached; the origin is then used.
        if (!file && sources_.has(url_)) {
            QCoro::Task<std::optional<QString>> proxying = sources_.proxy(url_);
            proxied = co_await std::move(proxying);
            if (stale())
                co_return;
        }
        if (file || proxied)
            sources_.touch(url_);
        if (file) {
            player = sources_.players(QUrl::fromLocalFile(*file));
        } else if (proxied) {
            player = sources_.players(QUrl(*proxied));
        } else {
            QCoro::Task<QString> resolving = sources_.resolve(url_);
            const QString resolved = co_await std::move(resolving);
            if (stale())
                co_return;
            const QUrl origin(resolved, QUrl::StrictMode);
            if (!origin.isValid())
                throw std::runtime_error("unusable video address");
            player = sources_.players(origin);
        }
    } catch (...) {
        if (self && generation_ == g)
            opening_ = false;
        throw;
    }
    if (stale())
        co_return; // the new player goes with this frame
    // Installing emits changed, and a listener may destroy this object, hence the test of self
    // before the flag is written.
    install(std::move(player));
    if (self && generation_ == g)
        opening_ = false;
}

QCoro::Task<> FeedVideo::openQuietly()
{
    try {
        co_await open();
    } catch (const std::exception&) {
        // Without a player a wanted video shows the spinner, then the slow notice.
    }
}

// playerChanged() is called once by hand, since the player may have changed state before its
// signals were connected.
void FeedVideo::install(std::unique_ptr<VideoPlayer> player)
{
    controller_ = std::move(player);
    initApplied_ = false;
    connect(controller_.get(), &VideoPlayer::changed, this, &FeedVideo::playerChanged);
    connect(controller_.get(), &VideoPlayer::frame, this, &FeedVideo::frame);
    playerChanged();
}

// Once initialised, the player takes the looping, the volume and, when
// wanted, the play command; every change re-reads the state.
void FeedVideo::playerChanged()
{
    if (disposed_ || !controller_)
        return;
    const VideoValue v = controller_->value();
    // Done once per player: later changes skip this block, so looping and volume are read only at
    // this moment and a new value takes effect with the next player.
    if (!initApplied_ && v.initialised && !v.error) {
        initApplied_ = true;
        controller_->setLooping(looping);
        controller_->setVolume(volume);
        if (wantPlay_)
            controller_->play();
    }
    tick();
}

// When an open is already running, the nested open() returns at once and the running one picks up
// wantPlay_ after installing its player. A player that is not initialised yet gets the command
// from playerChanged().
void FeedVideo::play()
{
    wantPlay_ = true;
    if (!controller_) {
        openQuietly();
    } else if (const VideoValue v = controller_->value(); v.initialised && !v.error) {
        controller_->play();
    }
    tick();
}

void FeedVideo::pause()
{
    wantPlay_ = false;
    if (controller_)
        controller_->pause();
    tick();
}

QCoro::Task<> FeedVideo::retry()
{
    dropController();
    // Moving the number on makes a running open give up, and clearing the flag lets the open()
    // below past its first check.
    ++generation_;
    opening_ = false;
    if (disposed_)
        co_return;
    load_->reset();
    QPointer<FeedVideo> self(this);
    co_await open();
    if (self && wantPlay_)
        play();
}

void FeedVideo::dropController()
{
    if (!controller_)
        return;
    // Disconnected first, so that nothing the player emits while being destroyed reaches this
    // object.
    controller_->disconnect(this);
    controller_.reset();
    initApplied_ = false;
}

// Can be called repeatedly; the destructor calls it too. disposed_ is set before the rest, so
// changes caused by the teardown are not reported.
void FeedVideo::dispose()
{
    if (disposed_)
        return;
    disposed_ = true;
    ++generation_;
    dropController();
    load_->dispose();
    onChange_ = nullptr;
}

std::optional<VideoValue> FeedVideo::value() const
{
    if (!controller_)
        return std::nullopt;
    return controller_->value();
}

// A video paused at 3000 ms shows its picture; one at 0 that is playing but still buffering keeps
// the cover.
bool FeedVideo::showing() const
{
    const auto v = value();
    return v && v->initialised && (v->positionMs > 0 || (v->playing && !v->buffering));
}

void FeedVideo::tick()
{
    if (disposed_)
        return;
    const auto v = value();
    if (!v || !v->error) {
        // A wanted video without a player counts as waiting, so the spinner covers the opening as
        // well.
        load_->waiting(wantPlay_ && (!v || !v->initialised || v->buffering));
    } else {
        // Logged only while the look is not yet failed, so further changes of a failed player do
        // not repeat the warning.
        if (load_->look().value() != kesh::media::VideoLoad::failed)
            qCWarning(lcFeedVideo) << "a video failed:" << *v->error;
        load_->fail();
    }
    emit changed();
    if (onChange_)
        onChange_();
}

} // namespace kesh::square
