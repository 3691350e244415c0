/*
 * Plays one voice message at a time and publishes its id through playing(). toggle either stops
 * the message that is playing or fetches the new one and waits for the shared player to end it.
 * After each wait it compares playing() with its own id, since another toggle may have taken over
 * meanwhile.
 */
#include "src/media/voice_playback.h"

#include "src/media/download_cache.h"
#include "src/media/media_url.h"
#include "src/media/wake.h"
#include "src/util/caught.h"

#include <QAudioOutput>
#include <QMediaPlayer>
#include <QUrl>

namespace kesh::media {

namespace {

class MediaVoicePlayer : public VoicePlayer {
public:
    MediaVoicePlayer() { player_.setAudioOutput(&output_); }

    void stop() override { player_.stop(); }

    QCoro::Task<void> playToEnd(QString path) override
    {
        player_.setSource(QUrl::fromLocalFile(path));
        player_.play();
        Wake wake;
        wake.on(&player_, &QMediaPlayer::mediaStatusChanged);
        wake.on(&player_, &QMediaPlayer::playbackStateChanged);
        wake.on(&player_, &QMediaPlayer::errorOccurred);
        wake.on(&player_, &QMediaPlayer::sourceChanged);
        const QUrl mine = player_.source();
        for (;;) {
            // Tested before the first wait, so a change made before the signals were connected is
            // not missed. A later playToEnd with another file changes the source, which ends this
            // older wait.
            if (player_.source() != mine || player_.error() != QMediaPlayer::NoError
                || player_.mediaStatus() == QMediaPlayer::EndOfMedia
                || player_.mediaStatus() == QMediaPlayer::InvalidMedia
                || player_.playbackState() == QMediaPlayer::StoppedState)
                co_return;
            co_await waitFor(wake, 1000);
        }
    }

private:
    // Declared before player_, so it is destroyed after the player that uses it.
    QAudioOutput output_;
    QMediaPlayer player_;
};

std::unique_ptr<VoicePlayer>& playerSlot()
{
    static std::unique_ptr<VoicePlayer> slot;
    return slot;
}

} // namespace

std::unique_ptr<VoicePlayer> makeMediaVoicePlayer()
{
    return std::make_unique<MediaVoicePlayer>();
}

Observable<std::optional<QString>>& VoicePlayback::playing()
{
    static auto* value = new Observable<std::optional<QString>>();
    return *value;
}

VoicePlayer& VoicePlayback::player()
{
    if (!playerSlot())
        playerSlot() = makeMediaVoicePlayer();
    return *playerSlot();
}

void VoicePlayback::setPlayer(std::unique_ptr<VoicePlayer> player)
{
    // After a null player, the next player() call creates the default one.
    playerSlot() = std::move(player);
}

QCoro::Task<void> VoicePlayback::toggle(QString id, QString source)
{
    if (playing().value() == id) {
        player().stop();
        playing().set(std::nullopt);
        co_return;
    }
    // Set before the download, so a second toggle can cancel while it still runs.
    playing().set(id);
    try {
        QString path = source;
        if (!source.startsWith(QLatin1Char('/')) && !source.contains(QLatin1String(":\\"))) {
            QString name = voiceFileName(source);
            path = co_await cachedDownload(source, std::move(name));
        }
        if (playing().value() == id) {
            // Lives until the playback below has ended.
            CacheUse use(path);
            auto playback = player().playToEnd(path);
            co_await std::move(playback);
        }
    } catch (...) {
        logCaught(lcMediaCaught(), "playing a voice message");
    }
    // If another message has started, its id stays in place.
    if (playing().value() == id)
        playing().set(std::nullopt);
}

} // namespace kesh::media
