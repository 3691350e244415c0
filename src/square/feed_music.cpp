/*
 * Plays one background track at a time on a shared player and gives control of it to the owner
 * that prepared last. prepare() takes ownership, finds the track's address in the catalogue, gets
 * a local file from the cache or by download and loads it; play() builds on prepare(), and
 * preview() on play(). The catalogue fetch and the download both suspend, so ownership is compared
 * again after them, and a call that lost it gives up without loading its track. MusicFollower
 * turns a video's state into resume, pause and restart commands.
 */
#include "src/square/feed_music.h"

#include "src/media/download_cache.h"
#include "src/media/media_url.h"

#include <QAudioOutput>
#include <QMediaPlayer>

#include <qcoro/qcorosignal.h>

#include <algorithm>

namespace kesh::square {

namespace {

const QString kPickerOwner = QStringLiteral("picker");

// Clamped before dividing, so the result stays within the 0..1 that setVolume() takes: mvol 35
// gives 0.35 and 250 gives 1.0. Muting gives 0 whatever mvol is.
double musicVolume(bool muted, qint64 mvol)
{
    return muted ? 0.0 : double(std::clamp<qint64>(mvol, 0, 100)) / 100.0;
}

class QtAudioPlayer final : public AudioPlayer {
public:
    // Both Qt objects are children of this one and die with it, so the raw pointers need no
    // cleanup. The output must be attached, or QMediaPlayer plays without sound.
    QtAudioPlayer() : player_(new QMediaPlayer(this)), out_(new QAudioOutput(this)) { player_->setAudioOutput(out_); }

