#pragma once

#include "src/api/square/feed_records.h"
#include "src/util/observable.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace kesh::square {

// The platform audio player the background music runs on.
class AudioPlayer : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual void setSource(const QUrl& source) = 0;
    virtual void setLooping(bool on) = 0;
    virtual void seek(qint64 ms) = 0;
    virtual void setVolume(double volume) = 0; // 0..1
    virtual void play() = 0;
    virtual void pause() = 0;
    virtual void stop() = 0;
};

using AudioPlayerFactory = std::function<std::unique_ptr<AudioPlayer>()>;
// One QMediaPlayer with an audio output; no sound device plays silently.
AudioPlayerFactory qtAudioPlayers();

// The one background-music player of the process, shared by the videos pane,
// the note page, the story viewer and the music picker's preview. Each screen
// names itself by an owner token; the last owner that prepared holds the
// player and every other owner's commands do nothing.
class FeedMusic : public QObject {
    Q_OBJECT
public:
    struct Seams {
        std::function<QCoro::Task<QList<kesh::api::Track>>()> fetchTracks;
        AudioPlayerFactory makePlayer;
        // The cached copy of a track, when there is one.
        std::function<std::optional<QString>(const QString& url)> cachedFile;
        // Downloads a track into the cache and gives its file; throws on failure.
        std::function<QCoro::Task<QString>(QString url)> download;
        // The address as the application fetches it; none when refused.
        std::function<std::optional<QString>(const QString& url)> safeUrl;
    };

    // The player, cache and address check of the platform; no catalogue.
    static Seams platformSeams();

    static FeedMusic& I();
    FeedMusic();
    ~FeedMusic() override;

    void setSeams(Seams seams);

    Observable<bool> muted{false};

    // The catalogue, fetched once; callers during a fetch share it. A failure
    // reaches the callers and the next call fetches again.
    QCoro::Task<QList<kesh::api::Track>> tracks();
    // Loads music for owner without playing it: true when ready, positioned at
    // its start and still owned by owner.
    QCoro::Task<bool> prepare(QString owner, kesh::api::NoteMusic music);
    QCoro::Task<> play(QString owner, kesh::api::NoteMusic music);
    void pause(const QString& owner);
    void resume(const QString& owner);
    void stop(const QString& owner);
    // Back to the music's start.
    void restart(const QString& owner);
    // To the start plus the position of the video the music follows.
    void seekFrom(const QString& owner, qint64 positionMs);
    // Mutes every owner's music, or sets the volume to mvol.
    void setMuted(bool on, qint64 mvol);
    // Plays a catalogue track for the picker.
    QCoro::Task<> preview(kesh::api::Track track, qint64 startMs, qint64 mvol);
    // Puts the music's track into the download cache; never fails.
    QCoro::Task<> fetchAhead(kesh::api::NoteMusic music);

    const std::optional<QString>& owner() const { return owner_; }
    AudioPlayer* player() const { return player_.get(); }
    // The owner whose music is playing, when one is.
    std::optional<QString> playingFor() const { return playing_ ? owner_ : std::nullopt; }

    // Drops the catalogue, the player and the owner (tests).
    void reset();

signals:
    void catalogueSettled();

private:
    std::optional<QString> urlOf(const QList<kesh::api::Track>& tracks, const QString& id) const;
    bool holds(const QString& owner) const { return owner_ == owner && player_; }

    Seams seams_;
    std::optional<QList<kesh::api::Track>> catalogue_;
    bool fetching_ = false;
    std::exception_ptr fetchFailure_;
    std::unique_ptr<AudioPlayer> player_;
    std::optional<QString> owner_;
    qint64 startMs_ = 0;
    bool playing_ = false;
};

// Keeps an owner's music in step with the video it accompanies: plays while
// the video plays and does not buffer, pauses otherwise, and goes back to the
// music's start when the video jumps back (a loop).
class MusicFollower {
public:
    std::function<void()> onResume, onPause, onRestart;

    static MusicFollower of(const QString& owner);
    void update(bool buffering, bool playing, qint64 positionMs);

private:
    bool playing_ = false;
    qint64 last_ = 0;
};

} // namespace kesh::square
