/*
 * Adapts Qt's media player to the VideoPlayer interface. Construction wires the signals and sets
 * the source; from then on player events come out as changed() and sink pictures as frame(). Only
 * the last picture, the volume and the first error are stored here. value() reads the rest from Qt
 * at each call, so a listener gets the current state by calling it after changed().
 */
#include "src/square/video_player.h"

#include <QAudioOutput>
#include <QMediaPlayer>
#include <QVideoFrame>
#include <QVideoSink>

namespace kesh::square {

namespace {

class QtVideoPlayer final : public VideoPlayer {
public:
    // Player and sink are children of this object and are deleted with it.
    explicit QtVideoPlayer(const QUrl& source) : player_(new QMediaPlayer(this)), sink_(new QVideoSink(this))
    {
        player_->setVideoSink(sink_);
        connect(player_, &QMediaPlayer::hasAudioChanged, this, [this](bool hasAudio) {
            // The check for an existing output keeps a repeated signal from making a second one.
            if (hasAudio && !player_->audioOutput()) {
                auto* out = new QAudioOutput(player_);
                // Applies a volume that was set before there was an output to receive it.
                out->setVolume(float(volume_));
                player_->setAudioOutput(out);
            }
        });
        connect(sink_, &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame& f) {
            picture_ = f.toImage();
            // A frame that cannot be turned into an image is not announced, but picture() is null
            // until the next good one.
            if (!picture_.isNull())
                emit frame();
        });
        connect(player_, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus s) {
            // Bad media can be reported here and through errorOccurred; the first report to arrive
            // fills error_ and later ones leave it alone.
            if (s == QMediaPlayer::InvalidMedia && !error_)
                error_ = player_->errorString().isEmpty() ? QStringLiteral("invalid media") : player_->errorString();
            emit changed();
        });
        connect(player_, &QMediaPlayer::errorOccurred, this, [this](QMediaPlayer::Error e, const QString& text) {
            if (e != QMediaPlayer::NoError && !error_)
                error_ = text.isEmpty() ? QStringLiteral("player error") : text;
            emit changed();
        });
        connect(player_, &QMediaPlayer::positionChanged, this, &VideoPlayer::changed);
        connect(player_, &QMediaPlayer::durationChanged, this, &VideoPlayer::changed);
        connect(player_, &QMediaPlayer::playbackStateChanged, this, &VideoPlayer::changed);
        // Set last, after every connection, so that no signal of the loading is missed.
        player_->setSource(source);
    }

    void setLooping(bool on) override { player_->setLoops(on ? QMediaPlayer::Infinite : QMediaPlayer::Once); }

    void setVolume(double volume) override
    {
        // Kept even without an output, because the one made later starts from this value.
        volume_ = volume;
        if (auto* out = player_->audioOutput())
            out->setVolume(float(volume));
    }

    void play() override { player_->play(); }
    void pause() override { player_->pause(); }
    void seek(qint64 positionMs) override { player_->setPosition(positionMs); }

    VideoValue value() const override
    {
        const QMediaPlayer::MediaStatus s = player_->mediaStatus();
        VideoValue v;
        v.initialised = ready();
        // Qt's BufferingMedia still plays; only a stall waits.
        v.buffering = s == QMediaPlayer::StalledMedia || s == QMediaPlayer::LoadingMedia;
        v.playing = player_->playbackState() == QMediaPlayer::PlayingState;
        v.durationMs = player_->duration();
        // At the end the position is the length, whatever the last frame's
        // time stamp said (GStreamer may stop a little short of it).
        v.positionMs = s == QMediaPlayer::EndOfMedia && v.durationMs > 0 ? v.durationMs : player_->position();
        v.size = sink_->videoSize();
        v.error = error_;
        return v;
    }

    QImage picture() const override { return picture_; }

private:
    bool ready() const
    {
        const QMediaPlayer::MediaStatus s = player_->mediaStatus();
        // A stall or the end of the video still counts as ready, so initialised does not drop back
        // in the middle of playback. Loading, missing and invalid media do not count.
        return s == QMediaPlayer::LoadedMedia || s == QMediaPlayer::BufferingMedia || s == QMediaPlayer::BufferedMedia ||
               s == QMediaPlayer::EndOfMedia || s == QMediaPlayer::StalledMedia;
    }

    QMediaPlayer* player_;
    QVideoSink* sink_;
    QImage picture_;
    double volume_ = 1.0;
    std::optional<QString> error_;
};

} // namespace

VideoPlayerFactory qtVideoPlayers()
{
    return [](QUrl source) -> std::unique_ptr<VideoPlayer> { return std::make_unique<QtVideoPlayer>(source); };
}

} // namespace kesh::square