    void setSource(const QUrl& source) override { player_->setSource(source); }
    void setLooping(bool on) override { player_->setLoops(on ? QMediaPlayer::Infinite : QMediaPlayer::Once); }
    void seek(qint64 ms) override { player_->setPosition(ms); }
    void setVolume(double volume) override { out_->setVolume(float(volume)); }
    void play() override { player_->play(); }
    void pause() override { player_->pause(); }
    void stop() override { player_->stop(); }

private:
    QMediaPlayer* player_;
    QAudioOutput* out_;
};

QCoro::Task<QString> musicDownload(QString url)
{
    QCoro::Task<QString> downloading = kesh::media::cachedDownload(std::move(url), QStringLiteral("music.m4a"));
    co_return co_await std::move(downloading);
}

} // namespace

AudioPlayerFactory qtAudioPlayers()
{
    return [] { return std::make_unique<QtAudioPlayer>(); };
}

FeedMusic& FeedMusic::I()
{
    static FeedMusic music;
    return music;
}

// fetchTracks stays unset here, so tracks() gives an empty list until setSeams() supplies one.
FeedMusic::Seams FeedMusic::platformSeams()
{
    Seams seams;
    seams.makePlayer = qtAudioPlayers();
    seams.cachedFile = [](const QString& url) { return kesh::media::cachedFileOf(url); };
    seams.download = &musicDownload;
    seams.safeUrl = [](const QString& url) { return kesh::media::safeMediaUrl(url); };
    return seams;
}

FeedMusic::FeedMusic() : seams_(platformSeams()) {}

FeedMusic::~FeedMusic() = default;

void FeedMusic::setSeams(Seams seams)
{
    seams_ = std::move(seams);
}

void FeedMusic::reset()
{
    catalogue_.reset();
    fetchFailure_ = nullptr;
    player_.reset();
    owner_.reset();
    startMs_ = 0;
    playing_ = false;
    muted.set(false);
}

QCoro::Task<QList<kesh::api::Track>> FeedMusic::tracks()
{
    if (catalogue_)
        co_return QList<kesh::api::Track>(*catalogue_); // a copy: the promise moves from what it is given
    // Another caller is already fetching: wait for its signal, then take the stored result or
    // rethrow the stored failure instead of starting a second fetch.
    if (fetching_) {
        co_await qCoro(this, &FeedMusic::catalogueSettled);
        if (catalogue_)
            co_return QList<kesh::api::Track>(*catalogue_);
        if (fetchFailure_)
            std::rethrow_exception(fetchFailure_);
        co_return QList<kesh::api::Track>{};
    }
    // The empty list is not stored as the catalogue, so a source set later is still asked.
    if (!seams_.fetchTracks)
        co_return QList<kesh::api::Track>{};
    fetching_ = true;
    fetchFailure_ = nullptr;
    // The failure is kept rather than thrown at once, so that fetching_ is cleared and the waiting
    // callers are woken before this call rethrows it.
    try {
        QCoro::Task<QList<kesh::api::Track>> fetch = seams_.fetchTracks();
        catalogue_ = co_await std::move(fetch);
    } catch (...) {
        fetchFailure_ = std::current_exception();
    }
    fetching_ = false;
    emit catalogueSettled();
    if (fetchFailure_)
        std::rethrow_exception(fetchFailure_);
    co_return QList<kesh::api::Track>(*catalogue_);
}

// None when the id is not in the catalogue or no address check is set; otherwise the check itself
// may still refuse the address.
std::optional<QString> FeedMusic::urlOf(const QList<kesh::api::Track>& tracks, const QString& id) const
{
    const auto it = std::find_if(tracks.begin(), tracks.end(), [&id](const kesh::api::Track& t) { return t.id == id; });
    if (it == tracks.end() || !seams_.safeUrl)
        return std::nullopt;
    return seams_.safeUrl(it->url);
}

QCoro::Task<bool> FeedMusic::prepare(QString owner, kesh::api::NoteMusic music)
{
    // Ownership changes before the first suspension, so a prepare still running for another owner
    // fails its next check. The pause below silences the previous track while this one loads.
    owner_ = owner;
    startMs_ = music.start;
    playing_ = false;
    if (player_)
        player_->pause();
    // A failed fetch leaves this list empty; no address is then found and the result is false, not
    // an exception.
    QList<kesh::api::Track> catalogue;
    try {
        QCoro::Task<QList<kesh::api::Track>> fetching = tracks();
        catalogue = co_await std::move(fetching);
    } catch (...) {
    }
    const std::optional<QString> url = urlOf(catalogue, music.id);
    if (owner_ != owner || !url)
        co_return false;
    try {
        // The player is made on first need and kept for later owners; stop() does not destroy it.
        if (!player_ && seams_.makePlayer)
            player_ = seams_.makePlayer();
        if (!player_)
            co_return false;
        std::optional<QString> file = seams_.cachedFile ? seams_.cachedFile(*url) : std::nullopt;
        if (!file && seams_.download) {
            // The media back end does not trust the application's certificates:
            // the track plays from its cached file once downloaded.
            QCoro::Task<QString> downloading = seams_.download(*url);
            file = co_await std::move(downloading);
        }
        // The download may have taken long: another owner can have taken over, or reset() can have
        // dropped the player, so both are tested before the player is used.
        if (owner_ != owner || !file || !player_)
            co_return false;
        player_->setSource(QUrl::fromLocalFile(*file));
        player_->setLooping(true);
        player_->seek(music.start);
        player_->setVolume(musicVolume(muted(), music.mvol));
    } catch (...) {
        co_return false;
    }
    co_return owner_ == owner;
}

QCoro::Task<> FeedMusic::play(QString owner, kesh::api::NoteMusic music)
{
    QCoro::Task<bool> preparing = prepare(owner, std::move(music));
    const bool ready = co_await std::move(preparing);
    // Checked once more after the await, because holds() also guarantees that player_ is not null.
    if (ready && holds(owner)) {
        player_->play();
        playing_ = true;
    }
}

void FeedMusic::pause(const QString& owner)
{
    if (!holds(owner))
        return;
    player_->pause();
    playing_ = false;
}

void FeedMusic::resume(const QString& owner)
{
    if (!holds(owner))
        return;
    player_->play();
    playing_ = true;
}

// Gives up ownership even when no player exists yet, which also makes a prepare still running for
// this owner return false. A later resume() does nothing until the owner prepares again.
void FeedMusic::stop(const QString& owner)
{
    if (owner_ != owner)
        return;
    owner_.reset();
    playing_ = false;
    if (player_)
        player_->stop();
}

void FeedMusic::restart(const QString& owner)
{
    if (holds(owner))
        player_->seek(startMs_);
}

// With a music start of 15000 and a video position of 4000 the player goes to 19000.
void FeedMusic::seekFrom(const QString& owner, qint64 positionMs)
{
    if (holds(owner))
        player_->seek(startMs_ + positionMs);
}

// Without a player only the flag is kept; prepare() reads it when it sets the volume of the next
// track.
void FeedMusic::setMuted(bool on, qint64 mvol)
{
    muted.set(on);
    if (player_)
        player_->setVolume(musicVolume(on, mvol));
}

QCoro::Task<> FeedMusic::preview(kesh::api::Track track, qint64 startMs, qint64 mvol)
{
    // The picker is an owner like the others, so a preview takes the player from the screen that
    // held it.
    kesh::api::NoteMusic music{track.id, track.title, startMs, 100, mvol};
    QCoro::Task<> playing = play(kPickerOwner, std::move(music));
    co_await std::move(playing);
}

// Leaves owner_ and player_ alone, so it can run while other music plays. A track that is already
// cached is not downloaded again.
QCoro::Task<> FeedMusic::fetchAhead(kesh::api::NoteMusic music)
{
    try {
        QCoro::Task<QList<kesh::api::Track>> fetching = tracks();
        const QList<kesh::api::Track> catalogue = co_await std::move(fetching);
        const std::optional<QString> url = urlOf(catalogue, music.id);
        if (!url || !seams_.download || (seams_.cachedFile && seams_.cachedFile(*url)))
            co_return;
        QCoro::Task<QString> downloading = seams_.download(*url);
        co_await std::move(downloading);
    } catch (...) {
    }
}

// The token is captured by value and goes with each command, so a follower whose owner lost the
// player has no effect on the new owner's music.
MusicFollower MusicFollower::of(const QString& owner)
{
    MusicFollower f;
    f.onResume = [owner] { FeedMusic::I().resume(owner); };
    f.onPause = [owner] { FeedMusic::I().pause(owner); };
    f.onRestart = [owner] { FeedMusic::I().restart(owner); };
    return f;
}

void MusicFollower::update(bool buffering, bool playing, qint64 positionMs)
{
    // A jump back counts as a loop only beyond 600 ms: from 9000 to 200 restarts the music, from
    // 5000 to 4500 does not. It comes before the resume below, so music that resumes in the same
    // update starts from its beginning.
    if (positionMs + 600 < last_ && onRestart)
        onRestart();
    last_ = positionMs;
    const bool want = playing && !buffering;
    // Commands go out only when the wanted state changes, so frequent position updates do not
    // repeat play or pause.
    if (want == playing_)
        return;
    playing_ = want;
    if (want && onResume)
        onResume();
    else if (!want && onPause)
        onPause();
}

} // namespace kesh::square
