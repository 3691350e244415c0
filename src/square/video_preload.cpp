/*
 * Prepares the videos pane in advance and holds the result until it is taken or dropped. start()
 * arms a timer that leads to run(), which fetches a page, keeps it, asks the cache for video heads
 * and then warms covers and music. start() and stop() both raise generation_, and run() compares
 * it after its waits to notice that it has been superseded. paneUp() works through a separate flag
 * and leaves the generation alone.
 */
#include "src/square/video_preload.h"

#include "src/media/media_url.h"

#include <QPointer>

namespace kesh::square {

namespace {

const kesh::api::MomentMedia* firstVideoOf(const kesh::api::MomentPost& post)
{
    for (const kesh::api::MomentMedia& m : post.media)
        if (m.isVideo())
            return &m;
    return nullptr;
}

} // namespace

std::optional<QString> videoUrlOf(const kesh::api::MomentPost& post)
{
    const kesh::api::MomentMedia* m = firstVideoOf(post);
    return m ? kesh::media::safeMediaUrl(m->url) : std::nullopt;
}

std::optional<QString> videoCoverOf(const kesh::api::MomentPost& post)
{
    const kesh::api::MomentMedia* m = firstVideoOf(post);
    return m ? kesh::media::safeMediaUrl(m->thumb) : std::nullopt;
}

VideoPreload& VideoPreload::I()
{
    static auto* instance = new VideoPreload();
    return *instance;
}

VideoPreload::VideoPreload(Seams seams, QObject* parent) : QObject(parent) { setSeams(std::move(seams)); }

VideoPreload::~VideoPreload() = default;

void VideoPreload::setSeams(Seams seams)
{
    seams_ = std::move(seams);
    if (!seams_.now)
        seams_.now = [] { return QDateTime::currentMSecsSinceEpoch(); };
    // Each call replaces the timer, so whatever the previous one had armed goes with it.
    timer_ = (seams_.timers ? seams_.timers : kesh::im::qtTimers())();
}

int VideoPreload::start(std::function<bool()> gate)
{
    timer_->stop();
    // Lifts the block that paneUp() set; without this no later run would pass its checks.
    paneShown_ = false;
    const int g = ++generation_;
    timer_->start(kSettleMs, [this, g, gate = std::move(gate)] {
        // An empty gate counts as a refusal, not as permission.
        if (gate && gate())
            run(g);
    });
    return g;
}

void VideoPreload::stop(std::optional<int> generation)
{
    // With generation 3 current, stop(2) ends here, so a late caller cannot cancel a newer start;
    // stop() without a number always goes on.
    if (generation && *generation != generation_)
        return;
    paneShown_ = false;
    ++generation_;
    timer_->stop();
    page_.reset();
    pageTime_.reset();
    // Empty lists replace the earlier request; when nothing was requested the cache is not
    // bothered.
    if (!urls_.isEmpty() && seams_.want)
        seams_.want({}, {});
    urls_.clear();
    heads_.clear();
}

void VideoPreload::paneUp()
{
    // The kept page stays for takePage(), while a run still waiting for its fetch sees the flag
    // and gives up.
    paneShown_ = true;
    timer_->stop();
}

std::optional<kesh::im::PostPage> VideoPreload::takePage()
{
    std::optional<kesh::im::PostPage> page = std::move(page_);
    const std::optional<qint64> at = pageTime_;
    // Cleared before the age is checked, so an expired page is dropped too. A page kept at
    // 1,000,000 ms is still given at 1,600,000 and refused one millisecond later.
    page_.reset();
    pageTime_.reset();
    if (!page || !at || seams_.now() - *at > kPageLifeMs)
        return std::nullopt;
    return page;
}

void VideoPreload::idle()
{
    if (seams_.want)
        seams_.want(urls_, heads_);
}

QCoro::Task<int> VideoPreload::run(int g)
{
    const auto allowed = [this] {
        // The defaults differ: without signedIn nothing runs, without inFront the application
        // counts as being in front.
        return seams_.signedIn && seams_.signedIn() && (!seams_.inFront || seams_.inFront()) && !paneShown_;
    };
    if (!allowed() || !seams_.fetch)
        co_return 0;
    const int count = kesh::media::NetPolicy::idleVideos(seams_.net ? seams_.net() : kesh::media::NetState{});
    if (generation_ != g)
        co_return 0;
    // The object may be destroyed during a wait, so self is tested before any member is touched
    // again.
    QPointer<VideoPreload> self(this);
    kesh::im::PostPage page;
    try {
        page = co_await seams_.fetch();
    } catch (const std::exception&) {
        co_return 0;
    }
    if (!self || generation_ != g || !seams_.signedIn() || paneShown_)
        co_return 0;
    // Kept before the addresses are looked at, so the pane can have the page even when the run
    // ends with 0 videos.
    page_ = page;
    pageTime_ = seams_.now();
    QStringList urls;
    for (const kesh::api::MomentPost& post : page.posts) {
        if (urls.size() >= count)
            break;
        if (const auto url = videoUrlOf(post))
            urls.append(*url);
    }
    if (urls.isEmpty())
        co_return 0;
    urls_ = urls;
    heads_.clear();
    // Three addresses give heads of 2097152, 1048576 and 1048576: the first video gets twice the
    // share of the others.
    for (qsizetype i = 0; i < urls_.size(); ++i)
        heads_.append(i == 0 ? kFirstHead : kOtherHead);
    if (seams_.cacheReady) {
        co_await seams_.cacheReady();
        if (!self || generation_ != g)
            co_return 0;
    }
    if (seams_.want)
        seams_.want(urls_, heads_);
    // The page may have been taken meanwhile: work from the copy.
    int musics = 0;
    for (const kesh::api::MomentPost& post : page.posts) {
        // Limits the warming to posts whose video was requested above.
        if (!urls.contains(videoUrlOf(post).value_or(QString())))
            continue;
        if (const auto cover = videoCoverOf(post); cover && seams_.warmImage)
            seams_.warmImage(*cover);
        if (post.music && musics < kMaxMusic && seams_.music) {
            ++musics;
            seams_.music(*post.music);
        }
    }
    co_return int(urls_.size());
}

} // namespace kesh::square
