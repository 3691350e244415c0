// The story viewer's videos: the poster, the player whose readiness and
// buffering drive the story clock, its frames painted through the filter, and
// the look-ahead of the next stories' media.
#include "src/ui/stories/story_viewer_page.h"

#include "src/i18n/i18n.h"
#include "src/media/cached_url_image.h"
#include "src/media/download_cache.h"
#include "src/media/media_url.h"
#include "src/media/video_cache.h"
#include "src/square/feed_music.h"
#include "src/ui/stories/story_frame.h"

#include <QVariantAnimation>

#include <algorithm>
#include <chrono>

namespace kesh::ui::stories {

namespace {

// Plays a video story and prepares the media of the ones after it. loadVideo() starts the poster
// and the player side by side; the player's change signal leads to onVideo(), which sets the
// clock's length, marks the story ready and then starts the look-ahead. Its frame signal paints
// pictures over the poster. Late results are told apart by the sequence number and by comparing
// the player with video_, so dropVideo() has to clear that pointer when the story changes.
constexpr qint64 kStoryVideoLimitMs = 60'000;

// Fills the cache and drops the result. Callers do not wait for it, so the address is taken by
// value and a failure ends quietly here.
QCoro::Task<> warmStoryImage(QString url)
{
    try {
        co_await media::cachedDownload(std::move(url), QStringLiteral("image"));
    } catch (const std::exception&) {
    }
}

StoryVideoSeams currentStoryVideoSeams()
{
    if (storyVideoSeams())
        return storyVideoSeams()();
    return {kesh::square::FeedVideo::appSources(), [](QStringList urls) { media::VideoCache::I().want(urls); }};
}

} // namespace

int storyDisplayMs(const api::Story& story, qint64 playerDurationMs)
{
    // The limit itself is excluded: a video of 59,999 ms runs for its own length, while one of
    // exactly 60,000 ms, or of unknown length 0, takes the record's time.
    if (story.media.isVideo() && playerDurationMs > 0 && playerDurationMs < kStoryVideoLimitMs)
        return int(playerDurationMs);
    return int(std::chrono::milliseconds(story.showFor()).count());
}

std::function<StoryVideoSeams()>& storyVideoSeams()
{
    static std::function<StoryVideoSeams()> seams;
    return seams;
}

void wantStoryVideos(QStringList urls)
{
    // Once seams are set the real cache is left alone, even when their want function is empty.
    if (storyVideoSeams()) {
        if (const auto want = storyVideoSeams()().want)
            want(std::move(urls));
        return;
    }
    media::VideoCache::I().want(urls);
}

void StoryViewerPage::loadVideo(const api::Story& story, quint64 seq)
{
    const std::optional<QString> url = media::safeMediaUrl(story.media.url);
    if (!url) {
        // A refused address still counts as ready, with a three-second clock, so the notice is
        // shown for a while and the story can pass like any other.
        failed_ = true;
        frame_->setMedia(QImage(), QSizeF(9, 16));
        frame_->setOverlays({});
        frame_->setNotice(t(QStringLiteral("story.loadFailed")));
        clock_->setDuration(3000);
        ready_ = true;
        sync();
        return;
    }
    // Not awaited, so the player starts without waiting for the picture.
    loadPoster(story.media.thumb, seq);
    // The missing head is asked for alone, and the next stories' videos follow from fetchAhead()
    // once this one is ready. If it is already cached the list is emptied.
    const StoryVideoSeams seams = currentStoryVideoSeams();
    // The player reads through the cache: the current head first while missing.
    wantStoryVideos(seams.sources.has && !seams.sources.has(*url) ? QStringList{*url} : QStringList{});
    auto* v = new kesh::square::FeedVideo(*url, {}, seams.sources, this);
    v->looping = false;
    // The music's volume is a percentage, so 40 gives 0.4 and values outside 0 to 100 are clamped.
    // Without music the video plays at full volume.
    v->volume = story.music ? std::clamp<qint64>(story.music->vol, 0, 100) / 100.0 : 1.0;
    // Set before play(), because both handlers below ignore a player that is not video_.
    video_ = v;
    videoFrame_ = false;
    connect(v, &kesh::square::FeedVideo::changed, this, [this, seq, v] { onVideo(seq, v); });
    connect(v, &kesh::square::FeedVideo::frame, this, [this, v] {
        if (v != video_ || !v->controller())
            return;
        const QImage picture = v->controller()->picture();
        if (picture.isNull())
            return;
        // From here on a poster that arrives late is dropped by loadPoster().
        videoFrame_ = true;
        frame_->setMedia(picture, mediaSize_.value_or(QSizeF(picture.size())));
    });
    v->play();
}

QCoro::Task<> StoryViewerPage::loadPoster(QString thumb, quint64 seq)
{
    QPointer<StoryViewerPage> self(this);
    const std::optional<QString> url = media::safeMediaUrl(thumb);
    if (!url)
        co_return;
    try {
        QCoro::Task<media::CachedImage> loading = media::CachedUrlImage(*url).load();
        const media::CachedImage image = co_await std::move(loading);
        // The page is tested first, as the other members can only be read while it exists. The
        // poster is then dropped if the story changed, a video frame is already showing or loading
        // failed.
        if (!self || self->seq_ != seq || self->videoFrame_ || self->failed_)
            co_return;
        self->frame_->setMedia(image.first(), self->mediaSize_.value_or(QSizeF(image.first().size())));
    } catch (const std::exception&) {
        // No poster: the frame stays dark until the video shows.
    }
}

void StoryViewerPage::onVideo(quint64 seq, kesh::square::FeedVideo* video)
{
    if (closing_ || seq != seq_ || video != video_)
        return;
    const std::optional<kesh::square::VideoValue> value = video->value();
    if (value && value->error) {
        // The clock never starts: the story stays until the user moves on.
        frame_->setNotice(t(QStringLiteral("story.loadFailed")));
        return;
    }
    if (!value || !value->initialised)
        return;
    // After the first ready report only a change in buffering matters, so repeated signals neither
    // reset the clock's length nor start the look-ahead again.
    if (ready_) {
        if (value->buffering != buffering_) {
            buffering_ = value->buffering;
            sync();
        }
        return;
    }
    // The length must be in place before ready_ and sync(), which act on the clock.
    clock_->setDuration(storyDisplayMs(cur_.current(), value->durationMs));
    // A size known earlier wins over the player's.
    if (!mediaSize_ && value->size.isValid())
        mediaSize_ = QSizeF(value->size);
    buffering_ = value->buffering;
    ready_ = true;
    sync();
    fetchAhead();
}

void StoryViewerPage::dropVideo()
{
    buffering_ = false;
    videoFrame_ = false;
    if (!video_)
        return;
    // The pointer is cleared and the signals cut before dispose(), so nothing it emits reaches the
    // page. Deletion waits for the event loop, in case this runs inside one of the player's own
    // signals.
    kesh::square::FeedVideo* v = video_;
    video_ = nullptr;
    v->disconnect(this);
    v->dispose();
    v->deleteLater();
}

void StoryViewerPage::fetchAhead()
{
    // Walks a copy, so the page's own cursor stays where it is.
    kesh::stories::StoryCursor ahead = cur_;
    QStringList videos;
    const int steps = media::VideoCache::I().ahead();
    for (int i = 0; i < steps && ahead.next(); ++i) {
        const api::Story story = ahead.current();
        const std::optional<QString> url = media::safeMediaUrl(story.media.url);
        // A skipped story still uses up a step, and its music is not fetched either.
        if (!url)
            continue;
        if (story.media.isVideo()) {
            videos << *url;
            if (const std::optional<QString> poster = media::safeMediaUrl(story.media.thumb))
                warmStoryImage(*poster);
        } else {
            warmStoryImage(*url);
        }
        if (story.music)
            kesh::square::FeedMusic::I().fetchAhead(*story.music);
    }
    // Sent even when empty, which clears the wishes left from the previous story. With a video, a
    // picture and a video ahead, the list holds the two videos in playing order.
    wantStoryVideos(videos);
}

} // namespace kesh::ui::stories
